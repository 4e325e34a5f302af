// The search page's helpers: the search box history with preset keywords,
// the automatic-download test, and the portal links and search addresses.
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "platform/desktopshell.h"
#include "platform/textcodec.h"
#include "search/kvoautodownload.h"
#include "search/kvosearchkeywordutils.h"
#include "search/kvosearchmodules.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvoweblinks.h"
#include "search/searchtestutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A program folder of its own for the settings INI and the other files.
struct ModulesProgramDir {
    QTemporaryDir dir;
    ModulesProgramDir() { SetApplicationFile(dir.filePath("ZynPlayer")); }
    // Runs before dir is destroyed, so the global application path leaves the folder before that
    // is deleted.
    ~ModulesProgramDir() { SetApplicationFile(QCoreApplication::applicationFilePath()); }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Text goes out in the ANSI code page and with its line ends as given, so the tests spell out
    // \r\n themselves. If the open fails, the assertion leaves this helper and the test carries
    // on.
    void Write(const QString& name, const QString& text) const {
        QDir().mkpath(QFileInfo(Path(name)).absolutePath());
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(TextCodec::ToAnsi(text));
    }
    // A file that cannot be opened reads as empty text, so a check that something is absent needs
    // another check that the file was read at all.
    QString Read(const QString& name) const {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? TextCodec::FromAnsi(f.readAll()) : QString();
    }
    QString Ini() const { return AppIniFileName(); }
};

// Preset entries are numbered from 0 and come with their Count: two keys give Count=2, Item0 and
// Item1.
QString Presets(const QStringList& keys) {
    QString t = QStringLiteral("[SearchKeys]\r\nCount=%1\r\n").arg(keys.size());
    for (int i = 0; i < keys.size(); ++i) t += QStringLiteral("Item%1=%2\r\n").arg(i).arg(keys[i]);
    return t;
}

// History entries are numbered from 1 and have no count of their own; MaxItemCount is the limit,
// not the number present. The keys "a" and "b" give 1=a and 2=b.
QString History(int max, const QStringList& keys) {
    QString t = QStringLiteral("[SearchKeyList]\r\nMaxItemCount=%1\r\n").arg(max);
    for (int i = 0; i < keys.size(); ++i) t += QStringLiteral("%1=%2\r\n").arg(i + 1).arg(keys[i]);
    return t;
}

}  // namespace

// ---------------------------------------------------------------- history

TEST(SearchHistory, AddingTable) {
    // The limit applies to the history part alone. With max 5 and h1 to h5 full, "new" pushes out
    // h5 while the preset p1 stays below. "H2" matches h2 ignoring case and replaces it at the top
    // with the new spelling. A keyword that is already a preset changes nothing.
    struct Case {
        const char* name;
        QStringList history, presets;
        int max;
        QString add;
        QStringList expected;
        // How many items at the top of the box are history; the presets follow them. It is -1 when
        // no presets were loaded, as there is then no border to keep.
        int historyCount;
    } cases[] = {
        {"new keyword on top", {"h1", "h2", "h3"}, {"p1", "p2"}, 20, "new", {"new", "h1", "h2", "h3", "p1", "p2"}, 4},
        {"history entry moves up", {"h1", "h2", "h3"}, {"p1", "p2"}, 20, "H2", {"H2", "h1", "h3", "p1", "p2"}, 3},
        {"preset stays", {"h1", "h2", "h3"}, {"p1", "p2"}, 20, "p2", {"h1", "h2", "h3", "p1", "p2"}, 3},
        {"full history drops only the oldest",
         {"h1", "h2", "h3", "h4", "h5"},
         {"p1"},
         5,
         "new",
         {"new", "h1", "h2", "h3", "h4", "p1"},
         5},
        {"no presets: existing moves up", {"h1", "h2", "h3"}, {}, 20, "h3", {"h3", "h1", "h2"}, -1},
        {"no presets: never above the limit",
         {"h1", "h2", "h3", "h4", "h5"},
         {},
         5,
         "new",
         {"new", "h1", "h2", "h3", "h4"},
         -1},
        {"no history yet", {}, {"p1"}, 20, "new", {"new", "p1"}, 1},
        {"empty keyword ignored", {"h1"}, {"p1"}, 20, "", {"h1", "p1"}, 1},
    };
    for (const Case& c : cases) {
        ModulesProgramDir program;
        program.Write(program.Ini(), History(c.max, c.history));
        // Without presets the file is left out altogether, which is the case where the count stays
        // -1.
        if (!c.presets.isEmpty()) program.Write("PresetSearchKeys.ini", Presets(c.presets));
        TKvoSearchHistoriesManager m;
        QStringList items;
        QString text = "typed";
        // Loading also empties the text typed in the box, hence the starting value "typed".
        m.LoadHistory(&items, &text);
        EXPECT_TRUE(text.isEmpty());
        ASSERT_EQ(m.MaxCount, c.max) << c.name;
        m.AddKeyword(&items, c.add);
        EXPECT_EQ(items, c.expected) << c.name;
        EXPECT_EQ(m.HistoryCount, c.historyCount) << c.name;
    }
}

