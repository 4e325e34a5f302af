/*
 * Runs one engine's search as a chain of window messages. StartSearch fetches a page, the result
 * scanner's values collect in ScanFields, and the arrival of the last field hands a result out.
 * The page block goes by a posted message to the second scanner, whose completion posts the step
 * that fetches the next page or ends the run. Posted steps carry the run number in FRun, so those
 * of an earlier run are dropped, and scanned values count only when their rule's VerifyId equals
 * SearchStamp.
 */
#include "search/kvoonlinesongsearcher.h"

#include "foundation/messagewindow.h"
#include "foundation/ultrareginifile.h"
#include "search/kvosearchtext.h"

// The order is part of the logic: SetField pairs the first five titles with its field pointers by
// index, and ResultValue takes index 5 as the page block.
const char* const TKvoOnlineSongSearcher::ResultStruct[6] = {"SongLink",    "SongDirectLink", "SongTitle",
                                                             "ArtistTitle", "AlbumTitle",     "PageBlock"};

// ---------------------------------------------------------------- fields

void TKvoOnlineSongSearcherScanFields::Clear() {
    TUltraItemObject::Clear();
    SongLink.clear();
    SongDirectLink.clear();
    SongTitle.clear();
    ArtistTitle.clear();
    AlbumTitle.clear();
}

