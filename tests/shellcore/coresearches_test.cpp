// The core's searches and the downloads made of their results, with no
// window and no page: a search on an engine site served by nginx on
// loopback comes out as the core's events, and its accepted result becomes
// a job that downloads through the core (the sanitizer build runs these too).
#include "download/kvolocaldownloadmanager.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/apppaths.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "search/kvomultisearchman.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosearchmodules.h"
#include "search/kvosongsearchmanager.h"
#include "shell/common/targetfolderhistory.h"
#include "shell/core/coredownloads.h"
#include "shell/core/coresearches.h"
#include "shell/core/programcore.h"
#include "support/eventwait.h"
#include "support/filebytes.h"
#include "support/songsite.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

class CoreSearchRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        ASSERT_TRUE(target.isValid());
        // The core reads its engines and writes its lists in the program folder.
        SetApplicationFile(program.path() + "/ZynPlayer");
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        if (!song.Make(program.path(), "sea", 41, 2)) GTEST_SKIP() << "ffmpeg or lame cannot make the MP3";
        // Past the size the result filter takes for a whole song.
        bytes = zyntest::Padded(song.bytes, 1100000);
        ASSERT_TRUE(site.Start({{"Sea", "Beyond", "sea.mp3", bytes}}, ""));
        ASSERT_TRUE(site.InstallEngine(program.path()));
        settings.Download->DownloadTargetFolder = target.path() + "/";
        settings.Search->UrlCheckCountDownTickCount = 1500;
        settings.Search->UrlDownloadCheckCountDownTickCount = 1500;
        core = std::make_unique<TKvoProgramCore>(TKvoCoreSettings{&settings});
        core->Downloads().Load();
        core->Downloads().ApplySettings();
    }
    void TearDown() override {
        core.reset();
        SetApplicationFile(QCoreApplication::applicationFilePath());
    }

    // Searches Keyword through the core; the results it accepted, in order.
    QList<TKvoOnlineSongLinkDataItem*> SearchAndWait(const QString& Keyword, int& Completed) {
        QList<TKvoOnlineSongLinkDataItem*> accepted;
        QObject listener;
        QObject::connect(core.get(), &TKvoProgramCore::SearchResultAccepted, &listener,
                         [&](TKvoSongSearchManager*, TKvoOnlineSongLinkDataItem* Result) { accepted << Result; });
        QObject::connect(core.get(), &TKvoProgramCore::SearchCompleted, &listener,
                         [&](TKvoSongSearchManager*) { ++Completed; });
        TKvoCoreSearches& searches = core->Searches();
        EXPECT_TRUE(searches.ReloadEngines()) << "the engine was not read";
        TKvoSongSearchManager* m = searches.ActiveSearchManager();
        if (!m) return accepted;
        m->Search(Keyword);
        EXPECT_TRUE(zyntest::WaitFor([&] { return Completed > 0 && !accepted.isEmpty(); }, 60000))
            << "the search never completed with a result";
        // A result too many would come on the next turns.
        zyntest::Pump(200);
        return accepted;
    }

    QTemporaryDir program, target;
    zyntest::Song song;
    QByteArray bytes;
    zyntest::SongSite site;
    TKvoMediaPlayerSettings settings;
    std::unique_ptr<TKvoProgramCore> core;
};