// Without a box each call must return early. Saving in particular must not create the settings
// file, and the history count keeps its starting value of -1.
TEST(SearchHistory, NoBoxDoesNothing) {
    ModulesProgramDir program;
    TKvoSearchHistoriesManager m;
    m.LoadHistory(nullptr);
    m.AddKeyword(nullptr, "x");
    m.SaveHistory(nullptr);
    EXPECT_FALSE(QFile::exists(program.Path(program.Ini())));
    EXPECT_EQ(m.HistoryCount, -1);
}

TEST(SearchHistory, SetMaxCountKeepsFiveToFifty) {
    TKvoSearchHistoriesManager m;
    // Values under 5 become 5 and values over 50 become 50, so 2 and -7 both give 5 and 99 gives
    // 50. The numbers inside the range, both ends included, stay as they are.
    for (auto [in, out] : {std::pair{2, 5}, {5, 5}, {30, 30}, {50, 50}, {99, 50}, {-7, 5}}) {
        m.SetMaxCount(in);
        EXPECT_EQ(m.MaxCount, out) << in;
    }
}

// The limit read from the file is not held to the range of SetMaxCount. Zero and negative values
// fall back to 20, and any positive number is taken as it is.
TEST(SearchHistory, MaxItemCountFromTheIniTable) {
    const QStringList five{"a", "b", "c", "d", "e"};
    struct Case {
        QString value;
        int max;
        // The items in the box after loading: the smaller of the limit and the five entries
        // written.
        int loaded;
    } cases[] = {
        {"99", 99, 5},                                 // taken as written, above the option's limits
        {"3", 3, 3},                                   // fewer kept than written
        {"0", 20, 5},                                  // no history at all makes no sense: the default
        {"-5", 20, 5}, {"2000000000", 2000000000, 5},  // huge: the entries there are, no hang
    };
    for (const Case& c : cases) {
        ModulesProgramDir program;
        // Five entries are written with a limit of 0, and the text of that limit is then swapped
        // for the one under test.
        program.Write(program.Ini(), History(0, five).replace("MaxItemCount=0", "MaxItemCount=" + c.value));
        TKvoSearchHistoriesManager m;
        QStringList items;
        m.LoadHistory(&items);
        EXPECT_EQ(m.MaxCount, c.max) << c.value.toStdString();
        EXPECT_EQ(items.size(), c.loaded) << c.value.toStdString();
        // Adding has to respect the loaded limit as well. With a limit of 3 the box goes from a,
        // b, c to new, a, b.
        m.AddKeyword(&items, "new");
        EXPECT_LE(items.size(), c.max);
        EXPECT_EQ(items.first(), "new");
    }
}

