// The search manager and the multi-search manager: engine loading, filing of
// reported results, the messages, merging of tested results, and whole
// searches over two engines on two servers with their links tested.
#include "foundation/apppaths.h"
#include "foundation/messagewindow.h"
#include "search/kvomultisearchman.h"
#include "search/kvosongsearchmanager.h"
#include "search/searchtestutil.h"
#include "support/eventwait.h"
#include "support/searchsite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Callers write plain \n and the file gets \r\n, so text that already held \r\n would end up with
// a doubled \r. The folder is made first. A failed open ends just this helper, not the calling
// test, as ASSERT_TRUE returns from the function it stands in.
void WriteText(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QString t = text;
    t.replace("\n", "\r\n");
    f.write(t.toUtf8());
}

// A program folder of its own for the engine files; the paths of the
// program are pointed at it while the test runs.
struct ProgramFolder {
    QTemporaryDir dir;
    // Only the path is set; no program file is created there. The paths must be switched before a
    // manager loads its engines, so the tests create this object ahead of LoadEngines.
    ProgramFolder() { SetApplicationFile(dir.filePath("ZynPlayer")); }
    // This body runs before the member dir is destroyed, so the program's paths point back to the
    // test program before the folder is deleted.
    ~ProgramFolder() { SetApplicationFile(QCoreApplication::applicationFilePath()); }
    QString Engines(const QString& name) const { return dir.filePath("Engines/" + name); }
    // The extra text follows straight after the [General] keys. A bare "HtmlGetMode=..." line
    // therefore still belongs to [General], while text starting with "[SongScanFields]" opens a
    // section of its own.
    void Engine(const QString& name, const QString& title, const QString& extra = QString()) {
        WriteText(
            Engines(name),
            QString("[General]\nTitle=%1\nFormatSearchSongUrl=http://127.0.0.1:1/?q=@@@WORD@@@\n%2").arg(title, extra));
    }
};

// Records every search message of a manager.
struct Messages {
    TUltraMessageWindow window;
    TKvoOnlineSearchMsgCenter center;
    std::vector<std::pair<int, quintptr>> got;
    Messages() {
        center.RegisterMessages();
        // Turns the message number back into its index in the message centre, so tests can count
        // by index: 2 is a filed result, 3 the end of the search, 4 an engine error. Other
        // messages are ignored. The handler holds this, so the object must stay where it was
        // built.
        window.Handler = [this](TMessage& m) {
            for (int i = 0; i < TKvoOnlineSearchMsgCenter::MessageCount; ++i)
                if (center.GetMessage(i) == m.Msg) got.push_back({i, m.WParam});
        };
    }
    int Count(int index) const {
        int n = 0;
        for (auto& g : got) n += g.first == index;
        return n;
    }
};

QStringList Titles(const TKvoSongSearchManager& m) {
    QStringList t;
    for (const auto& e : m.Engines) t << e->EngineTitle;
    return t;
}

// Builds one record carrying all the given links, as an engine would report it. The stamp ties it
// to a search: a manager whose SearchStamp differs drops it.
std::unique_ptr<TKvoOnlineSongLinkDataItem> Reported(double stamp, QStringList urls) {
    auto r = std::make_unique<TKvoOnlineSongLinkDataItem>();
    r->Title = "T";
    r->EngineTitles = "E";
    r->SearchStamp = stamp;
    for (const QString& u : urls) r->AddUrl(u, "", 0, 0);
    return r;
}

}  // namespace

