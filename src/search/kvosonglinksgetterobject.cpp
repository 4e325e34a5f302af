/*
 * Carries one engine's search from its engine file to reported song links. Each result the
 * searcher scans goes to a validator, which decodes its texts, makes its links absolute and
 * reports it when it links straight to a song file or the engine works by hints. In new-page mode
 * a result without such a link is queued through a window message; the queue fetches one song page
 * at a time, hands the text back to the validator and then has it report. The queue holds bare
 * pointers to validators kept in the engine's list, so it must be stopped before that list is
 * cleared.
 */
#include "search/kvosonglinksgetterobject.h"

#include "formats/formatexts.h"
#include "foundation/messagewindow.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrahtmlparser.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultratext.h"
#include "foundation/ultrawebutils.h"
#include "platform/nettransfer.h"
#include "platform/numberedkeys.h"
#include "platform/platformpath.h"
#include "platform/webtext.h"
#include "search/kvosearchtext.h"
#include "webpage/fmwebcontentgetter.h"

#include <QFileInfo>
#include <QTimer>
#include <QtDebug>

namespace {

// The extension of a link with its "/" read as "\", as the format table is
// searched with.
QString LinkExt(const QString& Link) {
    // Works on a copy, so the caller's link keeps its forward slashes.
    QString s = Link;
    s.replace(u'/', u'\\');
    return TKvoOnlineSongLinkDataItem::ExtractFileExt(s);
}

// Reads an enumerated key by element name. A missing or empty value gives
// the default; any other unknown name is an error that names the file.
template <class E>
E ReadEnum(TUltraRegIniFile& Ini, const QString& FileName, const QString& Section, const QString& Key,
           std::initializer_list<const char*> Names, E Default) {
    // The position of a name in Names is cast straight to the enumeration, so the names must stand
    // in the order of its elements. For HtmlGetMode, "hgmwebbrowser" matches the second name
    // whatever its case, gives i = 1 and so hgmWebBrowser.
    const QString v = Ini.ReadSectionString(Section, Key, QString()).trimmed();
    if (v.isEmpty()) return Default;
    int i = 0;
    for (const char* n : Names) {
        if (v.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return static_cast<E>(i);
        ++i;
    }
    QStringList all;
    for (const char* n : Names) all << QLatin1String(n);
    throw EUltraException(QStringLiteral("Engine file \"%1\", section \"%2\", key \"%3\": \"%4\" is "
                                         "not one of %5")
                              .arg(FileName, Section, Key, v, all.join(QStringLiteral(", "))));
}

}  // namespace

// ================================================================ validator

TKvoSongLinksValidItem::TKvoSongLinksValidItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner), Result(std::make_unique<TKvoOnlineSongLinkDataItem>(this)) {
    // The owner decides the engine: the engine object itself, or a list that passes on its own.
    // With any other owner Engine stays null, and then ValidateResult and ReportResult return at
    // once.
    if (auto* engine = dynamic_cast<TKvoSongLinksGetterObject*>(Owner)) {
        Engine = engine;
    } else if (auto* list = dynamic_cast<TKvoSongLinksValidItem*>(Owner)) {
        Engine = list->Engine;
    }
}

// Frees the validators held when this object serves as a list; the engine must have emptied the
// page queue by then, since the queue points at them.
TKvoSongLinksValidItem::~TKvoSongLinksValidItem() { FreeAll(); }

// The new validator belongs to the list and stays there after it has reported, until
// StopValidators clears the list. Callers must not delete it.
TKvoSongLinksValidItem* TKvoSongLinksValidItem::NewValidator() {
    auto* v = new TKvoSongLinksValidItem(this);
    v->Engine = Engine;
    Add(v);
    return v;
}

void TKvoSongLinksValidItem::SetResult(const TKvoOnlineSongLinkDataItem* Record) {
    if (Record) {
        Result->Assign(Record);
    } else {
        // Only the links go; title, artist and album of the earlier record stay in Result.
        Result->Urls->Clear();
    }
}