TEST(SearchHistory, SavingWritesTheHistoryOnly) {
    ModulesProgramDir program;
    // Six old entries are written and four will be saved. If saving overwrote just the keys 1 to
    // 4, old5 and old6 would stay behind in the file.
    program.Write(program.Ini(), "[Other]\r\nKey=1\r\n" + History(6, {"h1", "h2", "h3", "old4", "old5", "old6"}));
    program.Write("PresetSearchKeys.ini", Presets({"p1", "p2"}));
    TKvoSearchHistoriesManager m;
    QStringList items;
    m.LoadHistory(&items);
    items = QStringList{"n1", "n2", "n3", "n4", "p1", "p2"};
    // The box was filled by hand, so the manager has to be told where the history ends. The first
    // four items are history, and p1 and p2 count as presets.
    m.SetHistoryCount(4);
    m.SaveHistory(&items);
    const QString ini = program.Read(program.Ini());
    // The other group must survive the save. This also shows that the file was read, without which
    // the two checks below would pass on empty text.
    EXPECT_TRUE(ini.contains("Key=1"));
    EXPECT_FALSE(ini.contains("p1"));
    EXPECT_FALSE(ini.contains("old"));
    // Read back: the four entries, and no preset.
    TKvoSearchHistoriesManager again;
    QStringList back;
    // With the preset file gone, whatever is read back can come from the saved history alone.
    QFile::remove(program.Path("PresetSearchKeys.ini"));
    again.LoadHistory(&back);
    EXPECT_EQ(back, QStringList({"n1", "n2", "n3", "n4"}));
    // The limit of 6 is still in the file, although four entries were saved.
    EXPECT_EQ(again.MaxCount, 6);
}

TEST(SearchHistory, PresetFileOfItsOwn) {
    ModulesProgramDir program;
    program.Write("mine.ini", Presets({QString::fromUtf8("中文"), "b"}));
    TKvoSearchHistoriesManager m;
    // A file set here is used in place of PresetSearchKeys.ini in the program folder.
    m.PresetFile = program.Path("mine.ini");
    QStringList items{"h"};
    // The presets are added after what the box already holds, and the number of items before them
    // becomes the history count, here 1. The Chinese key also has to come back intact from the
    // ANSI file.
    m.LoadPresetKeys(&items);
    EXPECT_EQ(items, QStringList({"h", QString::fromUtf8("中文"), "b"}));
    EXPECT_EQ(m.HistoryCount, 1);
}

TEST(SearchModules, OwnsOneOfEachAndSharesTheSplitter) {
    TKvoSearchModules modules;
    ASSERT_TRUE(modules.KeywordUtils && modules.Histories && modules.AutoDownload && modules.SearchCaches);
    // The automatic download borrows the splitter owned by the modules object, so it must not be
    // used after that object is gone.
    EXPECT_EQ(modules.AutoDownload->KeywordUtils, modules.KeywordUtils.get());
    // These are the values before any history is loaded: room for 20 entries and no border between
    // history and presets.
    EXPECT_EQ(modules.Histories->MaxCount, 20);
    EXPECT_EQ(modules.Histories->HistoryCount, -1);
}

// ---------------------------------------------------------------- automatic download

