// The core's downloads carry out the commands on running jobs with no
// page: stop-all empties the list from the event loop, a pause keeps the
// job. The jobs hang on a loopback server that accepts and never answers.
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

}  // namespace