// A link with "?" is refused even when a known extension follows or precedes it: "a/b.mp3" passes,
// "a/b.mp3?id=1" does not.
bool TKvoSongLinksValidItem::IsDirectMusicLink(const QString& Link) {
    if (Link.isEmpty() || Link.contains(u'?')) return false;
    return TKvoOnlineSongLinkDataItem::SongTypeOfExt(LinkExt(Link)) >= 0;
}

// Base counts only while the engine has no root, as EngineLink prefers the root. With a root,
// "/s/1.htm" and "s/1.htm" come out as the same link.
void TKvoSongLinksValidItem::MakeLinksAbsolute(const QString& Base) {
    const QString root = Engine ? Engine->SearchRootUrl() : QString();
    for (int i = 0; i < Result->Urls->GetCount(); ++i) {
        TKvoOnlineSongMultiUrlItem* link = Result->Urls->GetUrlItem(i);
        link->Url = TKvoSearchText::EngineLink(link->Url, root, Base);
        link->DirectUrl = TKvoSearchText::EngineLink(link->DirectUrl, root, Base);
    }
}

QString TKvoSongLinksValidItem::CutHint(const QString& Hint) const {
    QString s = TUltraText::Trim(Hint);
    // Only internal mode cuts; in direct mode the trimmed hint is the link.
    if (!Engine || Engine->HintGetUrlMode != hgumInternal) return s;
    // The start tag is cut before the end tag is looked for, so an end tag earlier in the text
    // does no harm. With tags "url=" and ";", the hint "name=a;url=/x.mp3;size=3" first becomes
    // "/x.mp3;size=3" and then "/x.mp3". A tag that is not found leaves the text as it is.
    if (!Engine->HintUrlStartTag.isEmpty()) {
        const qsizetype p = s.indexOf(Engine->HintUrlStartTag);
        if (p >= 0) s = s.mid(p + Engine->HintUrlStartTag.size());
    }
    // The test for an empty tag is needed: indexOf finds an empty string at position 0, and the
    // truncate would then wipe the whole link.
    if (!Engine->HintUrlEndTag.isEmpty()) {
        const qsizetype p = s.indexOf(Engine->HintUrlEndTag);
        if (p >= 0) s.truncate(p);
    }
    return TUltraText::Trim(TUltraText::RemoveControlChars(s));
}

// Decides the way of one result: reported now, or queued for its song page. Texts are decoded and
// links made absolute first, because both ways and the direct-link test work on the finished
// values.
void TKvoSongLinksValidItem::ValidateResult() {
    if (!Engine) return;
    Result->Title = TUltraXMLUtils::HtmlDecode(Result->Title);
    Result->Artist = TUltraXMLUtils::HtmlDecode(Result->Artist);
    Result->Album = TUltraXMLUtils::HtmlDecode(Result->Album);
    // A result without a known page falls back to the engine's root as its base.
    const QString base = ResultPageUrl.isEmpty() ? Engine->SearchRootUrl() : ResultPageUrl;
    MakeLinksAbsolute(base);

    TKvoOnlineSongMultiUrlItem* first = Result->FirstUrl();
    if (first) {
        // DirectUrl is preferred, with Url as the stand-by. When the chosen one is a plain song
        // file, both fields get it and no song page is fetched, even in new-page mode.
        const QString link = first->DirectUrl.isEmpty() ? first->Url : first->DirectUrl;
        if (IsDirectMusicLink(link)) {
            first->Url = link;
            first->DirectUrl = link;
            ReportResult();
            return;
        }
    }
    if (Engine->GetSongDownloadUrlType == sdutHint) {
        // A link cut out of a hint may itself be relative to the page.
        if (first)
            first->DirectUrl = TKvoSearchText::EngineLink(CutHint(first->DirectUrl), Engine->SearchRootUrl(), base);
        ReportResult();
    } else if (Engine->GetSongDownloadUrlType == sdutNewPage) {
        if (first && !first->Url.isEmpty()) {
            // Text of an earlier page must not be taken for this result's page.
            PageHtml.clear();
            // The message carries this object's address, and the engine's HandleMessage casts it
            // back and queues it. The validator must therefore stay alive in the engine's list
            // until its page has been handled.
            Engine->FLinkGetForm->SendMessage(Engine->FAddValidItemMsg, reinterpret_cast<quintptr>(this));
        }
    }
}

