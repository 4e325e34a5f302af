#pragma once
// Scan rules: a tree of rules read from an INI section cuts values out of a
// web page. The page is fetched from URL (over HTTP, through the hidden
// browser page, or through the copier thread) or handed over in HtmlResult.
// Every value, each error and the end of a scan go to the receiver window as
// the messages "UltraWebScanDataScanData" (sent; the receiver reads ScanItem
// and ScanResult during it), "UltraWebScanDataScanError" (sent; ErrorText)
// and "UltraWebScanDataScanComplete" (posted); wParam is the scanner.
//
// The rule language: one forward cursor over the page. A rule finds
// ScanFirst, then ScanFrom (empty: the value starts here; "@@@SKIPFIRST@@@":
// nothing is searched), and its value runs up to ScanTo; child rules work on
// the text after the value; a looped rule repeats until its ScanFirst or
// ScanFrom no longer occurs. Delimiters are found ignoring ASCII case, and
// take the escapes \\ \n \r \t (a trailing "\" is never found). An empty
// delimiter is never "found".
#include <QPointer>
#include <QString>

#include "foundation/ultraitemobject.h"
#include <cstdint>
#include <memory>
#include <vector>

class TUltraRegIniFile;
class TUltraMessageWindow;
struct TMessage;
class TfmWebContentGetter;
class TUltraWebCopy;
class NetTransfer;
class QTimer;

enum TWebScanGetMethod : uint8_t { ugmHttp, ugmWebBrowser, ugmWebCopy };

enum TUltraWebScanItemOption : uint8_t { wsiClearResultTags, wsiLooped, wsiIncludeScanFrom };
using TUltraWebScanItemOptions = uint8_t;  // bit (1 << option)

// One rule; its children are its child rules, in order.
class TUltraWebScanItem : public TUltraItemObject {
public:
    explicit TUltraWebScanItem(TUltraComponent* ParentObject = nullptr);
    ~TUltraWebScanItem() override;

    TUltraComponent* ParentObject;  // the parent rule, or the scanner for the root
    TUltraWebScanItemOptions Options = 0;
    QString Title;
    QString ScanFirst;
    QString ScanFrom;
    QString ScanTo;
    int32_t GroupItemCount = 0;
    int32_t ItemNo = 0;
    bool DataCalled = false;
    double VerifyId = 0;

    bool Has(TUltraWebScanItemOption o) const { return Options & (1u << o); }

    TUltraWebScanItem* GetItem(int Index) const {
        return dynamic_cast<TUltraWebScanItem*>(TUltraItemObject::GetItem(Index));
    }
    // A new last child rule (VerifyId copied from this one).
    TUltraWebScanItem* AddRule();
    // Copies the base part and the fields, not the children.
    void AssignTo(TUltraComponent* Target) const override;
    // The item record (with the child rules), then version 1 and the fields.
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;

    // "[wsiClearResultTags,wsiLooped]" (one member alone, none empty).
    static QString OptionsToText(TUltraWebScanItemOptions Options);
    // Throws EScanRuleError for a name that is not an option.
    static TUltraWebScanItemOptions OptionsFromText(const QString& Text);
};

class EScanRuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TUltraWebScanData : public TUltraItemObject {
public:
    explicit TUltraWebScanData(TUltraComponent* Owner = nullptr);
    ~TUltraWebScanData() override;

    // The item record, version 1, then the root rule's record.
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;

    QString URL() const { return FUrl; }
    // A non-empty URL empties HtmlResult.
    void SetURL(const QString& Value);
    // The address the page was really read from: where the redirects of an
    // HTTP fetch ended; URL while none is known (browser and copier fetches,
    // a page not fetched yet). Relative links of the page belong to it.
    QString FinalURL() const { return FFinalUrl.isEmpty() ? FUrl : FFinalUrl; }

    std::unique_ptr<TUltraWebScanItem> Items;  // the root rule
    QString HtmlResult;
    TUltraWebScanItem* ScanItem = nullptr;
    QString ScanResult;
    bool Scanning = false;
    TUltraMessageWindow* ReceiveWnd = nullptr;
    unsigned NotifyScanDataMsgValue = 0;
    unsigned NotifyScanErrorMsgValue = 0;
    unsigned NotifyScanCompleteMsgValue = 0;
    QString ErrorText;
    TWebScanGetMethod GetMethod = ugmHttp;
    int FetchTimeoutMs = 30000;

    double VerifyId() const { return FVerifyId; }
    void SetVerifyId(double Value);

    void Start();
    void Stop();
    // Adds the rules of Section (callers clear Items first). False when the
    // INI object is missing, the section name empty or the section absent.
    // Throws EScanRuleError for an unknown option or fetch method name, and
    // refuses (adding no rule) a tree of more than kMaxRuleEntries entries
    // or one whose rules nest more than kMaxRuleDepth levels deep.
    static constexpr int kMaxRuleEntries = 10000;
    static constexpr int kMaxRuleDepth = 200;
    bool LoadFromIni(TUltraRegIniFile* IniFile, const QString& Section);

    // Runs the rules over HtmlResult now (the scan step of Start).
    void ScanHtml();

private:
    struct Cursor;
    struct RuleFacts;
    struct RuleResult {
        bool result = false;
        bool missing = false;
    };
    void FetchPage();
    void HttpDone();
    void BrowserPageGot();
    void WebCopyDone(quint64 serial);
    void PageDone();
    void PageFailed();
    void AfterScan();
    RuleResult ApplyRule(TUltraWebScanItem* Rule, Cursor& c);
    void ReportValue(TUltraWebScanItem* Rule, const QString& Value);
    void ReportError(const QString& Text);
    void PostComplete();
    void OnInternalMessage(const TMessage& msg);
    bool ReadRuleLevel(TUltraRegIniFile* Ini, const QString& Section, TUltraWebScanItem* Parent, int Level,
                       const std::vector<int>& Entries, size_t& Index, int Depth);
    bool LoadRuleSection(TUltraRegIniFile* Ini, TUltraWebScanItem* Rule, const QString& Name);
    TUltraMessageWindow* ScanForm();
    QTimer* Timer();

    QString FUrl;
    QString FFinalUrl;  // set by an HTTP fetch once its answer is in
    double FVerifyId = 0;
    bool FPosted = false;
    bool FBusy = false;  // a page is being fetched or scanned right now
    std::unique_ptr<NetTransfer> FHttp;
    struct GetterDeleter {
        void operator()(TfmWebContentGetter* getter) const;
    };
    std::unique_ptr<TfmWebContentGetter, GetterDeleter> FWebGetter;
    std::unique_ptr<TUltraWebCopy> FWebCopy;
    QString FWebCopyFile;
    unsigned FDocEndMsg = 0, FWebCopyDoneMsg = 0;
    QPointer<TUltraMessageWindow> FScanForm;
    QPointer<QTimer> FTimer;
    quint64 FFetchSerial = 0;  // which fetch a late answer belongs to
};
