/*
 * Passes an address through an ordered chain of filters and records whether one took it over.
 * FilterUrl stores the address and RunFilters copies it into each child filter that has bit 0 set,
 * runs it, and merges its flags into the chain's until a filter clears ContinueChain. The search
 * filter looks for its rules in an upper-cased copy but cuts the keyword out of the original text,
 * then decodes it. The media filter only reports. LoadFilters has to run before the search filter
 * can match, because its rule list starts empty.
 */
#include "browser/ieexternal.h"

#include "browser/musiccenterfilter.h"
#include "formats/formatexts.h"
#include "foundation/apppaths.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultratext.h"
#include "foundation/ultrautils.h"
#include "platform/textcodec.h"

#include <QStringDecoder>
#include <algorithm>

namespace {

// Only ASCII letters change, so both texts keep the same length and the
// positions found in one hold in the other.
QString AsciiUpper(const QString& Text) {
    // A full Unicode upper-casing could lengthen the text, as "ß" becomes "SS", and MatchUrl would
    // then cut the original at the wrong place.
    QString out = Text;
    for (QChar& c : out)
        if (c.unicode() >= 'a' && c.unicode() <= 'z') c = QChar(c.unicode() - 32);
    return out;
}

// Returns -1 for anything but a hex digit, so callers test both digits before combining them: "B0"
// gives 11 * 16 + 0 = 176.
int HexValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// UTF-8 has to be tried first, because GB18030 would also accept many UTF-8 sequences and show
// wrong characters. The bytes D6 D0 fail as UTF-8, since D0 is no continuation byte, and are then
// read as one GB18030 character. The stateless decoder also counts a sequence cut off at the end
// as an error.
QString DecodeEscapedBytes(const QByteArray& Bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(Bytes);
    if (!utf8.hasError()) return text;
    return TextCodec::Decode("GB18030", Bytes);
}

}  // namespace

// ------------------------------------------------------------------ filters

void TKvoIEExtFilterObject::Run() {
    // Filter objects are reused for every address, so a flag left from the last run would be taken
    // for this one's result. Overrides call this before anything else.
    Handled = false;
    ContinueChain = true;
    GoBackRequested = false;
}

void TKvoIEExtSearchUrlTag::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    auto* t = dynamic_cast<TKvoIEExtSearchUrlTag*>(Target);
    if (!t) return;
    t->UrlPrefix = UrlPrefix;
    t->KeyText = KeyText;
    t->CheckText = CheckText;
    t->UncheckText = UncheckText;
}

TKvoIEExtSearchUrlTag* TKvoIEExtSearchUrlTag::Add() {
    auto* tag = new TKvoIEExtSearchUrlTag(this);
    TUltraLinkObject::Add(tag);
    return tag;
}

TKvoIEExtSearchSongUrlFilter::TKvoIEExtSearchSongUrlFilter(TUltraComponent* Owner)
    : TKvoIEExtNewLinkFilterObject(Owner), Tags(std::make_unique<TKvoIEExtSearchUrlTag>()) {
    // Position matters: MatchUrl returns the first rule that fits, and rule n is stored under the
    // number n.
    Tags->Sorted = false;
}

TKvoIEExtSearchSongUrlFilter::~TKvoIEExtSearchSongUrlFilter() = default;