// Settles the final link and format, then hands Result to the receiver. It is reached straight
// from ValidateResult or, after a page fetch, from the queue's CheckDone.
void TKvoSongLinksValidItem::ReportResult() {
    if (!Engine) return;
    if (TKvoOnlineSongMultiUrlItem* first = Result->FirstUrl()) {
        if (!first->DirectUrl.isEmpty()) {
            QString proto, user, pass, host, port, path;
            TUltraWebUtils::ParseUrl(first->DirectUrl, proto, user, pass, host, port, path);
            // DirectUrl replaces Url only with an http, https or ftp scheme and a known song
            // extension. An "mms:" link, for one, leaves Url as it was.
            const bool web = proto.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
                             proto.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ||
                             proto.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0;
            if (web && TKvoOnlineSongLinkDataItem::SongTypeOfExt(LinkExt(first->DirectUrl)) >= 0)
                first->Url = first->DirectUrl;
        }
        // The format follows the link that is finally kept. An unknown extension sets format 0,
        // while a link without an extension leaves the scanned format alone.
        const QString ext = LinkExt(first->Url);
        if (!ext.isEmpty()) {
            const int t = TKvoOnlineSongLinkDataItem::SongTypeOfExt(ext);
            Result->FormatType = t >= 0 ? static_cast<uint8_t>(t) : 0;
        }
    }
    Result->EngineTitles = Engine->EngineTitle;
    // Counted first: the receiver may stop the engine, which frees queued
    // validators, this one among them.
    Engine->SearchCount += Result->Urls->GetCount();
    // Nothing may touch this object after the call, since the receiver may have freed it.
    if (Engine->OnGetData) Engine->OnGetData(this, Result.get());
}

// Builds the list in two passes, the format table first and the engine's own endings after it. A
// link that fits both is listed twice; CollectPageLinks drops the repeat.
QStringList TKvoSongLinksValidItem::SelectSongLinks(const QStringList& Links) const {
    QStringList selected;
    // The table row is the outer loop, so the format ranks above the place on the page, and links
    // of one format keep their page order. The first entry becomes the result's main link.
    for (int row = 0; row < KvoSongTypeCount; ++row) {
        const QLatin1String ext(KvoFormatItems[row].Extension);
        for (const QString& link : Links)
            if (LinkExt(link).compare(ext, Qt::CaseInsensitive) == 0) selected.append(link);
    }
    if (Engine) {
        for (const QString& ending : Engine->ScanLinkExts) {
            if (ending.isEmpty()) continue;
            // Slashes are turned the same way in ending and link, so either spelling in the engine
            // file matches. The ending "get/song" fits the link "x/get/song": n is 8 and the last
            // 8 characters agree.
            QString e = ending;
            e.replace(u'/', u'\\');
            for (const QString& link : Links) {
                QString l = link;
                l.replace(u'/', u'\\');
                const qsizetype n = std::min(l.size(), e.size());
                // The test of n keeps out empty links, whose empty tails would compare equal.
                if (n > 0 && l.right(n).compare(e.right(n), Qt::CaseInsensitive) == 0) selected.append(link);
            }
        }
    }
    return selected;
}

