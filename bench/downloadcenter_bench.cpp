// Benchmark: five songs of 20 MB at loopback speed, downloaded three ways in
// the same run from the same nginx:
//   - through the download page, shown on the offscreen platform (jobs made
//     from search results, the running list repainted, the finished catalog
//     and the job list saved, as a user's downloads go);
//   - by the bare download manager, five jobs with the same two connections
//     each that the page gives a one-link result;
//   - by curl, the five files in parallel in one process.
// Each round runs the three sides in a rotated order on fresh connections;
// nginx and the page cache are warmed once before the first round, for all
// sides alike. Prints the median CPU time per MB and wall time of each side,
// and the page's CPU ratio to the bare manager (target: at most 1.1x).
//
//   cmake --build build --target downloadcenter_bench && ./build/downloadcenter_bench
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

#include "download/kvolocaldownloadmanager.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "shell/core/coredownloads.h"
#include "shell/core/programcore.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "widgets/fmglobalresource.h"

#include "benchstats.h"
#include "benchtools.h"

// The tests' loopback servers and their bounded waits.
#include "../tests/support/eventwait.cpp"
#include "../tests/support/testservers.cpp"

namespace {

// The page on its own, as it was measured before it had a main window:
// nothing it asks of the rest of the program is done.
struct NoPageNeeds final : TKvoPageServices {
    void Notify(const QString&, const QString&) override {}
    void NotifyAt(QWidget*, const QString&, int) override {}
    void SearchLyricOnWeb(const QString&) override {}
    void SearchRingOnWeb(const QString&) override {}
    void ShowPage(int) override {}
    void StartSearch(const QString&, TKvoSearchStart) override {}
};

constexpr int kJobs = 5;
constexpr qint64 kSize = 20LL * 1000 * 1000;
constexpr int kRounds = 7;
constexpr double kMegabytes = kJobs * (kSize / 1e6);

double SelfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

struct Side {
    explicit Side(const char* N) : Name(N) {}
    const char* Name;
    BenchRuns Cpu, Wall;
    bool Ok = true;
};

bool AllDone(TUltraMultiLinkDownloadMan* Man, bool& Failed) {
    Failed = false;
    for (int i = 0; i < Man->ItemCount(); ++i) {
        const TUltraMultiLinkDownloadItem* job = Man->GetJob(i);
        const auto s = job->DownloadState();
        if (s == mldsDownloadFailed) {
            Failed = true;
            return true;
        }
        if (s != mldsDownloadDone || job->TargetPath().endsWith(QLatin1String(".down"))) return false;
    }
    return Man->ItemCount() > 0;
}

// Runs the event loop until every job of Man ended; false on a failure or
// when nothing ended within ten minutes.
bool RunUntilDone(TUltraMultiLinkDownloadMan* Man) {
    bool failed = false;
    const bool ended = zyntest::WaitFor([&] { return AllDone(Man, failed); }, 600000);
    return ended && !failed;
}

// Runs the event loop until every job of the page finished and left the
// running list (the core files each as a finished download, as in the
// program), or one failed; false on a failure or after ten minutes.
bool RunPageUntilDone(const TKvoCoreDownloads& Downloads, int Jobs) {
    bool failed = false;
    const bool ended = zyntest::WaitFor(
        [&] {
            for (int i = 0; i < Downloads.DownloadMan->ItemCount(); ++i)
                if (Downloads.DownloadMan->GetJob(i)->DownloadState() == mldsDownloadFailed) return failed = true;
            const TKvoLocalDownItemObject* done = Downloads.CatalogMan->CompleteCatalog();
            return Downloads.DownloadMan->ItemCount() == 0 && done && done->GetCount() == Jobs;
        },
        600000);
    return ended && !failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir program, work;
    SetApplicationFile(program.filePath(QStringLiteral("ZynPlayer")));
    CreateUltraGlobalRes();
    CreateGlobalResource();
    TKvoMediaPlayerSetDownload* settings = fmGlobalResource->PlayerSettings->Download;
    settings->PlayWhenDownloadComplete = false;
    settings->DownloadSelectorVisible = false;

    zyntest::NginxServer web;
    QStringList urls;
    QList<QByteArray> shas;
    for (int i = 0; i < kJobs; ++i) {
        QByteArray data(kSize, Qt::Uninitialized);
        QRandomGenerator gen(2026 + i);
        gen.fillRange(reinterpret_cast<quint32*>(data.data()), kSize / 4);
        web.AddFile(QStringLiteral("songs/song%1.mp3").arg(i), data);
        shas << QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    }
    if (!web.Start()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    for (int i = 0; i < kJobs; ++i) urls << web.Url(QStringLiteral("/songs/song%1.mp3").arg(i));

    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    auto curlArgs = [&](const QString& Folder) {
        QStringList args{curl, QStringLiteral("-s"), QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                         QString::number(kJobs)};
        for (int i = 0; i < kJobs; ++i)
            args << QStringLiteral("-o") << Folder + QStringLiteral("/c%1.bin").arg(i) << urls[i];
        return args;
    };
    // Warm nginx and the page cache once, for every side alike.
    if (!curl.isEmpty()) RunMeasured(curlArgs(work.path()));

    Side page{"download page (shown)"}, bare{"bare download manager"}, tool{"curl --parallel (1 process)"};

    auto runBare = [&](const QString& Folder) {
        TUltraMultiLinkDownloadMan man;
        man.SetMaxDownloadJobCount(settings->MaxDownloadJobCount);
        man.MaxDownloadThreadCount = settings->MaxDownloadThreadCount;
        man.MaxRetryCount = settings->MaxDownloadRetryCount;
        const double cpu0 = SelfCpuSeconds();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kJobs; ++i) {
            TUltraMultiLinkDownloadItem* job = man.AddItem();
            // The page gives the first link of a result two connections.
            job->AddUrl(urls[i]);
            job->AddUrl(urls[i]);
            job->SetTargetPath(Folder + QStringLiteral("/b%1.mp3").arg(i));
            job->TargetFileSize = kSize;
            job->Start();
        }
        const bool ok = RunUntilDone(&man);
        bare.Wall.Add(t.nsecsElapsed() / 1e9);
        bare.Cpu.Add(SelfCpuSeconds() - cpu0);
        for (int i = 0; ok && i < kJobs; ++i) bare.Ok &= FileSha(man.GetJob(i)->GetFinalPath()) == shas[i];
        bare.Ok &= ok;
    };

    auto runPage = [&](const QString& Folder) {
        settings->DownloadTargetFolder = Folder;
        // Each run starts with the page as on first use: no job list or
        // catalog of an earlier run is read back.
        QFile::remove(AppPath() + QStringLiteral("DownloadingItems.dat"));
        QFile::remove(AppPath() + QStringLiteral("LocalDownMan.dat"));
        static NoPageNeeds needs;
        // A core of its own per run, as a program's first use of the page,
        // on the program's settings.
        auto core = std::make_unique<TKvoProgramCore>(TKvoCoreSettings{fmGlobalResource->PlayerSettings.get()});
        auto* center = new TfmDownloadCenter(*core, needs);
        core->Downloads().ApplySettings();
        center->resize(1000, 700);
        center->show();
        QCoreApplication::processEvents();
        std::vector<std::unique_ptr<TKvoOnlineSongLinkDataItem>> results;
        const double cpu0 = SelfCpuSeconds();
        QElapsedTimer t;
        t.start();
        bool started = true;
        for (int i = 0; i < kJobs; ++i) {
            auto r = std::make_unique<TKvoOnlineSongLinkDataItem>();
            r->Title = QStringLiteral("Song %1").arg(i);
            r->Artist = QStringLiteral("Bench");
            r->SearchKeyword = QStringLiteral("bench");
            r->FileSize = int32_t(kSize);
            r->AddUrl(urls[i], urls[i], 10, 1.0f);
            QString why;
            started &= core->Downloads().DownloadSearchResult(r.get(), QString(), why) != 0;
            results.push_back(std::move(r));
        }
        const bool ok = started && RunPageUntilDone(core->Downloads(), kJobs);
        page.Wall.Add(t.nsecsElapsed() / 1e9);
        page.Cpu.Add(SelfCpuSeconds() - cpu0);
        // Each finished entry is titled "Bench - Song <n>".
        const TKvoLocalDownItemObject* done = core->Downloads().CatalogMan->CompleteCatalog();
        for (int i = 0; ok && i < done->GetCount(); ++i) {
            const TUltraMultiLinkDownloadItem* job = done->GetItem(i)->Job();
            const int song = job->Title.section(QLatin1Char(' '), -1).toInt();
            page.Ok &= song >= 0 && song < kJobs && FileSha(job->GetFinalPath()) == shas[song];
        }
        page.Ok &= ok;
        delete center;
    };

    auto runCurl = [&](const QString& Folder) {
        const auto [wall, cpu] = RunMeasured(curlArgs(Folder));
        tool.Wall.Add(wall);
        tool.Cpu.Add(cpu);
        for (int i = 0; i < kJobs; ++i) tool.Ok &= FileSha(Folder + QStringLiteral("/c%1.bin").arg(i)) == shas[i];
    };

    const std::vector<std::function<void(const QString&)>> sides = {runPage, runBare, runCurl};
    for (int round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t which = (k + size_t(round)) % sides.size();
            if (which == 2 && curl.isEmpty()) continue;
            // A fresh folder per run: no side finds a file of another.
            const QString folder = work.filePath(QStringLiteral("r%1s%2").arg(round).arg(which));
            QDir().mkpath(folder);
            sides[which](folder);
            QDir(folder).removeRecursively();
        }
    }

