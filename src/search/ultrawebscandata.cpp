/*
 * Fetches a web page by HTTP transfer, embedded browser or file copier, then cuts values out of
 * its text with a tree of rules and reports them to a receiver window. Start either fetches or
 * scans the HtmlResult already there; a fetch ends in PageDone, which triggers ScanHtml through an
 * internal message, or in PageFailed. ScanHtml and the recursive ApplyRule share one cursor that
 * only moves forward, and ReportValue fills ScanResult and ScanItem before it sends. Scanning
 * doubles as the stop flag of those loops. Rules are loaded from a stream or from INI sections.
 */
#include "search/ultrawebscandata.h"

#include <QDebug>
#include <QTimer>

#include "foundation/messagewindow.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultrastream.h"
#include "foundation/ultratext.h"
#include "foundation/ultrawebcopy.h"
#include "platform/nettransfer.h"
#include "platform/numberedkeys.h"
#include "platform/textcodec.h"
#include "platform/webtext.h"
#include "webpage/fmwebcontentgetter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <unordered_map>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

ULTRA_REGISTER_CLASS(TUltraWebScanItem);
ULTRA_REGISTER_CLASS(TUltraWebScanData);

namespace {

constexpr int32_t kRecordVersion = 1;
// The position of a name is its bit: wsiLooped at index 1 stands for the value 2. The order here
// must therefore match the option bits.
const char* const kOptionNames[] = {"wsiClearResultTags", "wsiLooped", "wsiIncludeScanFrom"};
// The position of a name is cast to TWebScanGetMethod in LoadFromIni, so the order must match that
// type.
const char* const kGetMethodNames[] = {"ugmHttp", "ugmWebBrowser", "ugmWebCopy"};
// As a rule's ScanFrom, this marker means that no start delimiter is searched: the value begins
// where the cursor stands, which is right behind ScanFirst when that is set.
const QString kSkipFirst = QStringLiteral("@@@SKIPFIRST@@@");

// "\\" "\n" "\r" "\t"; a backslash before another character gives that
// character; a trailing backslash gives a character 0, which is never found.
QString Unescape(const QString& s) {
    if (!s.contains('\\')) return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 >= s.size()) {
            out += QChar(0);
            break;
        }
        // Takes the character after the backslash out of the input as well, so two backslashes
        // followed by "n" give one backslash and the letter n, not a line feed.
        const QChar n = s[++i];
        if (n == 'n') out += '\n';
        else if (n == 'r') out += '\r';
        else if (n == 't') out += '\t';
        else out += n;
    }
    return out;
}

// ASCII-only upper-casing keeps every position of the text.
QString AsciiUpper(const QString& s) {
    QString out = s;
    QChar* d = out.data();
    for (qsizetype i = 0; i < out.size(); ++i) {
        const ushort u = d[i].unicode();
        if (u >= 'a' && u <= 'z') d[i] = QChar(u - 32);
    }
    return out;
}

// Unescaping has to come first: upper-casing would turn "\n" into "\N", which unescapes to the
// letter N instead of a line feed.
QString Upper(const QString& raw) { return AsciiUpper(Unescape(raw)); }

// The first i in [from, end) with (h[i] | fold) == unit; -1 when none.
// `fold` is 0x20 for an ASCII letter (given in lower case): only 'x' and
// 'X' give 'x' under | 0x20, so both cases are found in one pass.
qsizetype FindUnit(const char16_t* h, qsizetype from, qsizetype end, char16_t unit, char16_t fold) {
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i want = _mm_set1_epi16(static_cast<short>(unit));
    const __m128i orMask = _mm_set1_epi16(static_cast<short>(fold));
    // Compares eight units at a time and only while eight are left before end, so the load never
    // reads past the candidates.
    for (; i + 8 <= end; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        v = _mm_or_si128(v, orMask);
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(v, want));
        // The byte mask has two bits for each 16-bit unit, hence the halving: a match in unit 3
        // sets bits 6 and 7, the lowest set bit is 6, and 6 >> 1 is 3.
        if (hits) return i + (__builtin_ctz(static_cast<unsigned>(hits)) >> 1);
    }
#endif
    // Handles the last units, fewer than eight, or the whole range where SSE2 is not available.
    for (; i < end; ++i)
        if (char16_t(h[i] | fold) == unit) return i;
    return -1;
}