// Of the five listed files A and C load. The missing file and the empty Item3 are passed over
// without an error entry, and b.INI still finds B.ini, whose unknown HtmlGetMode gives the single
// load error.
TEST(SearchManager, LoadsTheListedEnginesAndSkipsBrokenOnes) {
    ProgramFolder pf;
    pf.Engine("A.ini", "Alpha");
    pf.Engine("B.ini", "Beta", "HtmlGetMode=hgmTurbo\n");
    pf.Engine("C.ini", "Gamma");
    pf.Engine("P.ini", "Power");
    WriteText(pf.Engines("Engines.ini"),
              "[Engines]\nCount=5\nItem0=A.ini\nItem1=Missing.ini\nItem2=b.INI\nItem3=\nItem4=C.ini\n"
              "[PowerEngines]\nCount=1\nItem0=P.ini\n");
    TKvoSongSearchManager m;
    m.LoadEngines();
    EXPECT_EQ(Titles(m), (QStringList{"Alpha", "Gamma"}));
    ASSERT_EQ(m.LoadErrors.size(), 1);
    EXPECT_TRUE(m.LoadErrors[0].contains("HtmlGetMode")) << m.LoadErrors[0].toStdString();
    EXPECT_TRUE(m.LoadErrors[0].contains("B.ini", Qt::CaseInsensitive));
    EXPECT_EQ(m.FirstEngine, m.Engines[0].get());
    EXPECT_EQ(m.GetAllEngineTitles(), "Alpha,Gamma");

    // The flag takes effect at the next LoadEngines. That load replaces the engine list, so Alpha
    // and Gamma appear once, followed by the power engine.
    m.PowerMode = true;
    m.LoadEngines();
    EXPECT_EQ(Titles(m), (QStringList{"Alpha", "Gamma", "Power"}));

    // Choosing engines by title, ignoring case.
    QString used = "gamma";
    // The argument is also an output: it comes back with the titles of the engines found, here
    // "Gamma" for "gamma".
    m.SetUsedEngines(used);
    EXPECT_EQ(used, "Gamma");
    // Starting from true shows that the call really writes the flag. The return value tells
    // whether such an engine exists, the flag whether it is chosen.
    bool isUsed = true;
    EXPECT_TRUE(m.GetEngineUsed("ALPHA", isUsed));
    EXPECT_FALSE(isUsed);
    EXPECT_FALSE(m.GetEngineUsed("Nobody", isUsed));
    // An empty choice means no engine, not all of them.
    used.clear();
    m.SetUsedEngines(used);
    EXPECT_TRUE(used.isEmpty());
    EXPECT_TRUE(m.GetUsedEngineTitles().isEmpty());

    // Without "Engines.ini" there is no engine.
    QFile::remove(pf.Engines("Engines.ini"));
    // The reload also drops the three engines left from the load before.
    m.LoadEngines();
    EXPECT_TRUE(m.Engines.empty());
}

TEST(SearchManager, FilesOneRecordPerLinkOfTheWantedFormat) {
    TKvoSongSearchManager m;
    Messages msgs;
    m.SetReceiveWnd(&msgs.window);
    // With link testing off a reported record is filed in FoundResults before AddSearchResult
    // returns, so the made-up hosts are not needed to answer.
    m.CheckLinks = false;
    m.SearchStamp = 5.0;
    m.LinkCheckMode = slcmConnect;
    struct Case {
        // Filter numbers are not format types. 0 takes any type, 2 takes .wma, which is type 1,
        // and 3 takes .rm, which is type 3. Extensions match in any case, but "x.mp3?id=1" with
        // its query does not pass filter 1.
        uint8_t filter;
        QStringList urls;
        // The FormatType of each filed record in link order. Its length is also the expected
        // number of result messages, since each filed link is announced once.
        QList<int> filedFormats;
    } cases[] = {
        {0, {"http://a/1.mp3", "http://b/1.wma", "http://c/1.rm"}, {0, 1, 3}},
        {2, {"http://a/1.mp3"}, {}},
        {2, {"http://a/1.WMA"}, {1}},
        {4, {"http://a/1.swf"}, {}},       // .swf is always dropped
        {0, {"http://a/page.html"}, {0}},  // not in the table: type 0
        {1, {"http://a/x.mp3?id=1"}, {}},
        {0, {""}, {}},  // no link
        {3, {"http://a/1.mp3", "http://b/1.rm", "http://c/2.RM"}, {3, 3}},
    };
    for (const Case& c : cases) {
        m.TypeFilter = c.filter;
        msgs.got.clear();
        m.FoundResults->Clear();
        auto r = Reported(5.0, c.urls);
        // The record may hold several links, but each link kept becomes a record with a single
        // URL. Filter 0 with .mp3, .wma and .rm thus files three records from one report.
        m.AddSearchResult(nullptr, r.get());
        QList<int> formats;
        for (int i = 0; i < m.FoundResults->GetCount(); ++i) {
            TKvoOnlineSongLinkDataItem* f = m.FoundResults->GetItem(i);
            formats << f->FormatType;
            EXPECT_EQ(f->Urls->GetCount(), 1);
            EXPECT_EQ(f->SortMode, slcmConnect);
            EXPECT_EQ(f->SearchStamp, 5.0);
        }
        EXPECT_EQ(formats, c.filedFormats) << c.urls.join(" ").toStdString();
        EXPECT_EQ(msgs.Count(2), c.filedFormats.size());
    }
    // A record of another search is dropped.
    m.TypeFilter = 0;
    m.FoundResults->Clear();
    // Filter 0 lets any listed format through, so the stamp 4.0 against the manager's 5.0 is the
    // one reason left for dropping it.
    auto stale = Reported(4.0, {"http://a/1.mp3"});
    m.AddSearchResult(nullptr, stale.get());
    EXPECT_EQ(m.FoundResults->GetCount(), 0);
}