void TKvoSongLinksValidItem::CollectPageLinks() {
    // An empty page, as after a failed fetch, leaves the result with the links it was scanned
    // with.
    if (PageHtml.isEmpty()) return;
    // The parser is made on first use, so validators that never get a page do without one.
    if (!FParser) FParser = std::make_unique<TUltraHtmlParser>();
    FParser->SetHtml(PageHtml);
    FParser->LinkParser()->CollectLinks();
    PageLinks = SelectSongLinks(FParser->LinkParser()->Links);
    TKvoOnlineSongMultiUrlItem* first = Result->FirstUrl();
    if (!first) return;
    // The fetched page's own address is the better base, as it follows redirects; the scanned link
    // stands in for it.
    const QString base = SongPageUrl.isEmpty() ? first->Url : SongPageUrl;
    // The page was read but offers no song, so the link to the song page is emptied rather than
    // passed on as a song link. CheckDone still reports the result.
    if (PageLinks.isEmpty()) {
        first->Url.clear();
        first->DirectUrl.clear();
        return;
    }
    // Resolved before they are compared, so one file reached by two
    // spellings is kept once; the order of the page is kept.
    QStringList links;
    const QString root = Engine ? Engine->SearchRootUrl() : QString();
    for (const QString& l : PageLinks) links.append(TKvoSearchText::EngineLink(l, root, base));
    // The first song link takes the place of the link to the song page, and the others are added
    // behind it. Page links A, B, A give A and B: the second A is found in Urls and skipped.
    first->Url = links.first();
    first->DirectUrl = links.first();
    for (int i = 1; i < links.size(); ++i) {
        const QString& l = links.at(i);
        if (Result->Urls->IndexOfUrl(l) >= 0) continue;
        auto link = Result->Urls->NewUrlItem();
        link->Url = l;
        link->DirectUrl = l;
        Result->Urls->AddUrlItem(std::move(link));
    }
}

// ================================================================ song-page queue

// The browser fetch of a song page, made through the hidden page getter.
class TKvoSongLinksNewPageGetter::BrowserFetch {
public:
    ~BrowserFetch() { Free(); }
    TfmWebContentGetter* Getter = nullptr;
    QString LastHtml;  // the last page text the getter reported
    // The callback is taken off before the deferred delete, because the getter lives on until the
    // event loop runs and must not call into a queue that may be gone.
    void Free() {
        if (!Getter) return;
        Getter->Cancel();
        Getter->OnPageGot = nullptr;
        // It may be inside one of its own callbacks.
        Getter->deleteLater();
        Getter = nullptr;
    }
};

TKvoSongLinksNewPageGetter::TKvoSongLinksNewPageGetter(TKvoSongLinksGetterObject* AEngine)
    : TUltraItemObject(AEngine),
      Engine(AEngine),
      FTimer(std::make_unique<QTimer>()),
      FBrowser(std::make_unique<BrowserFetch>()) {
    FGetNextMsg = RegisterWindowMessage(QStringLiteral("NewPageGetter_GetNext"));
    FCheckDoneMsg = RegisterWindowMessage(QStringLiteral("NewPageGetter_CheckDone"));
    FAddItemMsg = RegisterWindowMessage(QStringLiteral("NewPageGetter_AddItem"));
    FWebGetDoneMsg = RegisterWindowMessage(QStringLiteral("NewPageGetter_WebGetDone"));
    FWebCopyDoneMsg = RegisterWindowMessage(QStringLiteral("NewPageGetter_WebCopyDone"));
    FWindow = std::make_unique<TUltraMessageWindow>(QStringLiteral("TKvoSongLinksNewPageGetter"),
                                                    [this](TMessage& M) { HandleMessage(M); });
    FTimer->setSingleShot(true);
    // FWindow is the context object, so the connection ends with the window. Exceptions are caught
    // inside the handler because they must not pass through Qt's event loop.
    QObject::connect(FTimer.get(), &QTimer::timeout, FWindow.get(), [this] {
        // No page in time (or a browser page that loaded empty): the result
        // is reported with what it has and the queue goes on.
        try {
            // The last text is copied before StopFetch blanks the browser. A browser page still
            // waiting for further loads is thus used as far as it came, while the other modes
            // finish as failed.
            const QString last = Engine->HtmlGetMode == hgmWebBrowser ? FBrowser->LastHtml : QString();
            StopFetch();
            FetchFinished(last, !last.isEmpty());
        } catch (const std::exception& e) {
            qWarning("Song-page queue: %s", e.what());
        }
    });
}

TKvoSongLinksNewPageGetter::~TKvoSongLinksNewPageGetter() {
    // Stops the fetch while timer and window still exist, as StopFetch uses the timer.
    StopQueue();
    FTimer.reset();
    FWindow.reset();
}