// The first place at or after `from` where `upper` (already ASCII
// upper-cased) occurs in `text`, ASCII case ignored; -1 when nowhere. The
// page is searched as it is, never copied.
qsizetype FindIgnoringAsciiCase(QStringView text, qsizetype from, const QString& upper) {
    const qsizetype m = upper.size();
    const qsizetype n = text.size();
    if (m == 0 || from < 0 || from > n - m) return -1;
    const char16_t* h = text.utf16();
    const char16_t* d = reinterpret_cast<const char16_t*>(upper.constData());
    const char16_t c0 = d[0];
    const bool letter = c0 >= u'A' && c0 <= u'Z';
    const char16_t unit = letter ? char16_t(c0 | 0x20) : c0;
    // Only letters may be folded. For other characters the extra bit would mix up different ones,
    // as '[' | 0x20 is '{'.
    const char16_t fold = letter ? 0x20 : 0;
    // For a text of 10 and a delimiter of 3 units, end is 8: the last candidate is 7, and the
    // comparison below reaches at most index 9.
    const qsizetype end = n - m + 1;  // candidates for the first unit lie before this
    qsizetype i = from;
    for (;;) {
        i = FindUnit(h, i, end, unit, fold);
        if (i < 0) return -1;
        qsizetype k = 1;
        for (; k < m; ++k) {
            char16_t c = h[i + k];
            if (c >= u'a' && c <= u'z') c -= 32;
            if (c != d[k]) break;
        }
        if (k == m) return i;
        // Goes on one place further, not behind the part that matched, or overlapping starts would
        // be lost: "AAB" in "AAAB" fails at 0 and is found at 1.
        ++i;
    }
}

// Drops everything from a "<" to the next ">". A "<" that is never closed is kept with the rest of
// the text: "a<b>c</b>d<e" gives "acd<e".
QString ClearTags(QStringView v) {
    QString out;
    out.reserve(v.size());
    qsizetype i = 0;
    while (i < v.size()) {
        const qsizetype lt = v.indexOf(u'<', i);
        if (lt < 0) break;
        const qsizetype gt = v.indexOf(u'>', lt + 1);
        if (gt < 0) break;
        out += v.mid(i, lt - i);
        i = gt + 1;
    }
    out += v.mid(i);
    return out;
}

// Cuts spaces and all control characters from both ends. The result is a view into the same text,
// so that text must outlive it.
QStringView TrimView(QStringView v) {
    qsizetype b = 0, e = v.size();
    while (b < e && v[b].unicode() <= 32) ++b;
    while (e > b && v[e - 1].unicode() <= 32) --e;
    return v.mid(b, e - b);
}

// Each run of carriage returns, line feeds and spaces becomes one space.
// Most values have none to collapse: they become text unchanged.
QString CollapseBreaks(QStringView v) {
    const char16_t* p = v.utf16();
    const qsizetype n = v.size();
    qsizetype first = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        // Looks for the first place that would change. A single space between words does not
        // count, but a lone line break does, since it has to become a space.
        if (c == u'\r' || c == u'\n' ||
            (c == u' ' && i + 1 < n && p[i + 1] <= u' ' &&
             (p[i + 1] == u' ' || p[i + 1] == u'\r' || p[i + 1] == u'\n'))) {
            first = i;
            break;
        }
    }
    if (first < 0) return v.toString();
    QString out;
    out.reserve(n);
    out += v.left(first);
    // A tab is no part of a run: it is copied as it is and ends the run before it.
    bool inRun = false;
    for (qsizetype i = first; i < n; ++i) {
        const char16_t c = p[i];
        if (c == u'\r' || c == u'\n' || c == u' ') {
            if (!inRun) out += QLatin1Char(' ');
            inRun = true;
        } else {
            out += QChar(c);
            inRun = false;
        }
    }
    return out;
}

// Decides how ApplyRule treats percent signs in a value. A text with "://" anywhere counts as a
// link too, so schemes outside the prefix list are covered.
bool LooksLikeLink(bool titleNamesLink, QStringView v) {
    if (titleNamesLink) return true;
    if (v.isEmpty()) return false;
    // Every prefix below starts with one of these: most values are settled
    // by their first character.
    switch (v[0].unicode()) {
    case 'h':
    case 'H':
    case 'f':
    case 'F':
    case 'm':
    case 'M':
    case 'r':
    case 'R':
    case 'w':
    case 'W':
    case '/':
    case '.': {
        static const char* const prefixes[] = {"http://", "https://", "ftp://", "mms://", "rtsp://",
                                               "www.",    "/",        "./",     "../"};
        for (const char* p : prefixes)
            if (v.startsWith(QLatin1String(p), Qt::CaseInsensitive)) return true;
        break;
    }
    default: break;
    }
    return v.contains(QLatin1String("://"));
}

}  // namespace

// ------------------------------------------------------------------ rule

TUltraWebScanItem::TUltraWebScanItem(TUltraComponent* parent) : TUltraItemObject(parent), ParentObject(parent) {}

TUltraWebScanItem::~TUltraWebScanItem() = default;

TUltraWebScanItem* TUltraWebScanItem::AddRule() {
    auto* rule = new TUltraWebScanItem(this);
    // A starting value only: ReportValue stamps the rule with the scan's current id whenever it
    // reports.
    rule->VerifyId = VerifyId;
    TUltraItemObject::Add(rule);
    return rule;
}

