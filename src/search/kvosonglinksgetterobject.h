#pragma once
// One search engine, loaded from its engine file: it owns the page scanner,
// checks every scanned result (entities decoded, links made absolute) and
// reports it at once when its link is on the result page, or first fetches
// the result's own song page and takes the song links from it. The search
// manager receives the results, the end of the run and errors through the
// engine's three events.
//
// TKvoSongLinksValidItem validates one result; TKvoSongLinksNewPageGetter
// is the queue that fetches song pages one at a time.
#include "foundation/ultraitemobject.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvoonlinesongsearcher.h"

#include <QStringList>
#include <functional>
#include <memory>

class NetTransfer;
class QTimer;
class TUltraHtmlParser;
class TUltraMessageWindow;
class TUltraRegIniFile;
class TKvoSongLinksGetterObject;
struct TMessage;

enum TKvoGetSongDownloadUrlType : uint8_t { sdutHint, sdutNewPage };
enum TKvoHintGetUrlMode : uint8_t { hgumDirect, hgumInternal };
enum TKvoHtmlGetMethod : uint8_t { hgmHttp, hgmWebBrowser, hgmWebCopy };
enum TKvoNextPageGetMode : uint8_t { npgmBlock, npgmDirectly };

class TKvoSongLinksValidItem : public TUltraItemObject {
public:
    // Owner: the engine, or a list of validators whose engine it takes.
    explicit TKvoSongLinksValidItem(TUltraComponent* Owner = nullptr);
    ~TKvoSongLinksValidItem() override;

    TKvoSongLinksGetterObject* Engine = nullptr;
    std::unique_ptr<TKvoOnlineSongLinkDataItem> Result;
    QStringList PageLinks;
    QString PageHtml;
    // The page the result was scanned from, and the song page fetched for
    // it: relative links are resolved against them.
    QString ResultPageUrl;
    QString SongPageUrl;

    // On a list: a validator of the list's engine, added to the list.
    TKvoSongLinksValidItem* NewValidator();
    TKvoSongLinksValidItem* GetValidator(int Index) const {
        return static_cast<TKvoSongLinksValidItem*>(GetItem(Index));
    }
    // A copy of Record becomes Result; none empties Result's links.
    void SetResult(const TKvoOnlineSongLinkDataItem* Record);
    void ValidateResult();
    void ReportResult();
    // Takes the song links of PageHtml into Result.
    void CollectPageLinks();
    // The song links among Links: format-table extensions in table order,
    // then the engine's further endings.
    QStringList SelectSongLinks(const QStringList& Links) const;
    // Makes Url and DirectUrl of every link absolute against Base.
    void MakeLinksAbsolute(const QString& Base);
    // The link of a hint text cut out between the engine's tags.
    QString CutHint(const QString& Hint) const;
    // True for a link straight to a file of a known format (no query).
    static bool IsDirectMusicLink(const QString& Link);

private:
    std::unique_ptr<TUltraHtmlParser> FParser;
};

class TKvoSongLinksNewPageGetter : public TUltraItemObject {
public:
    explicit TKvoSongLinksNewPageGetter(TKvoSongLinksGetterObject* AEngine);
    ~TKvoSongLinksNewPageGetter() override;

    TKvoSongLinksGetterObject* Engine;
    QString PageHtml;  // the last fetched page
    QString FetchUrl;  // the URL being fetched; after redirects, where it ended
    bool Busy = false;
    bool Done = false;
    bool Failed = false;
    int RemainingLoads = 0;
    // A song page that has not arrived within this time counts as failed
    // and the queue goes on.
    int TimeoutMs = 30000;

    bool AddItem(TKvoSongLinksValidItem* Item);
    void StopQueue();
    int QueueCount() const { return static_cast<int>(FQueue.size()); }

private:
    void HandleMessage(TMessage& M);
    void GetNext();
    void CheckDone(quintptr Serial);
    void FetchFinished(const QString& Html, bool Ok);
    void StopFetch();

