/*
 * Runs one keyword over a set of engines read from an ini list and keeps two result lists. Search
 * stamps the run and starts the engines; AddSearchResult drops results with another stamp or an
 * unwanted format, copies the rest into FoundResults and hands them to Checkers. Good records come
 * back through AddCheckedResult, which merges them into ValidResults. Engines, EngineSearching and
 * EngineUsed share one index and have to change size together. Progress goes to the receive window
 * as numbered messages. The filter classes stand apart from the manager and judge single records
 * by their file size.
 */
#include "search/kvosongsearchmanager.h"

#include "foundation/apppaths.h"
#include "foundation/messagewindow.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrareginifile.h"
#include "platform/numberedkeys.h"
#include "platform/platformpath.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtDebug>

// ---------------------------------------------------------------- messages

bool TKvoOnlineSearchMsgCenter::RegisterMessages() {
    // Count ends as the number of messages registered without a gap: if the fourth name fails,
    // Count is 3, messages 0 to 2 are set and the result is false.
    Count = 0;
    for (int i = 0; i < MessageCount; ++i) {
        const unsigned n = RegisterWindowMessage(QStringLiteral("KvoOnlineSearch%1").arg(i));
        if (n == 0) return false;
        Messages[i] = n;
        Count = i + 1;
    }
    return true;
}

bool TKvoOnlineSearchMsgCenter::CopyMessages(unsigned* Target, int ACount) const {
    if (!Target || ACount > MessageCount) return false;
    for (int i = 0; i < MessageCount; ++i) Target[i] = Messages[i];
    return true;
}

// ---------------------------------------------------------------- filters

void TKvoSongSearchFilterParamData::SetFromRecord(const TKvoOnlineSongLinkDataItem& Record) {
    Title = Record.Title;
    Artist = Record.Artist;
    Album = Record.Album;
    ResponseTime = Record.ResponseTime;
    FileSize = Record.FileSize;
}

QString TKvoSongSearchFilterParamData::JoinFields() const {
    const QString sep = QStringLiteral("@@@@");
    return Title + sep + Artist + sep + Album + sep + QString::number(ResponseTime) + sep + QString::number(FileSize);
}

// Reads what JoinFields wrote, in the same order. Only an empty text is refused; missing or
// unreadable parts become empty or 0, so "A@@@@B" gives title A, artist B, no album and 0 for both
// numbers.
bool TKvoSongSearchFilterParamData::Parse(const QString& Text) {
    if (Text.isEmpty()) return false;
    const QStringList parts = Text.split(QStringLiteral("@@@@"));
    auto part = [&](int i) { return i < parts.size() ? parts.at(i) : QString(); };
    Title = part(0);
    Artist = part(1);
    Album = part(2);
    bool ok = false;
    ResponseTime = part(3).toInt(&ok);
    if (!ok) ResponseTime = 0;
    FileSize = part(4).toLongLong(&ok);
    if (!ok) FileSize = 0;
    return true;
}

// The return value says only whether there were fields to test. A rejection shows in Stop and the
// emptied ResultText, and a size equal to LimitSize still passes.
bool TKvoSongSearchFilterLimiFileSize::Test() {
    const TKvoSongSearchFilterParamData* p = Source;
    // FilterRecord sets Source for the length of its call; without it the fields come from the
    // text.
    if (!p) {
        if (!Param.Parse(FilterText)) return false;
        p = &Param;
    }
    if (p->FileSize < LimitSize) {
        Stop = true;
        ResultText.clear();
    }
    return true;
}

// Source is left out, because it points to the Param of one chain and only while a FilterRecord
// call runs.
std::unique_ptr<TUltraFilterItemObject> TKvoSongSearchFilterLimiFileSize::CloneFilter() {
    auto f = std::make_unique<TKvoSongSearchFilterLimiFileSize>();
    f->LimitSize = LimitSize;
    f->Enabled = Enabled;
    return f;
}

TKvoSongSearchFilters::TKvoSongSearchFilters(TUltraComponent* Owner) : TUltraFiltersObject(Owner) { InitFilters(); }