bool TKvoSongLinksNewPageGetter::AddItem(TKvoSongLinksValidItem* Item) {
    if (!Item) return false;
    FWindow->SendMessage(FAddItemMsg, reinterpret_cast<quintptr>(Item));
    return true;
}

// Halts the timer and both kinds of fetch, whichever is running. Busy and FSerial stay unchanged,
// so the caller must follow with FetchFinished or end the queue as StopQueue does.
void TKvoSongLinksNewPageGetter::StopFetch() {
    FTimer->stop();
    if (FHttp) FHttp->Abort();
    if (FBrowser->Getter) FBrowser->Getter->StopAndBlank();
}

// Forgets all waiting validators without freeing them. The engine calls this before it clears its
// list, otherwise FQueue would hold dangling pointers.
void TKvoSongLinksNewPageGetter::StopQueue() {
    StopFetch();
    FBrowser->Free();
    ++FSerial;  // steps already posted for the old fetch are dropped
    Busy = false;
    FQueue.clear();
}

void TKvoSongLinksNewPageGetter::HandleMessage(TMessage& M) {
    if (M.Msg == FAddItemMsg) {
        FQueue.push_back(reinterpret_cast<TKvoSongLinksValidItem*>(M.WParam));
        // While a fetch runs the item only waits; CheckDone posts the step that starts the next
        // one.
        if (!Busy) FWindow->SendMessage(FGetNextMsg);
    } else if (M.Msg == FGetNextMsg) {
        GetNext();
    } else if (M.Msg == FCheckDoneMsg) {
        CheckDone(M.WParam);
    }
}

// Starts the fetch for the head of the queue. The head stays in the queue until CheckDone removes
// it, and Busy keeps a second fetch from starting meanwhile.
void TKvoSongLinksNewPageGetter::GetNext() {
    if (FQueue.empty() || Busy) return;
    TKvoSongLinksValidItem* head = FQueue.front();
    TKvoOnlineSongMultiUrlItem* first = head->Result->FirstUrl();
    if (!first) return;
    FetchUrl = first->Url;
    head->SongPageUrl = FetchUrl;
    Busy = true;
    Done = false;
    Failed = false;
    PageHtml.clear();
    // Each fetch gets a new number, which its callbacks capture by value. Once StopQueue or a
    // later fetch has moved FSerial on, a late answer no longer matches and is ignored.
    const quintptr serial = ++FSerial;
    // One time limit covers the whole fetch, including all the loads a browser page may need.
    FTimer->start(TimeoutMs);
    switch (Engine->HtmlGetMode) {
    case hgmWebBrowser: {
        // Some pages finish only after several loads. With a count of 2 the first report leaves 1
        // and waits, and the second reaches 0 and finishes; a count of 0 or less finishes at the
        // first report.
        RemainingLoads = Engine->HtmlGetWebDoneCount;
        FBrowser->LastHtml.clear();
        if (!FBrowser->Getter) FBrowser->Getter = CreateWebContentGetter();
        FBrowser->Getter->OnPageGot = [this, serial](TfmWebContentGetter* g) {
            // The test of Busy also drops a further report of the same fetch after it has
            // finished.
            if (serial != FSerial || !Busy) return;
            if (g->PageHtml.isEmpty()) {
                // The page could not be loaded: reported as it is, the
                // queue goes on.
                FetchFinished(FBrowser->LastHtml, !FBrowser->LastHtml.isEmpty());
                return;
            }
            FBrowser->LastHtml = g->PageHtml;
            if (--RemainingLoads > 0) return;
            FetchFinished(g->PageHtml, true);
        };
        FBrowser->Getter->GetPage(FetchUrl);
        break;
    }
    case hgmHttp:
    case hgmWebCopy:
    default: {
        // Both fetch modes are one HTTP GET on the network layer, with the
        // process proxy and its connect and stall limits.
        if (!FHttp) FHttp = std::make_unique<NetTransfer>();
        FHttp->Abort();
        FHttp->Url = FetchUrl;
        FHttp->KeepBody = true;
        // At most 8 MiB of a page is asked to be kept, which bounds the memory one song page can
        // take.
        FHttp->MaxKeepBody = 8 * 1024 * 1024;
        FHttp->OnDone = [this, serial](NetTransfer& t) {
            if (serial != FSerial) return;
            const bool ok = t.Error() == NetError::None && t.Status() == 200;
            // The page's relative links belong to the page it ended on.
            if (ok && !t.FinalUrl().isEmpty()) FetchUrl = t.FinalUrl();
            QString html;
            if (ok && !t.Body().isEmpty()) html = WebText::DecodePage(t.Body(), t.header("content-type"));
            // A page that answers empty counts as failed too.
            FetchFinished(html, ok && !html.isEmpty());
        };
        FHttp->Start();
        break;
    }
    }
}