TEST(AutoDownload, CanAutoDownloadTable) {
    // In the exact rows each word of the keyword has to equal the whole title, artist or album,
    // ignoring case. "Beyond Sea" fits "sea" by "beyond", but with the title "Sea Of Love" the
    // word Sea finds no equal. Loose matching accepts a word inside a field but minds its case, so
    // "Sea" is found there and "sea" is not. A keyword without words leaves nothing to miss and
    // passes.
    struct Case {
        const char* name;
        const char *title, *artist, *album;
        TKvoSongType type;
        const char* engines;
        int urls;
        const char* keyword;
        // Changes the defaults for one row; nullptr keeps them. By default matching is exact and
        // the format limit is on, letting MP3 and WMA through but not RM.
        std::function<void(TKvoAutoDownload&)> options;
        bool expected;
    } cases[] = {
        {"exact: artist and title", "sea", "beyond", "", mafMP3, "E", 1, "Beyond Sea", nullptr, true},
        {"exact: not a whole title", "Sea Of Love", "Beyond", "", mafMP3, "E", 1, "Beyond Sea", nullptr, false},
        {"exact: album counts", "Sea", "", "Best", mafMP3, "E", 1, "Best Sea", nullptr, true},
        {"loose: substring", "Sea Of Love", "Beyond", "", mafMP3, "E", 1, "Sea",
         [](TKvoAutoDownload& a) { a.ExactMatch = false; }, true},
        {"loose: case-sensitive", "Sea Of Love", "Beyond", "", mafMP3, "E", 1, "sea",
         [](TKvoAutoDownload& a) { a.ExactMatch = false; }, false},
        {"Artist - Title keyword", "Sea", "Beyond", "", mafMP3, "E", 1, "Beyond - Sea", nullptr, true},
        {"two blanks in the keyword", "Sea", "Beyond", "", mafMP3, "E", 1, "Beyond  Sea", nullptr, true},
        {"cleaned titles", "Sea (Live)", "Beyond", "", mafMP3, "E", 1, "Beyond", nullptr, true},
        {"RM refused by default", "Sea", "Beyond", "", mafRM, "E", 1, "Sea", nullptr, false},
        {"RA counts as MP3", "Sea", "Beyond", "", mafRA, "E", 1, "Sea", nullptr, true},
        {"WMA allowed", "Sea", "Beyond", "", mafWMA, "E", 1, "Sea", nullptr, true},
        {"RM allowed without the format limit", "Sea", "Beyond", "", mafRM, "E", 1, "Sea",
         [](TKvoAutoDownload& a) { a.FormatLimited = false; }, true},
        {"single URL: two links refused", "Sea", "Beyond", "", mafMP3, "E", 2, "Sea",
         [](TKvoAutoDownload& a) { a.SingleUrlOnly = true; }, false},
        {"single URL: one link", "Sea", "Beyond", "", mafMP3, "E", 1, "Sea",
         [](TKvoAutoDownload& a) { a.SingleUrlOnly = true; }, true},
        {"engines: listed one found it", "Sea", "Beyond", "", mafMP3, "HintEngine, PageEngine", 1, "Sea",
         [](TKvoAutoDownload& a) {
             // The names are compared ignoring case, and one listed engine among those that found
             // the song is enough: "pageengine" fits the second of "HintEngine, PageEngine".
             a.EngineLimited = true;
             a.LimitedEngines = {"pageengine"};
         },
         true},
        {"engines: none listed found it", "Sea", "Beyond", "", mafMP3, "HintEngine", 1, "Sea",
         [](TKvoAutoDownload& a) {
             // The limit needs both the switch and a list with names in it. Here "Other" did not
             // find the song, so it is refused, whereas the switch with an empty list refuses
             // nothing.
             a.EngineLimited = true;
             a.LimitedEngines = {"Other"};
         },
         false},
        {"engines: empty list limits nothing", "Sea", "Beyond", "", mafMP3, "HintEngine", 1, "Sea",
         [](TKvoAutoDownload& a) { a.EngineLimited = true; }, true},
        {"no words", "Sea", "Beyond", "", mafMP3, "E", 1, "", nullptr, true},
    };
    for (const Case& c : cases) {
        // A fresh object for each row, so the options of one row cannot leak into the next.
        TKvoAutoDownload a;
        if (c.options) c.options(a);
        TKvoAutoDownCheckValidData d;
        d.Title = c.title;
        d.Artist = c.artist;
        d.Album = c.album;
        d.SongType = c.type;
        d.Engines = c.engines;
        d.UrlCount = c.urls;
        QStringList words;
        // The words come from the real splitter, so the rows with " - " and with two blanks test
        // the splitting and the matching together.
        TKvoSearchKeywordUtils::SplitKeyword(c.keyword, words);
        EXPECT_EQ(a.CanAutoDownload(d, words), c.expected) << c.name;
    }
}

