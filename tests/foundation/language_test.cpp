/*
 * Tests how texts are looked up per language and how the program picks its language. The table
 * tests load tab-separated text, inline or from the shipped resources, and check its columns. The
 * choice tests mostly work on a temporary copy of the shipped language folder: they set a saved
 * index or edit the language list, call SelectLanguage with a Windows language id, then compare
 * the index in memory, the dispatcher's language and the index in the INI file. The chosen index
 * and the dispatcher's language are process-wide, so the fixture resets both on entry and exit.
 */
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fwtesthelpers.h"
#include "foundation/kvolanguageitem.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultrareginifile.h"
#include "platform/inifile.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const char* kResources = ZYN_SOURCE_DIR "/resources";

// A program folder with the shipped language files.
struct ProgramFolder {
    QTemporaryDir dir;
    // The tree is copied before the application file is pointed into the temporary folder, so
    // lookups relative to the program find a writable copy and edits stay out of the source tree.
    ProgramFolder() {
        CopyTree(QString(kResources) + "/Languages", dir.path() + "/Languages");
        SetApplicationFile(dir.filePath("ZynPlayer"));
        ResetLanguageSelection();
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
    }
    // This body runs before the dir member removes the folder, so pending INI writes finish while
    // their target still exists.
    ~ProgramFolder() {
        IniFile::FlushAll();
        ResetLanguageSelection();
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
    }
    QString Ini() const { return dir.filePath("ZynPlayer.ini"); }
    // The index counts from 0 in list order, while dispatcher languages count from 1: index 2
    // stands for ulChineseBig5.
    void Save(int index) {
        TUltraRegIniFile ini;
        ini.SetPath(Ini());
        ini.WriteSectionInteger("Languages", "ActiveLanguage", index);
        ini.UpdateFile();
    }
    // Flushes first, because saves may still be queued, and reads through a new store. The default
    // of -100 is no index used here, so a missing entry can't pass for a saved one.
    int Saved() {
        IniFile::FlushAll();
        TUltraRegIniFile ini;
        ini.SetPath(Ini());
        return ini.ReadSectionInteger("Languages", "ActiveLanguage", -100);
    }
    // A failed ASSERT leaves only this helper, not the calling test. Every occurrence of the old
    // text is replaced, and an absent one changes nothing, so callers must spell it exactly as the
    // shipped Language.ini does.
    void RewriteLanguageIni(const QString& from, const QString& to) {
        const QString name = dir.filePath("Languages/Language.ini");
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = TextCodec::FromAnsi(f.readAll());
        f.close();
        text.replace(from, to);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(TextCodec::ToAnsi(text));
    }
};

}  // namespace

// A lookup starts at the asked column and moves left until it finds a text. NoBig5 gives its GB
// text for Big5, and GapGb gives "En" for GB because an empty cell counts as absent. A quoted
// empty text, as in EmptyBig5, is a real value and stops the search. In Escapes, backslash-d is no
// known escape and keeps its backslash.
TEST(LanguageTable, MissingTextsFallBackFromBig5ToGbToEnglish) {
    TUltraLangTable t;
    t.LoadFromText(
        "# comment\n"
        "All\tOne\t一\t壹\n"
        "NoBig5\tDisk\t磁盘\n"
        "EnglishOnly\tOnly\n"
        "EmptyBig5\tCharset\tgb2312\t\"\"\n"
        "GapGb\tEn\t\tBig\n"
        "Escapes\ta\\nb\\tc\\\\d C:\\dir\n"
        "All\tsecond line of a key is ignored\n");
    struct {
        const char* key;
        const char* english;
        const char* gb;
        const char* big5;
    } cases[] = {
        {"All", "One", "一", "壹"},
        {"NoBig5", "Disk", "磁盘", "磁盘"},
        {"EnglishOnly", "Only", "Only", "Only"},
        {"EmptyBig5", "Charset", "gb2312", ""},
        {"GapGb", "En", "En", "Big"},
        {"Escapes", "a\nb\tc\\d C:\\dir", "a\nb\tc\\d C:\\dir", "a\nb\tc\\d C:\\dir"},
        {"Missing", "", "", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(t.GetTextIn(c.key, ulEnglish), QString::fromUtf8(c.english));
        EXPECT_EQ(t.GetTextIn(c.key, ulChineseGB), QString::fromUtf8(c.gb));
        EXPECT_EQ(t.GetTextIn(c.key, ulChineseBig5), QString::fromUtf8(c.big5));
    }
    // Keys keep the order of the file. The comment line adds none, and the second "All" line
    // neither adds a key nor replaces the first texts.
    EXPECT_EQ(t.Keys(), (QStringList{"All", "NoBig5", "EnglishOnly", "EmptyBig5", "GapGb", "Escapes"}));
    TUltraLangDispatcher::SetActiveLanguage(ulChineseBig5);
    EXPECT_EQ(t.GetText("NoBig5"), QString::fromUtf8("磁盘"));
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
    EXPECT_EQ(t.GetText("All"), "One");
}

// Every shipped table: numbered placeholders only, the same ones in every
// column that has a text.
TEST(LanguageTable, PlaceholdersAgreeAcrossTheColumnsOfEveryShippedTable) {
    const QRegularExpression numbered("%(\\d+)");
    // A space is an accepted flag and digits an accepted width, so shipped texts can hold neither
    // "50% done" nor "%1s"; "%1 songs" passes.
    const QRegularExpression printfStyle("%[-+ #0]*\\d*(\\.\\d+)?[sdfuxXcg]");
    QDirIterator it(QString(kResources) + "/Languages/Tables", {"*.lng"}, QDir::Files);
    int tables = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        ++tables;
        TUltraLangTable t;
        ASSERT_TRUE(t.LoadFromFile(file));
        EXPECT_FALSE(t.IsEmpty()) << file.toStdString();
        for (const QString& key : t.Keys()) {
            // Sets are compared, so a translation may reorder or repeat its placeholders: "%2 of
            // %1" agrees with "%1 / %2".
            QSet<QString> first;
            bool haveFirst = false;
            for (int l = ulEnglish; l <= ulChineseBig5; ++l) {
                QString text;
                if (!t.GetCell(key, l, text)) continue;
                EXPECT_FALSE(printfStyle.match(text).hasMatch())
                    << file.toStdString() << " " << key.toStdString() << " column " << l;
                QSet<QString> marks;
                for (auto m = numbered.globalMatch(text); m.hasNext();) marks.insert(m.next().captured(1));
                if (!haveFirst) {
                    first = marks;
                    haveFirst = true;
                } else {
                    EXPECT_EQ(marks, first) << file.toStdString() << " " << key.toStdString() << " column " << l;
                }
            }
        }
    }
    // With no table found the loop would check nothing and the test would still pass; this line
    // prevents that.
    EXPECT_GE(tables, 1);
}

