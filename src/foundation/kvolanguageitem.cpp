/*
 * Reads the interface languages from one INI file into a list whose entries are of the same class
 * as the list, and keeps the chosen index in a second INI file. LoadLanguages fills the list first
 * and only then settles the default and the chosen index, because both are checked against the
 * number of entries just read. SaveActiveLanguage writes back the choice alone. Apart from the
 * list, a table turns a QLocale into a Windows language identifier, the same kind of number an
 * entry holds in LangId.
 */
#include "foundation/kvolanguageitem.h"

#include "foundation/apppaths.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultrautils.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cctype>

namespace {

constexpr int kMaxLanguages = 256;

// The sub-language is shifted above the 10 bits of the primary language: MakeLangId(0x04, 2) is
// 0x0800 | 0x0004 = 0x0804.
constexpr uint16_t MakeLangId(uint16_t primary, uint16_t sub) { return uint16_t((sub << 10) | primary); }

}  // namespace

// A refused text gives 1033 (0x0409, US English), so the caller cannot tell a bad text from a real
// "$0409". "0804" becomes "$0804", loses the "$" again and is read as 2052.
int32_t TKvoLanguageItem::ParseLangId(const QString& Text) {
    QString t = Text.trimmed();
    if (t.isEmpty()) return 1033;
    // With the "$" put in front when absent, dropping one character serves both spellings. A
    // second "$" stays among the digits and makes the text fail.
    if (!t.startsWith(QLatin1Char('$'))) t.prepend(QLatin1Char('$'));
    // Hexadecimal digits alone after the "$" (no sign, no "0x"), at most
    // 32 bits.
    const QString digits = t.mid(1);
    if (digits.isEmpty() || digits.size() > 8) return 1033;
    for (QChar c : digits) {
        // isxdigit is defined only for unsigned char values and EOF, so characters from 128 up are
        // passed as 0, which is no hexadecimal digit and ends in the fallback.
        if (!isxdigit(c.unicode() < 128 ? c.unicode() : 0)) return 1033;
    }
    bool ok = false;
    const uint32_t v = digits.toUInt(&ok, 16);
    // Eight digits can exceed the signed range: "FFFFFFFF" comes out as -1.
    return ok ? int32_t(v) : 1033;
}

TKvoLanguageItem* TKvoLanguageItem::AddLanguage() {
    auto* e = new TKvoLanguageItem(this);
    Add(e);
    return e;
}

TKvoLanguageItem* TKvoLanguageItem::GetLanguage(int Index) const {
    return static_cast<TKvoLanguageItem*>(GetItem(Index));
}

bool TKvoLanguageItem::LoadLanguages() {
    Clear();
    const QString file = AppPath() + LanguageIniFileName();
    if (!FileReadable(file)) return false;

    TUltraRegIniFile ini;
    ini.SetPath(file);
    // A damaged count must not make the list endless.
    const int n = std::clamp(ini.ReadSectionInteger(QStringLiteral("Languages"), QStringLiteral("LanguageCount"), 0), 0,
                             kMaxLanguages);
    // An entry is added for each number, even when its "Lang<i>" key is missing. That keeps list
    // positions equal to key numbers, which the two stored indexes rely on.
    for (int i = 0; i < n; ++i) {
        const QString section =
            ini.ReadSectionString(QStringLiteral("Languages"), QStringLiteral("Lang%1").arg(i), QString());
        TKvoLanguageItem* e = AddLanguage();
        e->Title = ini.ReadSectionString(section, QStringLiteral("Title"), QString());
        e->Language = ini.ReadSectionString(section, QStringLiteral("Language"), QString());
        e->LangId = ParseLangId(ini.ReadSectionString(section, QStringLiteral("LangId"), QStringLiteral("$0409")));
    }
    DefaultIndex = ini.ReadSectionInteger(QStringLiteral("Languages"), QStringLiteral("ActiveLanguage"), 0);
    // The upper limit is tested only when there are entries; with an empty list a value from 0 up
    // stays as read.
    if (DefaultIndex < 0 || (GetCount() > 0 && DefaultIndex >= GetCount())) DefaultIndex = 0;

    TUltraRegIniFile settings;
    settings.SetPath(AppPath() + AppIniFileName());
    ChosenIndex = settings.ReadSectionInteger(QStringLiteral("Languages"), QStringLiteral("ActiveLanguage"), -1);
    // An index the list does not hold means no choice yet.
    if (ChosenIndex >= GetCount()) ChosenIndex = -1;
    // Other negative numbers are folded into -1, so one value alone means that nothing is chosen.
    if (ChosenIndex < 0) ChosenIndex = -1;
    return true;
}

