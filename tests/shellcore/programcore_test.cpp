// The program core on its own, without a window: a real download from
// nginx on loopback comes out as the core's events, and a listener object
// gone before them is never called (the sanitizer build runs these too).
#include "download/kvolocaldownloadmanager.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/apppaths.h"
#include "foundation/ultralangtable.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "shell/core/coredownloads.h"
#include "shell/core/programcore.h"
#include "support/eventwait.h"
#include "support/songsite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

class ProgramCore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The core reads and writes its files in the program folder.
        SetApplicationFile(dir.path() + "/ZynPlayer");
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        if (!song.Make(dir.path(), "tone", "Tone", "Band")) GTEST_SKIP() << "ffmpeg or lame cannot make the MP3";
        ASSERT_TRUE(song.Serve());
        core = std::make_unique<TKvoProgramCore>(TKvoCoreSettings{});
        core->Downloads().Load();
    }
    void TearDown() override { core.reset(); }

    // A started job for a search result, made as the download page makes one.
    TJobSerial StartJob(const QString& Path, const QString& Target) {
        TKvoCoreDownloads& downloads = core->Downloads();
        TUltraMultiLinkDownloadItem* job = downloads.DownloadMan->AddItem();
        auto data = std::make_unique<TKvoSongDownloadItemExData>();
        data->SearchResult->Title = "The Tone";
        data->SearchResult->Artist = "The Band";
        data->SearchResult->SearchKeyword = "tone";
        data->SearchResult->AddUrl(song.web.Url(Path), song.web.Url(Path), 10, 1.0f);
        data->SetCatalogItem(downloads.CatalogMan->CompleteCatalog());
        job->AddUrl(song.web.Url(Path));
        downloads.AdoptJob(job, std::move(data));
        job->SetTargetPath(Target);
        job->Title = "The Band - The Tone";
        job->TargetFileSize = Path.endsWith("tone.mp3") ? song.bytes.size() : 0;
        job->Start();
        return job->Serial();
    }

    QTemporaryDir dir, downloads;
    zyntest::ServedSong song;
    std::unique_ptr<TKvoProgramCore> core;
};

// A finished job is filed first (the views hear FinishedDownloadsChanged
// while it is still in the running list), with its file and what the
// search result said of the song; then it leaves the running list.
TEST_F(ProgramCore, AFinishedDownloadIsFiledWithItsFileAndTagsThenLeavesTheRunningList) {
    struct THeard {
        int Entries = 0;
        bool JobStillListed = false;
    };
    QList<THeard> heard;
    TJobSerial serial = 0;
    TKvoLocalDownloadManager* catalog = core->Downloads().CatalogMan.get();
    QObject listener;
    QObject::connect(core.get(), &TKvoProgramCore::FinishedDownloadsChanged, &listener, [&] {
        heard << THeard{catalog->CompleteCatalog()->GetCount(), core->Downloads().FindJob(serial) != nullptr};
    });
    serial = StartJob("/songs/tone.mp3", downloads.filePath("The Band - The Tone.mp3"));
    ASSERT_TRUE(zyntest::WaitFor([&] { return core->Downloads().FindJob(serial) == nullptr; }, 60000))
        << "the download never finished";
    ASSERT_TRUE(zyntest::WaitFor([&] { return !heard.isEmpty(); }, 60000)) << "the views never heard of it";
    // A second notice would follow on the next turns.
    zyntest::Pump(100);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0].Entries, 1);
    ASSERT_EQ(catalog->CompleteCatalog()->GetCount(), 1);
    const TUltraMultiLinkDownloadItem* entry = catalog->CompleteCatalog()->GetItem(0)->Job();
    const QString path = entry->GetFinalPath();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(downloads.path()).absoluteFilePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256),
              QCryptographicHash::hash(song.bytes, QCryptographicHash::Sha256));
    const auto* tags = dynamic_cast<const TKvoSongDownloadItemExData*>(JobUserData(entry));
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(tags->SearchResult->Title, "The Tone");
    EXPECT_EQ(tags->SearchResult->Artist, "The Band");
    EXPECT_EQ(tags->SearchResult->SearchKeyword, "tone");
    ASSERT_NE(tags->SearchResult->FirstUrl(), nullptr);
    EXPECT_EQ(tags->SearchResult->FirstUrl()->Url, song.web.Url("/songs/tone.mp3"));
    // The entry was filed while the job was still running; the job left
    // the running list after it, and both lists were saved.
    EXPECT_TRUE(heard[0].JobStillListed);
    EXPECT_EQ(catalog->IndexOfCompletedPath(path), 0);
    TKvoLocalDownloadManager saved;
    saved.OnLoadUserData = [](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        auto* data = new TKvoSongDownloadItemExData();
        SetJobUserData(Job, data);
        data->Job = Job;
        data->LoadFromStream(Stream);
    };
    saved.LoadFromFile(AppPath() + "LocalDownMan.dat");
    ASSERT_NE(saved.CompleteCatalog(), nullptr);
    EXPECT_EQ(saved.IndexOfCompletedPath(path), 0);
    TUltraMultiLinkDownloadMan jobs;
    jobs.LoadFromFile(AppPath() + "DownloadingItems.dat");
    EXPECT_EQ(jobs.ItemCount(), 0);
}

