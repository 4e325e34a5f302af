// Engine files and the engine list come from outside the program (online
// upgrades, other people's engines): the counts they state and how deep
// their rules nest are only what the file says. A tiny file stating two
// billion entries loads the entries it holds; a list holding more than an
// engine may have, and a rule tree deeper than the scanner walks, is refused
// with the file named, instead of hanging or overflowing the stack.
#include "foundation/apppaths.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrareginifile.h"
#include "search/kvosonglinksgetterobject.h"
#include "search/kvosongsearchmanager.h"
#include "search/ultrawebscandata.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

QString WriteCountFile(const QString& Path, const QByteArray& Text) {
    QDir().mkpath(QFileInfo(Path).path());
    QFile f(Path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(Text);
    return Path;
}

// Numbered keys 0 .. Count-1 of one section: "<Prefix><i>=<value i>".
QByteArray NumberedLines(int Count, const QByteArray& Prefix, const std::function<QByteArray(int)>& Value) {
    QByteArray text;
    for (int i = 0; i < Count; ++i) text += Prefix + QByteArray::number(i) + "=" + Value(i) + "\r\n";
    return text;
}

// A rule section nesting Levels rules, each the only child of the one before
// (a rule's children are read at its level plus one, so each entry's level
// is two above the last).
QByteArray NestedRules(const QByteArray& Section, int Levels) {
    QByteArray text = "[" + Section + "]\r\nFieldCount=" + QByteArray::number(Levels) + "\r\n";
    text += NumberedLines(Levels, "ItemTitle",
                          [](int i) { return QByteArray::number(2 * i) + ",R" + QByteArray::number(i); });
    for (int i = 0; i < Levels; ++i)
        text += "[ScanItem_R" + QByteArray::number(i) + "]\r\nTitle=T" + QByteArray::number(i) + "\r\nScanTo=>\r\n";
    return text;
}

int Depth(const TUltraWebScanItem* First) {
    int d = 0;
    while (First->GetCount() > 0) {
        First = First->GetItem(0);
        ++d;
    }
    return d;
}

QStringList RuleTitles(const TUltraWebScanItem* Root) {
    QStringList t;
    for (int i = 0; i < Root->GetCount(); ++i) t << Root->GetItem(i)->Title;
    return t;
}

// A program folder of its own for "Engines.ini"; the program's paths point
// at it while the test runs.
struct EngineFolder {
    QTemporaryDir dir;
    EngineFolder() { SetApplicationFile(dir.filePath("ZynPlayer")); }
    ~EngineFolder() { SetApplicationFile(QCoreApplication::applicationFilePath()); }
    QString Path(const QString& Name) const { return dir.filePath("Engines/" + Name); }
};

QStringList LoadedEngineTitles(const TKvoSongSearchManager& m) {
    QStringList t;
    for (const auto& e : m.Engines) t << e->EngineTitle;
    return t;
}

}  // namespace