TEST(AutoDownload, LoadSettingsCopiesTheSearchGroup) {
    TKvoMediaPlayerSetSearch s;
    s.AutoDownloadEnabled = true;
    // The setting is multiplied by 1000 on loading, so 45 becomes a WaitTime of 45000.
    s.BatchSeachWaitTime = 45;
    s.AutoDownFormatUsed = false;
    // The formats form a bit mask with one bit for each format index, so this value allows RM
    // alone.
    s.UsedFormats = 1u << adstRM;
    s.AutoDownEngineLimited = true;
    // The empty name between the two commas is dropped, leaving A and B.
    s.AutoDownLimitedEngines = "A,,B";
    s.AutoDownAutoDownAloneUrlLimited = true;
    s.AutoDownDetectSongInfoExactly = false;
    TKvoAutoDownload a;
    a.LoadSettings(s);
    EXPECT_TRUE(a.Enabled);
    EXPECT_EQ(a.WaitTime, 45000);
    EXPECT_FALSE(a.FormatLimited);
    EXPECT_EQ(a.Formats, 1u << adstRM);
    EXPECT_TRUE(a.EngineLimited);
    EXPECT_EQ(a.LimitedEngines, QStringList({"A", "B"}));
    EXPECT_TRUE(a.SingleUrlOnly);
    EXPECT_FALSE(a.ExactMatch);
    // Loading again must replace the list. If it added to it, A and B would still be there beside
    // the new B.
    s.AutoDownLimitedEngines = "B";
    a.LoadSettings(s);
    EXPECT_EQ(a.LimitedEngines, QStringList({"B"}));
}

TEST(AutoDownload, FormatIndexAndBatchKeywords) {
    EXPECT_EQ(TKvoAutoDownload::FormatIndexOfSongType(mafWMA), adstWMA);
    EXPECT_EQ(TKvoAutoDownload::FormatIndexOfSongType(mafRM), adstRM);
    EXPECT_EQ(TKvoAutoDownload::FormatIndexOfSongType(mafSWF), adstSWF);
    // Types without a format index of their own fall under MP3, so allowing MP3 downloads allows
    // these too.
    for (TKvoSongType t : {mafMP3, mafRA, mafRAM, mafRMVB, mafOgg})
        EXPECT_EQ(TKvoAutoDownload::FormatIndexOfSongType(t), adstMP3) << int(t);
    TKvoAutoDownload a;
    // The old word shows that the list is emptied even when there is no batch keyword and the call
    // returns false.
    QStringList words{"stale"};
    EXPECT_FALSE(a.GetFirstBatchKeywordWords(words));
    EXPECT_TRUE(words.isEmpty());
    auto* item = new TKvoBatchSearchKeyItem(a.BatchKeys.get());
    // The plus sign separates words just as a blank does, so this keyword gives two.
    item->Keyword = "Beyond+Sea";
    a.BatchKeys->Add(item);
    EXPECT_TRUE(a.GetFirstBatchKeywordWords(words));
    EXPECT_EQ(words, QStringList({"Beyond", "Sea"}));
}

// ---------------------------------------------------------------- portal links

TEST(WebLinks, LoadFromFileTable) {
    // A name without a section still makes an item, with empty title and address, so the items
    // keep the order of the names. With a count of 2000000000 reading ends at the first missing
    // name, LinkName1, and gives one item. Without a lyric address of its own the page is the
    // portal's base followed by lyrictop.html.
    struct Case {
        const char* name;
        QString ini;
        QStringList titles, urls;
        QString lyricTotal;
    } cases[] = {
        {"two links in order, one without a section",
         "[Global]\r\nLinkCount=2\r\nLinkName0=A\r\nLinkName1=B\r\n[A]\r\nTitle=First\r\nUrl=http://a/\r\n"
         "[Links]\r\nLyricTotalUrl=http://l/\r\n",
         {"First", ""},
         {"http://a/", ""},
         "http://l/"},
        {"no links, the lyric page still read",
         "[Global]\r\nLinkCount=0\r\n[Links]\r\nLyricTotalUrl=http://l/\r\n",
         {},
         {},
         "http://l/"},
        {"no lyric page: the portal's",
         "[Global]\r\nLinkCount=1\r\nLinkName0=A\r\n[A]\r\nTitle=T\r\nUrl=http://a/\r\n",
         {"T"},
         {"http://a/"},
         "http://portal.test/musics/lyrictop.html"},
        {"a huge count reads the names there are",
         "[Global]\r\nLinkCount=2000000000\r\nLinkName0=A\r\n[A]\r\nTitle=T\r\nUrl=http://a/\r\n",
         {"T"},
         {"http://a/"},
         "http://portal.test/musics/lyrictop.html"},
    };
    for (const Case& c : cases) {
        ModulesProgramDir program;
        // The portal base is written before the manager is built, as the default lyric page is
        // formed from it.
        program.Write(GetSettingsIniFileName(), "[Portal]\r\nBaseUrl=http://portal.test/musics/\r\n");
        program.Write("WebLinks.ini", c.ini);
        TKvoWebLinksManager m;
        m.AddOwned(std::make_unique<TKvoWebLinksItem>(&m));  // replaced by the load
        m.LoadFromFile(program.Path("WebLinks.ini"));
        QStringList titles, urls;
        for (int i = 0; i < m.GetCount(); ++i) {
            titles << m.GetLinkItem(i)->Title;
            urls << m.GetLinkItem(i)->Url;
            EXPECT_EQ(m.GetLinkItem(i)->Flag, 0);
        }
        EXPECT_EQ(titles, c.titles) << c.name;
        EXPECT_EQ(urls, c.urls) << c.name;
        EXPECT_EQ(m.LyricTotalUrl, c.lyricTotal) << c.name;
        // An index outside the list, -1 or the count itself, gives null, so callers can test the
        // pointer instead of the range.
        EXPECT_EQ(m.GetLinkItem(-1), nullptr);
        EXPECT_EQ(m.GetLinkItem(m.GetCount()), nullptr);
    }
}