TEST(SearchManager, CompleteWhenEveryStartedEngineHasEnded) {
    ProgramFolder pf;
    for (const char* n : {"A", "B", "C"})
        pf.Engine(QString("%1.ini").arg(n), n,
                  "[SongScanFields]\nFieldCount=1\nItemTitle0=0,T\n[ScanItem_T]\nTitle=SongTitle\nScanTo=x\n");
    WriteText(pf.Engines("Engines.ini"), "[Engines]\nCount=3\nItem0=A.ini\nItem1=B.ini\nItem2=C.ini\n");
    TKvoSongSearchManager m;
    Messages msgs;
    m.SetReceiveWnd(&msgs.window);
    m.LoadEngines();
    QString used = "A,C";
    m.SetUsedEngines(used);
    m.Search("x");
    // The flags run parallel to Engines: B was not chosen, so its slot stays false and the end
    // does not wait for it.
    EXPECT_EQ(m.EngineSearching, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(m.IsSearching());
    // Forgets what Search itself sent, so that the counts below cover just the two reported ends.
    msgs.got.clear();
    m.EngineComplete(m.Engines[0].get());
    EXPECT_EQ(msgs.Count(3), 0);
    // An error ends an engine just as completion does. C was the last one running, so the error
    // message goes out first and the end of the search follows at once.
    m.EngineError(m.Engines[2].get(), "Cannot do collect!");
    ASSERT_EQ(msgs.got.size(), 2u);
    EXPECT_EQ(msgs.got[0].first, 4);
    EXPECT_EQ(msgs.got[1].first, 3);
    EXPECT_TRUE(m.SearchDone);
    EXPECT_FALSE(m.IsSearching());
    // msgs is declared after m and is destroyed first, so the search is stopped while its window
    // still exists.
    m.Stop();
}

TEST(SearchManager, TestedResultsMergeAcrossHosts) {
    TKvoSongSearchManager m;
    // Makes a record that has already passed its link test. Size, format and host decide what
    // happens to it, so those vary; title and response time are the same for all.
    auto tested = [](const QString& url, int size, int type, const QString& engine, const QString& artist = QString()) {
        auto r = std::make_unique<TKvoOnlineSongLinkDataItem>();
        r->Title = "Song";
        r->Artist = artist;
        r->AddUrl(url, url, 0, 0);
        r->FileSize = size;
        r->FormatType = type;
        r->CheckState = TKvoLinkCheckState::Good;
        r->ResponseTime = 40;
        r->EngineTitles = engine;
        return r;
    };
    auto a = tested("http://one.example/a.mp3", 3000000, 0, "E1");
    auto b = tested("http://two.example/b.mp3", 3000000, 0, "E2", "Singer");
    auto c = tested("http://ONE.example/c.mp3", 3000000, 0, "E3");    // same host as a
    auto d = tested("http://three.example/d.wma", 3000000, 1, "E4");  // another format
    auto e = tested("http://four.example/e.mp3", 3000001, 0, "E5");   // another size
    // The order matters, as the first record of a group becomes the one the others join. a takes
    // in b and c, while d and e differ in format or by a single byte and stay apart: five records
    // give three results.
    for (auto* r : {a.get(), b.get(), c.get(), d.get(), e.get()}) m.AddCheckedResult(r);
    ASSERT_EQ(m.GetResultCount(), 3);
    TKvoOnlineSongLinkDataItem* merged = m.ValidResults->GetItem(0);
    ASSERT_EQ(merged->Urls->GetCount(), 2);
    EXPECT_EQ(merged->Urls->GetUrlItem(0)->Url, "http://one.example/a.mp3");
    EXPECT_EQ(merged->Urls->GetUrlItem(1)->Url, "http://two.example/b.mp3");
    // The first record had no artist, so the one from b fills the gap.
    EXPECT_EQ(merged->Artist, "Singer");
    // c adds its engine although its link is left out: the host, compared without regard to case,
    // is already there.
    EXPECT_EQ(merged->EngineTitles, "E1, E2, E3");
    EXPECT_EQ(merged->ResponseTime, 40);
    EXPECT_EQ(m.ValidResults->GetItem(1)->EngineTitles, "E4");
}

// The limit is 1048576 bytes, 1024 times 1024: that size passes and one byte less is rejected, as
// is size 0. Separators inside a title do not disturb the check.
TEST(SearchManager, SizeFilterLooksAtTheTypedSize) {
    struct Case {
        const char* title;
        int size;
        bool rejected;
    } cases[] = {
        {"Song", 1048575, true}, {"Song", 1048576, false},
        {"", 2000000, false},    {"A title with @@@@ 5 @@@@ 9 in it", 2000000, false},
        {"Song", 0, true},
    };
    for (const Case& c : cases) {
        TKvoOnlineSongLinkDataItem r;
        r.Title = c.title;
        r.FileSize = c.size;
        EXPECT_EQ(TKvoSongSearchFilters::Reject(r), c.rejected) << c.title << " " << c.size;
    }
    // The chain itself: a match with Stop rejects; the joined text is read
    // back when no record was given.
    TKvoSongSearchFilters chain;
    // The text holds five fields split by "@@@@": title t, artist a, an empty field, response time
    // 12 and size 345. The size lies under the limit, so the record is rejected.
    chain.Filter("t@@@@a@@@@@@@@12@@@@345");
    EXPECT_TRUE(chain.Matched);
    EXPECT_TRUE(chain.Rejected());
    // Matched alone is no verdict: this text matches too, but its size of 2000000 passes.
    chain.Filter("t@@@@a@@@@@@@@12@@@@2000000");
    EXPECT_TRUE(chain.Matched);
    EXPECT_FALSE(chain.Rejected());
    // Empty text also clears the Matched left over from the call before.
    chain.Filter("");
    EXPECT_FALSE(chain.Matched);
    // A title holding the separator would shift the joined text; the
    // record's own size decides.
    TKvoOnlineSongLinkDataItem tricky;
    // Read as joined text this title alone would give five fields with size 5. With FileSize
    // 3000000 the record must still pass.
    tricky.Title = "x@@@@@@@@@@@@1@@@@5";
    tricky.FileSize = 3000000;
    EXPECT_FALSE(chain.FilterRecord(tricky));
    tricky.FileSize = 5;
    EXPECT_TRUE(chain.FilterRecord(tricky));

    TKvoSongSearchFilterParamData p, q;
    p.Title = "t";
    p.Artist = "a";
    p.ResponseTime = 12;
    p.FileSize = 345;
    EXPECT_EQ(p.JoinFields(), "t@@@@a@@@@@@@@12@@@@345");
    // Joining and parsing must agree on field order and separator, so the numbers have to survive
    // the round trip. Empty text makes Parse return false.
    EXPECT_TRUE(q.Parse(p.JoinFields()));
    EXPECT_EQ(q.FileSize, 345);
    EXPECT_EQ(q.ResponseTime, 12);
    EXPECT_FALSE(q.Parse(""));
}

TEST(MultiSearchMan, CallbacksGetTheManagerOfEachSlot) {
    TKvoMultiSearchMan multi;
    multi.Init();
    auto second = multi.Items->NewSearchItem();
    // The plain pointer is taken before the slot is moved into Items, which owns it from then on.
    TKvoSongSearchManager* m2 = second->Manager.get();
    multi.Items->AddItem(std::move(second));
    TKvoSongSearchManager* m1 = multi.ActiveManager();
    ASSERT_NE(m1, m2);
    std::vector<std::pair<TKvoSongSearchManager*, int>> calls;
    // Results are noted with their link count and ends with -1, which no count can equal, so one
    // list shows both kinds in order.
    multi.OnResultAdded = [&](TKvoMultiSearchMan*, TKvoSongSearchManager* m, TKvoOnlineSongLinkDataItem* r) {
        calls.push_back({m, r->Urls->GetCount()});
    };
    multi.OnSearchComplete = [&](TKvoMultiSearchMan*, TKvoSongSearchManager* m) { calls.push_back({m, -1}); };
    for (TKvoSongSearchManager* m : {m1, m2}) {
        m->CheckLinks = false;
        m->SearchStamp = 1;
        auto r = Reported(1, {"http://a/x.mp3"});
        m->AddSearchResult(nullptr, r.get());
        // No engine was started, so one reported end completes the search. The calls are checked
        // without running the event loop, so the callbacks must have come by the time this
        // returns.
        m->EngineComplete(nullptr);
    }
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], std::make_pair(m1, 1));
    EXPECT_EQ(calls[1], std::make_pair(m1, -1));
    EXPECT_EQ(calls[2], std::make_pair(m2, 1));
    EXPECT_EQ(calls[3], std::make_pair(m2, -1));
    multi.StopAll();
}

