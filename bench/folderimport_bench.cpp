// Adding one folder of many files, three ways through the program, beside
// TagLib reading the same files:
//  - Import Folder (the songs manager's ImportFolder) of a nested tree
//    (files spread over folders, as most collections are);
//  - Import Folder of one flat folder holding the same files (hard links to
//    the tree's files: the same bytes, the same page cache);
//  - the rescan dialog's folder scan of that flat folder (its files added on
//    the main thread in short turns, the dialog showing progress);
//  - Import Folder of the flat folder while a song plays (a long MP3 decoded
//    and handed to SDL's disk driver at the device's pace, into /dev/null,
//    as the program plays);
//  - the peers: a walk with fts and TagLib's FileRef with audio properties
//    for each file of the tree, in this process; and `find` listing the
//    tree's files (a process, start included).
// Each of ours starts from an empty library; times run from the start of the
// import to its end, no process start on any side. Rounds rotate which side
// goes first. The files are the generated MP3s of the import benchmark.
//
//   folderimport_bench [files=20000] [rounds=3] [folders=800]
//   e.g. folderimport_bench 50000 3
//
// With "beside" first, the drive scan (Scan my computer's pass over the
// drives, accelerated, its walker at idle priority as in the program) runs
// over a drive holding only a nested tree of new files, beside a library of
// 0, 25,000 and 75,000 songs already in (the benchmarks' generated library),
// against Import Folder of the same tree beside the same library. Both run
// with the program's own autosave (a large library is saved as the first
// change comes and after a scan pass), from the start until every file is a
// song and the scan or import tells it is done.
//
//   folderimport_bench beside [files=5000] [rounds=2] [folders=200] [sizes=0,25000,75000]
#include "benchlibrary.h"
#include "benchstats.h"
#include "benchtools.h"
#include "foundation/apppaths.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsmanager.h"
#include "mp3tree.h"
#include "platform/drivetable.h"
#include "platform/soundstream.h"
#include "shell/pages/library/fmscanwizard.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fts.h>
#include <functional>
#include <unistd.h>
#include <vector>

#ifdef ZYN_HAVE_TAGLIB
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#endif