void TKvoSongSearchFilters::InitFilters() {
    TUltraFiltersObject::InitFilters();
    auto* size = new TKvoSongSearchFilterLimiFileSize(Filters.get());
    size->LimitSize = MinFileSize;
    Filters->AddFilter(size);
}

bool TKvoSongSearchFilters::FilterRecord(const TKvoOnlineSongLinkDataItem& Record) {
    Param.SetFromRecord(Record);
    bool allRead = true;  // every enabled filter reads the fields themselves
    for (int i = 0; i < Filters->GetCount(); ++i) {
        if (auto* f = dynamic_cast<TKvoSongSearchFilterLimiFileSize*>(Filters->GetFilter(i))) f->Source = &Param;
        else if (Filters->GetFilter(i)->Enabled) allRead = false;
    }
    // The fields are joined into one text only for a filter that reads it:
    // a result with a title of megabytes, joined at every checked link,
    // held up the window for nothing.
    Filter(allRead ? QString() : Param.JoinFields());
    // A text given to Filter directly later on has to be parsed by the filters, not judged by the
    // fields of this record.
    for (int i = 0; i < Filters->GetCount(); ++i)
        if (auto* f = dynamic_cast<TKvoSongSearchFilterLimiFileSize*>(Filters->GetFilter(i))) f->Source = nullptr;
    return Rejected();
}

// Builds a new chain for each call, so only the filters that InitFilters sets up have a say, not
// changes made to some other chain.
bool TKvoSongSearchFilters::Reject(const TKvoOnlineSongLinkDataItem& Record) {
    TKvoSongSearchFilters chain;
    return chain.FilterRecord(Record);
}

// ---------------------------------------------------------------- manager