// The road from a search to a file: the engine's result is tested, accepted
// by the core and handed to the core's downloads, which name, fetch and file
// it. A second listener hears the search's end once; a listener object gone
// before the events is never called.
TEST_F(CoreSearchRoad, AnAcceptedResultDownloadsThroughTheCoreWithNoPage) {
    struct TGone : QObject {};
    int goneCalls = 0;
    auto* gone = new TGone;
    const auto count = [&goneCalls] { ++goneCalls; };
    TKvoProgramCore* k = core.get();
    QObject::connect(k, &TKvoProgramCore::SearchResultAccepted, gone, count);
    QObject::connect(k, &TKvoProgramCore::SearchResultsChanged, gone, count);
    QObject::connect(k, &TKvoProgramCore::SearchCompleted, gone, count);
    QObject::connect(k, &TKvoProgramCore::SearchEngineFailed, gone, count);
    QObject::connect(k, &TKvoProgramCore::SearchModeChanged, gone, count);
    QObject::connect(k, &TKvoProgramCore::FinishedDownloadsChanged, gone, count);
    const QMetaMethod completedSignal = QMetaMethod::fromSignal(&TKvoProgramCore::SearchCompleted);
    ASSERT_TRUE(core->HasListener(completedSignal));
    delete gone;
    ASSERT_FALSE(core->HasListener(completedSignal));

    QObject second;
    int secondCompleted = 0, refreshes = 0;
    QObject::connect(k, &TKvoProgramCore::SearchCompleted, &second, [&] { ++secondCompleted; });
    QObject::connect(k, &TKvoProgramCore::SearchResultsChanged, &second, [&] { ++refreshes; });

    int completed = 0;
    const QList<TKvoOnlineSongLinkDataItem*> accepted = SearchAndWait("Sea Beyond", completed);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(secondCompleted, 1);
    ASSERT_EQ(accepted.size(), 1) << site.site.web.AccessLog().toStdString();
    EXPECT_GE(refreshes, 1);
    TKvoOnlineSongLinkDataItem* result = accepted[0];
    // The accepted result is the one the active list holds, with the keyword.
    TKvoSongSearchManager* m = core->Searches().ActiveSearchManager();
    ASSERT_EQ(m->GetResultCount(), 1);
    EXPECT_EQ(m->ValidResults->GetItem(0), result);
    EXPECT_EQ(result->Title, "Sea");
    EXPECT_EQ(result->Artist, "Beyond");
    EXPECT_EQ(result->SearchKeyword, "Sea Beyond");

    // The finished entries, as the views hear of them.
    int filed = 0;
    QObject::connect(k, &TKvoProgramCore::FinishedDownloadsChanged, &second, [&filed] { ++filed; });
    QString why;
    const TJobSerial serial = core->Downloads().DownloadSearchResult(result, QString(), why);
    ASSERT_NE(serial, 0u) << why.toStdString();
    ASSERT_TRUE(zyntest::WaitFor([&] { return !core->Downloads().FindJob(serial); }, 60000))
        << "the download never finished";
    ASSERT_TRUE(zyntest::WaitFor([&] { return filed > 0; }, 60000)) << "the download was never filed";
    // A second filing would follow on the next turns.
    zyntest::Pump(100);
    ASSERT_EQ(filed, 1);
    const TKvoLocalDownItemObject* done = core->Downloads().CatalogMan->CompleteCatalog();
    ASSERT_EQ(done->GetCount(), 1);
    const TUltraMultiLinkDownloadItem* entry = done->GetItem(0)->Job();
    const QString path = entry->GetFinalPath();
    // Named by the naming rules in the download folder of the settings.
    EXPECT_EQ(QFileInfo(path).absoluteFilePath(), QDir(target.path()).absoluteFilePath("Beyond/Sea.MP3"));
    EXPECT_EQ(zyntest::FileBytes(path), bytes);
    const auto* tags = dynamic_cast<const TKvoSongDownloadItemExData*>(JobUserData(entry));
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(tags->SearchResult->Title, "Sea");
    EXPECT_EQ(tags->SearchResult->Artist, "Beyond");
    EXPECT_EQ(tags->SearchResult->SearchKeyword, "Sea Beyond");
    EXPECT_EQ(goneCalls, 0);
}

