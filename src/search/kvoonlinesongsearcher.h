#pragma once
// One engine's search for one keyword: the search URL from the engine's
// templates, the result pages scanned with the engine's result rules, one
// result assembled each time the result's last field arrives, the page-link
// block of every page scanned with the engine's page-block rules, and the
// link to the next result page followed until there is none. Results, the
// end of the run and errors go to the engine object through three events.
#include "foundation/ultraitemobject.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/ultrawebscandata.h"

#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

class TUltraMessageWindow;
class TUltraRegIniFile;
struct TMessage;

// The field values of the result being assembled, named after the rule
// titles that fill them.
class TKvoOnlineSongSearcherScanFields : public TUltraItemObject {
public:
    explicit TKvoOnlineSongSearcherScanFields(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    QString SongLink;
    QString SongDirectLink;
    QString SongTitle;
    QString ArtistTitle;
    QString AlbumTitle;

    void Clear() override;
    // Stores Value in the field of that rule title (ignoring case); false for
    // a title that names no field.
    bool SetField(const QString& Title, const QString& Value);
};

class TKvoOnlineSongSearcher;
using TKvoOnlineSongSearcherGetDataEvent =
    std::function<void(TKvoOnlineSongSearcher* Sender, TKvoOnlineSongLinkDataItem* Result)>;
using TKvoOnlineSongSearcherCompleteEvent = std::function<void(TKvoOnlineSongSearcher* Sender)>;
using TKvoOnlineSongSearcherGetSongErrorEvent =
    std::function<void(TKvoOnlineSongSearcher* Sender, const QString& Text)>;

class TKvoOnlineSongSearcher : public TUltraItemObject {
public:
    // The rule titles of a result page, in this order, and the one title
    // of the page-block rules.
    static const char* const ResultStruct[6];
    static constexpr const char* PageUrlTitle = "PageUrl";
    // Result pages followed in one run at most; a loop of next-page links
    // ends earlier, at the first page already visited.
    static constexpr int MaxPageCount = 50;

    explicit TKvoOnlineSongSearcher(TUltraComponent* Owner = nullptr);
    ~TKvoOnlineSongSearcher() override;

    QString PageBlockHtml;
    QString Keyword;
    QString FormatSearchSongUrl;
    QString FormatSearchSongTypeUrl;
    std::unique_ptr<TUltraWebScanData> ResultScanner;
    std::unique_ptr<TKvoOnlineSongSearcherScanFields> ScanFields;
    std::unique_ptr<TKvoOnlineSongLinkDataItem> CurrentResult;
    QString LastResultFieldName = QStringLiteral("AlbumTitle");
    QStringList PageUrls;
    QStringList PageTitles;
    QString NextPageTitle;
    QString NextPageUrl;
    std::unique_ptr<TUltraWebScanData> PageBlockScanner;
    int PageCount = 0;
    bool Stopped = false;
    QString SearchRootUrl;
    bool Searching = false;
    QString MimeTypeValues[4];  // "mp3", "rm", "wma", "swf"
    uint8_t TypeFilter = 0;     // 0 none, 1 MP3, 2 WMA, 3 RM, 4 SWF
    double SearchStamp = 0;
    TWebScanGetMethod WebScanGetMethod = ugmHttp;

    TKvoOnlineSongSearcherGetDataEvent OnGetData;
    TKvoOnlineSongSearcherCompleteEvent OnGetComplete;
    TKvoOnlineSongSearcherGetSongErrorEvent OnGetError;

    void StartSearch(const QString& AKeyword);
    void Stop();
    void SetSearchStamp(double Stamp);
    void LoadMimeTypes(TUltraRegIniFile* IniFile, const QString& Section);
    QString BuildSearchUrl() const;

    // The URL of the result page whose values are being reported, as it was
    // really read (after redirects); links found on it are relative to it.
    QString CurrentPageUrl() const;

private:
    void EnsureWindow();
    void HandleMessage(TMessage& M);
    void ResultValue();
    void ResultError();
    void ResultComplete();
    void PageBlockValue();
    void PageBlockComplete();
    void PageBlockError();
    void ScanPageBlock(quintptr Run);
    void ScanNextPage(quintptr Run);
    void EmitResult();
    void EndRun();
    void FetchPage(const QString& Url);

    std::unique_ptr<TUltraMessageWindow> FWindow;
    unsigned FScanDataMsg = 0, FScanErrorMsg = 0, FScanCompleteMsg = 0;
    unsigned FScanPageBlockMsg = 0, FScanNextPageMsg = 0;
    QString FPageUrl;
    QSet<QString> FVisited;
    quintptr FRun = 0;            // number of the current run; posted steps carry it
    bool FPageValues = false;     // the current page reported a value of this run
    bool FPageBlockSeen = false;  // ... and its page block
    bool FPageBlockPending = false;
    bool FSilenceErrors = false;  // our own Stop of a scanner while restarting
    bool FRunEnded = false;       // this run already reported its end or its error
};