// Traditional Chinese says 搜尋 for "search" throughout, never the
// simplified usage 搜索 in some places and 搜尋 in others.
TEST(LanguageTable, TraditionalChineseSearchesWithOneWord) {
    QDirIterator it(QString(kResources) + "/Languages/Tables", {"*.lng"}, QDir::Files);
    int searchTexts = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        TUltraLangTable t;
        ASSERT_TRUE(t.LoadFromFile(file));
        for (const QString& key : t.Keys()) {
            QString text;
            if (!t.GetCell(key, ulChineseBig5, text)) continue;
            EXPECT_FALSE(text.contains(QString::fromUtf8("搜索"))) << file.toStdString() << " " << key.toStdString();
            if (text.contains(QString::fromUtf8("搜尋"))) ++searchTexts;
        }
    }
    EXPECT_GE(searchTexts, 10);
}

TEST(LanguageChoice, LocalesMapToWindowsLanguageIds) {
    // An id of 0 is the answer for a locale without a mapping, here sw_KE.
    struct {
        const char* locale;
        uint16_t id;
    } cases[] = {
        {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004},
        {"en_US", 0x0409}, {"en_GB", 0x0809}, {"de_DE", 0x0407}, {"fr_FR", 0x040C},
        {"ja_JP", 0x0411}, {"C", 0x0409},     {"ko_KR", 0x0412}, {"sw_KE", 0},
    };
    for (auto& c : cases) EXPECT_EQ(LangIdFromLocale(QLocale(c.locale)), c.id) << c.locale;
    // The digits are hexadecimal with or without the "$". Unusable text gives 1033, which is
    // 0x0409, the id en_US maps to.
    EXPECT_EQ(TKvoLanguageItem::ParseLangId("$0804"), 0x0804);
    EXPECT_EQ(TKvoLanguageItem::ParseLangId("0804"), 0x0804);
    EXPECT_EQ(TKvoLanguageItem::ParseLangId(""), 1033);
    EXPECT_EQ(TKvoLanguageItem::ParseLangId("zz"), 1033);
    // Only hexadecimal digits count: no sign, no "0x", no second "$".
    EXPECT_EQ(TKvoLanguageItem::ParseLangId("$0c04"), 0x0C04);
    EXPECT_EQ(TKvoLanguageItem::ParseLangId("0x0804"), 1033);
    EXPECT_EQ(TKvoLanguageItem::ParseLangId("$-804"), 1033);
    EXPECT_EQ(TKvoLanguageItem::ParseLangId("$$0804"), 1033);
    EXPECT_EQ(TKvoLanguageItem::ParseLangId("$"), 1033);
    EXPECT_EQ(TKvoLanguageItem::ParseLangId("0804 "), 0x0804);
}

TEST(LanguageChoice, TheSavedChoiceWinsOverTheSystemLanguage) {
    ProgramFolder pf;
    pf.Save(2);
    // The system id passed here is English, so index 2 can come only from the saved value.
    SelectLanguage(0x0409);
    EXPECT_EQ(LanguageIndex, 2);
    EXPECT_EQ(TUltraLangDispatcher::ActiveLanguage(), ulChineseBig5);
    EXPECT_EQ(pf.Saved(), 2);
    EXPECT_EQ(GetSettingsIniFileName(), "Languages/ChineseBig5/Settings.ini");
    // Without the language's own folder the program folder stands in.
    QDir(pf.dir.filePath("Languages/ChineseBig5")).removeRecursively();
    EXPECT_EQ(GetLanguagePath(), AppPath());
    // The folder is looked for at each call: once it exists again, the same selection yields its
    // path without another SelectLanguage.
    QDir().mkpath(pf.dir.filePath("Languages/ChineseBig5"));
    EXPECT_EQ(GetLanguagePath(), AppPath() + "Languages/ChineseBig5/");
}

