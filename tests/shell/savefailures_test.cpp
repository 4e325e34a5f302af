// Every writer that replaces one of the program's files, on a disk that is
// full: the old file stays byte for byte, the failure is reported, and no
// temporary file is left. Then the start-up that follows a killed save.
#include "download/kvolocaldownloadmanager.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "formats/id3v2.h"
#include "foundation/apppaths.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrasavedfile.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "platform/desktopshell.h"
#include "platform/inifile.h"
#include "platform/safesavefile.h"
#include "programstart.h"
#include "support/childentry.h"
#include "support/killedsave.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// Every file under Root with its bytes (the disk's filler left out).
QMap<QString, QByteArray> Snapshot(const QString& Root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(Root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (it.fileName() == QLatin1String(".filler")) continue;
        out.insert(QDir(Root).relativeFilePath(f), ReadAll(f));
    }
    return out;
}

QStringList TemporariesUnder(const QString& Root) {
    QStringList out;
    for (const QString& f : Snapshot(Root).keys())
        if (SafeSaveFile::IsTemporaryName(QFileInfo(f).fileName())) out << f;
    return out;
}

// One writer: Save(Round) saves content of that round under Root (round 0
// makes the old files, round 1 changes them) and answers the failure it
// reported, empty when it saved.
class Writer {
public:
    virtual ~Writer() = default;
    virtual QString Save(const QString& Root, int Round) = 0;
};

// The player's settings tree into the settings INI; a failed save is told
// through the INI files' failure report.
class SettingsWriter : public Writer {
public:
    QString Save(const QString& Root, int Round) override {
        QString told;
        IniFile::SetWriteFailureHandler(
            [&told](const QString& File, const QString& Error) { told = File + QStringLiteral(": ") + Error; });
        {
            TKvoMediaPlayerSettings s;
            s.SetOptionsFileName(Root + QStringLiteral("/ZynPlayer.ini"));
            s.General->ShowTipsOfDay = Round == 0;
            s.Download->DownloadTargetFolder = Root + QStringLiteral("/Downloads%1/").arg(Round);
            s.SaveSettings();
        }
        // The main thread's saves go to the settings' writer thread: the
        // save is over, and reported, once that has written it.
        IniFile::FlushAll();
        IniFile::SetWriteFailureHandler(nullptr);
        return told;
    }
};

// The library's data files and its ids file, saved whole on the main
// thread, or from the image the save thread writes.
class LibraryWriter : public Writer {
public:
    explicit LibraryWriter(bool FromImage) : FFromImage(FromImage) {}
    QString Save(const QString& Root, int Round) override {
        if (!FManager) {
            SetApplicationFile(Root + QStringLiteral("/ZynPlayer"));
            FManager = std::make_unique<TKvoMediaManager>();
            FManager->LoadLibrary();
        }
        TKvoSongItem* song = FManager->Songs()->NewSong();
        song->SetTitle(QStringLiteral("Song of round %1").arg(Round));
        FManager->Songs()->AddSong(song);
        try {
            if (FFromImage) TKvoMediaManager::WriteLibraryImage(FManager->SaveLibraryToMemory());
            else FManager->SaveLibrary(false);
        } catch (const EUltraException& e) {
            return e.Message();
        }
        return {};
    }

private:
    bool FFromImage;
    std::unique_ptr<TKvoMediaManager> FManager;
};

// The download page's job list, "DownloadingItems.dat".
class JobListWriter : public Writer {
public:
    QString Save(const QString& Root, int Round) override {
        TUltraMultiLinkDownloadItem* job = FMan.AddItem();
        job->SetTargetPath(Root + QStringLiteral("/Downloads/Song %1.mp3").arg(Round));
        job->Title = QStringLiteral("Song %1").arg(Round);
        try {
            SaveToFileIfChanged(&FMan, Root + QStringLiteral("/DownloadingItems.dat"));
        } catch (const EUltraException& e) {
            return e.Message();
        }
        return {};
    }

private:
    TUltraMultiLinkDownloadMan FMan;
};