// ParentObject is not copied here, as it describes the target's own place in a tree.
void TUltraWebScanItem::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    auto* t = dynamic_cast<TUltraWebScanItem*>(Target);
    if (!t) return;
    t->Title = Title;
    t->ScanFirst = ScanFirst;
    t->ScanFrom = ScanFrom;
    t->ScanTo = ScanTo;
    t->Options = Options;
    t->GroupItemCount = GroupItemCount;
    t->ItemNo = ItemNo;
    t->DataCalled = DataCalled;
    t->VerifyId = VerifyId;
}

// The base part goes before the version number, and LoadFromStream depends on that order. VerifyId
// is not written: it belongs to a running scan, not to the rule.
void TUltraWebScanItem::SaveToStream(TUltraStream* Stream) {
    TUltraItemObject::SaveToStream(Stream);
    Stream->WriteInteger(kRecordVersion);
    Stream->WriteString(Title);
    Stream->WriteString(ScanFirst);
    Stream->WriteString(ScanFrom);
    Stream->WriteString(ScanTo);
    Stream->WriteString(OptionsToText(Options));
    Stream->WriteInteger(GroupItemCount);
    Stream->WriteInteger(ItemNo);
    Stream->WriteBoolean(DataCalled);
}

void TUltraWebScanItem::LoadFromStream(TUltraStream* Stream) {
    TUltraItemObject::LoadFromStream(Stream);
    // With any other version the rule's own fields keep the values they had.
    if (Stream->ReadInteger() != kRecordVersion) return;
    Title = Stream->ReadString();
    ScanFirst = Stream->ReadString();
    ScanFrom = Stream->ReadString();
    ScanTo = Stream->ReadString();
    try {
        Options = OptionsFromText(Stream->ReadString());
    } catch (const EScanRuleError&) {
        Options = 0;  // a name this version does not know: no options
    }
    GroupItemCount = Stream->ReadInteger();
    ItemNo = Stream->ReadInteger();
    DataCalled = Stream->ReadBoolean();
}

QString TUltraWebScanItem::OptionsToText(TUltraWebScanItemOptions o) {
    QStringList names;
    for (int i = 0; i < 3; ++i)
        if (o & (1u << i)) names << QString::fromLatin1(kOptionNames[i]);
    // Brackets are used only from two names on: the value 1 gives "wsiClearResultTags", 3 gives
    // "[wsiClearResultTags,wsiLooped]" and 0 gives an empty text.
    if (names.size() >= 2) return "[" + names.join(',') + "]";
    return names.value(0);
}

// Reads the texts of OptionsToText back, with or without brackets and in any letter case. An
// unknown name throws: LoadFromStream then falls back to no options, while LoadFromIni refuses the
// whole rule tree.
TUltraWebScanItemOptions TUltraWebScanItem::OptionsFromText(const QString& text) {
    QString t = text.trimmed();
    if (t.size() > 1 && t.startsWith('[')) t = t.mid(1, t.size() - 2);
    TUltraWebScanItemOptions o = 0;
    for (const QString& piece : t.split(',')) {
        const QString name = piece.trimmed();
        // Lets an empty text, or a stray comma, pass as no option.
        if (name.isEmpty()) continue;
        int found = -1;
        for (int i = 0; i < 3; ++i)
            if (name.compare(QLatin1String(kOptionNames[i]), Qt::CaseInsensitive) == 0) found = i;
        if (found < 0) throw EScanRuleError(QString("Invalid property value: %1").arg(name).toStdString());
        o |= static_cast<TUltraWebScanItemOptions>(1u << found);
    }
    return o;
}

// ------------------------------------------------------------------ scanner

// What a scan needs of a rule, worked out once per scan instead of once for
// every row the rule is applied to.
struct TUltraWebScanData::RuleFacts {
    QString first, from, to;  // unescaped, ASCII upper-cased
    // A delimiter holding a character 0 (a trailing "\") is never found.
    bool firstFindable = false, fromFindable = false, toFindable = false;
    bool skipFirst = false;
    bool titleNamesLink = false;  // every value of the rule counts as a link
    // Copied when the rule is first applied: a child added later in the same scan is not seen, and
    // no child may be deleted before the scan ends.
    std::vector<TUltraWebScanItem*> children;
};

struct TUltraWebScanData::Cursor {
    QStringView html;   // the page in its own case
    qsizetype pos = 0;  // everything before pos has been consumed
    std::unordered_map<const TUltraWebScanItem*, RuleFacts> facts;