namespace {

double Seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

// A library of its own in `work`, holding `Beside` generated songs (none:
// empty); Body adds the files and returns when they are in. Returns the
// seconds Body took and the songs it added. Without `Saves` no save runs
// while the files come in (the save is not what is timed); with it the
// program's own autosave runs as it would.
std::pair<double, int> WithLibrary(const QString& work,
                                   const std::function<void(TKvoSongsManager&, TKvoMediaCenter&)>& Body, int Beside = 0,
                                   bool Saves = false) {
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    QDir(TKvoMediaManager::LibraryPath()).removeRecursively();
    TKvoMediaCenter center;
    center.SetWorkPath(work + QStringLiteral("/"));
    TKvoSongsManager songs;
    songs.SetMediaCenter(&center);
    songs.OpenLibrary();
    if (!Saves) {
        songs.TickCount = [] { return 1000u; };
        songs.AutoSaveInterval = 24 * 3600 * 1000;
    }
    TKvoMediaManager* media = center.LocalMan()->MediaManager.get();
    if (Beside > 0) {
        BenchLibraryShape shape;
        shape.Songs = Beside;
        BuildBenchLibrary(*media, shape);
    }
    const int before = media->Songs()->SongCount();
    QElapsedTimer t;
    t.start();
    Body(songs, center);
    const double s = Seconds(t);
    const int n = media->Songs()->SongCount() - before;
    songs.StopImportThread();
    songs.CloseLibrary();
    QDir(work).removeRecursively();
    return {s, n};
}

std::pair<double, int> WithEmptyLibrary(const QString& work,
                                        const std::function<void(TKvoSongsManager&, TKvoMediaCenter&)>& Body) {
    return WithLibrary(work, Body);
}

void ImportFolder(TKvoSongsManager& songs, TKvoMediaCenter& center, const QString& folder) {
    QEventLoop loop;
    bool done = false;
    center.LocalMan()->OnScanDone = [&](TUltraComponent*) {
        done = true;
        loop.quit();
    };
    songs.ImportFolder(folder);
    if (!done) loop.exec();
}

// Import Folder while Song plays from its start (it outlasts the import).
bool ImportFolderPlaying(TKvoSongsManager& songs, TKvoMediaCenter& center, const QString& folder, const QString& song) {
    std::unique_ptr<SoundStream> stream = SoundStream::OpenFile(song);
    if (!stream || stream->GetStatus() != SoundStream::Status::Ready) return false;
    bool ended = false;
    stream->OnEvent = [&](SoundStream::Event e) { ended = ended || e != SoundStream::Event::Opened; };
    stream->Play();
    ImportFolder(songs, center, folder);
    return !ended;
}

// Scan my computer's pass over the drives (the folder passes counted as
// done), accelerated, until the scan tells it is done.
void DriveScan(TKvoSongsManager& songs, TKvoMediaCenter& center) {
    TKvoLocalManager* local = center.LocalMan();
    local->Frame->ScanAccelerated = true;
    local->QuickSearched = true;
    local->MyComputerScanned = false;
    local->SetLastPath(QString());
    local->SetSkipLast(false);
    QEventLoop loop;
    bool done = false;
    local->OnScanDone = [&](TUltraComponent*) {
        done = true;
        loop.quit();
    };
    songs.StartScan();
    if (!done) loop.exec();
    local->OnScanDone = nullptr;
}

// The drive scan and Import Folder of the same new files beside libraries
// of each size.
int BesideLibraries(const QString& root, int files, int rounds, int folders, const std::vector<int>& sizes) {
    const QString drive = root + QStringLiteral("/drive");
    std::printf("making %d files in %d folders on a drive of their own...\n", files, folders);
    if (!QDir().mkpath(drive) || !MakeTree(drive, files, folders)) {
        std::fprintf(stderr, "could not make the tree (ffmpeg and lame are needed)\n");
        return 1;
    }
    const QString tree = drive + QStringLiteral("/tree");
    {
        QFile mounts(root + QStringLiteral("/mountinfo"));
        if (!mounts.open(QIODevice::WriteOnly)) return 1;
        mounts.write(QStringLiteral("1 0 8:1 / %1 rw - ext4 /dev/sda1 rw\n").arg(drive).toUtf8());
    }
    DriveTable::Sources sources;
    sources.MountInfo = root + QStringLiteral("/mountinfo");
    sources.SysRoot = root + QStringLiteral("/nosys");
    sources.Fstab = root + QStringLiteral("/nofstab");
    sources.VolumeFolders.clear();
    sources.MountFolders.clear();
    DriveTable::SetSources(sources);
    const QString work = root + QStringLiteral("/work");
    std::vector<BenchRuns> scans(sizes.size()), imports(sizes.size());
    std::vector<int> nScan(sizes.size()), nImport(sizes.size());
    std::vector<std::function<void()>> sides;
    for (size_t k = 0; k < sizes.size(); ++k) {
        sides.push_back([&, k] {
            const auto r = WithLibrary(work, DriveScan, sizes[k], true);
            scans[k].Add(r.first);
            nScan[k] = r.second;
        });
        sides.push_back([&, k] {
            const auto r = WithLibrary(
                work, [&](TKvoSongsManager& s, TKvoMediaCenter& c) { ImportFolder(s, c, tree); }, sizes[k], true);
            imports[k].Add(r.first);
            nImport[k] = r.second;
        });
    }
    // A first pass of the smallest library's sides warms the page cache.
    sides[0]();
    sides[1]();
    for (auto& r : scans) r = BenchRuns();
    for (auto& r : imports) r = BenchRuns();
    PrintLoadAverage("before");
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < sides.size(); ++k) {
            sides[(k + size_t(r)) % sides.size()]();
            std::fflush(stdout);
        }
    PrintLoadAverage("after");
    std::printf("%d new files; %d rounds, sides rotating; songs added:", files, rounds);
    for (size_t k = 0; k < sizes.size(); ++k)
        std::printf(" beside %d: scan %d, import %d;", sizes[k], nScan[k], nImport[k]);
    std::printf("\n");
    for (size_t k = 0; k < sizes.size(); ++k) {
        const QByteArray what = QStringLiteral("drive scan beside %1 songs").arg(sizes[k]).toUtf8();
        const QByteArray peer = QStringLiteral("Import Folder beside %1").arg(sizes[k]).toUtf8();
        PrintComparison(what.constData(), "s", scans[k], peer.constData(), imports[k]);
    }
    for (size_t k = 1; k < sizes.size(); ++k) {
        const QByteArray what = QStringLiteral("drive scan beside %1 songs").arg(sizes[k]).toUtf8();
        const QByteArray peer = QStringLiteral("drive scan beside %1").arg(sizes[0]).toUtf8();
        PrintComparison(what.constData(), "s", scans[k], peer.constData(), scans[0]);
    }
    return 0;
}