TEST(LanguageChoice, WithoutASavedChoiceTheUsersLanguageIsChosenAndSaved) {
    // Ids are compared whole, so 0x0C04 does not match the 0x0404 entry although both are Chinese.
    // It then takes the file's default: 2 is used as it stands, while 9 lies outside the three
    // entries and becomes 0.
    struct {
        const char* langIdText;  // how the ChineseGB entry writes its id
        uint16_t user;
        int defaultIndex;
        int chosen;
    } cases[] = {
        {"$0804", 0x0804, 0, 1}, {"0804", 0x0804, 0, 1},
        {"$0804", 0x0404, 0, 2}, {"$0804", 0x0C04, 0, 0},  // Hong Kong matches no entry: the file's default
        {"$0804", 0x0C04, 2, 2}, {"$0804", 0x0C04, 9, 0},  // a default outside the list
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.langIdText);
        // Each case needs its own folder, since the index saved by the previous case would
        // otherwise win.
        ProgramFolder pf;
        pf.RewriteLanguageIni("LangId=$0804", QString("LangId=") + c.langIdText);
        // This ActiveLanguage is the default inside Language.ini, not the user's saved choice of
        // the same name in ZynPlayer.ini.
        pf.RewriteLanguageIni("ActiveLanguage=0", QString("ActiveLanguage=%1").arg(c.defaultIndex));
        SelectLanguage(c.user);
        EXPECT_EQ(LanguageIndex, c.chosen);
        EXPECT_EQ(TUltraLangDispatcher::ActiveLanguage(), c.chosen + 1);
        EXPECT_EQ(pf.Saved(), c.chosen);
    }
}

// With three entries, 7 counts as no choice, and the index found from the system id replaces it in
// the file.
TEST(LanguageChoice, ASavedIndexOutsideTheListChoosesAutomatically) {
    ProgramFolder pf;
    pf.Save(7);
    SelectLanguage(0x0804);
    EXPECT_EQ(LanguageIndex, 1);
    EXPECT_EQ(pf.Saved(), 1);
}

// English is used for the session, but the saved 2 is not overwritten, so the choice survives
// until the list is back.
TEST(LanguageChoice, AMissingLanguageListKeepsTheSavedChoice) {
    ProgramFolder pf;
    pf.Save(2);
    ASSERT_TRUE(QFile::remove(pf.dir.filePath("Languages/Language.ini")));
    SelectLanguage(0x0404);
    EXPECT_EQ(LanguageIndex, 0);
    EXPECT_EQ(TUltraLangDispatcher::ActiveLanguage(), ulEnglish);
    EXPECT_EQ(pf.Saved(), 2);
    EXPECT_EQ(GetSettingsIniFileName(), "Languages/English/Settings.ini");
}

// The order of the entries is a contract: list index plus one must equal the dispatcher's language
// number. Loading alone chooses nothing, hence ChosenIndex -1, and an index one past the end gives
// a null pointer.
TEST(LanguageChoice, ShippedListHasTheThreeLanguagesInDispatcherOrder) {
    ProgramFolder pf;
    TKvoLanguageItem list;
    ASSERT_TRUE(list.LoadLanguages());
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetLanguage(0)->Language, "English");
    EXPECT_EQ(list.GetLanguage(1)->Title, QString::fromUtf8("简体中文"));
    EXPECT_EQ(list.GetLanguage(2)->Title, QString::fromUtf8("繁體中文"));
    EXPECT_EQ(list.GetLanguage(1)->LangId, 0x0804);
    EXPECT_EQ(list.GetLanguage(2)->LangId, 0x0404);
    EXPECT_EQ(list.GetLanguage(3), nullptr);
    EXPECT_EQ(list.ChosenIndex, -1);
}

// The count is capped, so 2000000000 yields 256 entries. "GB" fails as an id because G is no
// hexadecimal digit.
TEST(LanguageChoice, ADamagedListStaysBoundedAndFallsBackToEnglishIds) {
    ProgramFolder pf;
    pf.RewriteLanguageIni("LanguageCount=3", "LanguageCount=2000000000");
    pf.RewriteLanguageIni("LangId=$0804", "LangId=GB");
    TKvoLanguageItem list;
    ASSERT_TRUE(list.LoadLanguages());
    EXPECT_EQ(list.GetCount(), 256);
    EXPECT_EQ(list.GetLanguage(1)->LangId, 1033);
    // Entries without a section of their own read as English ids.
    EXPECT_EQ(list.GetLanguage(3)->LangId, 1033);
    EXPECT_TRUE(list.GetLanguage(3)->Title.isEmpty());
}