    std::printf("%d songs of %.0f MB at loopback speed, %d rounds (median)\n", kJobs, kSize / 1e6, kRounds);
    const double bareCpu = bare.Cpu.Median();
    for (const Side* s : {&page, &bare, &tool}) {
        if (s->Cpu.values.empty()) continue;
        std::printf("%-30s %8.2f ms CPU/MB  %7.2f s wall  %5.2fx bare CPU  %s\n", s->Name,
                    s->Cpu.Median() * 1000.0 / kMegabytes, s->Wall.Median(),
                    bareCpu > 0 ? s->Cpu.Median() / bareCpu : 0.0, s->Ok ? "ok" : "WRONG BYTES");
    }
    if (!tool.Cpu.values.empty()) {
        // CPU per MB of each round, as the lines above.
        auto perMb = [](const BenchRuns& Cpu) {
            BenchRuns r;
            for (double v : Cpu.values) r.Add(v * 1000.0 / kMegabytes);
            return r;
        };
        const BenchRuns curlCpu = perMb(tool.Cpu);
        PrintComparison("download page (shown), CPU", "ms/MB", perMb(page.Cpu), tool.Name, curlCpu);
        PrintComparison("download page (shown), wall", "s", page.Wall, tool.Name, tool.Wall);
        PrintComparison("bare download manager, CPU", "ms/MB", perMb(bare.Cpu), tool.Name, curlCpu);
        PrintComparison("bare download manager, wall", "s", bare.Wall, tool.Name, tool.Wall);
    }
    const double ratio = bareCpu > 0 ? page.Cpu.Median() / bareCpu : 0;
    std::printf("page / bare manager CPU: %.2fx (target <= 1.10x)\n", ratio);
    web.Stop();
    FreeGlobalResource();
    FreeUltraGlobalRes();
    return page.Ok && bare.Ok && tool.Ok ? 0 : 2;
}