// The common end of every fetch: page loaded, load failed or time run out. Html may be empty when
// Ok is false, and the result is still reported.
void TKvoSongLinksNewPageGetter::FetchFinished(const QString& Html, bool Ok) {
    FTimer->stop();
    PageHtml = Html;
    Done = Ok;
    Failed = !Ok;
    // Must be cleared before the posted step runs, since CheckDone returns while Busy is set.
    Busy = false;
    if (FBrowser->Getter) FBrowser->Getter->StopAndBlank();
    // Posted instead of called, so the callback of the fetch can return before the receiver runs
    // and perhaps stops the engine.
    if (!FQueue.empty()) FWindow->PostMessage(FCheckDoneMsg, FSerial);
}

void TKvoSongLinksNewPageGetter::CheckDone(quintptr Serial) {
    // Drops a step whose fetch is no longer the current one, or whose queue was emptied after it
    // was posted.
    if (Serial != FSerial || Busy || FQueue.empty()) return;
    TKvoSongLinksValidItem* head = FQueue.front();
    // The head leaves the queue before it reports, so the next step cannot fetch it again.
    FQueue.erase(FQueue.begin());
    head->SongPageUrl = FetchUrl;
    head->PageHtml = PageHtml;
    head->CollectPageLinks();
    // Posted before the report because nothing may follow it. If the receiver stops the engine,
    // GetNext finds an empty queue and returns.
    FWindow->PostMessage(FGetNextMsg);
    head->ReportResult();  // last: the receiver may stop the engine
}

// ================================================================ engine

TKvoSongLinksGetterObject::TKvoSongLinksGetterObject(TUltraComponent* Owner)
    : TUltraItemObject(Owner), OnlineSearcher(std::make_unique<TKvoOnlineSongSearcher>(this)) {
    // One validator serves all hint results, since each is reported before the next is scanned.
    FHintValidator = std::make_unique<TKvoSongLinksValidItem>(this);
    FAddValidItemMsg = RegisterWindowMessage(QStringLiteral("LinksGetter_AddValidItem"));
    FLinkGetForm = std::make_unique<TUltraMessageWindow>(QStringLiteral("TKvoSongLinksGetterObject"),
                                                         [this](TMessage& M) { HandleMessage(M); });
    OnlineSearcher->OnGetData = [this](TKvoOnlineSongSearcher*, TKvoOnlineSongLinkDataItem* r) { SearcherGetData(r); };
    OnlineSearcher->OnGetComplete = [this](TKvoOnlineSongSearcher*) {
        if (OnGetComplete) OnGetComplete(this);
    };
    OnlineSearcher->OnGetError = [this](TKvoOnlineSongSearcher*, const QString& text) {
        if (OnGetError) OnGetError(this, text);
    };
    // A virtual call inside a constructor does not reach overrides of derived classes. They get
    // their turn through the second call, made by SetKeyText before the first search.
    InitEngine();
}

TKvoSongLinksGetterObject::~TKvoSongLinksGetterObject() {
    // The searcher outlives this destructor's body, as members are destroyed after it. Its events
    // are detached first so that it cannot call into an engine being taken apart.
    OnlineSearcher->OnGetData = nullptr;
    OnlineSearcher->OnGetComplete = nullptr;
    OnlineSearcher->OnGetError = nullptr;
    StopValidators();
    // The queue goes before the list, whose validators it points at.
    FNewPageGetter.reset();
    FValidItems.reset();
    FLinkGetForm.reset();
}