TKvoSongSearchManager::TKvoSongSearchManager(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      Checkers(std::make_unique<TKvoOnlineSongLinkCheckers>(this)),
      FoundResults(std::make_unique<TKvoOnlineSongLinkDataItem>(this)),
      ValidResults(std::make_unique<TKvoOnlineSongLinkDataItem>(this)),
      MsgCenter(std::make_unique<TKvoOnlineSearchMsgCenter>(this)) {
    MsgCenter->RegisterMessages();
    Checkers->Manager = this;
    // Messages 0 and 1 are the checkers' verdicts. The manager itself sends 2 for a new found
    // result, 3 for the end of a search and 4 for an engine error.
    Checkers->GoodMsg = MsgCenter->GetMessage(0);
    Checkers->BadMsg = MsgCenter->GetMessage(1);
    ValidResults->Events().OnDelete = [this](TUltraLinkObject*, int Index) {
        if (OnDeleteValidResult) OnDeleteValidResult(this, ValidResults->GetItem(Index));
    };
}

TKvoSongSearchManager::~TKvoSongSearchManager() {
    Checkers->Stop();
    for (auto& e : Engines) {
        // The callbacks go before Stop, so an engine that reports something while stopping cannot
        // reach a manager in destruction.
        e->OnGetData = nullptr;
        e->OnGetComplete = nullptr;
        e->OnGetError = nullptr;
        e->Stop();
    }
    Engines.clear();
    // ValidResults is deleted only after this body, and its handler would still use the manager.
    ValidResults->Events().OnDelete = nullptr;
}

void TKvoSongSearchManager::SetReceiveWnd(TUltraMessageWindow* Window) {
    FReceiveWnd = Window;
    Checkers->ReceiveWnd = Window;
}

// Without a window the message is dropped. The second parameter carries the manager, so that a
// window serving several can tell them apart.
void TKvoSongSearchManager::Send(int Index, quintptr WParam) {
    if (FReceiveWnd) FReceiveWnd->SendMessage(MsgCenter->GetMessage(Index), WParam, reinterpret_cast<qintptr>(this));
}

double TKvoSongSearchManager::NewSearchStamp() {
    // Days since 1899-12-30 with the time as fraction, strictly increasing.
    static double last = 0;
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    double now = epoch.msecsTo(QDateTime::currentDateTime()) / 86400000.0;
    // Stamps are compared for equality to tell searches apart, so two must never be the same. A
    // second search within one millisecond, or after the clock was set back, gets the last stamp
    // plus one millisecond (a day has 86400000). The static value is shared by all managers.
    if (now <= last) now = last + 1.0 / 86400000.0;
    last = now;
    return now;
}

QString TKvoSongSearchManager::HostPart(const QString& Url) {
    const qsizetype s = Url.indexOf(QStringLiteral("//"));
    if (s < 0) return QString();
    const qsizetype e = Url.indexOf(u'/', s + 2);
    return e < 0 ? Url : Url.left(e);
}

void TKvoSongSearchManager::AddEngineFile(const QString& Folder, const QString& Name) {
    // An entry without a name or an existing file is passed over silently; only a file that fails
    // to load leaves a line in LoadErrors.
    if (Name.isEmpty()) return;
    const QString path = PlatformPath::FindExisting(PlatformPath::Join(Folder, Name));
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    auto engine = std::make_unique<TKvoSongLinksGetterObject>(this);
    // The plain pointer stays valid when the unique_ptr is moved into Engines below, so the
    // callback can hold it.
    TKvoSongLinksGetterObject* e = engine.get();
    e->OnGetData = [this, e](TKvoSongLinksValidItem*, TKvoOnlineSongLinkDataItem* r) {
        // AddSearchResult takes no lock itself; it relies on the caller holding this one while it
        // changes FoundResults and the checkers' work.
        QMutexLocker lock(&Lock);
        AddSearchResult(e, r);
    };
    e->OnGetComplete = [this](TKvoSongLinksGetterObject* s) { EngineComplete(s); };
    e->OnGetError = [this](TKvoSongLinksGetterObject* s, const QString& t) { EngineError(s, t); };
    try {
        e->LoadFromFile(path);
    } catch (const std::exception& ex) {
        // One bad engine file costs that engine only.
        const QString msg = QString::fromUtf8(ex.what());
        qWarning("Search engine not loaded: %s", qPrintable(msg));
        LoadErrors.append(msg);
        return;
    }
    Engines.push_back(std::move(engine));
}

void TKvoSongSearchManager::LoadEngines() {
    // Engines are stopped before they are deleted, and FirstEngine is reset along with them
    // because it points to one of them.
    StopSearch();
    Engines.clear();
    FirstEngine = nullptr;
    LoadErrors.clear();
    const QString folder = PlatformPath::FindExisting(AppPath() + QStringLiteral("Engines"));
    const QString list = folder.isEmpty()
                             ? QString()
                             : PlatformPath::FindExisting(PlatformPath::Join(folder, QStringLiteral("Engines.ini")));
    if (!list.isEmpty()) {
        TUltraRegIniFile ini;
        ini.SetPath(list);
        QStringList sections{QStringLiteral("Engines")};
        if (PowerMode) sections << QStringLiteral("PowerEngines");
        std::vector<std::vector<int>> items;
        QString refused;
        // Every section is counted before the first engine file is opened. The limit applies to
        // each section by itself, but one section above it refuses the whole list, so no part of
        // it is loaded.
        for (const QString& section : sections) {
            items.push_back(NumberedKeys::Present(ini.ReadSectionInteger(section, QStringLiteral("Count"), 0),
                                                  ini.ReadSectionKeys(section), {QStringLiteral("Item")}));
            if (items.back().size() > size_t(kMaxListedEngines) && refused.isEmpty())
                refused = QStringLiteral(
                              "Engine list \"%1\" refused: section \"%2\" lists %3 engines, "
                              "more than the %4 a search may run")
                              .arg(list, section)
                              .arg(items.back().size())
                              .arg(kMaxListedEngines);
        }
        if (!refused.isEmpty()) {
            qWarning("%s", qPrintable(refused));
            LoadErrors.append(refused);
            items.clear();
        }
        for (size_t k = 0; k < items.size(); ++k)
            for (int i : items[k])
                AddEngineFile(folder,
                              ini.ReadSectionString(sections[int(k)], QStringLiteral("Item%1").arg(i), QString()));
    }
    // This is the first engine that loaded, which is not the first one listed if that file failed.
    // Both flag lists get one entry per engine, and after loading every engine counts as used,
    // whatever was selected before.
    FirstEngine = Engines.empty() ? nullptr : Engines.front().get();
    EngineSearching.assign(Engines.size(), false);
    EngineUsed.assign(Engines.size(), true);
}

// Returns -1 for an engine that is not in the list, so callers have to test the index before they
// use it on the flag lists.
int TKvoSongSearchManager::EngineIndex(const TKvoSongLinksGetterObject* Engine) const {
    for (size_t i = 0; i < Engines.size(); ++i)
        if (Engines[i].get() == Engine) return static_cast<int>(i);
    return -1;
}

bool TKvoSongSearchManager::IsSearching() const {
    for (bool b : EngineSearching)
        if (b) return true;
    return false;
}

void TKvoSongSearchManager::Search(const QString& AKeyword) {
    StopSearch();
    Keyword = AKeyword;
    StartSearch();
}

void TKvoSongSearchManager::Stop() { StopSearch(); }

// Only the found results are emptied; the tested ones in ValidResults stay.
void TKvoSongSearchManager::StopAndClear() {
    Stop();
    FoundResults->Clear();
}

void TKvoSongSearchManager::StopSearch() {
    // No waiting here: whatever the stopped engines and checkers still had
    // under way carries the old stamp, or was aborted, and is dropped.
    Checkers->Stop();
    for (auto& e : Engines) e->Stop();
}

void TKvoSongSearchManager::StartSearch() {
    Checkers->Stop();
    // ValidResults is not cleared, so the tested results of several searches on one manager gather
    // there. A caller that wants a single search's results needs a new manager or has to clear the
    // list.
    FoundResults->Clear();
    SearchDone = false;
    const bool selective = MultiEngine && EngineSelection;
    for (size_t i = 0; i < Engines.size(); ++i) {
        // Without MultiEngine only FirstEngine runs. With it all engines run, unless
        // EngineSelection narrows them to those marked in EngineUsed.
        const bool used = MultiEngine ? (!selective || EngineUsed[i]) : Engines[i].get() == FirstEngine;
        // All flags are set before any engine starts. If they were set one by one while starting,
        // an engine that ends at once could find no other flag set and report the end of the whole
        // search too early.
        EngineSearching[i] = used;
    }
    SearchStamp = NewSearchStamp();
    for (size_t i = 0; i < Engines.size(); ++i) {
        if (!EngineSearching[i]) continue;
        TKvoSongLinksGetterObject* e = Engines[i].get();
        // Filter and stamp have to be in place before SetKeyText, which starts the engine's
        // search; results without the current stamp are dropped in AddSearchResult.
        e->OnlineSearcher->TypeFilter = TypeFilter;
        e->OnlineSearcher->SetSearchStamp(SearchStamp);
        // The engine puts the keyword into its URL itself (encoded, blanks
        // as "+").
        e->SetKeyText(Keyword);
    }
    // An engine without a URL for this search (no template for the format
    // filter, or an empty keyword) starts nothing and would never report an
    // end: it counts as ended at once, so the search still completes.
    for (size_t i = 0; i < Engines.size(); ++i) {
        // An engine that already reported its end during SetKeyText has its flag cleared and is
        // not reported a second time.
        if (EngineSearching[i] && !Engines[i]->OnlineSearcher->Searching) EngineComplete(Engines[i].get());
    }
    Checkers->Start();
}

// Judges a link by the extension in its URL alone. FormatType is written only when the result is
// true.
bool TKvoSongSearchManager::PassesFormat(const QString& Url, int& FormatType) const {
    if (Url.isEmpty()) return false;
    QString u = Url;
    u.replace(u'/', u'\\');
    const QString ext = TKvoOnlineSongLinkDataItem::ExtractFileExt(u);
    static const char* const wanted[5] = {"", ".MP3", ".WMA", ".RM", ".SWF"};
    if (TypeFilter != 0) {
        // TypeFilter has its own numbering, the index into the table above: 2 lets only ".WMA"
        // through, in any letter case. It is not the number stored in FormatType. Values above 4
        // let nothing through, and 0 skips this test.
        if (TypeFilter > 4 || ext.compare(QLatin1String(wanted[TypeFilter]), Qt::CaseInsensitive) != 0) return false;
    }
    const int t = TKvoOnlineSongLinkDataItem::SongTypeOfExt(ext);
    // An unknown extension passes when no filter is set and is stored as format 0.
    FormatType = t >= 0 ? t : 0;
    return true;
}

void TKvoSongSearchManager::FileCopy(const TKvoOnlineSongLinkDataItem* Record, const TKvoOnlineSongMultiUrlItem* Link,
                                     bool OnlyThisLink, int FormatType) {
    auto copy = FoundResults->NewItem();
    copy->Assign(Record);
    copy->SortMode = LinkCheckMode;
    // The copy first takes all URLs of the record and is then cut down to the one link, so that
    // the checkers test each link as a result of its own.
    if (OnlyThisLink) {
        copy->Urls->Clear();
        auto l = copy->Urls->NewUrlItem();
        l->Assign(Link);
        copy->Urls->AddUrlItem(std::move(l));
    }
    copy->FormatType = static_cast<uint8_t>(FormatType);
    // The list takes over the item below, and this pointer goes on to the checkers and into
    // message 2. It is good only as long as the item stays in FoundResults, which the next
    // StartSearch clears.
    TKvoOnlineSongLinkDataItem* r = copy.get();
    FoundResults->AddItem(std::move(copy));
    if (CheckLinks) Checkers->AddItem(r);
    Send(2, reinterpret_cast<quintptr>(r));
}

void TKvoSongSearchManager::AddSearchResult(TKvoSongLinksGetterObject*, TKvoOnlineSongLinkDataItem* Record) {
    // Engines stopped by a newer search may still deliver; their stamp is the old one.
    if (!Record || Record->SearchStamp != SearchStamp) return;
    const int links = Record->Urls->GetCount();
    if (SkipSwf && links > 0) {
        // The first link decides for the whole record: if it is an SWF file, further links of
        // another format are dropped with it.
        QString u = Record->FirstUrl()->Url;
        u.replace(u'/', u'\\');
        if (TKvoOnlineSongLinkDataItem::ExtractFileExt(u).compare(QLatin1String(".SWF"), Qt::CaseInsensitive) == 0)
            return;
    }
    int type = 0;
    if (links == 1) {
        if (PassesFormat(Record->FirstUrl()->Url, type) && ValidResults->GetCount() < MaxValidResults)
            FileCopy(Record, Record->FirstUrl(), false, type);
    } else if (links >= 2) {
        // A record with several links is split: of three links where two pass the format test, two
        // found results come out, each with one URL and its own FormatType.
        for (int i = 0; i < links; ++i) {
            TKvoOnlineSongMultiUrlItem* link = Record->Urls->GetUrlItem(i);
            if (!PassesFormat(link->Url, type)) continue;
            // The limit looks at the tested list, not at the found results. Once it is reached the
            // remaining links are left out.
            if (ValidResults->GetCount() >= MaxValidResults) break;
            FileCopy(Record, link, true, type);
        }
    }
}

void TKvoSongSearchManager::EngineComplete(TKvoSongLinksGetterObject* Engine) {
    const int i = EngineIndex(Engine);
    if (i >= 0) EngineSearching[static_cast<size_t>(i)] = false;
    // The last engine to end closes the search: with three engines the first two only clear their
    // flags, and the third leaves none set, so message 3 goes out.
    if (!IsSearching()) {
        Send(3, 0);
        SearchDone = true;
    }
}

// An error ends the engine's part like a normal end. Message 4 goes out for each failing engine,
// followed by message 3 if no other engine is still searching. The error text is not passed on.
void TKvoSongSearchManager::EngineError(TKvoSongLinksGetterObject* Engine, const QString&) {
    const int i = EngineIndex(Engine);
    if (i >= 0) EngineSearching[static_cast<size_t>(i)] = false;
    Send(4, 0);
    if (!IsSearching()) {
        Send(3, 0);
        SearchDone = true;
    }
}

// Titles is read and written back. With engines A, B and C the text "c,a,x" marks A and C and
// comes back as "A,C": unknown names are gone, and order and spelling are those of the engine
// list.
void TKvoSongSearchManager::SetUsedEngines(QString& Titles) {
    if (Titles.isEmpty()) {
        EngineUsed.assign(Engines.size(), true);
        return;
    }
    EngineUsed.assign(Engines.size(), false);
    // Names are split at commas only and not trimmed. Of several engines with the same title the
    // first one is marked.
    for (const QString& t : Titles.split(u',', Qt::SkipEmptyParts)) {
        for (size_t i = 0; i < Engines.size(); ++i) {
            if (Engines[i]->EngineTitle.compare(t, Qt::CaseInsensitive) == 0) {
                EngineUsed[i] = true;
                break;
            }
        }
    }
    Titles = GetUsedEngineTitles();
}

// An empty text stands for all engines, which is also how SetUsedEngines reads it.
QString TKvoSongSearchManager::GetUsedEngineTitles() const {
    bool all = true;
    for (bool b : EngineUsed) all = all && b;
    if (all) return QString();
    QStringList t;
    for (size_t i = 0; i < Engines.size(); ++i)
        if (EngineUsed[i]) t << Engines[i]->EngineTitle;
    return t.join(u',');
}

QString TKvoSongSearchManager::GetAllEngineTitles() const {
    QStringList t;
    for (const auto& e : Engines) t << e->EngineTitle;
    return t.join(u',');
}

// Used is left untouched when no engine has this title, so callers have to look at the return
// value first.
bool TKvoSongSearchManager::GetEngineUsed(const QString& Title, bool& Used) const {
    for (size_t i = 0; i < Engines.size(); ++i) {
        if (Engines[i]->EngineTitle.compare(Title, Qt::CaseInsensitive) == 0) {
            Used = EngineUsed[i];
            return true;
        }
    }
    return false;
}

// Keeps one entry per file: a good record of the same size and format as an earlier good one
// becomes a further URL of that entry. Records in another check state skip the merge and are added
// as they are.
void TKvoSongSearchManager::AddCheckedResult(TKvoOnlineSongLinkDataItem* Record) {
    if (!Record) return;
    if (Record->CheckState == TKvoLinkCheckState::Good) {
        for (int i = 0; i < ValidResults->GetCount(); ++i) {
            TKvoOnlineSongLinkDataItem* found = ValidResults->GetItem(i);
            if (found == Record || found->CheckState != TKvoLinkCheckState::Good ||
                found->FileSize != Record->FileSize || found->FormatType != Record->FormatType)
                continue;
            TKvoOnlineSongMultiUrlItem* link = Record->FirstUrl();
            if (link && !link->Url.isEmpty()) {
                const QString host = HostPart(link->Url);
                // An entry gets at most one URL per host through this merge, so further URLs are
                // real alternatives when one host fails. A second link from a known host is
                // dropped, yet the record still counts as merged.
                bool sameHost = false;
                for (int k = 0; k < found->Urls->GetCount() && !sameHost; ++k) {
                    const QString& u = found->Urls->GetUrlItem(k)->Url;
                    sameHost = u.compare(link->Url, Qt::CaseInsensitive) == 0 ||
                               HostPart(u).compare(host, Qt::CaseInsensitive) == 0;
                }
                if (!sameHost) {
                    found->AddUrl(link->Url, link->DirectUrl, link->ResponseTime, link->Speed);
                    // The three texts are taken over as a set, and only if the entry had no
                    // artist, so that title, artist and album come from one source.
                    if (found->Artist.isEmpty() && !Record->Artist.isEmpty()) {
                        found->Artist = Record->Artist;
                        found->Album = Record->Album;
                        found->Title = Record->Title;
                    }
                }
            }
            found->FileSize = Record->FileSize;
            if (!found->EngineTitles.contains(Record->EngineTitles))
                found->EngineTitles += QStringLiteral(", ") + Record->EngineTitles;
            return;
        }
    }
    // A copy, because the record belongs to another list that may be cleared while the tested
    // results live on.
    auto copy = ValidResults->NewItem();
    copy->Assign(Record);
    copy->SortMode = LinkCheckMode;
    // Assign leaves the response time out; the tested list is ordered by it.
    copy->ResponseTime = Record->ResponseTime;
    ValidResults->AddItem(std::move(copy));
}