// What may stop a result on its way to a job: the chooser the window sets
// (its new-download dialog), asked while the settings have the dialog on,
// that refuses or picks another path, and a download folder the naming
// rules refuse.
TEST_F(CoreSearchRoad, AChooserOrTheNamingRulesDecideTheJobsPath) {
    int completed = 0;
    const QList<TKvoOnlineSongLinkDataItem*> accepted = SearchAndWait("Sea Beyond", completed);
    ASSERT_EQ(accepted.size(), 1);
    const TKvoOnlineSongLinkDataItem* result = accepted[0];
    const QString picked = QDir(target.path()).absoluteFilePath("picked/Chosen.mp3");
    struct TCase {
        const char* Name;
        QString Folder;                        // the download folder of the settings
        std::function<bool(QString&)> Choose;  // the dialog's answer; none: the dialog is off
        bool Started;
        QString Path;  // the job's target when started
        bool Told;     // a refusal with a reason
    };
    const QString folder = target.path() + "/";
    const TCase cases[] = {
        {"the chooser refuses", folder, [](QString&) { return false; }, false, {}, false},
        {"the chooser picks a path", folder,
         [&](QString& Path) {
             EXPECT_EQ(Path, QDir(target.path()).absoluteFilePath("Beyond/Sea.MP3"));
             Path = picked;
             return true;
         },
         true, picked, false},
        {"no download folder", QString(), {}, false, {}, true},
    };
    std::function<bool(QString&)> answer;
    int asked = 0;
    core->Downloads().ChooseTarget = [&](const TKvoOnlineSongLinkDataItem* Asked, QString& Path) {
        ++asked;
        EXPECT_EQ(Asked, result);
        return answer(Path);
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        settings.Download->DownloadTargetFolder = c.Folder;
        settings.Download->DownloadSelectorVisible = bool(c.Choose);
        answer = c.Choose;
        asked = 0;
        const int before = core->Downloads().DownloadMan->ItemCount();
        QString why = "unchanged";
        const TJobSerial serial = core->Downloads().DownloadSearchResult(result, QString(), why);
        EXPECT_EQ(asked, c.Choose ? 1 : 0);
        EXPECT_EQ(serial != 0, c.Started);
        EXPECT_EQ(!why.isEmpty(), c.Told) << why.toStdString();
        if (c.Told) {
            EXPECT_TRUE(why.contains("Sea")) << why.toStdString();
        }
        if (!c.Started) {
            EXPECT_EQ(core->Downloads().DownloadMan->ItemCount(), before) << "a refused job stays listed";
            continue;
        }
        TUltraMultiLinkDownloadItem* job = core->Downloads().FindJob(serial);
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->GetFinalPath(), c.Path);
        // The picked folder joins the download folders used.
        EXPECT_TRUE(core->Downloads().FolderHistory->Folders().contains(QFileInfo(c.Path).absolutePath() + "/"))
            << core->Downloads().FolderHistory->Folders().join(", ").toStdString();
        ASSERT_TRUE(zyntest::WaitFor([&] { return !core->Downloads().FindJob(serial); }, 60000))
            << "the download never finished";
        const QString finished = core->Downloads().CatalogMan->CompleteCatalog()->GetItem(0)->Job()->GetFinalPath();
        EXPECT_EQ(QFileInfo(finished).absolutePath(), QFileInfo(c.Path).absolutePath());
        EXPECT_EQ(zyntest::FileBytes(finished), bytes);
    }
}

// The search box's mode is the core's: a change is told once to every
// listener, the same mode again to none.
TEST_F(CoreSearchRoad, TheSearchModeChangeIsToldOnce) {
    QObject listener;
    QList<int> heard;
    QObject::connect(core.get(), &TKvoProgramCore::SearchModeChanged, &listener, [&](int Mode) { heard << Mode; });
    core->Searches().SetSearchMode(1);
    core->Searches().SetSearchMode(1);
    core->Searches().SetSearchMode(0);
    EXPECT_EQ(heard, (QList<int>{1, 0}));
    EXPECT_EQ(core->Searches().SearchMode, 0);
}

}  // namespace

// The search options read again and the searches stopped, by whoever does
// it with no page there: the core reads and stops them itself and tells its
// followers once each, which a view (the search page's columns, folder box
// and clock) follows.
TEST(CoreSearchesAlone, ReloadingAndStoppingTellTheirFollowers) {
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    SetApplicationFile(program.path() + "/ZynPlayer");
    const auto restore = qScopeGuard([] { SetApplicationFile(QCoreApplication::applicationFilePath()); });
    TKvoMediaPlayerSettings settings;
    TKvoProgramCore core(TKvoCoreSettings{&settings});
    QObject view;
    int applied = 0, stopped = 0;
    QObject::connect(&core, &TKvoProgramCore::SearchSettingsApplied, &view, [&] { ++applied; });
    QObject::connect(&core, &TKvoProgramCore::SearchesStopped, &view, [&] { ++stopped; });
    // No engine files in the program folder: nothing loads, which is said.
    EXPECT_FALSE(core.Searches().ReloadEngines());
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(stopped, 0);
    core.Searches().StopSearches();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(applied, 1);
}