// The list is itself a validator object with the engine as owner, which is how its children get
// their Engine.
TKvoSongLinksValidItem* TKvoSongLinksGetterObject::ValidItems() {
    if (!FValidItems) FValidItems = std::make_unique<TKvoSongLinksValidItem>(this);
    return FValidItems.get();
}

TKvoSongLinksNewPageGetter* TKvoSongLinksGetterObject::NewPageGetter() {
    if (!FNewPageGetter) FNewPageGetter = std::make_unique<TKvoSongLinksNewPageGetter>(this);
    return FNewPageGetter.get();
}

void TKvoSongLinksGetterObject::StopValidators() {
    // The order matters: the queue forgets its pointers first, then the validators they point at
    // are freed.
    if (FNewPageGetter) FNewPageGetter->StopQueue();
    if (FValidItems) FValidItems->Clear();
}

// Runs before a file is read, so a file that is not found leaves no root or search URL of the
// former engine behind.
void TKvoSongLinksGetterObject::ResetEngine() {
    OnlineSearcher->NextPageTitle.clear();
    OnlineSearcher->SearchRootUrl.clear();
    OnlineSearcher->FormatSearchSongUrl.clear();
    StopValidators();
}

void TKvoSongLinksGetterObject::LoadFromFile(const QString& FileName) {
    ResetEngine();
    const QString path = PlatformPath::FindExisting(FileName);
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    TUltraRegIniFile ini;
    ini.SetPath(path);
    const QString g = QStringLiteral("General");
    TKvoOnlineSongSearcher* s = OnlineSearcher.get();
    EngineTitle = ini.ReadSectionString(g, QStringLiteral("Title"), QString());
    s->NextPageTitle = ini.ReadSectionString(g, QStringLiteral("NextPageTitle"), QString());
    s->SearchRootUrl = ini.ReadSectionString(g, QStringLiteral("SearchRootUrl"), QString());
    s->FormatSearchSongUrl = ini.ReadSectionString(g, QStringLiteral("FormatSearchSongUrl"), QString());
    HtmlGetMode =
        ReadEnum(ini, FileName, g, QStringLiteral("HtmlGetMode"), {"hgmHttp", "hgmWebBrowser", "hgmWebCopy"}, hgmHttp);
    HtmlGetWebDoneCount = ini.ReadSectionInteger(g, QStringLiteral("HtmlGetWebDoneCount"), 1);
    WebScanGetMethod = ReadEnum(ini, FileName, g, QStringLiteral("WebScanGetMethod"),
                                {"ugmHttp", "ugmWebBrowser", "ugmWebCopy"}, ugmHttp);
    s->WebScanGetMethod = WebScanGetMethod;
    s->FormatSearchSongTypeUrl = ini.ReadSectionString(g, QStringLiteral("FormatSearchSongTypeUrl"), QString());
    s->LoadMimeTypes(&ini, QStringLiteral("MimeTypes"));
    GetSongDownloadUrlType =
        ReadEnum(ini, FileName, g, QStringLiteral("GetDownloadUrlType"), {"sdutHint", "sdutNewPage"}, sdutHint);
    // Set back on each load, so hint settings of an earlier file do not carry over into an engine
    // that fetches song pages.
    HintGetUrlMode = hgumDirect;
    HintUrlStartTag.clear();
    HintUrlEndTag.clear();
    if (GetSongDownloadUrlType == sdutHint) {
        HintGetUrlMode =
            ReadEnum(ini, FileName, g, QStringLiteral("HintGetUrlMode"), {"hgumDirect", "hgumInternal"}, hgumDirect);
        if (HintGetUrlMode == hgumInternal) {
            HintUrlStartTag = ini.ReadSectionString(g, QStringLiteral("HintUrlStartTag"), QString());
            HintUrlEndTag = ini.ReadSectionString(g, QStringLiteral("HintUrlEndTag"), QString());
        }
    }
    NextPageGetMode =
        ReadEnum(ini, FileName, g, QStringLiteral("NextPageGetMode"), {"npgmBlock", "npgmDirectly"}, npgmBlock);
    MultiPageInterval = ini.ReadSectionInteger(g, QStringLiteral("MultiPageInterval"), 0);
    ScanLinkExts.clear();
    const QString x = QStringLiteral("ScanLinksExtension");
    const std::vector<int> exts = NumberedKeys::Present(ini.ReadSectionInteger(x, QStringLiteral("Count"), 0),
                                                        ini.ReadSectionKeys(x), {QStringLiteral("LinkExt")});
    // The limit counts the numbered keys found, before the empty ones are skipped: 1000 pass, 1001
    // are refused.
    if (exts.size() > size_t(kMaxLinkExts))
        throw EUltraException(QStringLiteral("Engine file \"%1\" refused: section \"%2\" lists %3 link endings, "
                                             "more than the %4 an engine may have")
                                  .arg(FileName, x)
                                  .arg(exts.size())
                                  .arg(kMaxLinkExts));
    for (int i : exts) {
        const QString e = ini.ReadSectionString(x, QStringLiteral("LinkExt%1").arg(i), QString());
        if (!e.isEmpty()) ScanLinkExts.append(e);
    }
    const QString songs = QStringLiteral("SongScanFields");
    const QString pages = QStringLiteral("PageBlockScanFields");
    // A bad rule option or fetch method, or a tree too large or too deep,
    // names the rule tree it sits in.
    auto loadRules = [&](TUltraWebScanData* Scanner, const QString& Section) {
        try {
            // Emptied first, so loading a second file does not add its rules to those of the
            // first.
            Scanner->Items->Clear();
            Scanner->LoadFromIni(&ini, Section);
        } catch (const std::exception& e) {
            throw EUltraException(QStringLiteral("Engine file \"%1\" refused: section \"%2\": %3")
                                      .arg(FileName, Section, QString::fromUtf8(e.what())));
        }
    };
    loadRules(s->ResultScanner.get(), songs);
    loadRules(s->PageBlockScanner.get(), pages);
    s->LastResultFieldName =
        ini.ReadSectionString(songs, QStringLiteral("LastResultFieldName"), QStringLiteral("AlbumTitle"));
}