// The catalog of finished downloads, "LocalDownMan.dat".
class CatalogWriter : public Writer {
public:
    QString Save(const QString& Root, int Round) override {
        if (Round == 0) FCatalog.InitCatalogs();
        auto entry = FCatalog.NewCompleteItem();
        entry->Job()->SetTargetPath(Root + QStringLiteral("/Downloads/Done %1.mp3").arg(Round));
        entry->Job()->Title = QStringLiteral("Done %1").arg(Round);
        FCatalog.CompleteCatalog()->InsertItem(0, entry.release());
        try {
            SaveToFileIfChanged(&FCatalog, Root + QStringLiteral("/LocalDownMan.dat"));
        } catch (const EUltraException& e) {
            return e.Message();
        }
        return {};
    }

private:
    TKvoLocalDownloadManager FCatalog;
};

// A song's ID3v2 tag, which rewrites the whole song.
class TagWriter : public Writer {
public:
    QString Save(const QString& Root, int Round) override {
        const QString song = Root + QStringLiteral("/Music/song.mp3");
        if (Round == 0) {
            QDir().mkpath(Root + QStringLiteral("/Music"));
            QByteArray audio;
            for (int i = 0; i < 40; ++i) audio += QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(413, char(i));
            QFile f(song);
            if (!f.open(QIODevice::WriteOnly) || f.write(audio) != audio.size()) return QStringLiteral("no song");
        }
        TID3v2 tag;
        tag.SetTitle(QStringLiteral("Title %1").arg(Round));
        tag.SetArtist(QStringLiteral("Artist"));
        return tag.WriteTag(song) ? QString() : QStringLiteral("the tag was not written");
    }
};

// The desktop's autostart entry.
class AutostartWriter : public Writer {
public:
    QString Save(const QString& Root, int Round) override {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Root + QStringLiteral("/config")));
        QString error;
        if (!DesktopShell::WriteAutostart(QStringLiteral("ZynPlayer"),
                                          Root + QStringLiteral("/Program %1/ZynPlayer").arg(Round),
                                          {QStringLiteral("-s")}, &error) &&
            error.isEmpty())
            error = QStringLiteral("refused without a reason");
        return error;
    }
};

struct WriterCase {
    const char* name;
    std::function<std::unique_ptr<Writer>()> make;
    // The reason is the system's: the writer's report names the full disk.
    bool namesTheReason;
    friend std::ostream& operator<<(std::ostream& os, const WriterCase& c) { return os << c.name; }
};

class FullDiskWriters : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override { oldConfig = qgetenv("XDG_CONFIG_HOME"); }
    void TearDown() override {
        if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    QByteArray oldConfig;
};