TEST(WebLinks, HomeTitleInEachLanguage) {
    // The language and the tables folder are shared by the whole test program, so the language is
    // kept here and both are set back at the end.
    const int language = TUltraLangDispatcher::ActiveLanguage();
    TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
    const char* expected[] = {"Home", "首页", "首頁"};
    // The three languages have consecutive numbers and the first has to be 1, since l - 1 picks
    // the expected title: 1 gives "Home".
    for (int l = ulEnglish; l <= ulChineseBig5; ++l) {
        TUltraLangDispatcher::SetActiveLanguage(l);
        // A new manager is built in each round, after the language has been switched, so its title
        // is made in that language.
        EXPECT_EQ(TKvoWebLinksManager().HomeTitle, QString::fromUtf8(expected[l - 1]));
    }
    TUltraLangDispatcher::SetActiveLanguage(language);
    TUltraLangDispatcher::SetTablesFolder(QString());
}

TEST(WebLinks, PortalPagesComeFromTheBase) {
    ModulesProgramDir program;
    program.Write(GetSettingsIniFileName(), "[Portal]\r\nBaseUrl=http://portal.test/musics/\r\n");
    TKvoWebLinksManager m;
    // This item shows the difference from a load that succeeds: reading a real file replaces the
    // items, while a missing one leaves this item in place.
    m.AddOwned(std::make_unique<TKvoWebLinksItem>(&m));
    m.LoadFromFile(program.Path("missing.ini"));
    EXPECT_EQ(m.GetCount(), 1);  // a missing file changes nothing
    EXPECT_EQ(m.LeftFrameUrl, "http://portal.test/musics/leftframe.html");
    EXPECT_EQ(m.LyricBottomFrameUrl, "http://portal.test/musics/bottomframelyric.html");
    EXPECT_EQ(m.NormalBottomFrameUrl, "http://portal.test/musics/bottomframenormal.html");
    // There is no top frame until one is drawn; each draw then stores its address in this field as
    // well as returning it.
    EXPECT_TRUE(m.TopFrameUrl.isEmpty());
    const QRegularExpression top("^http://portal\\.test/musics/topframe[1-5]\\.html$");
    // The draw is random, so the test repeats it and checks that each result lies in 1 to 5. It
    // does not ask that all five turn up.
    for (int i = 0; i < 20; ++i) {
        const QString u = m.GetRandomTopFrameUrl();
        EXPECT_TRUE(top.match(u).hasMatch()) << u.toStdString();
        EXPECT_EQ(m.TopFrameUrl, u);
    }
}