TEST(SearchManager, AnEngineThatCannotBuildItsUrlDoesNotHoldUpTheEnd) {
    ProgramFolder pf;
    // No type template: with a format filter these engines have no URL.
    for (const char* n : {"A", "B"})
        pf.Engine(QString("%1.ini").arg(n), n,
                  "[SongScanFields]\nFieldCount=1\nItemTitle0=0,T\n[ScanItem_T]\nTitle=SongTitle\nScanTo=x\n");
    WriteText(pf.Engines("Engines.ini"), "[Engines]\nCount=2\nItem0=A.ini\nItem1=B.ini\n");
    TKvoSongSearchManager m;
    Messages msgs;
    m.SetReceiveWnd(&msgs.window);
    m.LoadEngines();
    // A format filter needs a type template in the engine file, and these files have none. Both
    // engines therefore fail while Search is still starting them.
    m.TypeFilter = 2;
    m.Search("x");
    EXPECT_FALSE(m.IsSearching());
    EXPECT_TRUE(m.SearchDone);
    // Two engines end, but the search ends once, and the failed addresses are not reported as
    // engine errors.
    EXPECT_EQ(msgs.Count(3), 1);
    EXPECT_EQ(msgs.Count(4), 0);
    // Lets queued events run, so that a second end message sent late would show up.
    zyntest::Pump(50);
    EXPECT_EQ(msgs.Count(3), 1);
    m.Stop();
}

