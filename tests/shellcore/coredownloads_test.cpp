// The core's downloads carry out the commands on running jobs with no
// page: stop-all empties the list from the event loop, a pause keeps the
// job. The jobs hang on a loopback server that accepts and never answers.
// A finished download deleted by its path (now playing deletes its files
// so) leaves the catalog with no page, its file going to the trash.
#include "download/kvolocaldownloadmanager.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/apppaths.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "shell/core/coredownloads.h"
#include "shell/core/programcore.h"
#include "support/eventwait.h"
#include "support/searchsite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

class CoreDownloadsNoPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        ASSERT_TRUE(target.isValid());
        SetApplicationFile(program.path() + "/ZynPlayer");
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        ASSERT_TRUE(silent.Start());
        settings.Download->DownloadTargetFolder = target.path() + "/";
        core = std::make_unique<TKvoProgramCore>(TKvoCoreSettings{&settings});
        core->Downloads().Load();
        core->Downloads().ApplySettings();
    }
    void TearDown() override {
        core.reset();
        SetApplicationFile(QCoreApplication::applicationFilePath());
    }
    // A started job for a result whose link never answers.
    TJobSerial StartHangingJob(const QString& Title) {
        TKvoOnlineSongLinkDataItem result;
        result.Title = Title;
        result.Artist = "Band";
        result.FileSize = 1000000;
        const QString url = silent.Url("/" + Title + ".mp3");
        result.AddUrl(url, url, 10, 1.0f);
        result.SetCheckState(TKvoLinkCheckState::Good);
        QString why;
        const TJobSerial serial = core->Downloads().DownloadSearchResult(&result, QString(), why);
        EXPECT_NE(serial, 0u) << why.toStdString();
        return serial;
    }

    QTemporaryDir program, target;
    zyntest::SilentServer silent;
    TKvoMediaPlayerSettings settings;
    std::unique_ptr<TKvoProgramCore> core;
};

TEST_F(CoreDownloadsNoPage, StopAllEmptiesTheListFromTheEventLoop) {
    const TJobSerial one = StartHangingJob("One"), two = StartHangingJob("Two");
    ASSERT_TRUE(zyntest::WaitFor([&] { return silent.Connections() >= 2; }, 60000)) << "the jobs never connected";
    QObject listener;
    int changes = 0;
    QObject::connect(core.get(), &TKvoProgramCore::DownloadsChanged, &listener, [&] { ++changes; });
    core->Downloads().StopAllDownloads();
    // Removed after every stop returned, not inside one of them.
    EXPECT_NE(core->Downloads().FindJob(one), nullptr);
    ASSERT_TRUE(zyntest::WaitFor([&] { return core->Downloads().DownloadingCount() == 0; }, 60000))
        << core->Downloads().DownloadingCount() << " jobs left";
    EXPECT_EQ(core->Downloads().FindJob(two), nullptr);
    EXPECT_GE(changes, 1);
}

TEST_F(CoreDownloadsNoPage, APausedJobKeepsItsPlace) {
    const TJobSerial serial = StartHangingJob("Paused");
    ASSERT_TRUE(zyntest::WaitFor([&] { return silent.Connections() >= 1; }, 60000)) << "the job never connected";
    TUltraMultiLinkDownloadItem* job = core->Downloads().FindJob(serial);
    ASSERT_NE(job, nullptr);
    core->Downloads().PauseJob(job);
    // The job's thread stops on its own turn.
    EXPECT_TRUE(zyntest::WaitFor(
        [&] {
            const TUltraMultiLinkDownloadItem* paused = core->Downloads().FindJob(serial);
            return !paused || !paused->IsActive();
        },
        60000));
    // A paused job that left the list would leave on the next turns.
    zyntest::Pump(200);
    job = core->Downloads().FindJob(serial);
    ASSERT_NE(job, nullptr) << "a paused job left the list";
    EXPECT_FALSE(job->IsActive());
    EXPECT_EQ(core->Downloads().DownloadingCount(), 1);
}

// Now playing deletes a finished download by its file, with no download
// page: the entry leaves the finished catalog, which is saved, the file goes
// to the desktop trash, and the finished lists hear of it. A file the
// catalog does not list is left alone.
TEST_F(CoreDownloadsNoPage, AFinishedDownloadDeletedByItsFileLeavesTheCatalogForTheTrash) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const auto restore = qScopeGuard([&oldData] {
        if (oldData.isNull()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", oldData);
    });
    TKvoOnlineSongLinkDataItem result;
    result.Title = "Kept";
    result.Artist = "Band";
    result.AddUrl("http://127.0.0.1:1/kept.mp3", "http://127.0.0.1:1/kept.mp3", 10, 1.0f);
    QString why;
    TUltraMultiLinkDownloadItem* job = core->Downloads().AddSearchResultJob(&result, why);
    ASSERT_NE(job, nullptr) << why.toStdString();
    const QString finished = job->GetFinalPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(finished).absolutePath()));
    {
        QFile file(finished);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("song");
    }
    job->SetTargetPath(finished);
    core->Downloads().MoveJobToCompleted(job);
    core->Downloads().SaveCatalogs();
    TKvoLocalDownloadManager* catalog = core->Downloads().CatalogMan.get();
    ASSERT_EQ(catalog->CompleteCatalog()->GetCount(), 1);
    const QString loose = target.filePath("loose.mp3");
    {
        QFile file(loose);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    int heard = 0;
    QObject listener;
    QObject::connect(core.get(), &TKvoProgramCore::FinishedDownloadsChanged, &listener, [&] { ++heard; });

    EXPECT_FALSE(core->Downloads().DeleteCompletedEntryByPath(loose));
    EXPECT_TRUE(QFile::exists(loose)) << "a file the catalog does not list was deleted";
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(core->Downloads().DeleteCompletedEntryByPath(finished));
    EXPECT_EQ(catalog->CompleteCatalog()->GetCount(), 0);
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(QFile::exists(finished));
    EXPECT_TRUE(QFile::exists(data.filePath("Trash/files/" + QFileInfo(finished).fileName())))
        << "the file did not go to the trash";
    // The catalog as saved has no entry either.
    core.reset();
    core = std::make_unique<TKvoProgramCore>(TKvoCoreSettings{&settings});
    core->Downloads().Load();
    EXPECT_EQ(core->Downloads().CatalogMan->CompleteCatalog()->GetCount(), 0);
}

