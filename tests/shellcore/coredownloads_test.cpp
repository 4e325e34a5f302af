// The core's downloads carry out the commands on running jobs with no
// page: stop-all empties the list from the event loop, a pause keeps the
// job. The jobs hang on a loopback server that accepts and never answers.
#include "download/kvolocaldownloadmanager.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/apppaths.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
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
    ASSERT_TRUE(zyntest::WaitFor([&] { return silent.Connections() >= 2; }, 10000)) << "the jobs never connected";
    QObject listener;
    int changes = 0;
    QObject::connect(core.get(), &TKvoProgramCore::DownloadsChanged, &listener, [&] { ++changes; });
    core->Downloads().StopAllDownloads();
    // Removed after every stop returned, not inside one of them.
    EXPECT_NE(core->Downloads().FindJob(one), nullptr);
    ASSERT_TRUE(zyntest::WaitFor([&] { return core->Downloads().DownloadingCount() == 0; }, 5000))
        << core->Downloads().DownloadingCount() << " jobs left";
    EXPECT_EQ(core->Downloads().FindJob(two), nullptr);
    EXPECT_GE(changes, 1);
}

TEST_F(CoreDownloadsNoPage, APausedJobKeepsItsPlace) {
    const TJobSerial serial = StartHangingJob("Paused");
    ASSERT_TRUE(zyntest::WaitFor([&] { return silent.Connections() >= 1; }, 10000)) << "the job never connected";
    TUltraMultiLinkDownloadItem* job = core->Downloads().FindJob(serial);
    ASSERT_NE(job, nullptr);
    core->Downloads().PauseJob(job);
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

    EXPECT_FALSE(core->Downloads().DeleteFinishedDownload(loose));
    EXPECT_TRUE(QFile::exists(loose)) << "a file the catalog does not list was deleted";
    EXPECT_EQ(heard, 0);
    QString refused = "unset";
    ASSERT_TRUE(core->Downloads().DeleteFinishedDownload(finished, &refused));
    EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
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

}  // namespace