TEST_P(FullDiskWriters, KeepTheOldFileReportAndLeaveNoTemporaryFile) {
    const WriterCase c = GetParam();
    zyntest::SmallDisk disk(1024 * 1024);
    ASSERT_TRUE(disk.IsValid());
    if (!disk.Mounted()) std::fprintf(stderr, "[ note ] %s: the full disk is simulated\n", qPrintable(disk.Why()));
    const QString root = disk.path() + QStringLiteral("/program");
    ASSERT_TRUE(QDir().mkpath(root));
    std::unique_ptr<Writer> w = c.make();

    ASSERT_EQ(w->Save(root, 0), QString());
    const QMap<QString, QByteArray> before = Snapshot(root);
    ASSERT_FALSE(before.isEmpty());

    disk.FillUp();
    const QString error = w->Save(root, 1);
    EXPECT_FALSE(error.isEmpty()) << "the failure was not reported";
    if (c.namesTheReason) {
        EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << qPrintable(error);
    }
    EXPECT_EQ(TemporariesUnder(root), QStringList());
    const QMap<QString, QByteArray> after = Snapshot(root);
    EXPECT_EQ(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_TRUE(after.value(it.key()) == it.value()) << qPrintable(it.key()) << " changed";

    // Room again: the same writer saves.
    disk.MakeRoom();
    EXPECT_EQ(w->Save(root, 2), QString());
    EXPECT_NE(Snapshot(root), before);
    EXPECT_EQ(TemporariesUnder(root), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    , FullDiskWriters,
    ::testing::Values(WriterCase{"SettingsIni", [] { return std::make_unique<SettingsWriter>(); }, true},
                      WriterCase{"LibraryFiles", [] { return std::make_unique<LibraryWriter>(false); }, true},
                      WriterCase{"LibraryFilesFromTheSaveThread", [] { return std::make_unique<LibraryWriter>(true); },
                                 true},
                      WriterCase{"JobList", [] { return std::make_unique<JobListWriter>(); }, true},
                      WriterCase{"Catalog", [] { return std::make_unique<CatalogWriter>(); }, true},
                      WriterCase{"Tags", [] { return std::make_unique<TagWriter>(); }, false},
                      WriterCase{"Autostart", [] { return std::make_unique<AutostartWriter>(); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- through the program's window ----------------------------------------

class SaveFailureWindow : public ProgramWindowTest {};

TEST_F(SaveFailureWindow, ASettingsFileThatCannotBeSavedIsToldOnce) {
    Start();
    const QString ini = AppPath() + AppIniFileName();
    const QByteArray old = ReadAll(ini);
    notes.clear();
    // Writes fail from here on as on a full disk (the program folder is an
    // ordinary one).
    SafeSaveFile::SetWriteBudgetForTesting(0);
    TKvoMediaPlayerSettings* s = fmGlobalResource->PlayerSettings.get();
    for (int i = 0; i < 3; ++i) {
        s->General->ShowTipsOfDay = i % 2 == 0;
        s->SaveSettings();
        QCoreApplication::processEvents();
    }
    // The settings' writer thread has tried them all while the disk is full,
    // and the old file stayed whole.
    EXPECT_FALSE(IniFile::FlushAll());
    EXPECT_EQ(ReadAll(ini), old);
    SafeSaveFile::SetWriteBudgetForTesting(-1);
    QCoreApplication::processEvents();
    const QString told = fmZynPlayer->Lang.GetText(QStringLiteral("PromptTitle_SettingsNotSaved"));
    ASSERT_FALSE(told.isEmpty());
    int tellings = 0;
    for (const QString& n : std::as_const(notes))
        if (n.contains(QDir::toNativeSeparators(ini))) ++tellings;
    EXPECT_EQ(tellings, 1) << qPrintable(notes.join('\n'));
    // With room again the changes kept waiting are written, and no failed
    // write left its temporary file behind. (A save still on the writer
    // thread is waited for: its temporary is not a leftover.)
    EXPECT_TRUE(IniFile::FlushAll());
    EXPECT_NE(ReadAll(ini), old);
    EXPECT_EQ(TemporariesUnder(AppPath()), QStringList());
}

TEST_F(SaveFailureWindow, TheNextStartRemovesTheTemporaryFilesOfKilledSaves) {
    // Saves killed half-way in each folder the program writes its own files
    // to: the program folder, the library's, the desktop's autostart folder
    // and a download job's folder.
    const QString library = dir.path() + QStringLiteral("/Librarys");
    const QString autostart = config.path() + QStringLiteral("/autostart");
    ASSERT_TRUE(QDir().mkpath(library));
    ASSERT_TRUE(QDir().mkpath(autostart));
    {
        TUltraMultiLinkDownloadMan jobs;
        jobs.AddItem()->SetTargetPath(downloads.path() + QStringLiteral("/Queued Song.mp3"));
        jobs.SaveToFile(dir.path() + QStringLiteral("/DownloadingItems.dat"));
    }
    const QStringList killed = {dir.path() + QStringLiteral("/ZynPlayer.ini"),
                                library + QStringLiteral("/AllSongLinks.dat"),
                                autostart + QStringLiteral("/ZynPlayer.desktop"),
                                downloads.path() + QStringLiteral("/Queued Song.mp3.cfg")};
    QStringList left;
    for (const QString& f : killed) {
        const QString t = zyntest::KilledSave(f);
        ASSERT_FALSE(t.isEmpty()) << qPrintable(f);
        left << QFileInfo(f).absolutePath() + QLatin1Char('/') + t;
    }
    // Real files, some with names like the program's: each stays.
    QMap<QString, QByteArray> real;
    real.insert(dir.path() + QStringLiteral("/ZynPlayer.ini.zyn-save"), "a");
    real.insert(library + QStringLiteral("/.AllSongLinks.dat.tmp"), "b");
    real.insert(downloads.path() + QStringLiteral("/Other Song.mp3"), "c");
    // A folder the program does not keep its files in is not searched.
    const QString elsewhere = music.path() + QLatin1Char('/') + QFileInfo(left[1]).fileName();
    real.insert(elsewhere, "d");
    for (auto it = real.cbegin(); it != real.cend(); ++it) {
        QFile f(it.key());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(it.value());
    }

    Start();
    for (const QString& t : left) EXPECT_FALSE(QFileInfo::exists(t)) << qPrintable(t);
    for (auto it = real.cbegin(); it != real.cend(); ++it)
        EXPECT_EQ(ReadAll(it.key()), it.value()) << qPrintable(it.key());
}

// The child of a tag edit killed before its rename: the program's notes
// folder as the program sets it at start, then a tag write of the song that
// stops once the new file is on disk and waits to be killed.
int TagWriteKilledBeforeRename(int, char**) {
    SafeSaveFile::SetNotesFolder(qEnvironmentVariable("ZYN_NOTES_FOLDER"));
    SafeSaveFile::SetBeforeRenameForTesting([] {
        std::printf("renaming\n");
        std::fflush(stdout);
        for (;;) ::pause();
    });
    TID3v2 tag;
    tag.SetTitle(QStringLiteral("Never Renamed"));
    tag.WriteTag(qEnvironmentVariable("ZYN_TAG_SONG"));
    return 2;
}
ZYN_CHILD_ENTRY(TagWriteKilledBeforeRename, TagWriteKilledBeforeRename);

// The notes folder's notes, seen by a save of this process before its rename.
QStringList g_notesSeen;

TEST_F(SaveFailureWindow, TheNextStartRemovesATagEditKilledBesideTheSong) {
    const QString song =
        MakeTaggedSong(music.path(), QStringLiteral("song"), QStringLiteral("Before"), QStringLiteral("Singer"));
    ASSERT_FALSE(song.isEmpty());
    const QByteArray before = ReadAll(song);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZYN_TEST_CHILD"), QStringLiteral("TagWriteKilledBeforeRename"));
    env.insert(QStringLiteral("ZYN_NOTES_FOLDER"), AppSaveNotesPath());
    env.insert(QStringLiteral("ZYN_TAG_SONG"), song);
    child.setProcessEnvironment(env);
    child.start(zyntest::SelfPath(), {});
    QByteArray said;
    while (!said.contains('\n') && child.waitForReadyRead(20000)) said += child.readAllStandardOutput();
    ASSERT_EQ(said, "renaming\n") << child.readAllStandardError().constData();
    const qint64 pid = child.processId();
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(20000));
    // The killed edit left a full copy of the song beside it, hidden.
    QStringList left;
    for (const QString& n : QDir(music.path()).entryList(QDir::Files | QDir::Hidden))
        if (SafeSaveFile::IsTemporaryName(n)) left << music.filePath(n);
    ASSERT_EQ(left.size(), 1);
    EXPECT_GT(QFileInfo(left[0]).size(), before.size() / 2);
    // A file of the same name shape, of the same writer, that no save wrote:
    // someone's own, it stays.
    const QString decoy = music.filePath(QStringLiteral(".song.mp3.%1-0123abcd.zyn-save").arg(pid));
    ASSERT_NE(decoy, left[0]);
    {
        QFile f(decoy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not the program's");
    }

    Start();
    EXPECT_FALSE(QFileInfo::exists(left[0]));
    EXPECT_EQ(ReadAll(decoy), "not the program's");
    EXPECT_EQ(ReadAll(song), before);
    EXPECT_EQ(QDir(AppSaveNotesPath()).entryList(QDir::Files | QDir::Hidden), QStringList());

    // The started program notes its own tag edits beside songs, and drops
    // the note once the edit is done.
    SafeSaveFile::SetBeforeRenameForTesting([] {
        for (const QString& n : QDir(AppSaveNotesPath()).entryList(QDir::Files | QDir::Hidden)) {
            if (!n.startsWith(QStringLiteral("%1-").arg(::getpid()))) continue;  // not this process's
            QFile f(QDir(AppSaveNotesPath()).filePath(n));
            if (f.open(QIODevice::ReadOnly)) g_notesSeen << QFile::decodeName(f.readAll());
        }
    });
    TID3v2 tag;
    tag.SetTitle(QStringLiteral("After"));
    const bool written = tag.WriteTag(song);
    SafeSaveFile::SetBeforeRenameForTesting(nullptr);
    ASSERT_TRUE(written);
    ASSERT_EQ(g_notesSeen.size(), 1);
    EXPECT_EQ(QFileInfo(g_notesSeen[0]).path(), QFileInfo(song).absolutePath());
    EXPECT_TRUE(SafeSaveFile::IsTemporaryName(QFileInfo(g_notesSeen[0]).fileName()));
    EXPECT_EQ(QDir(AppSaveNotesPath()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

}  // namespace