TEST(MultiSearchMan, FreeingItMidSearchCallsNoCallback) {
    zyntest::SilentServer silent;
    ASSERT_TRUE(silent.Start());
    ProgramFolder pf;
    WriteText(pf.Engines("Hang.ini"),
              QString("[General]\nTitle=Hang\nFormatSearchSongUrl=%1\n"
                      "[SongScanFields]\nFieldCount=1\nItemTitle0=0,T\n[ScanItem_T]\nTitle=SongTitle\n"
                      "ScanFrom=<b>\nScanTo=</b>\n")
                  .arg(silent.Url("/s?q=@@@WORD@@@")));
    WriteText(pf.Engines("Engines.ini"), "[Engines]\nCount=1\nItem0=Hang.ini\n");
    // Declared outside the block because the callbacks hold it by reference and it is read after
    // the manager is gone.
    int calls = 0;
    {
        TKvoMultiSearchMan multi;
        multi.Init();
        multi.LoadEngines();
        multi.OnEngineError = [&](TKvoMultiSearchMan*, TKvoSongSearchManager*) { ++calls; };
        multi.OnSearchComplete = [&](TKvoMultiSearchMan*, TKvoSongSearchManager*) { ++calls; };
        multi.ActiveManager()->Search("x");
        // Waits until the engine has connected, so the manager is freed with a request under way
        // and not before the search got going.
        ASSERT_TRUE(zyntest::WaitFor([&] { return silent.Connections() > 0; }, 60000));
        ASSERT_TRUE(multi.ActiveManager()->IsSearching());
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 0);
    // Events still queued for the freed manager get their chance to arrive here.
    zyntest::Pump(50);
    EXPECT_EQ(calls, 0);
}

