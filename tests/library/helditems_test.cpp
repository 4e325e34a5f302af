// Library items held outside the library by id: found while the library
// has them, never once they are freed, and never mistaken for an item that
// took the freed one's memory or, in a library cleared or read again, its id.
#include "librarytestsupport.h"

#include "library/kvohelditem.h"
#include "library/kvoselectedsongitem.h"

namespace {

class HeldItemsTest : public LibraryFolderTest {
protected:
    TKvoSongItem* AddSong(TKvoMediaManager* Media, const QString& Title, int32_t Id = 0) {
        TKvoSongItem* s = Media->Songs()->NewSong(Id);
        s->SetTitle(Title);
        return Media->Songs()->GetSong(Media->Songs()->AddSong(s));
    }
    TKvoAlbumItem* AddAlbum(TKvoMediaManager* Media, const QString& Name) {
        TKvoAlbumItem* a = Media->Albums()->NewAlbum();
        a->SetAlbumName(Name);
        return Media->Albums()->GetAlbum(Media->Albums()->AddAlbum(a));
    }
    TKvoFileItem* AddFile(TKvoMediaManager* Media, const QString& Name) {
        TKvoFileItem* f = Media->Files()->NewFile();
        f->SetFileName(Name);
        return Media->Files()->GetFile(Media->Files()->AddFile(f));
    }
};

}  // namespace

TEST_F(HeldItemsTest, AHeldItemIsFoundUntilItIsFreed) {
    TKvoMediaManager* m = NewManager();
    TKvoSongItem* song = AddSong(m, "One");
    TKvoAlbumItem* album = AddAlbum(m, "Record");
    TKvoFileItem* file = AddFile(m, "/music/one.mp3");
    TKvoHeldSong heldSong(song);
    TKvoHeldAlbum heldAlbum(album);
    TKvoHeldFile heldFile(file);
    EXPECT_EQ(heldSong.Get(), song);
    EXPECT_EQ(heldAlbum.Get(), album);
    EXPECT_EQ(heldFile.Get(), file);
    EXPECT_TRUE(heldSong == song);

    const int32_t songId = song->SongId;
    m->Songs()->Delete(m->Songs()->IndexOf(song));
    m->Albums()->Delete(m->Albums()->IndexOf(album));
    m->Files()->Delete(m->Files()->IndexOf(file));
    // New items of each kind: with the item pools they take the freed
    // memory.
    TKvoSongItem* next = AddSong(m, "Two");
    AddAlbum(m, "Other");
    AddFile(m, "/music/two.mp3");
    EXPECT_EQ(heldSong.Get(), nullptr);
    EXPECT_EQ(heldAlbum.Get(), nullptr);
    EXPECT_EQ(heldFile.Get(), nullptr);
    EXPECT_FALSE(heldSong == next);
    EXPECT_EQ(heldSong.Id(), songId);
    EXPECT_EQ(heldSong.Refresh(), nullptr);
    EXPECT_FALSE(heldSong.IsHeld());
}

// Ids start again in a library read anew (its ids file cleared with it) or
// in another one: the held item's id on another item is not that item.
TEST_F(HeldItemsTest, AnIdGivenAgainAfterAClearOrReopenIsAnotherItem) {
    TKvoMediaManager* m = NewManager();
    TKvoSongItem* song = AddSong(m, "One");
    TKvoHeldSong held(song);
    const int32_t id = song->SongId;

    // Cleared, then the same id handed out again (the ids were read from a
    // file that the clear removed).
    m->ClearAll();
    EXPECT_EQ(held.Get(), nullptr);
    TKvoSongItem* again = AddSong(m, "Other", id);
    ASSERT_EQ(again->SongId, id);
    EXPECT_EQ(held.Get(), nullptr);
    EXPECT_FALSE(held == again);

    // Read again (close and reopen): the same.
    TKvoHeldSong heldAgain(again);
    m->FreeGroups();
    EXPECT_EQ(heldAgain.Get(), nullptr);
    AddSong(m, "Other", id);
    EXPECT_EQ(heldAgain.Get(), nullptr);

    // Another manager counting from the start.
    TKvoHeldSong heldOld(AddSong(m, "Old"));
    TKvoMediaManager* fresh = NewManager();
    TKvoSongItem* first = AddSong(fresh, "First");
    EXPECT_EQ(heldOld.Get(), nullptr);
    EXPECT_FALSE(heldOld == first);
}

// The selected-songs list holds its songs the same way.
TEST_F(HeldItemsTest, TheSelectionLosesAFreedSongAndNeverFindsItsSuccessor) {
    TKvoMediaManager* m = NewManager();
    TKvoSongItem* song = AddSong(m, "One");
    TKvoSelectedSongItem list;
    TKvoSelectedSongItem* e = list.NewEntry(&list);
    e->SetSong(song);
    list.AddEntry(e);
    EXPECT_EQ(list.GetItem(0)->Song(), song);
    const int32_t id = song->SongId;
    m->ClearAll();
    TKvoSongItem* again = AddSong(m, "Again", id);
    EXPECT_EQ(list.GetItem(0)->Song(), nullptr);
    EXPECT_EQ(list.IndexOfSongId(again->SongId), -1);
    list.RemoveDeadEntries();
    EXPECT_EQ(list.GetCount(), 0);
}