TEST(OutsideCounts, TinyEngineFilesStatingHugeCountsLoadTheEntriesTheyHold) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray text;
        std::function<void(TKvoSongLinksGetterObject&)> check;
    };
    const std::vector<Case> cases = {
        {"result rules",
         "[SongScanFields]\r\nFieldCount=2147483647\r\nItemTitle0=0,A\r\nItemTitle2147483646=0,B\r\n"
         "[ScanItem_A]\r\nTitle=SongLink\r\n[ScanItem_B]\r\nTitle=SongTitle\r\n",
         [](TKvoSongLinksGetterObject& e) {
             EXPECT_EQ(RuleTitles(e.OnlineSearcher->ResultScanner->Items.get()),
                       (QStringList{"SongLink", "SongTitle"}));
         }},
        {"page-block rules",
         "[PageBlockScanFields]\r\nFieldCount=2147483647\r\nItemTitle5=0,P\r\n[ScanItem_P]\r\nTitle=PageUrl\r\n",
         [](TKvoSongLinksGetterObject& e) {
             EXPECT_EQ(RuleTitles(e.OnlineSearcher->PageBlockScanner->Items.get()), QStringList{"PageUrl"});
         }},
        {"link endings (only the spelling the reader asks for counts)",
         "[ScanLinksExtension]\r\nCount=2147483647\r\nLinkExt0=/get\r\nLinkExt07=/never\r\n"
         "LinkExt2147483646=/fetch\r\n",
         [](TKvoSongLinksGetterObject& e) {
             EXPECT_EQ(e.ScanLinkExts, (QStringList{"/get", "/fetch"}));
         }},
        {"a negative count", "[ScanLinksExtension]\r\nCount=-2147483648\r\nLinkExt0=/get\r\n",
         [](TKvoSongLinksGetterObject& e) { EXPECT_TRUE(e.ScanLinkExts.isEmpty()); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file =
            WriteCountFile(dir.filePath(QString("Engine%1.ini").arg(n++)), "[General]\r\nTitle=Tiny\r\n" + c.text);
        ASSERT_LT(QFileInfo(file).size(), 200);
        TKvoSongLinksGetterObject e;
        ASSERT_NO_THROW(e.LoadFromFile(file));
        c.check(e);
    }
}

TEST(OutsideCounts, EngineFilesHoldingMoreThanAnEngineMayHaveAreRefusedNamingThem) {
    QTemporaryDir dir;
    const int rules = TUltraWebScanData::kMaxRuleEntries + 1;
    const int exts = TKvoSongLinksGetterObject::kMaxLinkExts + 1;
    struct Case {
        const char* name;
        QByteArray text;
        const char* mustName;
    };
    const std::vector<Case> cases = {
        {"too many rules",
         "[SongScanFields]\r\nFieldCount=2147483647\r\n" +
             NumberedLines(rules, "ItemTitle", [](int) { return QByteArray("0,A"); }) +
             "[ScanItem_A]\r\nTitle=SongLink\r\n",
         "SongScanFields"},
        {"too many link endings",
         "[ScanLinksExtension]\r\nCount=" + QByteArray::number(exts) + "\r\n" +
             NumberedLines(exts, "LinkExt", [](int i) { return "/x" + QByteArray::number(i); }),
         "ScanLinksExtension"},
        {"rules nested deeper than the scanner walks", NestedRules("PageBlockScanFields", 29100),
         "PageBlockScanFields"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = WriteCountFile(dir.filePath(QString("Big%1.ini").arg(n++)), c.text);
        TKvoSongLinksGetterObject e;
        try {
            e.LoadFromFile(file);
            ADD_FAILURE() << "the file was not refused";
        } catch (const EUltraException& ex) {
            EXPECT_TRUE(ex.Message().contains(file)) << ex.Message().toStdString();
            EXPECT_TRUE(ex.Message().contains(QLatin1String(c.mustName))) << ex.Message().toStdString();
            EXPECT_TRUE(ex.Message().contains("refused")) << ex.Message().toStdString();
        }
    }
}

// The deep file of the case above is about 660 KB and nests 29,100 levels:
// read with recursion on its depth it overflowed the stack.
TEST(OutsideCounts, RuleTreesNestUpToTheLimitAndARefusedTreeAddsNoRule) {
    QTemporaryDir dir;
    const int limit = TUltraWebScanData::kMaxRuleDepth;
    TUltraRegIniFile ini;
    ini.SetPath(WriteCountFile(dir.filePath("Rules.ini"),
                               NestedRules("Deepest", limit) + NestedRules("TooDeep", limit + 1) +
                                   "[One]\r\nFieldCount=1\r\nItemTitle0=0,X\r\n[ScanItem_X]\r\nTitle=Kept\r\n"));
    TUltraWebScanData s;
    ASSERT_TRUE(s.LoadFromIni(&ini, "Deepest"));
    ASSERT_EQ(s.Items->GetCount(), 1);
    EXPECT_EQ(Depth(s.Items->GetItem(0)), limit - 1);

    TUltraWebScanData refused;
    ASSERT_TRUE(refused.LoadFromIni(&ini, "One"));
    try {
        refused.LoadFromIni(&ini, "TooDeep");
        ADD_FAILURE() << "the tree was not refused";
    } catch (const EScanRuleError& e) {
        EXPECT_NE(std::string(e.what()).find("TooDeep"), std::string::npos) << e.what();
    }
    // The rules loaded before stay; none of the refused tree's.
    EXPECT_EQ(RuleTitles(refused.Items.get()), QStringList{"Kept"});
    EXPECT_EQ(refused.Items->GetItem(0)->GetCount(), 0);
}

TEST(OutsideCounts, TheEngineListLoadsTheEnginesItHoldsOrIsRefusedNamed) {
    EngineFolder pf;
    WriteCountFile(pf.Path("A.ini"), "[General]\r\nTitle=Alpha\r\n");
    WriteCountFile(pf.Path("B.ini"), "[General]\r\nTitle=Beta\r\n");
    WriteCountFile(pf.Path("Engines.ini"),
                   "[Engines]\r\nCount=2147483647\r\nItem0=A.ini\r\nItem2147483646=B.ini\r\n"
                   "[PowerEngines]\r\nCount=2147483647\r\n");
    TKvoSongSearchManager m;
    m.PowerMode = true;
    m.LoadEngines();
    EXPECT_EQ(LoadedEngineTitles(m), (QStringList{"Alpha", "Beta"}));
    EXPECT_TRUE(m.LoadErrors.isEmpty()) << m.LoadErrors.join("\n").toStdString();

    const int many = TKvoSongSearchManager::kMaxListedEngines + 1;
    WriteCountFile(pf.Path("Engines.ini"),
                   "[Engines]\r\nCount=1\r\nItem0=A.ini\r\n[PowerEngines]\r\nCount=2147483647\r\n" +
                       NumberedLines(many, "Item", [](int) { return QByteArray("B.ini"); }));
    m.LoadEngines();
    EXPECT_TRUE(m.Engines.empty());
    ASSERT_EQ(m.LoadErrors.size(), 1);
    EXPECT_TRUE(m.LoadErrors[0].contains(pf.Path("Engines.ini"))) << m.LoadErrors[0].toStdString();
    EXPECT_TRUE(m.LoadErrors[0].contains("PowerEngines")) << m.LoadErrors[0].toStdString();

    // Without power mode that section is not read, so nothing is refused.
    m.PowerMode = false;
    m.LoadEngines();
    EXPECT_EQ(LoadedEngineTitles(m), QStringList{"Alpha"});
    EXPECT_TRUE(m.LoadErrors.isEmpty());
}
