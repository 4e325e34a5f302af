// Import Folder through the whole program: the main window started as the
// program's main starts it (its pages, its now-playing list, its library
// views), the library page's Functions > Import Folder given one flat folder
// of small MP3s, once with nothing playing and once with a long song playing
// in Now Playing (SDL's disk driver into /dev/null, at the device's pace);
// beside `find` listing the same folder; and the rescan window's folder scan
// (the library page's rescan command, the folder chosen and begun in the
// window) of the same folder, against Import Folder in the same run. Each
// import starts from an empty
// library (a fresh start of the window in a program folder of its own) and
// runs from the action until every file is a song of the library. Rounds
// alternate which side goes first.
//
//   programimport_bench [files=20000] [rounds=2]
//
// With "beside" first: Scan my computer (its pass over the drives,
// accelerated) over a drive holding only a nested tree of new files, beside
// a library of 0, 25,000 and 75,000 songs already shown on the library page
// (the benchmarks' generated library), against Import Folder of the same
// tree beside the same library, each timed until every file is a song and
// the work tells it is done.
//
//   programimport_bench beside [files=5000] [rounds=1] [sizes=0,25000,75000]
#include "benchlibrary.h"
#include "benchstats.h"
#include "benchtools.h"
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomediaplayersettings.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsmanager.h"
#include "mp3tree.h"
#include "platform/drivetable.h"
#include "platform/inifile.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/centerpages.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/library/fmscanwizard.h"
#include "widgets/fmglobalresource.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

bool ProgramImportWait(const std::function<bool()>& Done, int TimeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        if (t.elapsed() > TimeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::usleep(200);
    }
    return true;
}

// The program's shipped files beside the program folder's (links to the
// build's program folder).
bool ProgramImportLinkFiles(const QString& Dir) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/program/");
    for (const char* name : {"Languages", "Skins", "Images"}) {
        const QString from = program + QLatin1String(name), to = Dir + QLatin1Char('/') + QLatin1String(name);
        if (!QFile::exists(to) && !QFile::link(from, to)) {
            std::fprintf(stderr, "cannot give the program its %s (build the program_pictures target)\n", name);
            return false;
        }
    }
    return true;
}

struct ProgramImportResult {
    double Seconds = -1;
    int Songs = 0;
    bool Played = true;
};

// A fresh program folder and start of the window, the folder imported by the
// library page's action (or, with Wizard, by the rescan window's folder
// scan); with Song playing in Now Playing when given.
// How the files come in: Import Folder, the rescan window's folder scan,
// Scan my computer.
enum class ProgramImportWay { Import, Wizard, DriveScan };

ProgramImportResult ImportThroughProgram(const QString& Root, const QString& Folder, int Files, const QString& Song,
                                         ProgramImportWay Way = ProgramImportWay::Import, int Beside = 0) {
    ProgramImportResult r;
    const QString dir = Root + QStringLiteral("/program"), config = Root + QStringLiteral("/config");
    QDir(dir).removeRecursively();
    QDir(config).removeRecursively();
    QDir().mkpath(dir);
    QDir().mkpath(config);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qputenv("XDG_DATA_HOME", QFile::encodeName(Root + QStringLiteral("/data")));
    if (!ProgramImportLinkFiles(dir)) return r;
    SetApplicationFile(dir + QStringLiteral("/ZynPlayer"));
    ResetLanguageSelection();
    FreeUltraGlobalRes();
    CreateUltraGlobalRes();
    FreeGlobalResource();
    CreateGlobalResource();
    TfmZynPlayer::ExitProcess = [](int) {};
    fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
    {
        std::unique_ptr<TfmZynPlayer> window(TfmZynPlayer::StartProgram());
        if (!ProgramImportWait(
                [&] {
                    for (int page : {cpPlayCenter, cpWebBrowser, cpLocalMan, cpSearchCenter, cpDownloadCenter})
                        if (!window->PageWidget(page)) return false;
                    return true;
                },
                30000)) {
            std::fprintf(stderr, "the program's pages were not built\n");
            return r;
        }
        auto* page = dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
        TKvoSongsManager* songs = window->LibraryPage() ? window->Core().Library().SongsManager.get() : nullptr;
        if (!page || !songs) return r;
        TKvoMediaManager* media = songs->LocalMan()->MediaManager.get();
        if (!Song.isEmpty()) {
            TKvoCoreNowPlaying& now = window->Core().NowPlaying();
            window->SwitchToPage(cpPlayCenter);
            now.AddFiles({Song});
            if (!ProgramImportWait([&] { return !now.IsAdding() && now.Entry(0).Valid; }, 20000)) return r;
            now.PlayIndex(0);
            if (!ProgramImportWait([&] { return now.IsPlaying(); }, 20000)) {
                std::fprintf(stderr, "the song did not play\n");
                return r;
            }
        }
        // Functions > Import Folder on the library page, as a person does it.
        window->SwitchToPage(cpLocalMan);
        if (Beside > 0) {
            BenchLibraryShape shape;
            shape.Songs = Beside;
            BuildBenchLibrary(*media, shape);
            page->ShowView(0);
            songs->RefreshMediaBrowser();
            ProgramImportWait([] { return false; }, 200);
        }
        const int before = media->Songs()->SongCount();
        bool told = false;
        QMetaObject::Connection doneLink =
            QObject::connect(&window->Core(), &TKvoProgramCore::LibraryScanDone, [&] { told = true; });
        page->ChooseFolder = [&] { return Folder; };
        QElapsedTimer t;
        t.start();
        if (Way == ProgramImportWay::DriveScan) {
            TKvoLocalManager* local = songs->LocalMan();
            local->Frame->ScanAccelerated = true;
            local->QuickSearched = true;
            local->MyComputerScanned = false;
            local->SetLastPath(QString());
            local->SetSkipLast(false);
            songs->StartScan();
        } else if (Way == ProgramImportWay::Wizard) {
            // The rescan window: its folder choice, the folder typed, begun;
            // it closes itself when the scan is done.
            QTimer look;
            look.setInterval(5);
            QObject::connect(&look, &QTimer::timeout, [&] {
                TfmScanWizard* w = page->ScanWizard();
                if (!w || !w->isVisible()) return;
                look.stop();
                w->SetAdvancedView(true);
                w->rbScanFolder->click();
                w->edScanFolder->setText(Folder);
                t.start();
                w->btnBeginScan->click();
            });
            look.start();
            page->RescanMyComputer();
        } else {
            page->actImportDirectory->trigger();
        }
        const bool done = ProgramImportWait(
            [&] { return media->Songs()->SongCount() - before >= Files && (told || Way == ProgramImportWay::Wizard); },
            30 * 60 * 1000);
        QObject::disconnect(doneLink);
        r.Seconds = t.nsecsElapsed() / 1e9;
        r.Songs = media->Songs()->SongCount() - before;
        if (!done) std::fprintf(stderr, "the import did not finish (%d songs)\n", r.Songs);
        if (!Song.isEmpty()) r.Played = window->Core().NowPlaying().IsPlaying();
        window->Core().NowPlaying().StopPlayback();
    }
    FreeGlobalResource();
    FreeUltraGlobalRes();
    qApp->setStyleSheet(QString());
    IniFile::FlushAll();
    return r;
}

}  // namespace