// A test trash: XDG_DATA_HOME (and HOME, so that the home trash is the one
// asked for files of the temporary folders) point at temporary folders.
class CoreFinishedNoPage : public CoreDownloadsNoPage {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        ASSERT_TRUE(home.isValid());
        oldData = qgetenv("XDG_DATA_HOME");
        oldHome = qgetenv("HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        qputenv("HOME", QFile::encodeName(home.path()));
        CoreDownloadsNoPage::SetUp();
    }
    void TearDown() override {
        CoreDownloadsNoPage::TearDown();
        if (oldData.isNull()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", oldData);
        qputenv("HOME", oldHome);
    }
    // A song of the play cache filed as a finished download: its path.
    QString Import(const QString& Title) {
        const QString cached = program.filePath(Title + ".mp3");
        QFile f(cached);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Title.toUtf8());
        f.close();
        TKvoDownloadedSongData song;
        song.CachedFileName = cached;
        song.Title = Title;
        song.Artist = "Artist";
        song.SearchKeyword = Title.toLower();
        return core->Downloads().ImportDownloadedSong(&song);
    }
    int Finished() const { return core->Downloads().DownloadedCount(); }

    QTemporaryDir data, home;
    QByteArray oldData, oldHome;
};

TEST_F(CoreFinishedNoPage, AFinishedDownloadDeletedByItsPathLeavesTheSavedCatalogAndGoesToTheTrash) {
    const QString a = Import("A"), b = Import("B");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    ASSERT_EQ(Finished(), 2);
    QObject listener;
    int told = 0;
    QObject::connect(core.get(), &TKvoProgramCore::FinishedDownloadsChanged, &listener, [&] { ++told; });
    // Another spelling of the name is another file on Linux: nothing goes.
    EXPECT_FALSE(core->Downloads().DeleteCompletedEntryByPath(b.toUpper()));
    EXPECT_EQ(Finished(), 2);
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(core->Downloads().DeleteCompletedEntryByPath(b));
    EXPECT_EQ(Finished(), 1);
    EXPECT_EQ(told, 1) << "the views were not told";
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_TRUE(QDir(data.filePath("Trash/files")).exists(QFileInfo(b).fileName()));
    EXPECT_TRUE(QFile::exists(a));
    // The catalog was saved without it: a core read anew finds A alone.
    core.reset();
    core = std::make_unique<TKvoProgramCore>(TKvoCoreSettings{&settings});
    core->Downloads().Load();
    ASSERT_EQ(Finished(), 1);
    EXPECT_EQ(core->Downloads().IndexOfCompletedEntryPath(a), 0);
    EXPECT_EQ(core->Downloads().IndexOfCompletedEntryPath(b), -1);
}

// The desktop trash refuses (a plain file holds its folder's name): the
// files are deleted for good only on the user's yes, asked through the
// core's asker; with nobody to ask they stay.
TEST_F(CoreFinishedNoPage, FilesTheTrashRefusesAreDeletedForGoodOnlyOnTheUsersYes) {
    {
        QFile blocker(data.filePath("Trash"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    const QString a = Import("A"), b = Import("B"), c = Import("C");
    ASSERT_EQ(Finished(), 3);
    QStringList asked;
    struct TCase {
        QString File;
        int Asker;  // 0 none, 1 answers no, 2 answers yes
        bool Kept;
    };
    const TCase cases[] = {{a, 0, true}, {b, 1, true}, {c, 2, false}};
    for (const TCase& t : cases) {
        asked.clear();
        if (t.Asker == 0) core->Downloads().AskUser = nullptr;
        else
            core->Downloads().AskUser = [&asked, yes = t.Asker == 2](const QString& Question) {
                asked << Question;
                return yes;
            };
        // True only when the file went.
        EXPECT_EQ(core->Downloads().DeleteCompletedEntryByPath(t.File), !t.Kept) << t.File.toStdString();
        EXPECT_EQ(core->Downloads().IndexOfCompletedEntryPath(t.File), -1) << t.File.toStdString();
        EXPECT_EQ(QFile::exists(t.File), t.Kept) << t.File.toStdString();
        if (t.Asker == 0) {
            EXPECT_TRUE(asked.isEmpty());
        } else {
            ASSERT_EQ(asked.size(), 1) << t.File.toStdString();
            EXPECT_EQ(asked[0], core->Downloads().Lang.GetText("PromptTrashRefusedDeleteForGood").arg(t.File));
        }
    }
    EXPECT_EQ(Finished(), 0);
    EXPECT_TRUE(QFileInfo(data.filePath("Trash")).isFile()) << "the blocked trash was replaced";
}

}  // namespace