    // Works the facts out on a rule's first use and hands out the stored ones afterwards, so a
    // looped rule with hundreds of rows unescapes its delimiters once.
    const RuleFacts& FactsOf(const TUltraWebScanItem* rule) {
        auto it = facts.find(rule);
        if (it != facts.end()) return it->second;
        RuleFacts f;
        f.first = Upper(rule->ScanFirst);
        f.from = Upper(rule->ScanFrom);
        f.to = Upper(rule->ScanTo);
        f.skipFirst = f.from.compare(kSkipFirst, Qt::CaseInsensitive) == 0;
        f.firstFindable = !f.first.contains(QChar(0));
        f.fromFindable = !f.from.contains(QChar(0));
        f.toFindable = !f.to.contains(QChar(0));
        for (int i = 0; i < rule->GetCount(); ++i) f.children.push_back(rule->GetItem(i));
        // A title such as "SongUrl" marks all values of the rule as links, whatever they look
        // like.
        f.titleNamesLink = rule->Title.contains(QLatin1String("link"), Qt::CaseInsensitive) ||
                           rule->Title.contains(QLatin1String("url"), Qt::CaseInsensitive);
        return facts.emplace(rule, std::move(f)).first->second;
    }

    qsizetype Find(const QString& delimiter, bool findable) const {
        // An empty delimiter, or one holding a character 0, is never found.
        if (delimiter.isEmpty() || !findable) return -1;
        return FindIgnoringAsciiCase(html, pos, delimiter);
    }
};

TUltraWebScanData::TUltraWebScanData(TUltraComponent* Owner)
    : TUltraItemObject(Owner), Items(std::make_unique<TUltraWebScanItem>(this)) {
    NotifyScanDataMsgValue = RegisterWindowMessage("UltraWebScanDataScanData");
    NotifyScanErrorMsgValue = RegisterWindowMessage("UltraWebScanDataScanError");
    NotifyScanCompleteMsgValue = RegisterWindowMessage("UltraWebScanDataScanComplete");
    // This message and the next go to the object's own ScanForm window; the three above go to
    // ReceiveWnd.
    FDocEndMsg = RegisterWindowMessage("UltraWebScanData_DocEnd");
    FWebCopyDoneMsg = RegisterWindowMessage("UltraWebScanData_WebCopyDone");
}

void TUltraWebScanData::GetterDeleter::operator()(TfmWebContentGetter* getter) const {
    // It may be inside one of its own callbacks right now.
    if (getter) getter->deleteLater();
}

TUltraWebScanData::~TUltraWebScanData() {
    FHttp.reset();
    // The deleter only schedules the deletion, so the getter lives on for a moment after this
    // object. It is cancelled first because its callback holds a pointer to this object.
    if (FWebGetter) FWebGetter->Cancel();
    FWebGetter.reset();
    FWebCopy.reset();  // ends its worker before the window it posts to goes
    if (!FWebCopyFile.isEmpty()) QFile::remove(FWebCopyFile);
    delete FTimer.data();
    delete FScanForm.data();
}

void TUltraWebScanData::SaveToStream(TUltraStream* Stream) {
    TUltraItemObject::SaveToStream(Stream);
    Stream->WriteInteger(kRecordVersion);
    Items->SaveToStream(Stream);
}

void TUltraWebScanData::LoadFromStream(TUltraStream* Stream) {
    TUltraItemObject::LoadFromStream(Stream);
    if (Stream->ReadInteger() == kRecordVersion) Items->LoadFromStream(Stream);
}

void TUltraWebScanData::SetURL(const QString& Value) {
    FUrl = Value;
    FFinalUrl.clear();
    // An empty address keeps the page text, so a caller can clear the address, fill HtmlResult
    // itself and have Start scan that.
    if (!Value.isEmpty()) HtmlResult.clear();
}

void TUltraWebScanData::SetVerifyId(double Value) {
    FVerifyId = Value;
    Items->VerifyId = Value;
}

// Created on first use. FetchPage asks for it before the copier starts, so the copier's thread
// only posts to a window that already exists.
TUltraMessageWindow* TUltraWebScanData::ScanForm() {
    if (!FScanForm) {
        FScanForm = new TUltraMessageWindow("TUltraWebScanForm", [this](TMessage& m) { OnInternalMessage(m); });
    }
    return FScanForm;
}

// One single-shot timer serves all three ways of fetching. FetchPage starts it, and PageDone,
// PageFailed and Stop end it.
QTimer* TUltraWebScanData::Timer() {
    if (!FTimer) {
        FTimer = new QTimer();
        FTimer->setSingleShot(true);
        QObject::connect(FTimer, &QTimer::timeout, [this] {
            // The time is up: end the fetch itself too, so a late page does
            // not arrive after the failure was reported.
            if (FHttp) FHttp->Abort();
            if (FWebGetter && GetMethod == ugmWebBrowser) FWebGetter->StopAndBlank();
            if (FWebCopy && GetMethod == ugmWebCopy) {
                FWebCopy->EndWorker();  // ends at its next block: the file stays gone
                ++FFetchSerial;         // its late end is not this page's any more
                if (!FWebCopyFile.isEmpty()) QFile::remove(FWebCopyFile);
                FWebCopyFile.clear();
            }
            PageFailed();
        });
    }
    return FTimer;
}