// With KeyText "Q=" and "x=1&q=Abc&p=2" left after the prefix, the key is found at 4, the cut is
// at 6, and the rest "Abc&p=2" is shortened at its "&" to "Abc". The keyword keeps its case
// because it comes from the original address.
int TKvoIEExtSearchSongUrlFilter::MatchUrl(const QString& Url, QString& Keyword) const {
    Keyword.clear();
    const QString upper = AsciiUpper(Url);
    for (int i = 0; i < Tags->GetCount(); ++i) {
        const TKvoIEExtSearchUrlTag* tag = Tags->GetTag(i);
        if (!tag) continue;
        const qsizetype l = tag->UrlPrefix.size();
        if (upper.size() < l || QStringView(upper).left(l).compare(tag->UrlPrefix, Qt::CaseInsensitive) != 0) continue;
        QString u = upper.mid(l);
        QString o = Url.mid(l);
        // Both conditions look only at the part after the prefix, and compare exactly with
        // upper-cased text, so the rule texts must be upper-cased too. An empty text sets no
        // condition.
        if (!tag->CheckText.isEmpty() && !u.contains(tag->CheckText)) continue;
        if (!tag->UncheckText.isEmpty() && u.contains(tag->UncheckText)) continue;
        // An empty key would be found at position 0 and make the whole remainder the keyword, so
        // such a rule never matches.
        if (tag->KeyText.isEmpty()) continue;
        const qsizetype at = u.indexOf(tag->KeyText);
        if (at < 0) continue;
        const qsizetype cut = at + tag->KeyText.size();
        u = u.mid(cut);
        o = o.mid(cut);
        // Without a following "&" the keyword runs to the end of the address. It may be empty and
        // the rule still matches.
        const qsizetype amp = u.indexOf(u'&');
        if (amp >= 0) o.truncate(amp);
        Keyword = o;
        return i;
    }
    return -1;
}

QString TKvoIEExtSearchSongUrlFilter::DecodeKeyword(const QString& Raw) {
    QString out;
    QString plain;  // text between escape runs: entities are decoded there
    auto flushPlain = [&] {
        if (!plain.isEmpty()) out += TUltraXMLUtils::HtmlDecode(plain);
        plain.clear();
    };
    qsizetype i = 0;
    while (i < Raw.size()) {
        if (Raw[i] == u'%' && i + 2 < Raw.size() && HexValue(Raw[i + 1]) >= 0 && HexValue(Raw[i + 2]) >= 0) {
            QByteArray bytes;
            // The whole run is gathered before decoding because one character can span several
            // escapes: "%E4%B8%AD" is three bytes but a single character. An incomplete escape
            // such as "%4" at the end stays as plain text.
            while (i + 2 < Raw.size() && Raw[i] == u'%' && HexValue(Raw[i + 1]) >= 0 && HexValue(Raw[i + 2]) >= 0) {
                bytes.append(char(HexValue(Raw[i + 1]) * 16 + HexValue(Raw[i + 2])));
                i += 3;
            }
            // Flushing first keeps the text in order. Decoded bytes bypass the entity step, so
            // "%26lt;" becomes "&lt;" and not "<".
            flushPlain();
            out += DecodeEscapedBytes(bytes);
            continue;
        }
        plain += Raw[i];
        ++i;
    }
    flushPlain();
    return out;
}

void TKvoIEExtSearchSongUrlFilter::Run() {
    TKvoIEExtFilterObject::Run();
    QString keyword;
    if (MatchUrl(Url, keyword) < 0) return;
    keyword = DecodeKeyword(keyword);
    // The address counts as handled even when no handler is set or the keyword is empty.
    if (OnKeyword) OnKeyword(this, keyword);
    SetHandled();
    StopChain();
}

void TKvoIEExtSearchSongUrlFilter::LoadSettings(TUltraRegIniFile* Ini) {
    if (!Ini) return;
    const QString section = QStringLiteral("SearchSongUrlTags");
    const int count = Ini->ReadSectionInteger(section, QStringLiteral("Count"), 0);
    // Loading replaces the rules; a missing, zero or negative Count leaves the list empty.
    Tags->Clear();
    // Rules are read up to the last one the file names: a huge count must
    // not stall the browser window's start on empty rules.
    const int limit = std::min(count, static_cast<int>(Ini->ReadSectionKeys(section).size()));
    for (int n = 0; n < limit; ++n) {
        TKvoIEExtSearchUrlTag* tag = Tags->Add();
        const QString num = QString::number(n);
        tag->UrlPrefix = AsciiUpper(Ini->ReadSectionString(section, "UrlItem" + num, QString()));
        tag->KeyText = AsciiUpper(Ini->ReadSectionString(section, "KeyItem" + num, QString()));
        tag->CheckText = AsciiUpper(Ini->ReadSectionString(section, "CheckItem" + num, QString()));
        tag->UncheckText = AsciiUpper(Ini->ReadSectionString(section, "UncheckItem" + num, QString()));
    }
}