namespace {

// The first two lists run in step, one entry for each address handed to OnOpenUrl. The third
// collects what went to the desktop instead.
struct Opened {
    QStringList urls, categories, desktop;
};

struct MediaFunctions {
    ModulesProgramDir program;
    TKvoMediaFunctionEx f;
    Opened opened;
    // With event false OnOpenUrl stays unset, and the addresses take the way to the desktop
    // launcher.
    explicit MediaFunctions(const QString& settings, bool event = true) {
        program.Write("Settings.ini", settings);
        f.SettingsFileName = program.Path("Settings.ini");
        if (event)
            f.OnOpenUrl = [this](TKvoMediaFunctionEx*, const QString& u, const QString& c) {
                opened.urls << u;
                opened.categories << c;
            };
        // The launcher is shared by the whole program. This one notes the kind and the target and
        // reports success, so no real browser starts during a test.
        DesktopShell::SetLauncher([this](const QString& kind, const QString& target) {
            opened.desktop << kind + " " + target;
            return true;
        });
    }
    // The launcher holds a pointer to this object and must be taken out before the object goes.
    ~MediaFunctions() { DesktopShell::SetLauncher(nullptr); }
};

// Each %s marks the place of the search words. The song address also contains "%20", which has to
// come through unchanged. No lyric address is given, so lyric searches go to the portal's own
// page.
const char* kPortal =
    "[Portal]\r\nBaseUrl=http://portal.test/musics/\r\n"
    "RingSearchUrl=http://ring.test/list?song=%s&type=1\r\n"
    "SongSearchUrl=http://songs.test/find?q=%s&ft=all%20types\r\n"
    "WebSearchUrl=https://web.test/search?q=%s\r\n"
    "MusicShopUrl=http://shop.test/music\r\n";

}  // namespace

TEST(MediaFunctions, SearchAddressesTable) {
    // Title and artist are joined by a blank and then percent-encoded as UTF-8. The & and # in
    // "Rock & Roll A#B" become %26 and %23, since as plain characters they would end the value
    // early. The keyword "100%s" becomes "100%25s", so its own %s is not taken for the
    // placeholder. An empty address with the flag true opens the portal's base.
    struct Case {
        const char *title, *artist;
        std::function<void(TKvoMediaFunctionEx&)> action;
        QString url, category;
    } cases[] = {
        {"Song", "", [](TKvoMediaFunctionEx& f) { f.SearchLyric(); },
         "http://portal.test/musics/lyric_search.html?keyword=Song", "Lyric"},
        {"Song", "Band", [](TKvoMediaFunctionEx& f) { f.SearchLyric(); },
         "http://portal.test/musics/lyric_search.html?keyword=Song%20Band", "Lyric"},
        {"Rock & Roll", "A#B", [](TKvoMediaFunctionEx& f) { f.SearchRing(); },
         "http://ring.test/list?song=Rock%20%26%20Roll%20A%23B&type=1", "Ring"},
        {"中文", "", [](TKvoMediaFunctionEx& f) { f.SearchSongOnWeb(); },
         "http://songs.test/find?q=%E4%B8%AD%E6%96%87&ft=all%20types", "SongSearch"},
        {"", "", [](TKvoMediaFunctionEx& f) { f.SearchKeywordOnWeb("100%s"); }, "https://web.test/search?q=100%25s",
         "SongSearch"},
        {"", "", [](TKvoMediaFunctionEx& f) { f.OpenMusicShop(); }, "http://shop.test/music", ""},
        {"", "", [](TKvoMediaFunctionEx& f) { f.OpenUrl("", true, "X"); }, "http://portal.test/musics/", "X"},
    };
    for (const Case& c : cases) {
        MediaFunctions m(kPortal);
        m.f.Title = QString::fromUtf8(c.title);
        m.f.Artist = c.artist;
        c.action(m.f);
        // Comparing whole lists also checks that one action opens exactly one address.
        EXPECT_EQ(m.opened.urls, QStringList{c.url}) << c.title;
        EXPECT_EQ(m.opened.categories, QStringList{c.category}) << c.title;
        // While the event is set the desktop browser is left alone.
        EXPECT_TRUE(m.opened.desktop.isEmpty());
    }
}