void TKvoLanguageItem::SaveActiveLanguage() {
    TUltraRegIniFile settings;
    settings.SetPath(AppPath() + AppIniFileName());
    settings.WriteSectionInteger(QStringLiteral("Languages"), QStringLiteral("ActiveLanguage"), ChosenIndex);
    settings.UpdateFile();
}

// The language picks the primary part and the territory the sub-language; a territory not listed
// gets the usual form of its language. English in Ireland gives (6 << 10) | 9 = 0x1809.
uint16_t LangIdFromLocale(const QLocale& Locale) {
    const QLocale::Territory t = Locale.territory();
    switch (Locale.language()) {
    case QLocale::C: return MakeLangId(0x09, 1);
    case QLocale::English:
        switch (t) {
        case QLocale::UnitedKingdom: return MakeLangId(0x09, 2);
        case QLocale::Australia: return MakeLangId(0x09, 3);
        case QLocale::Canada: return MakeLangId(0x09, 4);
        case QLocale::NewZealand: return MakeLangId(0x09, 5);
        case QLocale::Ireland: return MakeLangId(0x09, 6);
        case QLocale::SouthAfrica: return MakeLangId(0x09, 7);
        case QLocale::India: return MakeLangId(0x09, 16);
        case QLocale::Singapore: return MakeLangId(0x09, 18);
        default: return MakeLangId(0x09, 1);
        }
    case QLocale::Chinese:
        switch (t) {
        case QLocale::Taiwan: return MakeLangId(0x04, 1);
        case QLocale::China: return MakeLangId(0x04, 2);
        case QLocale::HongKong: return MakeLangId(0x04, 3);
        case QLocale::Singapore: return MakeLangId(0x04, 4);
        case QLocale::Macau: return MakeLangId(0x04, 5);
        default:
            // Without a listed territory the script decides: Traditional gives 0x0404, as for
            // Taiwan, and the rest 0x0804, as for China.
            return Locale.script() == QLocale::TraditionalChineseScript ? MakeLangId(0x04, 1) : MakeLangId(0x04, 2);
        }
    case QLocale::German:
        return t == QLocale::Austria       ? MakeLangId(0x07, 3)
               : t == QLocale::Switzerland ? MakeLangId(0x07, 2)
                                           : MakeLangId(0x07, 1);
    case QLocale::French:
        return t == QLocale::Canada    ? MakeLangId(0x0C, 3)
               : t == QLocale::Belgium ? MakeLangId(0x0C, 2)
                                       : MakeLangId(0x0C, 1);
    case QLocale::Spanish: return t == QLocale::Mexico ? MakeLangId(0x0A, 2) : MakeLangId(0x0A, 3);
    case QLocale::Portuguese: return t == QLocale::Portugal ? MakeLangId(0x16, 2) : MakeLangId(0x16, 1);
    case QLocale::Italian: return MakeLangId(0x10, 1);
    case QLocale::Dutch: return t == QLocale::Belgium ? MakeLangId(0x13, 2) : MakeLangId(0x13, 1);
    case QLocale::Japanese: return MakeLangId(0x11, 1);
    case QLocale::Korean: return MakeLangId(0x12, 1);
    case QLocale::Russian: return MakeLangId(0x19, 1);
    case QLocale::Polish: return MakeLangId(0x15, 1);
    case QLocale::Swedish: return MakeLangId(0x1D, 1);
    case QLocale::Turkish: return MakeLangId(0x1F, 1);
    case QLocale::Thai: return MakeLangId(0x1E, 1);
    case QLocale::Vietnamese: return MakeLangId(0x2A, 1);
    // No row above yields 0, so callers can test for it.
    default: return 0;
    }
}

uint16_t UserDefaultLangId() { return LangIdFromLocale(QLocale::system()); }