// Keys numbered above a shortened list are not erased here, but LoadSettings never reads past
// Count.
void TKvoIEExtSearchSongUrlFilter::SaveSettings(TUltraRegIniFile* Ini) {
    if (!Ini) return;
    const QString section = QStringLiteral("SearchSongUrlTags");
    Ini->WriteSectionInteger(section, QStringLiteral("Count"), Tags->GetCount());
    for (int n = 0; n < Tags->GetCount(); ++n) {
        const TKvoIEExtSearchUrlTag* tag = Tags->GetTag(n);
        const QString num = QString::number(n);
        Ini->WriteSectionString(section, "UrlItem" + num, tag->UrlPrefix);
        Ini->WriteSectionString(section, "KeyItem" + num, tag->KeyText);
        Ini->WriteSectionString(section, "CheckItem" + num, tag->CheckText);
        Ini->WriteSectionString(section, "UncheckItem" + num, tag->UncheckText);
    }
    Ini->UpdateFile();
}

void TKvoIEExtPlayUrlFilter::Run() {
    TKvoIEExtFilterObject::Run();
    if (Url.isEmpty()) return;
    const qsizetype dot = Url.lastIndexOf(u'.');
    if (dot < 0) return;
    const QString ext = Url.mid(dot);
    // An address with a query is left alone, whatever its ending.
    if (ext.isEmpty() || Url.contains(u'?')) return;
    TKvoFormat format;
    format.SetExtension(ext);
    if (format.Found && OnPlayUrl) OnPlayUrl(this, Url);
}

// ------------------------------------------------------------------ chain

TKvoIEExtFilters::TKvoIEExtFilters(TUltraComponent* Owner) : TUltraItemObject(Owner) {
    // The order of adding is the order of the run: a search match stops the chain before the other
    // two see the address.
    Sorted = false;
    SearchSongFilter = new TKvoIEExtSearchSongUrlFilter(this);
    TUltraLinkObject::Add(SearchSongFilter);
    PlayUrlFilter = new TKvoIEExtPlayUrlFilter(this);
    TUltraLinkObject::Add(PlayUrlFilter);
    MusicCenterFilter = new TKvoIEExtMusicCenterPlayFilter(this);
    TUltraLinkObject::Add(MusicCenterFilter);
}

TKvoIEExtFilters::~TKvoIEExtFilters() = default;

void TKvoIEExtFilters::LoadFromFile(const QString& Path) {
    if (!FileReadable(Path)) return;
    TUltraRegIniFile ini;
    ini.SetPath(Path);
    for (int i = 0; i < GetCount(); ++i)
        if (auto* f = dynamic_cast<TKvoIEExtFilterObject*>(GetItem(i))) f->LoadSettings(&ini);
}

void TKvoIEExtFilters::FilterUrl(const QString& Value) {
    Url = Value;
    RunFilters();
}

// Taking over and stopping are separate: a filter may set Handled and let the chain go on, so a
// false result does not mean that nothing was handled.
bool TKvoIEExtFilters::RunFilters() {
    Handled = false;
    GoBackRequested = false;
    for (int i = 0; i < GetCount(); ++i) {
        auto* f = dynamic_cast<TKvoIEExtNewLinkFilterObject*>(GetItem(i));
        if (!f || !(f->FilterKinds & 1)) continue;
        f->SetUrl(Url);
        f->Run();
        // Flags are merged before the stop check, otherwise the result of the filter that stops
        // the chain would be lost.
        if (f->Handled) Handled = true;
        if (f->GoBackRequested) GoBackRequested = true;
        if (!f->ContinueChain) return true;
    }
    return false;
}

TKvoIEExternal::TKvoIEExternal(TUltraComponent* Owner)
    : TUltraComponent(Owner), Filters(std::make_unique<TKvoIEExtFilters>(this)) {}

TKvoIEExternal::~TKvoIEExternal() = default;

void TKvoIEExternal::LoadFilters() {
    const QString fallback = AppPath() + QStringLiteral("IEExternal.ini");
    // When neither file is readable, the rules already loaded stay as they are.
    const QString path = !IniFileName.isEmpty() && FileReadable(IniFileName) ? IniFileName : fallback;
    if (FileReadable(path)) Filters->LoadFromFile(path);
}