TEST(MultiSearchMan, InitReadsTheKeyDetectorFromSettingsIni) {
    ProgramFolder pf;
    // The same key in [Other] comes first, so a reader that ignored the group would pick up
    // "wrong". The file must exist before Init reads it.
    WriteText(pf.dir.filePath("Settings.ini"),
              "[Other]\nHomeUrl=wrong\n[Recommend]\nHomeUrl=http://portal/home\n"
              "SearchKeyUrlStartTag=key=\nSearchKeyUrlEndTag=&\n");
    TKvoMultiSearchMan multi;
    multi.Init();
    EXPECT_EQ(multi.KeyDetecter->HomeUrl, "http://portal/home");
    EXPECT_EQ(multi.KeyDetecter->SearchKeyUrlStartTag, "key=");
    EXPECT_EQ(multi.KeyDetecter->SearchKeyUrlEndTag, "&");
    ASSERT_NE(multi.ActiveManager(), nullptr);
    EXPECT_EQ(multi.Items->GetCount(), 1);
    // The manager and its link checkers both report to the one window of the multi-search manager.
    EXPECT_EQ(multi.ActiveManager()->ReceiveWnd(), multi.Window());
    EXPECT_EQ(multi.ActiveManager()->Checkers->ReceiveWnd, multi.Window());

    // Power mode reaches every slot; loading then takes the power engines too.
    pf.Engine("A.ini", "Alpha");
    pf.Engine("P.ini", "Power");
    WriteText(pf.Engines("Engines.ini"), "[Engines]\nCount=1\nItem0=A.ini\n[PowerEngines]\nCount=1\nItem0=P.ini\n");
    multi.LoadEngines();
    EXPECT_EQ(Titles(*multi.ActiveManager()), QStringList{"Alpha"});
    // Setting the mode loads nothing by itself; the power engine appears after the next
    // LoadEngines.
    multi.SetPowerMode(true);
    multi.LoadEngines();
    EXPECT_EQ(Titles(*multi.ActiveManager()), (QStringList{"Alpha", "Power"}));
    // StopAll on managers that are not searching changes nothing.
    multi.StopAll();
    EXPECT_FALSE(multi.ActiveManager()->IsSearching());
    EXPECT_EQ(multi.ActiveManager()->Engines.size(), 2u);
}