void WizardScan(TKvoSongsManager& songs, const QString& folder) {
    TfmScanWizard wizard;
    wizard.SetSongsManager(&songs);
    QTimer::singleShot(0, &wizard, [&] {
        wizard.SetAdvancedView(true);
        wizard.rbScanFolder->click();
        wizard.edScanFolder->setText(folder);
        wizard.btnBeginScan->click();
    });
    wizard.Execute();  // closes itself when the scan is done
}

#ifdef ZYN_HAVE_TAGLIB
int TagLibRead(const QString& tree) {
    const QByteArray root = QFile::encodeName(tree);
    char* paths[] = {const_cast<char*>(root.constData()), nullptr};
    FTS* fts = fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    int n = 0;
    while (FTSENT* e = fts ? fts_read(fts) : nullptr) {
        if (e->fts_info != FTS_F) continue;
        TagLib::FileRef ref(e->fts_path, true, TagLib::AudioProperties::Average);
        if (ref.tag() && ref.audioProperties() && !ref.tag()->title().isEmpty()) ++n;
    }
    if (fts) fts_close(fts);
    return n;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // The song plays at the device's pace into nothing, as the tests play.
    if (qgetenv("SDL_AUDIODRIVER").isEmpty()) qputenv("SDL_AUDIODRIVER", "disk");
    if (qgetenv("SDL_DISKAUDIOFILE").isEmpty()) qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "beside") {
        const int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5000;
        const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
        const int folders = argc > 4 ? std::max(1, std::atoi(argv[4])) : 200;
        std::vector<int> sizes;
        for (const QByteArray& n : QByteArray(argc > 5 ? argv[5] : "0,25000,75000").split(','))
            sizes.push_back(std::max(0, n.toInt()));
        QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/folderimport_bench_XXXXXX"));
        SetApplicationFile(dir.path() + QStringLiteral("/ZynPlayer"));
        return BesideLibraries(dir.path(), files, rounds, folders, sizes);
    }
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int folders = argc > 3 ? std::max(1, std::atoi(argv[3])) : 800;
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/folderimport_bench_XXXXXX"));
    SetApplicationFile(dir.path() + QStringLiteral("/ZynPlayer"));
    std::printf("making %d files in %d folders, and one flat folder of the same files...\n", files, folders);
    if (!MakeTree(dir.path(), files, folders)) {
        std::fprintf(stderr, "could not make the tree (ffmpeg and lame are needed)\n");
        return 1;
    }
    const QString tree = dir.path() + QStringLiteral("/tree");
    const QString flat = dir.path() + QStringLiteral("/flat");
    QDir().mkpath(flat);
    QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QByteArray to = QFile::encodeName(flat + QLatin1Char('/') + it.fileName());
        if (::link(QFile::encodeName(file).constData(), to.constData()) != 0) {
            std::fprintf(stderr, "could not link %s\n", qPrintable(file));
            return 1;
        }
    }
    // A song longer than any import here, for the side that plays one.
    const QString song = dir.path() + QStringLiteral("/playing.mp3");
    if (QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=1800:c=pink:a=0.3:r=44100", "-ac",
                           "2", "-c:a", "libmp3lame", "-b:a", "192k", song}) != 0) {
        std::fprintf(stderr, "could not make the song to play\n");
        return 1;
    }
    BenchRuns nested, flatImport, wizard, taglib, playing, find;
    int nNested = 0, nFlat = 0, nWizard = 0, nTagLib = -1, nPlaying = 0;
    bool played = true;
    const QString work = dir.path() + QStringLiteral("/work");
    std::vector<std::function<void()>> sides = {
        [&] {
            const auto r =
                WithEmptyLibrary(work, [&](TKvoSongsManager& s, TKvoMediaCenter& c) { ImportFolder(s, c, tree); });
            nested.Add(r.first);
            nNested = r.second;
        },
        [&] {
            const auto r =
                WithEmptyLibrary(work, [&](TKvoSongsManager& s, TKvoMediaCenter& c) { ImportFolder(s, c, flat); });
            flatImport.Add(r.first);
            nFlat = r.second;
        },
        [&] {
            const auto r = WithEmptyLibrary(work, [&](TKvoSongsManager& s, TKvoMediaCenter&) { WizardScan(s, flat); });
            wizard.Add(r.first);
            nWizard = r.second;
        },
        [&] {
            const auto r = WithEmptyLibrary(work, [&](TKvoSongsManager& s, TKvoMediaCenter& c) {
                played = ImportFolderPlaying(s, c, flat, song) && played;
            });
            playing.Add(r.first);
            nPlaying = r.second;
        },
        [&] {
            const ToolRun r = RunTool({"find", tree, "-type", "f", "-name", "*.mp3"});
            if (r.Status == 0) find.Add(r.Wall);
        },
        [&] {
#ifdef ZYN_HAVE_TAGLIB
            QElapsedTimer t;
            t.start();
            nTagLib = TagLibRead(tree);
            taglib.Add(Seconds(t));
#endif
        },
    };
    // A first pass of each warms the page cache for all.
    for (auto& side : sides) side();
    nested = flatImport = wizard = taglib = playing = find = BenchRuns();
    PrintLoadAverage("before");
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < sides.size(); ++k) sides[(k + size_t(r)) % sides.size()]();
    PrintLoadAverage("after");
    std::printf(
        "%d files; songs: nested import %d, flat import %d, scan dialog %d, flat import with a song playing %d%s,"
        " TagLib read %d; %d rounds, sides rotating\n",
        files, nNested, nFlat, nWizard, nPlaying, played ? "" : " (the song stopped early)", nTagLib, rounds);
    PrintComparison("Import Folder, one flat folder", "s", flatImport, "Import Folder, nested tree", nested);
    PrintComparison("scan dialog, one flat folder", "s", wizard, "Import Folder, nested tree", nested);
    PrintComparison("scan dialog, one flat folder", "s", wizard, "Import Folder, one flat folder", flatImport);
    PrintComparison("Import Folder, flat, a song playing", "s", playing, "Import Folder, one flat folder", flatImport);
    PrintComparison("Import Folder, nested tree", "s", nested, "find -type f (listing only)", find);
#ifdef ZYN_HAVE_TAGLIB
    PrintComparison("Import Folder, nested tree", "s", nested, "fts + TagLib, same files", taglib);
    PrintComparison("Import Folder, one flat folder", "s", flatImport, "fts + TagLib, same files", taglib);
    PrintComparison("scan dialog, one flat folder", "s", wizard, "fts + TagLib, same files", taglib);
#else
    std::printf("TagLib not built in: no reader to compare with\n");
#endif
    return 0;
}