TEST(MediaFunctions, LyricTemplateFromTheSettingsOrTheField) {
    MediaFunctions m(QString(kPortal) + "[Lyrics]\r\nSearchUrl=http://lyrics.test/?w=%s\r\n");
    QStringList texts;
    // The event gets the plain words "Song Band", not the encoded form, and the address is opened
    // all the same.
    m.f.OnSearchLyric = [&](TKvoMediaFunctionEx*, const QString& t) { texts << t; };
    m.f.Title = "Song";
    m.f.Artist = "Band";
    m.f.SearchLyric();
    // The field wins over the address in [Lyrics], which in turn wins over the portal's lyric
    // page.
    m.f.LyricSearchUrl = "http://own.test/%s";
    m.f.SearchLyric();
    EXPECT_EQ(m.opened.urls, QStringList({"http://lyrics.test/?w=Song%20Band", "http://own.test/Song%20Band"}));
    EXPECT_EQ(texts, QStringList({"Song Band", "Song Band"}));
    // With title and artist cleared there is no song text left, not even the blank that joined
    // them.
    m.f.ClearSongInfo();
    EXPECT_TRUE(m.f.GetSongText().isEmpty());
}

TEST(MediaFunctions, WithoutTheEventTheDesktopBrowserOpensWebAddressesOnly) {
    // The lyric address from the settings is a file address too, so the check has to cover
    // addresses built from a template and not just those passed to OpenUrl directly.
    MediaFunctions m(QString(kPortal) + "[Lyrics]\r\nSearchUrl=file:///etc/passwd?%s\r\n", false);
    m.f.OpenUrl("", true, QString());
    m.f.OpenUrl("file:///etc/passwd", false, QString());
    m.f.OpenUrl("javascript:alert(1)", false, QString());
    m.f.Title = "x";
    m.f.SearchLyric();
    // Four openings were asked for and one went through: the empty address that became the
    // portal's home page over http.
    EXPECT_EQ(m.opened.desktop, QStringList{"url http://portal.test/musics/"});
}

// A command whose own address is not set says so, and opens nothing: the
// portal's home page stands in for none of them.
TEST(MediaFunctions, ACommandWithoutItsAddressSaysSoEvenWithAPortal) {
    struct Case {
        const char* name;
        std::function<void(TKvoMediaFunctionEx&)> action;
        QString category;
    } cases[] = {
        {"ring", [](TKvoMediaFunctionEx& f) { f.SearchRing(); }, "Ring"},
        {"song search", [](TKvoMediaFunctionEx& f) { f.SearchSongOnWeb(); }, "SongSearch"},
        {"web search", [](TKvoMediaFunctionEx& f) { f.SearchKeywordOnWeb("Sea"); }, "SongSearch"},
        {"music shop", [](TKvoMediaFunctionEx& f) { f.OpenMusicShop(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways of opening are tried, since neither the event nor the desktop may receive an
        // address.
        for (bool event : {true, false}) {
            // WebSearchUrl is present but empty and the other addresses are absent; both count as
            // not set.
            MediaFunctions m("[Portal]\r\nBaseUrl=http://portal.test/musics/\r\nWebSearchUrl=\r\n", event);
            QStringList told;
            m.f.OnNoAddress = [&](TKvoMediaFunctionEx*, const QString& category) { told << category; };
            m.f.Title = "Sea";
            c.action(m.f);
            // The music shop has an empty category, so the list must then hold one empty string.
            // That differs from an empty list, which would mean nobody was told.
            EXPECT_EQ(told, QStringList{c.category});
            EXPECT_TRUE(m.opened.urls.isEmpty()) << m.opened.urls.join(' ').toStdString();
            EXPECT_TRUE(m.opened.desktop.isEmpty()) << m.opened.desktop.join(' ').toStdString();
        }
    }
}

TEST(MediaFunctions, NoPortalConfiguredOpensNothing) {
    // The settings file exists but has no [Portal] group, so there is no base to build the lyric
    // page from or to open as home page. OnNoAddress is left unset here, so the commands must also
    // cope without a handler.
    MediaFunctions m("[Other]\r\nA=1\r\n");
    m.f.Title = "Song";
    m.f.SearchLyric();
    m.f.SearchRing();
    m.f.OpenUrl("", true, "X");
    EXPECT_TRUE(m.opened.urls.isEmpty());
    EXPECT_TRUE(m.opened.desktop.isEmpty());
}