    std::unique_ptr<TUltraMessageWindow> FWindow;
    unsigned FGetNextMsg = 0, FCheckDoneMsg = 0, FAddItemMsg = 0, FWebGetDoneMsg = 0, FWebCopyDoneMsg = 0;
    std::vector<TKvoSongLinksValidItem*> FQueue;  // not owned: they live in ValidItems
    std::unique_ptr<NetTransfer> FHttp;
    std::unique_ptr<QTimer> FTimer;
    quintptr FSerial = 0;  // number of the fetch under way; posted steps carry it
    class BrowserFetch;
    std::unique_ptr<BrowserFetch> FBrowser;
};

using TKvoSlgoGetDataEvent = std::function<void(TKvoSongLinksValidItem* Validator, TKvoOnlineSongLinkDataItem* Result)>;
using TKvoSlgoCompleteEvent = std::function<void(TKvoSongLinksGetterObject* Sender)>;
using TKvoSlgoErrorEvent = std::function<void(TKvoSongLinksGetterObject* Sender, const QString& Text)>;

class TKvoSongLinksGetterObject : public TUltraItemObject {
public:
    explicit TKvoSongLinksGetterObject(TUltraComponent* Owner = nullptr);
    ~TKvoSongLinksGetterObject() override;

    QString EngineTitle;
    std::unique_ptr<TKvoOnlineSongSearcher> OnlineSearcher;
    TKvoGetSongDownloadUrlType GetSongDownloadUrlType = sdutHint;
    TKvoHintGetUrlMode HintGetUrlMode = hgumInternal;
    QString HintUrlStartTag;
    QString HintUrlEndTag;
    int SearchCount = 0;
    TKvoHtmlGetMethod HtmlGetMode = hgmHttp;
    int HtmlGetWebDoneCount = 1;
    TKvoNextPageGetMode NextPageGetMode = npgmBlock;
    int MultiPageInterval = 0;
    TWebScanGetMethod WebScanGetMethod = ugmHttp;
    QStringList ScanLinkExts;

    TKvoSlgoGetDataEvent OnGetData;
    TKvoSlgoCompleteEvent OnGetComplete;
    TKvoSlgoErrorEvent OnGetError;

    // Reads the engine file. A value that names no element of its
    // enumeration, or a bad rule option, raises EUltraException naming the
    // file and the key; the engine is then not usable. So does a file
    // listing more than kMaxLinkExts link endings, or a rule tree past the
    // scanner's limits.
    static constexpr int kMaxLinkExts = 1000;
    void LoadFromFile(const QString& FileName) override;
    // Starts a search for a non-empty keyword.
    void SetKeyText(const QString& Value);
    QString KeyText() const { return FKeyText; }
    void Stop();

    TKvoSongLinksValidItem* ValidItems();
    TKvoSongLinksNewPageGetter* NewPageGetter();
    TKvoSongLinksValidItem* HintValidator() const { return FHintValidator.get(); }
    QString SearchRootUrl() const { return OnlineSearcher->SearchRootUrl; }

protected:
    // Called once by the constructor and once before the first search.
    virtual void InitEngine() {}

private:
    void ResetEngine();
    void StopValidators();
    void HandleMessage(TMessage& M);
    void SearcherGetData(TKvoOnlineSongLinkDataItem* Result);

    QString FKeyText;
    bool FInitDone = false;
    std::unique_ptr<TKvoSongLinksValidItem> FHintValidator;
    std::unique_ptr<TKvoSongLinksValidItem> FValidItems;
    std::unique_ptr<TKvoSongLinksNewPageGetter> FNewPageGetter;
    std::unique_ptr<TUltraMessageWindow> FLinkGetForm;
    unsigned FAddValidItemMsg = 0;

    friend class TKvoSongLinksValidItem;
};
