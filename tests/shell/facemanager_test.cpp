// The songs manager's face manager: it follows its songs manager's library
// root and makes the one song properties window the pages share, bound to
// that library, once.
#include "library/kvolocalmanager.h"
#include "library/kvosongsmanager.h"
#include "library/kvowindowsfacemanager.h"
#include "library/librarytestsupport.h"
#include "shell/common/fmsongproperties.h"
#include "shell/pages/library/fmlocalmanloader.h"

#include <QPointer>

namespace {

// Fixture for tests of the song properties window, which is reached through a static accessor and
// so outlives any one test. Both SetUp and TearDown delete it, so each test starts with none.
// Tests that need a library fill Loader themselves.
class FaceManagerTest : public LibraryFolderTest {
protected:
    void SetUp() override {
        LibraryFolderTest::SetUp();
        // A window left by another test of this program is not ours to count.
        delete TKvoWindowsFaceManager::SongPropertiesForm();
    }
    // Undoes the setup in reverse: the window goes while the library it is bound to still exists,
    // then the loader, then the base fixture.
    void TearDown() override {
        // Deleting null does nothing, so this also suits tests that end with no window.
        delete TKvoWindowsFaceManager::SongPropertiesForm();
        Loader.reset();
        LibraryFolderTest::TearDown();
    }
    std::unique_ptr<TfmLocalManLoader> Loader;
};

}  // namespace

TEST_F(FaceManagerTest, FollowsItsSongsManagerAndItsLibraryRoot) {
    // Made without a loader, so it has a face manager but no media center to follow.
    TKvoSongsManager alone;
    ASSERT_NE(alone.FaceMan, nullptr);
    EXPECT_EQ(alone.FaceMan->SongsMan(), &alone);
    EXPECT_EQ(alone.FaceMan->MediaCenter, nullptr);
    EXPECT_EQ(alone.FaceMan->VideoPlayMode, vpmMini);
    Loader = std::make_unique<TfmLocalManLoader>();
    TKvoSongsManager* songs = Loader->SongsManager();
    ASSERT_NE(Loader->MediaCenter(), nullptr);
    EXPECT_EQ(songs->FaceMan->SongsMan(), songs);
    EXPECT_EQ(songs->FaceMan->MediaCenter, Loader->MediaCenter());
}

TEST_F(FaceManagerTest, TheWindowGoesWithTheFaceManagerThatMadeIt) {
    auto maker = std::make_unique<TKvoSongsManager>();
    maker->FaceMan->CreateSongPropertiesForm();
    // QPointer turns null when its object is destroyed, so the checks below can tell a deleted
    // window from a living one without touching freed memory.
    QPointer<QObject> form = TKvoWindowsFaceManager::SongPropertiesForm();
    ASSERT_FALSE(form.isNull());
    {
        // This manager asks while the window exists, then dies at the closing brace. The window
        // must survive, since maker made it.
        TKvoSongsManager other;
        other.FaceMan->CreateSongPropertiesForm();
    }
    EXPECT_FALSE(form.isNull());
    maker.reset();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(TKvoWindowsFaceManager::SongPropertiesForm(), nullptr);
}

TEST_F(FaceManagerTest, MakesTheSharedSongPropertiesWindowOnceBoundToTheLibrary) {
    Loader = std::make_unique<TfmLocalManLoader>();
    TKvoSongsManager* songs = Loader->SongsManager();
    // Loading the library alone makes no window; only the explicit call does.
    EXPECT_EQ(TKvoWindowsFaceManager::SongPropertiesForm(), nullptr);
    songs->FaceMan->CreateSongPropertiesForm();
    // The cast also gives null for a window of another type, so the assertion below covers both a
    // missing and a wrong window.
    QPointer<TfmSongProperties> form = dynamic_cast<TfmSongProperties*>(TKvoWindowsFaceManager::SongPropertiesForm());
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->MediaCenter, Loader->MediaCenter());
    EXPECT_EQ(form->SongsManager(), songs);
    EXPECT_EQ(form->MediaManager(), Loader->MediaCenter()->LocalMan()->MediaManager.get());
    // Existing: nothing new, even when another face manager asks.
    songs->FaceMan->CreateSongPropertiesForm();
    TKvoSongsManager other;
    other.FaceMan->CreateSongPropertiesForm();
    EXPECT_EQ(TKvoWindowsFaceManager::SongPropertiesForm(), form.data());
    EXPECT_EQ(form->SongsManager(), songs);
    // Once destroyed, the next call makes it again.
    delete form.data();
    // The accessor must notice a deletion made from outside, or the next create call would take
    // the old window as existing.
    EXPECT_EQ(TKvoWindowsFaceManager::SongPropertiesForm(), nullptr);
    songs->FaceMan->CreateSongPropertiesForm();
    auto* again = dynamic_cast<TfmSongProperties*>(TKvoWindowsFaceManager::SongPropertiesForm());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->SongsManager(), songs);
}