void TUltraWebScanData::OnInternalMessage(const TMessage& m) {
    if (m.Msg == FDocEndMsg) {
        ScanHtml();
        AfterScan();
    } else if (m.Msg == FWebCopyDoneMsg) {
        // LParam carries the serial of the fetch the copy was started for, which WebCopyDone
        // compares with the current one.
        WebCopyDone(static_cast<quint64>(m.LParam));
    }
}

// An address takes precedence over a page text already present: HtmlResult is scanned directly
// only when no address is set.
void TUltraWebScanData::Start() {
    Scanning = true;
    FPosted = false;
    if (Items->GetCount() == 0) {
        ReportError("scan items not found!");
    } else if (!FUrl.isEmpty()) {
        FetchPage();
    } else if (!HtmlResult.isEmpty()) {
        ScanHtml();
        AfterScan();
    } else {
        ReportError("url is invalid!");
    }
}

void TUltraWebScanData::Stop() {
    if (FTimer) FTimer->stop();
    // Both flags are read before they are cleared, as the report at the end depends on their old
    // values.
    const bool wasScanning = Scanning;
    const bool wasBusy = FBusy;
    // This also ends a scan that is under way: the loops of ScanHtml and ApplyRule test the flag
    // after each report, so a receiver can call Stop while it handles a value.
    Scanning = false;
    FBusy = false;
    bool stopped = false;
    if (GetMethod == ugmHttp) {
        if (FHttp && FHttp->IsBusy()) {
            FHttp->Abort();
            stopped = true;
        }
    } else if (GetMethod == ugmWebBrowser) {
        if (FWebGetter) {
            FWebGetter->StopAndBlank();
            stopped = true;
        }
    }
    // Only a scan that was really running is reported as stopped.
    if (stopped && wasScanning && wasBusy) ReportError("Scan Stoped!");
}

void TUltraWebScanData::FetchPage() {
    HtmlResult.clear();
    FFinalUrl.clear();
    FBusy = true;
    // Tells a late end of an earlier fetch from the current one: once fetch 8 has begun, a browser
    // or copier callback carrying 7 is ignored. The HTTP transfer is aborted before its reuse
    // instead.
    const quint64 serial = ++FFetchSerial;
    Timer()->start(FetchTimeoutMs);
    switch (GetMethod) {
    case ugmHttp:
        if (!FHttp) FHttp = std::make_unique<NetTransfer>();
        FHttp->Abort();
        FHttp->Url = FUrl;
        FHttp->KeepBody = true;
        FHttp->UseProcessProxy = true;
        FHttp->OnDone = [this](NetTransfer&) { HttpDone(); };
        FHttp->Start();
        break;
    case ugmWebBrowser:
        if (!FWebGetter) FWebGetter.reset(CreateWebContentGetter());
        FWebGetter->OnPageGot = [this, serial](TfmWebContentGetter*) {
            if (serial == FFetchSerial) BrowserPageGot();
        };
        FWebGetter->GetPage(FUrl);
        break;
    case ugmWebCopy: {
        if (!FWebCopy) FWebCopy = std::make_unique<TUltraWebCopy>();
        // End the copy still running first (Start would wait for it anyway):
        // its file can then no longer be put in place after it is removed.
        FWebCopy->EndWorker();
        if (!FWebCopyFile.isEmpty()) QFile::remove(FWebCopyFile);
        QTemporaryFile reserve(QDir::tempPath() + "/XXXXXX.tmp");
        // Opening the temporary file creates it and so reserves the name. It must stay on disk
        // when this local object goes, because the copier writes to that name; WebCopyDone or a
        // later clean-up removes it.
        reserve.setAutoRemove(false);
        if (!reserve.open()) {
            PageFailed();
            break;
        }
        FWebCopyFile = reserve.fileName();
        reserve.close();
        FWebCopy->Items->Clear();
        TUltraWebCopyItem* item = FWebCopy->Items->Add();
        item->URL = FUrl;
        item->Protocol = wpHttp;
        item->TargetDir = QFileInfo(FWebCopyFile).absolutePath();
        item->TargetFilename = QFileInfo(FWebCopyFile).fileName();
        // Runs on the copier's thread: only post. The window outlives the
        // copier (the destructor ends the copier first).
        TUltraMessageWindow* form = ScanForm();
        const unsigned msg = FWebCopyDoneMsg;
        const quintptr self = reinterpret_cast<quintptr>(this);
        // Everything is captured by value, and self is passed on as a number only, so the copier's
        // thread never touches this object's fields.
        FWebCopy->OnCopyDone = [form, msg, self, serial](TUltraWebCopy*) {
            form->PostMessage(msg, self, static_cast<qintptr>(serial));
        };
        FWebCopy->Start();
        break;
    }
    }
}