// An empty value is stored but neither starts a search nor stops the one running.
void TKvoSongLinksGetterObject::SetKeyText(const QString& Value) {
    FKeyText = Value;
    if (Value.isEmpty()) return;
    // Results of the former keyword still waiting for their song page are dropped, so they cannot
    // be reported under the new one.
    StopValidators();
    if (!FInitDone) {
        FInitDone = true;
        InitEngine();
    }
    // Set to zero before the start, as ReportResult adds to it as soon as results come in.
    SearchCount = 0;
    OnlineSearcher->StartSearch(Value);
}

void TKvoSongLinksGetterObject::Stop() {
    // The searcher stops first, so it cannot hand over a result while the validators are being
    // cleared.
    OnlineSearcher->Stop();
    StopValidators();
}

void TKvoSongLinksGetterObject::SearcherGetData(TKvoOnlineSongLinkDataItem* Result) {
    TKvoSongLinksValidItem* v = nullptr;
    if (GetSongDownloadUrlType == sdutHint) {
        v = FHintValidator.get();
    } else if (GetSongDownloadUrlType == sdutNewPage) {
        // Each result needs a validator of its own here, because several can wait in the queue at
        // once.
        v = ValidItems()->NewValidator();
    } else {
        return;
    }
    // The record is copied into the validator, which changes its links and texts and may keep them
    // long after this call.
    v->SetResult(Result);
    v->ResultPageUrl = OnlineSearcher->CurrentPageUrl();
    // The shared hint validator still holds the values of the result before, so the page addresses
    // are set anew each time.
    v->SongPageUrl.clear();
    v->ValidateResult();
}

void TKvoSongLinksGetterObject::HandleMessage(TMessage& M) {
    // The queue is created by the first result that needs a song page; an engine that works by
    // hints never gets here.
    if (M.Msg == FAddValidItemMsg) NewPageGetter()->AddItem(reinterpret_cast<TKvoSongLinksValidItem*>(M.WParam));
}
