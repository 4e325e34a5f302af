// The program core's library on its own, without a page: a library opened
// in a temporary program folder takes a song lame made, and the core's
// library events reach every listener object still there and never one that
// is gone (the sanitizer build runs these too).
#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/ultralangtable.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "shell/core/corelibrary.h"
#include "shell/core/programcore.h"
#include "support/audiocapture.h"
#include "support/eventwait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

// A tagged MP3 made by lame from a tone ffmpeg made; false when a tool is missing.
bool MakeCoreLibraryMp3(const QString& Folder, const QString& Mp3, const QString& Title) {
    const QString wav = Folder + "/tone.wav";
    if (!audiotest::MakeWithFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2", "-ar", "44100"},
                                   wav))
        return false;
    return audiotest::RunTool("lame", {"--quiet", "-b", "128", "--tt", Title, "--ta", "Band", wav, Mp3});
}

// What one listener heard of the library.
struct TLibraryEars : QObject {
    int Changed = 0, Space = 0, Playlists = 0, Notices = 0;
    QString NoticeText;
    void Follow(TKvoProgramCore& Core) {
        connect(&Core, &TKvoProgramCore::LibraryChanged, this, [this] { ++Changed; });
        connect(&Core, &TKvoProgramCore::LibrarySpaceChanged, this, [this] { ++Space; });
        connect(&Core, &TKvoProgramCore::PlaylistsChanged, this, [this] { ++Playlists; });
        connect(&Core, &TKvoProgramCore::Notice, this, [this](const QString&, const QString& Text) {
            ++Notices;
            NoticeText = Text;
        });
    }
};

class CoreLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The library's files live in the program folder.
        SetApplicationFile(dir.path() + "/ZynPlayer");
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        song = dir.path() + "/media/Tone.mp3";
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/media"));
        if (!MakeCoreLibraryMp3(dir.path(), song, "Tone")) GTEST_SKIP() << "ffmpeg or lame cannot make the MP3";
        core = std::make_unique<TKvoProgramCore>(TKvoCoreSettings{});
        if (!OpensAtStart()) return;
        // As start-up opens it: the read begun, then waited for.
        core->Library().BeginOpenLibrary();
        core->Library().OpenLibrary();
    }
    virtual bool OpensAtStart() const { return true; }
    void TearDown() override {
        if (core) core->Library().CloseLibrary();
        core.reset();
    }

    QTemporaryDir dir;
    QString song;
    std::unique_ptr<TKvoProgramCore> core;
};

// The program folder's files, by path and size.
QStringList CoreLibraryFilesUnder(const QString& Folder) {
    QStringList files;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        files << file.filePath() + QStringLiteral(" ") + QString::number(file.size());
    }
    files.sort();
    return files;
}

// The library before its page opened it.
class ClosedCoreLibrary : public CoreLibrary {
protected:
    bool OpensAtStart() const override { return false; }
};

TEST_F(CoreLibrary, AnAddedSongReachesEveryListenerOnce) {
    TKvoCoreLibrary& library = core->Library();
    ASSERT_TRUE(library.IsOpen());
    TLibraryEars first, second;
    first.Follow(*core);
    second.Follow(*core);

    bool added = false;
    TKvoSongItem* item = library.AddFileToLibrary(song, true, &added);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(added);
    EXPECT_EQ(item->Title(), "Tone");
    EXPECT_EQ(library.SongCount(), 1);
    EXPECT_EQ(library.LibraryFileNames(), QStringList{song});
    // The size of the library's files is summed as the song joins.
    EXPECT_EQ(library.MediaFilesSpace(), QFileInfo(song).size());
    // Each listener hears every event once: one refresh of the views, the
    // library line told as the files' size and the song count change.
    EXPECT_GE(first.Space, 1);
    EXPECT_EQ(second.Space, first.Space);
    for (const TLibraryEars* ears : {&first, &second}) {
        EXPECT_EQ(ears->Changed, 1);
        EXPECT_EQ(ears->Notices, 1);
        EXPECT_TRUE(ears->NoticeText.contains("Tone.mp3")) << ears->NoticeText.toStdString();
    }

    // Known already: the same song, nothing added, nobody told.
    added = true;
    EXPECT_EQ(library.AddFileToLibrary(dir.path() + "/media/../media/Tone.mp3", true, &added), item);
    EXPECT_FALSE(added);
    EXPECT_EQ(second.Changed, 1);
    EXPECT_EQ(second.Notices, 1);

    // A playlist made is heard by both.
    ASSERT_GE(library.CreatePlaylist("Night"), 0);
    EXPECT_EQ(library.PlaylistTitles(), QStringList{"Night"});
    EXPECT_EQ(first.Playlists, second.Playlists);
    EXPECT_GE(second.Playlists, 1);
}