// The core's events of a job's whole life (bytes, state, speed, the end,
// the notice) reach a listener object only while it exists. A hook left on
// an engine by a page that is gone would run here into freed memory.
TEST_F(ProgramCore, ListenersDestroyedBeforeTheCoreAreNeverCalled) {
    struct TCase {
        const char* Name;
        const char* Path;
        bool Finishes;
    };
    const TCase cases[] = {
        {"a download that finishes", "/songs/tone.mp3", true},
        {"a download that fails", "/songs/missing.mp3", false},
    };
    core->Downloads().DownloadMan->MaxRetryCount = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The gone listener counts into itself and into the test: a call
        // after its end is a use of freed memory, and is counted too.
        struct TListener : QObject {
            int Calls = 0;
        };
        int callsAfterEnd = 0;
        auto* gone = new TListener;
        const auto count = [gone, &callsAfterEnd] {
            ++gone->Calls;
            ++callsAfterEnd;
        };
        TKvoProgramCore* k = core.get();
        QObject::connect(k, &TKvoProgramCore::DownloadFailed, gone, count);
        QObject::connect(k, &TKvoProgramCore::DownloadProgress, gone, count);
        QObject::connect(k, &TKvoProgramCore::DownloadStateChanged, gone, count);
        QObject::connect(k, &TKvoProgramCore::DownloadsChanged, gone, count);
        QObject::connect(k, &TKvoProgramCore::DownloadSpeedChanged, gone, count);
        QObject::connect(k, &TKvoProgramCore::FinishedDownloadsChanged, gone, count);
        QObject::connect(k, &TKvoProgramCore::Notice, gone, count);
        const QMetaMethod finished = QMetaMethod::fromSignal(&TKvoProgramCore::FinishedDownloadsChanged);
        ASSERT_TRUE(core->HasListener(finished));
        delete gone;
        EXPECT_FALSE(core->HasListener(finished));

        QObject survivor;
        int ends = 0, notices = 0;
        QObject::connect(k, &TKvoProgramCore::FinishedDownloadsChanged, &survivor, [&ends] { ++ends; });
        QObject::connect(k, &TKvoProgramCore::DownloadFailed, &survivor, [&ends] { ++ends; });
        QObject::connect(k, &TKvoProgramCore::Notice, &survivor, [&notices] { ++notices; });
        const QString target = downloads.filePath(QString::fromLatin1(c.Name).replace(' ', '_') + ".mp3");
        const TJobSerial serial = StartJob(c.Path, target);
        ASSERT_TRUE(zyntest::WaitFor([&] { return ends > 0 && notices > 0; }, 60000)) << "the job never ended";
        // A second end or notice would follow on the next turns.
        zyntest::Pump(100);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(notices, 1);
        EXPECT_EQ(callsAfterEnd, 0);
        // A finished job left the list; a failed one stays listed as failed.
        TUltraMultiLinkDownloadItem* job = core->Downloads().FindJob(serial);
        if (c.Finishes) {
            EXPECT_EQ(job, nullptr);
        } else {
            ASSERT_NE(job, nullptr);
            EXPECT_EQ(job->DownloadState(), mldsDownloadFailed);
            core->Downloads().RemoveJob(job);
        }
    }
}

}  // namespace