// A title that comes twice before the result is emitted overwrites the first value. "PageBlock" is
// outside the five titles compared, so it answers false here.
bool TKvoOnlineSongSearcherScanFields::SetField(const QString& Title, const QString& Value) {
    QString* fields[5] = {&SongLink, &SongDirectLink, &SongTitle, &ArtistTitle, &AlbumTitle};
    for (int i = 0; i < 5; ++i) {
        if (Title.compare(QLatin1String(TKvoOnlineSongSearcher::ResultStruct[i]), Qt::CaseInsensitive) == 0) {
            *fields[i] = Value;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- searcher

TKvoOnlineSongSearcher::TKvoOnlineSongSearcher(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      ResultScanner(std::make_unique<TUltraWebScanData>(this)),
      ScanFields(std::make_unique<TKvoOnlineSongSearcherScanFields>(this)),
      CurrentResult(std::make_unique<TKvoOnlineSongLinkDataItem>(this)),
      PageBlockScanner(std::make_unique<TUltraWebScanData>(this)) {
    // Registering the same text yields the same message number, so the first three names must stay
    // exactly as the sending side spells them. The last two are posted by this class to itself.
    FScanDataMsg = RegisterWindowMessage(QStringLiteral("UltraWebScanDataScanData"));
    FScanErrorMsg = RegisterWindowMessage(QStringLiteral("UltraWebScanDataScanError"));
    FScanCompleteMsg = RegisterWindowMessage(QStringLiteral("UltraWebScanDataScanComplete"));
    FScanPageBlockMsg = RegisterWindowMessage(QStringLiteral("OnlineSongSearcherScanPageBlock"));
    FScanNextPageMsg = RegisterWindowMessage(QStringLiteral("OnlineSongSearcherScanNextPage"));
}

TKvoOnlineSongSearcher::~TKvoOnlineSongSearcher() {
    // The scanners must not report into a window that is going away.
    ResultScanner->ReceiveWnd = nullptr;
    PageBlockScanner->ReceiveWnd = nullptr;
    FWindow.reset();
}

// The window is made at the first search and kept for later ones. The scanners get their receiver
// here, so this has to run before either of them is started.
void TKvoOnlineSongSearcher::EnsureWindow() {
    if (FWindow) return;
    FWindow = std::make_unique<TUltraMessageWindow>(QStringLiteral("TKvoOnlineSongSearcher"),
                                                    [this](TMessage& M) { HandleMessage(M); });
    ResultScanner->ReceiveWnd = FWindow.get();
    PageBlockScanner->ReceiveWnd = FWindow.get();
}

// ResultValue and PageBlockValue compare the stamp exactly, so searcher and scanners must change
// together. Assigning the SearchStamp field alone would leave the scanners on the old stamp.
void TKvoOnlineSongSearcher::SetSearchStamp(double Stamp) {
    SearchStamp = Stamp;
    ResultScanner->SetVerifyId(Stamp);
    PageBlockScanner->SetVerifyId(Stamp);
}

// The key order fixes the array indexes (0 mp3, 1 rm, 2 wma, 3 swf), which differ from the
// TypeFilter numbers; TKvoSearchText::BuildSearchUrl maps one to the other. A missing key reads as
// an empty string.
void TKvoOnlineSongSearcher::LoadMimeTypes(TUltraRegIniFile* IniFile, const QString& Section) {
    static const char* const keys[4] = {"mp3", "rm", "wma", "swf"};
    for (int i = 0; i < 4; ++i)
        MimeTypeValues[i] = IniFile->ReadSectionString(Section, QLatin1String(keys[i]), QString());
}

QString TKvoOnlineSongSearcher::BuildSearchUrl() const {
    return TKvoSearchText::BuildSearchUrl(Keyword, FormatSearchSongUrl, FormatSearchSongTypeUrl, TypeFilter,
                                          MimeTypeValues);
}

void TKvoOnlineSongSearcher::FetchPage(const QString& Url) {
    FPageUrl = Url;
    // Keyed by the address asked for, not the one a redirect led to, because ScanNextPage looks up
    // the link as it stands in the page block.
    FVisited.insert(Url);
    // These three flags describe one page, not the run: ResultComplete decides from them whether
    // the page still has a block to wait for.
    FPageValues = false;
    FPageBlockSeen = false;
    FPageBlockPending = false;
    // Stopping the previous scan may report an error, which ResultError would take as the end of
    // the new run. The flag mutes errors delivered during this call.
    FSilenceErrors = true;
    ResultScanner->Stop();
    FSilenceErrors = false;
    ResultScanner->HtmlResult.clear();
    ResultScanner->SetURL(Url);
    ResultScanner->GetMethod = WebScanGetMethod;
    ResultScanner->Start();
}

QString TKvoOnlineSongSearcher::CurrentPageUrl() const {
    // The scanner knows where a redirect led once the page is in; the asked
    // address stands in until then (and keys the visited pages).
    const QString read = ResultScanner ? ResultScanner->FinalURL() : QString();
    return read.isEmpty() ? FPageUrl : read;
}

void TKvoOnlineSongSearcher::StartSearch(const QString& AKeyword) {
    if (AKeyword.isEmpty()) return;
    Keyword = AKeyword;
    EnsureWindow();
    PageUrls.clear();
    PageTitles.clear();
    Stopped = false;
    PageCount = 0;
    FVisited.clear();
    // A new number makes page-block and next-page messages still queued from the previous run fail
    // their check in ScanPageBlock and ScanNextPage.
    ++FRun;
    FRunEnded = false;
    const QString url = BuildSearchUrl();
    if (url.isEmpty()) return;
    ScanFields->Clear();
    Searching = true;
    FetchPage(url);
}

void TKvoOnlineSongSearcher::Stop() {
    // Cleared before the scanners stop, so a completion arriving from then on takes the
    // not-searching branch of ResultComplete, which reports the end once. Stop itself raises no
    // event.
    Searching = false;
    ResultScanner->Stop();
    PageBlockScanner->Stop();
    Stopped = true;
    PageUrls.clear();
}

// The state is settled before the event, and the callers return straight after it, so a handler
// may start the next search from inside OnGetComplete.
void TKvoOnlineSongSearcher::EndRun() {
    Searching = false;
    FPageBlockPending = false;
    FRunEnded = true;
    if (OnGetComplete) OnGetComplete(this);
}

void TKvoOnlineSongSearcher::HandleMessage(TMessage& M) {
    // For the two posted steps WParam is a run number, not a pointer. That is harmless because the
    // pointer is merely compared, never followed, and those two messages are tested first.
    const auto* scanner = reinterpret_cast<const TUltraWebScanData*>(M.WParam);
    if (M.Msg == FScanPageBlockMsg) {
        ScanPageBlock(M.WParam);
    } else if (M.Msg == FScanNextPageMsg) {
        ScanNextPage(M.WParam);
    } else if (scanner == ResultScanner.get()) {
        if (M.Msg == FScanDataMsg) ResultValue();
        else if (M.Msg == FScanErrorMsg) ResultError();
        else if (M.Msg == FScanCompleteMsg) ResultComplete();
    } else if (scanner == PageBlockScanner.get()) {
        if (M.Msg == FScanDataMsg) PageBlockValue();
        else if (M.Msg == FScanErrorMsg) PageBlockError();
        else if (M.Msg == FScanCompleteMsg) PageBlockComplete();
    }
}

void TKvoOnlineSongSearcher::ResultValue() {
    TUltraWebScanItem* rule = ResultScanner->ScanItem;
    if (!rule || rule->VerifyId != SearchStamp) return;
    FPageValues = true;
    const QString& value = ResultScanner->ScanResult;
    if (rule->Title.compare(QLatin1String(ResultStruct[5]), Qt::CaseInsensitive) == 0) {
        if (!Stopped) {
            PageBlockHtml = value;
            FPageBlockSeen = true;
            // Posted rather than called, so the block is scanned after the result scanner's
            // message has been handled. The run number lets a restart in between cancel it.
            if (FWindow) FWindow->PostMessage(FScanPageBlockMsg, FRun);
        }
        return;
    }
    if (!ScanFields->SetField(rule->Title, value)) return;
    // The engine's rules must deliver this field last in each row. With "AlbumTitle", the sequence
    // SongLink, SongTitle, AlbumTitle emits one result; a field that came after it would land in
    // the next result.
    if (rule->Title.compare(LastResultFieldName, Qt::CaseInsensitive) == 0) EmitResult();
}

void TKvoOnlineSongSearcher::EmitResult() {
    if (OnGetData) {
        // One object is reused for every result, so a receiver must copy what it wants to keep
        // beyond the event.
        TKvoOnlineSongLinkDataItem* r = CurrentResult.get();
        r->Urls->Clear();
        r->AddUrl(ScanFields->SongLink, ScanFields->SongDirectLink, 0, 0);
        r->Title = ScanFields->SongTitle;
        r->Artist = ScanFields->ArtistTitle;
        r->Album = ScanFields->AlbumTitle;
        r->SearchStamp = SearchStamp;
        // Runs after the three texts are set, since it fills artist and album from the title only
        // when both are blank.
        TKvoSearchText::SplitTitle(r->Title, r->Artist, r->Album);
        // Every result starts from empty fields, so a row that lacks a
        // field never shows the value of the row before it.
        ScanFields->Clear();
        OnGetData(this, r);
        return;
    }
    ScanFields->Clear();
}

void TKvoOnlineSongSearcher::ResultError() {
    if (FSilenceErrors) return;
    // Copied because the handler may start a new search, which reuses the scanner while the text
    // is still needed.
    const QString text = ResultScanner->ErrorText;
    // A failed result page ends the run: no further page is fetched.
    Searching = false;
    FPageBlockPending = false;
    FRunEnded = true;
    if (OnGetError) OnGetError(this, text);
}

void TKvoOnlineSongSearcher::ResultComplete() {
    if (!Searching) {
        // A run that ended on its page block, or on an error, has already
        // said so; its page's completion must not end it a second time.
        if (FRunEnded) return;
        FRunEnded = true;
        if (OnGetComplete) OnGetComplete(this);
        return;
    }
    // A page of this run that gave values but no page block has no next
    // page: the run ends here instead of waiting for a stop.
    if (FPageValues && !FPageBlockSeen) EndRun();
}

void TKvoOnlineSongSearcher::ScanPageBlock(quintptr Run) {
    if (Run != FRun) return;
    PageUrls.clear();
    PageTitles.clear();
    NextPageUrl.clear();
    PageBlockScanner->Stop();
    PageBlockScanner->SetURL(QString());
    PageBlockScanner->HtmlResult = PageBlockHtml;
    // Raised after the old scan is stopped and before the new one starts: PageBlockComplete and
    // PageBlockError ignore whatever arrives while it is false.
    FPageBlockPending = true;
    PageBlockScanner->Start();
}

void TKvoOnlineSongSearcher::PageBlockValue() {
    TUltraWebScanItem* rule = PageBlockScanner->ScanItem;
    if (!rule || rule->VerifyId != SearchStamp) return;
    const QString& value = PageBlockScanner->ScanResult;
    if (rule->Title.compare(QLatin1String(PageUrlTitle), Qt::CaseInsensitive) == 0) {
        // The link is made absolute while the result page it was found on is still the current
        // one. Addresses and titles are matched by index in ScanNextPage, so the rules must yield
        // both in the same order.
        PageUrls.append(TKvoSearchText::EngineLink(value, SearchRootUrl, CurrentPageUrl()));
    } else {
        PageTitles.append(value);
    }
}

void TKvoOnlineSongSearcher::PageBlockComplete() {
    // Only the completion of the block scan this run started counts: one
    // posted by a scan of an earlier run may arrive after a restart.
    if (!FPageBlockPending) return;
    FPageBlockPending = false;
    if (FWindow) FWindow->PostMessage(FScanNextPageMsg, FRun);
}

void TKvoOnlineSongSearcher::PageBlockError() {
    // A page block without any page link: no next page, the run is over.
    if (!FPageBlockPending || !Searching) return;
    EndRun();
}

void TKvoOnlineSongSearcher::ScanNextPage(quintptr Run) {
    if (Run != FRun) return;
    if (Searching) {
        ++PageCount;
        int index = -1;
        // The first title that matches wins, and its index picks the address: titles "1", "2",
        // "Next" with NextPageTitle "next" give index 2, so PageUrls[2]. With fewer addresses than
        // that the run ends.
        for (int i = 0; i < PageTitles.size(); ++i) {
            if (PageTitles.at(i).compare(NextPageTitle, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        }
        if (index >= 0 && index < PageUrls.size()) {
            NextPageUrl = PageUrls.at(index);
            // PageCount already includes the page just finished. After page 49 the test 49 < 50
            // lets page 50 be fetched; after page 50 it fails and the run ends.
            if (!NextPageUrl.isEmpty() && !FVisited.contains(NextPageUrl) && PageCount < MaxPageCount) {
                ScanFields->Clear();
                FetchPage(NextPageUrl);
                return;
            }
        }
    }
    EndRun();
}