void TUltraWebScanData::HttpDone() {
    if (!Scanning) PostComplete();
    NetTransfer& t = *FHttp;
    // A page answered with an HTTP error status is a failure, not content.
    const bool ok = t.Error() == NetError::None && t.Status() >= 200 && t.Status() < 300 && !t.Body().isEmpty();
    if (!ok) {
        PageFailed();
        return;
    }
    // Only the HTTP way fills this in; after a browser or copier fetch it stays empty.
    FFinalUrl = t.FinalUrl();
    HtmlResult = WebText::DecodePage(t.Body(), t.header("content-type"));
    // A body that is not empty can still decode to no text, and that counts as a failed fetch.
    if (HtmlResult.isEmpty()) {
        PageFailed();
        return;
    }
    PageDone();
}

void TUltraWebScanData::BrowserPageGot() {
    if (!Scanning) PostComplete();
    const QString html = FWebGetter ? FWebGetter->PageHtml : QString();
    if (html.isEmpty()) {
        PageFailed();
        return;
    }
    HtmlResult = html;
    PageDone();
}

void TUltraWebScanData::WebCopyDone(quint64 serial) {
    // Drops the end of an outdated copy before anything is touched, since HtmlResult and
    // FWebCopyFile may already belong to a newer fetch. The time-out raises the serial for the
    // same reason.
    if (serial != FFetchSerial || !FWebCopy) return;
    HtmlResult.clear();
    const TUltraWebCopyItem* item = FWebCopy->Items->GetItem(0);
    QByteArray bytes;
    bool read = false;
    if (!FWebCopyFile.isEmpty()) {
        QFile f(FWebCopyFile);
        if (item && item->Succeeded && f.open(QIODevice::ReadOnly)) {
            bytes = f.readAll();
            read = true;
            f.close();
        }
        // Removed whether or not the copy succeeded: FetchPage created the file when it reserved
        // the name.
        QFile::remove(FWebCopyFile);
        FWebCopyFile.clear();
    }
    // A copy that failed is reported now, not left to the time-out.
    if (read) HtmlResult = WebText::DecodePage(bytes);
    if (HtmlResult.isEmpty()) {
        PageFailed();
        return;
    }
    PageDone();
}

void TUltraWebScanData::PageDone() {
    // Stopped before the scan, or a receiver that is slow with the values could let the time-out
    // strike a page that has already arrived.
    if (FTimer) FTimer->stop();
    ScanForm()->SendMessage(FDocEndMsg, reinterpret_cast<quintptr>(this));
}

void TUltraWebScanData::PageFailed() {
    if (FTimer) FTimer->stop();
    // Cleared before the report, so a receiver that calls Stop from the error message does not get
    // a second error for the same fetch.
    FBusy = false;
    HtmlResult.clear();
    ReportError("Cannot get html content of url!");
}

void TUltraWebScanData::AfterScan() {
    if (!Scanning) PostComplete();
}