// The drive scan and Import Folder of the same new files beside libraries
// of each size, through the program.
int BesideLibraries(const QString& Root, int Files, int Rounds, const std::vector<int>& Sizes) {
    const QString drive = Root + QStringLiteral("/drive");
    std::printf("making %d files in %d folders on a drive of their own...\n", Files, std::max(1, Files / 25));
    if (!QDir().mkpath(drive) || !MakeTree(drive, Files, std::max(1, Files / 25))) {
        std::fprintf(stderr, "could not make the files (ffmpeg and lame are needed)\n");
        return 1;
    }
    const QString tree = drive + QStringLiteral("/tree");
    {
        QFile mounts(Root + QStringLiteral("/mountinfo"));
        if (!mounts.open(QIODevice::WriteOnly)) return 1;
        mounts.write(QStringLiteral("1 0 8:1 / %1 rw - ext4 /dev/sda1 rw\n").arg(drive).toUtf8());
    }
    DriveTable::Sources sources;
    sources.MountInfo = Root + QStringLiteral("/mountinfo");
    sources.SysRoot = Root + QStringLiteral("/nosys");
    sources.Fstab = Root + QStringLiteral("/nofstab");
    sources.VolumeFolders.clear();
    sources.MountFolders.clear();
    DriveTable::SetSources(sources);
    const QString work = Root + QStringLiteral("/run");
    std::vector<BenchRuns> scans(Sizes.size()), imports(Sizes.size()), wizards(Sizes.size());
    std::vector<int> nScan(Sizes.size()), nImport(Sizes.size()), nWizard(Sizes.size());
    std::vector<std::function<void()>> sides;
    for (size_t k = 0; k < Sizes.size(); ++k) {
        sides.push_back([&, k] {
            const ProgramImportResult r =
                ImportThroughProgram(work, tree, Files, QString(), ProgramImportWay::DriveScan, Sizes[k]);
            scans[k].Add(r.Seconds);
            nScan[k] = r.Songs;
        });
        sides.push_back([&, k] {
            const ProgramImportResult r =
                ImportThroughProgram(work, tree, Files, QString(), ProgramImportWay::Import, Sizes[k]);
            imports[k].Add(r.Seconds);
            nImport[k] = r.Songs;
        });
        sides.push_back([&, k] {
            const ProgramImportResult r =
                ImportThroughProgram(work, tree, Files, QString(), ProgramImportWay::Wizard, Sizes[k]);
            wizards[k].Add(r.Seconds);
            nWizard[k] = r.Songs;
        });
    }
    // A first pass of the smallest library's import warms the page cache.
    sides[1]();
    imports[0] = BenchRuns();
    PrintLoadAverage("before");
    for (int r = 0; r < Rounds; ++r)
        for (size_t k = 0; k < sides.size(); ++k) {
            sides[(k + size_t(r)) % sides.size()]();
            std::fflush(stdout);
        }
    PrintLoadAverage("after");
    std::printf("%d new files; %d rounds, sides rotating; songs added:", Files, Rounds);
    for (size_t k = 0; k < Sizes.size(); ++k)
        std::printf(" beside %d: scan %d, import %d, rescan window %d;", Sizes[k], nScan[k], nImport[k], nWizard[k]);
    std::printf("\n");
    for (size_t k = 0; k < Sizes.size(); ++k) {
        const QByteArray what = QStringLiteral("program's drive scan beside %1 songs").arg(Sizes[k]).toUtf8();
        const QByteArray peer = QStringLiteral("Import Folder beside %1").arg(Sizes[k]).toUtf8();
        PrintComparison(what.constData(), "s", scans[k], peer.constData(), imports[k]);
        const QByteArray wizard = QStringLiteral("rescan window's folder scan beside %1").arg(Sizes[k]).toUtf8();
        PrintComparison(wizard.constData(), "s", wizards[k], peer.constData(), imports[k], true, ">= 0.5x");
    }
    for (size_t k = 1; k < Sizes.size(); ++k) {
        const QByteArray what = QStringLiteral("program's drive scan beside %1 songs").arg(Sizes[k]).toUtf8();
        const QByteArray peer = QStringLiteral("drive scan beside %1").arg(Sizes[0]).toUtf8();
        PrintComparison(what.constData(), "s", scans[k], peer.constData(), scans[0]);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (qgetenv("SDL_AUDIODRIVER").isEmpty()) qputenv("SDL_AUDIODRIVER", "disk");
    if (qgetenv("SDL_DISKAUDIOFILE").isEmpty()) qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "beside") {
        const int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5000;
        const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
        std::vector<int> sizes;
        for (const QByteArray& n : QByteArray(argc > 4 ? argv[4] : "0,25000,75000").split(','))
            sizes.push_back(std::max(0, n.toInt()));
        QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/programimport_bench_XXXXXX"));
        return BesideLibraries(dir.path(), files, rounds, sizes);
    }
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/programimport_bench_XXXXXX"));
    std::printf("making %d files in one flat folder...\n", files);
    if (!MakeTree(dir.path(), files, 1)) {
        std::fprintf(stderr, "could not make the files (ffmpeg and lame are needed)\n");
        return 1;
    }
    const QString tree = dir.path() + QStringLiteral("/tree");
    const QString flat = dir.path() + QStringLiteral("/flat");
    QDir().mkpath(flat);
    QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QByteArray to = QFile::encodeName(flat + QLatin1Char('/') + it.fileName());
        if (::link(QFile::encodeName(file).constData(), to.constData()) != 0) return 1;
    }
    const QString song = dir.path() + QStringLiteral("/playing.mp3");
    if (QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=900:c=pink:a=0.3:r=44100", "-ac", "2",
                           "-c:a", "libmp3lame", "-b:a", "192k", song}) != 0) {
        std::fprintf(stderr, "could not make the song to play\n");
        return 1;
    }
    const QString work = dir.path() + QStringLiteral("/run");
    BenchRuns quiet, playing, find, wizard;
    int nQuiet = 0, nPlaying = 0, nWizard = 0;
    bool played = true;
    std::vector<std::function<void()>> sides = {
        [&] {
            const ProgramImportResult r = ImportThroughProgram(work, flat, files, QString());
            quiet.Add(r.Seconds);
            nQuiet = r.Songs;
        },
        [&] {
            const ProgramImportResult r = ImportThroughProgram(work, flat, files, song);
            playing.Add(r.Seconds);
            nPlaying = r.Songs;
            played = played && r.Played;
        },
        [&] {
            const ProgramImportResult r = ImportThroughProgram(work, flat, files, QString(), ProgramImportWay::Wizard);
            wizard.Add(r.Seconds);
            nWizard = r.Songs;
        },
        [&] {
            const ToolRun r = RunTool({"find", flat, "-type", "f", "-name", "*.mp3"});
            if (r.Status == 0) find.Add(r.Wall);
        },
    };
    PrintLoadAverage("before");
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < sides.size(); ++k) {
            sides[(k + size_t(r)) % sides.size()]();
            std::fflush(stdout);
        }
    PrintLoadAverage("after");
    std::printf(
        "%d files; songs: import %d, import with a song playing %d%s, rescan window %d; %d rounds, sides rotating\n",
        files, nQuiet, nPlaying, played ? "" : " (the song stopped)", nWizard, rounds);
    PrintComparison("rescan window's folder scan", "s", wizard, "program's Import Folder, nothing playing", quiet, true,
                    ">= 0.5x");
    PrintComparison("program's Import Folder, a song playing", "s", playing, "program's Import Folder, nothing playing",
                    quiet);
    PrintComparison("program's Import Folder, nothing playing", "s", quiet, "find -type f (listing only)", find);
    PrintComparison("program's Import Folder, a song playing", "s", playing, "find -type f (listing only)", find);
    return 0;
}