// A song of the play cache is never the library's, however its path is spelt.
TEST_F(CoreLibrary, ASongOfThePlayCacheStaysOutOfTheLibrary) {
    ASSERT_TRUE(QDir().mkpath(GetCachesPath()));
    const QString cached = GetCachesPath() + "Tone.mp3";
    ASSERT_TRUE(QFile::copy(song, cached));
    TLibraryEars ears;
    ears.Follow(*core);
    for (const QString& path : {cached, dir.path() + "/./Caches/Tone.mp3", dir.path() + "/Caches/../Caches/Tone.mp3"}) {
        bool added = true;
        EXPECT_EQ(core->Library().AddFileToLibrary(path, true, &added), nullptr) << path.toStdString();
        EXPECT_FALSE(added);
    }
    EXPECT_EQ(core->Library().SongCount(), 0);
    EXPECT_EQ(ears.Changed, 0);
    EXPECT_EQ(ears.Notices, 0);
}

TEST_F(CoreLibrary, AListenerGoneBeforeTheEventsIsNeverCalled) {
    // Connected as a page connects; a call after it went would touch
    // freed memory (the sanitizer build reports it).
    auto gone = std::make_unique<TLibraryEars>();
    gone->Follow(*core);
    auto stays = std::make_unique<TLibraryEars>();
    stays->Follow(*core);
    gone.reset();

    ASSERT_NE(core->Library().AddFileToLibrary(song, true), nullptr);
    ASSERT_GE(core->Library().CreatePlaylist("Night"), 0);
    core->Library().ClearLibrary();
    EXPECT_EQ(core->Library().SongCount(), 0);
    EXPECT_EQ(stays->Changed, 1);
    EXPECT_GE(stays->Space, 1);
    EXPECT_GE(stays->Playlists, 1);

    // The last listener gone, none is left behind.
    stays.reset();
    const auto followed = [this](auto Signal) { return core->HasListener(QMetaMethod::fromSignal(Signal)); };
    EXPECT_FALSE(followed(&TKvoProgramCore::LibraryChanged));
    EXPECT_FALSE(followed(&TKvoProgramCore::LibrarySpaceChanged));
    EXPECT_FALSE(followed(&TKvoProgramCore::PlaylistsChanged));
    EXPECT_FALSE(followed(&TKvoProgramCore::Notice));
    core->Library().RemoveMissingSongs();
}

// The catalog, the options and shutdown call the library whether or not
// its page opened it yet: before, the library reads and writes nothing and
// tells nobody, and opened later it is as it was on disk.
TEST_F(ClosedCoreLibrary, CallsBeforeTheLibraryOpensChangeNothing) {
    TKvoCoreLibrary& library = core->Library();
    ASSERT_FALSE(library.IsOpen());
    TLibraryEars ears;
    ears.Follow(*core);
    const QStringList before = CoreLibraryFilesUnder(dir.path());

    bool added = true;
    EXPECT_EQ(library.AddFileToLibrary(song, true, &added), nullptr);
    EXPECT_FALSE(added);
    EXPECT_EQ(library.CreatePlaylist("Night"), -1);
    library.AddSongsToPlaylist(0, {1});
    library.PlayPlaylist(0);
    EXPECT_EQ(library.PlaylistTitles(), QStringList());
    EXPECT_EQ(library.SongCount(), 0);
    EXPECT_EQ(library.MediaFilesSpace(), 0);
    EXPECT_EQ(library.LibraryFileNames(), QStringList());
    library.StopLibraryScan();
    library.ClearLibrary();
    library.RemoveMissingSongs();
    library.CloseLibrary();
    EXPECT_EQ(CoreLibraryFilesUnder(dir.path()), before);
    EXPECT_EQ(ears.Changed + ears.Space + ears.Playlists + ears.Notices, 0);

    library.BeginOpenLibrary();
    library.OpenLibrary();
    EXPECT_EQ(library.SongCount(), 0);
    EXPECT_EQ(library.PlaylistTitles(), QStringList());
    ASSERT_NE(library.AddFileToLibrary(song, false), nullptr);
    EXPECT_EQ(library.SongCount(), 1);
}

}  // namespace