void TUltraWebScanData::ScanHtml() {
    FPosted = false;
    Scanning = true;
    FBusy = true;
    // The cursor holds only a view, and this local string keeps the text behind it alive until the
    // scan ends.
    const QString page = HtmlResult;  // the receiver may change HtmlResult meanwhile
    Cursor c;
    c.html = page;
    bool failed = false;
    try {
        for (int i = 0; i < Items->GetCount(); ++i) {
            if (!Scanning) break;
            TUltraWebScanItem* rule = Items->GetItem(i);
            const RuleResult r = ApplyRule(rule, c);
            // A missing rule does not end the scan: the next one goes on from where the cursor
            // stands. Only a rule with neither a result nor the missing mark stops the rest.
            if (!r.result && !r.missing) break;
            if (!Scanning) break;
        }
    } catch (const std::exception& e) {
        // A fault inside the scan is reported; the rules stay for the next one.
        failed = true;
        FBusy = false;
        ReportError(QString("Scan failed: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    FBusy = false;
    if (failed) return;
    // FPosted is set by empty values too, so a scan that reported nothing but those still counts
    // as complete.
    if (FPosted) PostComplete();
    else ReportError("Cannot do collect!");
}

// Cuts out one value, or one for each round when looped, and applies the child rules behind each.
// With ScanFrom "<a>" and ScanTo "</a>" on "<li><a>One</a></li>", the start is found at 4 and the
// cursor goes to 7; the end is found at 10, so the value is "One" and the cursor moves on to 14.
TUltraWebScanData::RuleResult TUltraWebScanData::ApplyRule(TUltraWebScanItem* rule, Cursor& c) {
    RuleResult r;
    // Stays valid while child rules add theirs (the map's nodes never move).
    const RuleFacts& facts = c.FactsOf(rule);
    const QString& first = facts.first;
    const QString& from = facts.from;
    const QString& to = facts.to;
    const bool skipFirst = facts.skipFirst;
    while (Scanning) {
        // 1. ScanFirst must be found first.
        if (!first.isEmpty()) {
            const qsizetype at = c.Find(first, facts.firstFindable);
            // Without ScanFirst the rule ends silently: the empty value of step 3 is not reported
            // here, even with DataCalled set.
            if (at < 0) {
                r.missing = true;
                r.result = false;
                return r;
            }
            c.pos = at + first.size();
        }
        // 2. Where the value starts.
        bool missing = false;
        if (from.isEmpty()) {
            // Without a ScanFrom the value starts at the cursor, which needs at least one of the
            // other two delimiters. With none of the three there is nothing to cut.
            if (first.isEmpty() && to.isEmpty()) missing = true;
        } else if (!skipFirst) {
            const qsizetype at = c.Find(from, facts.fromFindable);
            if (at < 0) missing = true;
            else c.pos = at + from.size();
        }
        // 3. Missing: an empty value when asked for, and no children.
        if (missing) {
            r.missing = true;
            r.result = false;
            // DataCalled matters only here. A value that was found is reported either way.
            if (rule->DataCalled) ReportValue(rule, QString());
            return r;
        }
        // 4. Where it ends.
        const qsizetype end = c.Find(to, facts.toFindable);
        // An empty ScanTo ends here as well, as Find never finds it. The cursor stays behind the
        // start delimiter, and a looped rule keeps the result of its earlier rounds.
        if (end < 0) {
            r.missing = false;
            return r;
        }
        // 5. The value: worked on in place, made into text once.
        QStringView raw = c.html.mid(c.pos, end - c.pos);
        // Moved before the value is reported, so the children and the next round begin behind the
        // end delimiter. The view in raw is not affected.
        c.pos = end + to.size();
        QString built;
        if (rule->Has(wsiIncludeScanFrom)) {
            // Puts the rule's own spelling in front, not the page's: a page with "<A HREF=" and a
            // rule with "<a href=" give a value that starts in lower case.
            built = rule->ScanFrom.isEmpty() ? rule->ScanFirst : rule->ScanFrom;
            built += raw;
            raw = built;
        }
        if (rule->Has(wsiClearResultTags)) {
            // Runs after the delimiter was put in front, so a tag that came from ScanFrom is
            // removed again. ClearTags finishes its new string before built is replaced, which
            // lets raw point into the old one until then.
            built = ClearTags(raw);
            raw = built;
        }
        QString v = CollapseBreaks(TrimView(raw));
        // Percent codes are kept in links, where decoding could change the address: "%26" would
        // become an "&" that separates parameters. Other values get them decoded.
        v = TUltraXMLUtils::HtmlDecode(v, LooksLikeLink(facts.titleNamesLink, v) ? THtmlPercentRule::Keep
                                                                                 : THtmlPercentRule::Utf8OrAnsi);
        r.result = true;
        ReportValue(rule, v);
        // 6. Children work on the text after the value.
        for (size_t i = 0; i < facts.children.size() && Scanning; ++i) {
            const RuleResult cr = ApplyRule(facts.children[i], c);
            // The child applied last decides this rule's result, and with it whether the caller
            // goes on to the next rule.
            r.result = cr.result;
            if (!cr.result && !cr.missing) break;
        }
        // 7. Again on the rest of the text when looped.
        if (!rule->Has(wsiLooped)) return r;
    }
    return r;
}

// The fields are set before the message is sent, and the next value overwrites them: the receiver
// has to take ScanResult and ScanItem while it handles the message.
void TUltraWebScanData::ReportValue(TUltraWebScanItem* rule, const QString& value) {
    FPosted = true;
    ScanResult = value;
    ScanItem = rule;
    rule->VerifyId = FVerifyId;
    if (ReceiveWnd) ReceiveWnd->SendMessage(NotifyScanDataMsgValue, reinterpret_cast<quintptr>(this));
}

void TUltraWebScanData::ReportError(const QString& text) {
    ErrorText = text;
    if (ReceiveWnd) ReceiveWnd->SendMessage(NotifyScanErrorMsgValue, reinterpret_cast<quintptr>(this));
}

// Posted, not sent as values and errors are, so the receiver handles it later from its message
// queue and not inside the scan's own calls.
void TUltraWebScanData::PostComplete() {
    if (ReceiveWnd) ReceiveWnd->PostMessage(NotifyScanCompleteMsgValue, reinterpret_cast<quintptr>(this));
}

// ------------------------------------------------------------------ INI form

bool TUltraWebScanData::LoadFromIni(TUltraRegIniFile* Ini, const QString& Section) {
    // A missing section is answered with false, while contents that cannot be used throw
    // EScanRuleError; callers have to be ready for both.
    if (!Ini || Section.isEmpty() || !Ini->SectionExists(Section)) return false;
    const QString method = Ini->ReadSectionString(Section, "WebGetMethod", QString()).trimmed();
    if (method.isEmpty()) {
        GetMethod = ugmHttp;
    } else {
        int found = -1;
        for (int i = 0; i < 3; ++i)
            if (method.compare(QLatin1String(kGetMethodNames[i]), Qt::CaseInsensitive) == 0) found = i;
        if (found < 0) throw EScanRuleError(QString("Invalid property value: %1").arg(method).toStdString());
        GetMethod = static_cast<TWebScanGetMethod>(found);
    }
    const int count = Ini->ReadSectionInteger(Section, "FieldCount", 0);
    const std::vector<int> entries =
        NumberedKeys::Present(count, Ini->ReadSectionKeys(Section), {QStringLiteral("ItemTitle")});
    if (entries.size() > size_t(kMaxRuleEntries))
        throw EScanRuleError(QString("Section \"%1\" lists %2 rules; a rule tree holds at most %3")
                                 .arg(Section)
                                 .arg(entries.size())
                                 .arg(kMaxRuleEntries)
                                 .toStdString());
    // New rules are appended to those already present. This count marks where they begin, so that
    // a refused tree is taken back without touching the older ones.
    const int before = Items->GetCount();
    size_t index = 0;
    try {
        // Level -1 lies below each level of 0 or more, so such entries are added at the top and
        // can take children.
        ReadRuleLevel(Ini, Section, Items.get(), -1, entries, index, 1);
    } catch (...) {
        // A refused tree leaves none of its rules behind.
        while (Items->GetCount() > before) Items->Delete(Items->GetCount() - 1);
        throw;
    }
    return true;
}

// Turns the flat list of "level,name" entries into a tree; Index is shared by all recursion
// levels. For "0,A", "1,B", "0,C" the call with Level -1 adds A and recurses with Level 1. That
// call adds B under A, meets C with 0 < 1, steps Index back and returns, and the outer call adds C
// beside A.
bool TUltraWebScanData::ReadRuleLevel(TUltraRegIniFile* Ini, const QString& Section, TUltraWebScanItem* Parent,
                                      int Level, const std::vector<int>& Entries, size_t& Index, int Depth) {
    while (Index < Entries.size()) {
        const QString value = Ini->ReadSectionString(Section, "ItemTitle" + QString::number(Entries[Index]), QString());
        ++Index;
        if (value.isEmpty()) continue;
        const qsizetype comma = value.indexOf(',');
        const QString levelText = comma < 0 ? value : value.left(comma);
        const QString name = comma < 0 ? QString() : value.mid(comma + 1);
        bool ok = false;
        int level = levelText.trimmed().toInt(&ok);
        // An entry whose level is no number joins the list being read and takes no children.
        if (!ok) level = Level;
        if (level < Level) {
            --Index;  // the entry belongs to an ancestor
            return true;
        }
        // The scan walks the tree by recursion too: a tree deeper than any
        // engine needs is refused here rather than overflowing the stack
        // there (or here).
        if (Depth > kMaxRuleDepth)
            throw EScanRuleError(QString("Rules of section \"%1\" nest deeper than %2 levels")
                                     .arg(Section)
                                     .arg(kMaxRuleDepth)
                                     .toStdString());
        TUltraWebScanItem* rule = Parent->AddRule();
        if (!LoadRuleSection(Ini, rule, name)) return false;
        // Only an entry above the current Level takes the ones after it as children, and those
        // need a level at least one higher than its own.
        if (level > Level && !ReadRuleLevel(Ini, Section, rule, level + 1, Entries, Index, Depth + 1)) return false;
    }
    return true;
}

// False, for an empty name or a missing section, ends the reading on all levels of ReadRuleLevel.
bool TUltraWebScanData::LoadRuleSection(TUltraRegIniFile* Ini, TUltraWebScanItem* Rule, const QString& Name) {
    if (Name.isEmpty()) return false;
    const QString section = "ScanItem_" + Name;
    if (!Ini->SectionExists(section)) return false;
    Rule->Title = Ini->ReadSectionString(section, "Title", QString());
    Rule->ScanFirst = Ini->ReadSectionString(section, "ScanFirst", QString());
    Rule->ScanFrom = Ini->ReadSectionString(section, "ScanFrom", QString());
    Rule->ScanTo = Ini->ReadSectionString(section, "ScanTo", QString());
    // An unknown option name throws from here through all levels up to LoadFromIni, which then
    // removes the rules added so far.
    Rule->Options = TUltraWebScanItem::OptionsFromText(Ini->ReadSectionString(section, "Options", QString()));
    // Without the key, a rule whose start is not found reports an empty value, so the receiver
    // still hears of the absent field.
    Rule->DataCalled = Ini->ReadSectionBool(section, "DataCalled", true);
    return true;
}
