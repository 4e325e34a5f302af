// The library page's commands on artists, albums and catalog items: play and
// add them, save them as playlists, rename and delete them; favourites and
// the listening-history lists; import; the properties window; the library
// menu under the libraries button.
#include "shell/pages/library/fmlocalmanager.h"

#include "formats/formats.h"
#include "foundation/apppaths.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/ultratext.h"
#include "library/kvoalbumitem.h"
#include "library/kvofileitem.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvomyhabits.h"
#include "library/kvoselectedsongitem.h"
#include "library/kvosongitem.h"
#include "library/kvosongsearcher.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvoartistsbrowser.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "search/kvoweblinks.h"
#include "shell/common/fmsongproperties.h"
#include "shell/common/musicfiledialog.h"
#include "widgets/ultrainputbox.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QScopeGuard>

namespace {

// The list browser's selection as the songs manager reads it when saving a
// playlist: a catalog row stands for all its songs, an entry row for its own.
class ListBrowserSelection : public TKvoListBrowserSelection {
public:
    explicit ListBrowserSelection(TKvoMediaBrowserPlusShow* Browser) : B(Browser) {}
    int SelectedCount() const override { return B->Selection->GetCount(); }
    // A catalog row is one with level 0. Entry rows and missing rows answer 0 here, just as
    // ItemSong answers null for catalog rows, so a row gives its songs by one of the two ways and
    // is not counted twice.
    int GroupSongCount(int Index) const override {
        TUltraListShowSelectedItemObject* e = B->Selection->GetItem(Index);
        return e && e->ItemData->Level == 0 ? B->GetSelectedSongCount(e) : 0;
    }
    // Neither index nor the row's level is checked here, so this is for a row whose GroupSongCount
    // is above 0 and for a SongIndex below that count.
    TKvoSongItem* GroupSong(int Index, int SongIndex) const override {
        return B->GetSelectedGroupSong(B->Selection->GetItem(Index), SongIndex);
    }
    TKvoSongItem* ItemSong(int Index) const override {
        TUltraListShowSelectedItemObject* e = B->Selection->GetItem(Index);
        return e && e->ItemData->Level > 0 ? B->GetSelectedSong(e) : nullptr;
    }

private:
    // Borrowed, not owned. Each answer is read from the browser's live selection, so the selection
    // must stay as it is while a save is reading through this object.
    TKvoMediaBrowserPlusShow* B;
};

// Shows the wait cursor for as long as the object lives. Qt keeps override cursors on a stack, so
// each one set must be restored once. Tying the pair to a scope keeps them matched on an early
// return too.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Pauses the library's worker threads while a command edits several items.
class PausedThreads {
public:
    // A null manager is accepted, and both ends then do nothing. The threads resume when the
    // object goes out of scope, so a command may return at any point after creating it without
    // resuming them itself.
    explicit PausedThreads(TKvoSongsManager* M) : FM(M) {
        if (FM) FM->PauseAllThreads();
    }
    ~PausedThreads() {
        if (FM) FM->ResumeAllThreads();
    }

private:
    TKvoSongsManager* FM;
};

}  // namespace

// Text goes in as the suggested answer and comes back as what was entered. A false result means
// the user gave up, and callers then drop Text. InputText, when set, answers in place of the input
// box.
bool TfmLocalManager::Input(const QString& Prompt, QString& Text) {
    if (InputText) return InputText(Prompt, Text);
    return UltraInputBox::Ask(this, AppTitle(), Prompt, Text);
}

// Passes the news on to whoever set the callback; with none set it does nothing. The commands call
// it after they have changed the now-playing list, so that the listener reads the new state.
void TfmLocalManager::NowPlayingChanged() {
    if (OnNowPlayingChanged) OnNowPlayingChanged();
}

// The habits list and entry of selected row SelectedIndex in the habits view.
bool TfmLocalManager::HabitsEntry(int SelectedIndex, int& List, int& Entry) const {
    // In the habits view a row's ParentIndex is its list and its Index is its place in that list.
    // There are four lists, 0 to 3; the commands here use 0 for the favourites and 3 for the top
    // artists. List and Entry are written before the final range check, so use them only when the
    // result is true.
    if (FShowType != lstMyHabits || !ListBrowser) return false;
    TUltraListShowSelectedItemObject* e = ListBrowser->Selection->GetItem(SelectedIndex);
    if (!e || e->ItemData->Level < 1) return false;
    List = e->ItemData->ParentIndex;
    Entry = e->ItemData->Index;
    return List >= 0 && List < 4 && Entry >= 0;
}

// ---- artist view

void TfmLocalManager::AddSelectedSongsToNowPlaying() {
    if (!FSongsManager) return;
    AddSelectedToNowPlayings();
    NowPlayingChanged();
}

void TfmLocalManager::PlayCurrentSong() {
    if (!FSongsManager) return;
    // A negative index means nothing was added, so there is nothing to play and no change to
    // announce. Unlike PlayArtist and PlayAlbum, this does not empty the list first: the song
    // joins what is already there.
    const int index = FSongsManager->AddSongToNowPlayings(GetCurrentSong());
    if (index < 0) return;
    PlayIndexIfAny(index);
    NowPlayingChanged();
}

// Serves both the play and the add command: Play false only appends the artist's songs. The
// browser may not exist yet, which counts as no artist selected.
void TfmLocalManager::PlayArtist(bool Play) {
    TKvoArtistItem* artist = ArtistBrowser ? ArtistBrowser->Selection->Artist.Get() : nullptr;
    if (!artist || !FSongsManager) return;
    // Only playing may empty the list, and only when the option asks for it. The clear has to come
    // before the add, because the index returned below is a position in the list as it then
    // stands.
    if (Play && FSongsManager->Options && FSongsManager->Options->PlaylistSet()->PlayAllPlaylistCleared)
        FSongsManager->ClearNowPlayings();
    const int index = FSongsManager->AddArtistToNowPlayings(artist);
    NowPlayingChanged();
    if (Play) PlayIndexIfAny(index);
}

void TfmLocalManager::PlayAlbum(bool Play) {
    TKvoAlbumItem* album = ArtistBrowser ? ArtistBrowser->Selection->Album.Get() : nullptr;
    // Adding needs only a selected album, while playing also needs the album's artist to be
    // selected.
    if (!album || !FSongsManager || (Play && !ArtistBrowser->Selection->Artist)) return;
    if (Play && FSongsManager->Options && FSongsManager->Options->PlaylistSet()->PlayAllPlaylistCleared)
        FSongsManager->ClearNowPlayings();
    const int index = FSongsManager->AddAlbumToNowPlayings(album);
    NowPlayingChanged();
    if (Play) PlayIndexIfAny(index);
}

void TfmLocalManager::RenameArtist() {
    TKvoArtistItem* artist = ArtistBrowser ? ArtistBrowser->Selection->Artist.Get() : nullptr;
    if (!artist || !FSongsManager) return;
    QString name = artist->ArtistName();
    if (!Input(FShared.GetText(QStringLiteral("PromptRenameArtist")), name)) return;
    // The comparison ignores case, so an empty answer and one that differs only in capitals both
    // count as no change: "Blue Note" typed as "BLUE NOTE" leaves the artist alone.
    if (name.isEmpty() || name.compare(artist->ArtistName(), Qt::CaseInsensitive) == 0) return;
    FSongsManager->RenameArtist(artist, name);
    SongsManagerRefreshMediaBrowser();
}

void TfmLocalManager::RenameAlbum() {
    TKvoAlbumItem* album = ArtistBrowser ? ArtistBrowser->Selection->Album.Get() : nullptr;
    if (!album || !FSongsManager) return;
    QString name = album->AlbumName();
    if (!Input(FShared.GetText(QStringLiteral("PromptRenameAlbum")), name)) return;
    if (name.isEmpty() || name.compare(album->AlbumName(), Qt::CaseInsensitive) == 0) return;
    // The artist goes along with the album, since the album was picked under that artist in the
    // browser. Only the album was tested above, so the artist passed here can be null.
    FSongsManager->RenameAlbum(ArtistBrowser->Selection->Artist.Get(), album, name);
    RefreshView();
}

void TfmLocalManager::DeleteArtist() {
    TKvoArtistItem* artist = ArtistBrowser ? ArtistBrowser->Selection->Artist.Get() : nullptr;
    if (!artist || !FSongsManager) return;
    // The question comes before anything is touched, so a refusal leaves both the selection and
    // the library as they were.
    if (!Ask(FShared.GetText(QStringLiteral("PromptDelArtist")).arg(TUltraText::ReadableCut(artist->ArtistName()))))
        return;
    // The browser's selection points into what goes.
    ArtistBrowser->Selection->Clear();
    FSongsManager->DeleteArtist(artist);
    FSongsManager->SetDataModified(true);
    RefreshView();
}

void TfmLocalManager::DeleteAlbum() {
    TKvoAlbumItem* album = ArtistBrowser ? ArtistBrowser->Selection->Album.Get() : nullptr;
    if (!album || !FSongsManager) return;
    if (!Ask(FShared.GetText(QStringLiteral("PromptDelAlbum")).arg(TUltraText::ReadableCut(album->AlbumName()))))
        return;
    // Cleared before the delete for the same reason as in DeleteArtist. The album was read from
    // the selection at the top, because it can no longer be found there after this.
    ArtistBrowser->Selection->Clear();
    FSongsManager->DeleteAlbum(album, false);
    FSongsManager->SetDataModified(true);
    RefreshView();
}

void TfmLocalManager::ChangeAlbumPicture() {
    TKvoAlbumItem* album = ArtistBrowser ? ArtistBrowser->Selection->Album.Get() : nullptr;
    if (!album || !FSongsManager) return;
    const QString filter = QStringLiteral("*.jpg *.jpeg *.png *.bmp *.gif");
    const QStringList files =
        ChooseFiles ? ChooseFiles(actChangeAlbumPic->text(), filter, false)
                    : QStringList{QFileDialog::getOpenFileName(this, actChangeAlbumPic->text(), QString(), filter)};
    // Both tests are needed. A cancelled Qt dialog returns an empty string, which the line above
    // wraps in a list of one, while the ChooseFiles hook may return a list with nothing in it.
    if (files.isEmpty() || files.first().isEmpty()) return;
    FSongsManager->SetAlbumCover(album, files.first());
    FSongsManager->SetDataModified(true);
    SongsManagerRefreshMediaBrowser();
}

// ---- playlists

QString TfmLocalManager::AskPlaylistName(const QString& Default) {
    QString name = Default.isEmpty() && FSongsManager ? FSongsManager->GetUntitledPlaylistName() : Default;
    if (!Input(FLang.GetText(QStringLiteral("PromptNewPlaylistTitle")), name)) return QString();
    return name.trimmed();
}

void TfmLocalManager::SaveSongsAsNewPlaylist() {
    if (!FSongsManager) return;
    bool saved = false;
    if (FShowType == lstArtists) {
        TKvoSelectedSongItem* selected = ArtistBrowser ? ArtistBrowser->Selection->SelectedSongs() : nullptr;
        if (selected && selected->GetCount() > 0) {
            const QString name = AskPlaylistName(QString());
            if (!name.isEmpty()) saved = FSongsManager->SaveSelectedAsPlaylist(selected, name) != nullptr;
        }
    } else if (ListBrowser && ListBrowser->Selection->GetCount() > 0) {
        const int n = ListBrowser->Selection->GetCount();
        // A single catalog row is left to SaveCatalogItemAsNewPlaylist, which suggests the item's
        // own title as the name. Several catalog rows, or a mix of catalog and entry rows, are
        // saved here through the ListBrowserSelection adapter.
        const bool onlyCatalogRow = n == 1 && ListBrowser->Selection->GetItem(0)->ItemData->Level == 0;
        if (!onlyCatalogRow) {
            const QString name = AskPlaylistName(QString());
            if (!name.isEmpty()) {
                ListBrowserSelection selection(ListBrowser);
                saved = FSongsManager->SaveBrowserSelectionAsPlaylist(&selection, name) != nullptr;
            }
        }
    }
    if (saved) SongsManagerRefreshMediaBrowser();
    else SaveCatalogItemAsNewPlaylist();
}

void TfmLocalManager::SaveCatalogItemAsNewPlaylist() {
    if (!FSongsManager || !FSongsManager->LocalMan()) return;
    const int index = CatalogIndex();
    if (index < 0) return;
    TKvoMediaManager* media = FSongsManager->LocalMan()->MediaManager.get();
    // Gives null for a missing group and for an index past its end. The static casts below keep a
    // null as null, so each case simply saves nothing then. They also rely on each group holding
    // only its own kind of item.
    auto itemAt = [index](TKvoMediaGroupObject* Group) -> TUltraLinkObject* {
        return Group && index < Group->GroupCount() ? Group->GroupItem(index) : nullptr;
    };
    TKvoPlaylistItems* saved = nullptr;
    switch (FShowType) {
    case lstFolders:
        if (auto* folder = static_cast<TKvoDirectoryItem*>(itemAt(media->Directories()))) {
            const QString name = AskPlaylistName(folder->DirTitle());
            if (!name.isEmpty()) saved = FSongsManager->SaveDirectoryAsPlaylist(folder, name);
        }
        break;
    // In the artist view CatalogIndex has already turned the selected artist into its position in
    // the artists group, so the same lookup by index works here.
    case lstArtists:
        if (auto* artist = static_cast<TKvoArtistItem*>(itemAt(media->Artists()))) {
            const QString name = AskPlaylistName(artist->ArtistName());
            if (!name.isEmpty()) saved = FSongsManager->SaveArtistAsPlaylist(artist, name);
        }
        break;
    case lstCombineAlbums:
        if (auto* album = static_cast<TKvoCombineAlbumItem*>(itemAt(media->CombineAlbums()))) {
            const QString name = AskPlaylistName(album->AlbumName());
            if (!name.isEmpty()) saved = FSongsManager->SaveCombineAlbumAsPlaylist(album, name);
        }
        break;
    case lstGenres:
        if (auto* genre = static_cast<TKvoGenreItems*>(itemAt(media->Genres()))) {
            const QString name = AskPlaylistName(genre->Title());
            if (!name.isEmpty()) saved = FSongsManager->SaveGenreAsPlaylist(genre, name);
        }
        break;
    case lstMyHabits:
        if (auto* list = dynamic_cast<TKvoMyHabitsItemsObject*>(itemAt(media->MyHabits()))) {
            const QString name = AskPlaylistName(list->Title());
            if (!name.isEmpty()) saved = FSongsManager->SaveHabitsListAsPlaylist(list, name);
        }
        break;
    // The search has no catalog group. CatalogIndex answers 0 for it, which only serves to pass
    // the check above; the songs come from the searcher, and an empty result is not offered for
    // saving.
    case lstSearch:
        if (FSongsManager->LocalSongSearcher && FSongsManager->LocalSongSearcher->SongResultCount() > 0) {
            const QString name = AskPlaylistName(FLang.GetText(QStringLiteral("SearchResultTitle")));
            if (!name.isEmpty()) saved = FSongsManager->SaveSearchResultAsPlaylist(name);
        }
        break;
    // A playlist is already what this command makes, so the playlists view ends up here and
    // nothing is saved.
    default: break;
    }
    if (saved) SongsManagerRefreshMediaBrowser();
}

// ---- favourites and the habits lists

void TfmLocalManager::AddSongsToMyFavoriteSongs() {
    if (!FSongsManager) return;
    bool any = false;
    for (int i = 0; i < GetSelectedCount(); ++i)
        if (TKvoSongItem* song = GetSelectedSongAt(i)) {
            FSongsManager->AddToFavorites(song);
            any = true;
        }
    // Raised once after the loop, however many songs were added, and not at all when no selected
    // row had a song.
    if (any) FSongsManager->MyHabitsChanged();
}

void TfmLocalManager::DeleteMyFavoriteSongs() {
    if (!FSongsManager || !FSongsManager->LocalMan()) return;
    const int n = GetSelectedCount();
    TKvoSongItem* single = n == 1 ? GetSelectedSongAt(0) : nullptr;
    // With nothing selected, or one row that has no song, there is nothing to ask about, so the
    // view is only refreshed. With several rows the general question is used and the rows are
    // sorted out after the answer.
    if (n == 0 || (n == 1 && !single)) {
        RefreshView();
        return;
    }
    const QString question =
        single ? FLang.GetText(QStringLiteral("PromptDelSong")).arg(TUltraText::ReadableCut(single->Title()))
               : FLang.GetText(QStringLiteral("PromptDeleteMultiSong"));
    if (Ask(question)) {
        TKvoMyFavoriteSongsItem* favorites = FSongsManager->LocalMan()->MediaManager->MyHabits()->MyFavoriteSongs();
        // The entries are found first: each removal moves the rows after it.
        QList<TKvoMyHabitsItemObject*> entries;
        // Only rows of list 0, the favourites, are taken. The check against the list's count skips
        // a row that points past the end of the list, should the view lag behind it.
        for (int i = n - 1; i >= 0; --i) {
            int list = -1, entry = -1;
            if (HabitsEntry(i, list, entry) && list == 0 && entry < favorites->TUltraLinkObject::GetCount())
                entries << favorites->GetEntry(entry);
        }
        ListBrowser->Selection->Clear();
        bool removed = false;
        // The |= does not stop at the first success as || would, so the removal is tried for every
        // entry, and removed ends up true if at least one went.
        for (TKvoMyHabitsItemObject* e : entries) removed |= FSongsManager->RemoveFromFavorites(e);
        // Saved at once, as an added favourite is.
        if (removed) FSongsManager->MyHabitsChanged();
    }
    RefreshView();
}

// Returns the now-playing position of the first artist added, or -1 when none was. The play action
// hands that straight to PlayIndexIfAny; the add action ignores it.
int TfmLocalManager::AddSelectedTopHitsArtists() {
    if (FShowType != lstMyHabits || !FSongsManager || !FSongsManager->LocalMan()) return -1;
    TKvoMediaManager* media = FSongsManager->LocalMan()->MediaManager.get();
    TKvoTopHitsArtistsItem* top = media->MyHabits()->TopHitsArtists();
    int first = -1;
    for (int i = 0; i < GetSelectedCount(); ++i) {
        int list = -1, entry = -1;
        if (!HabitsEntry(i, list, entry) || list != 3) continue;
        auto* e = dynamic_cast<TKvoTopHitsArtistItem*>(top->GetEntry(entry));
        // An entry holds only an artist's id. An id of 0 or less is not looked up, and an id that
        // no longer leads to an artist in the library is skipped.
        TKvoArtistItem* artist = e && e->ArtistId > 0 ? media->Artists()->FindArtistById(e->ArtistId) : nullptr;
        if (!artist) continue;
        const int r = FSongsManager->AddArtistToNowPlayings(artist);
        // Keeps the first good position so that playing starts at the top of what was added: if
        // three artists land at 5, 17 and 30, the result is 5.
        if (first < 0 && r >= 0) first = r;
    }
    if (first >= 0) NowPlayingChanged();
    return first;
}

// ---- catalog items

void TfmLocalManager::RenameCatalogItem() {
    if (!FSongsManager || !FSongsManager->LocalMan()) return;
    // Held until the function returns, so also while the input box is open. The item is found by
    // index and then kept as a bare pointer inside the rename function below, and both must still
    // hold when the answer comes.
    PausedThreads paused(FSongsManager);
    const int index = CatalogIndex();
    if (index < 0) return;
    TKvoMediaManager* media = FSongsManager->LocalMan()->MediaManager.get();
    auto itemAt = [index](TKvoMediaGroupObject* Group) -> TUltraLinkObject* {
        return Group && index < Group->GroupCount() ? Group->GroupItem(index) : nullptr;
    };
    QString text;
    // Each view that allows renaming fills in the current name and the function that changes it,
    // so one prompt serves them all. Genres, habits and search leave it empty, and the test after
    // the switch then ends the command.
    std::function<void(const QString&)> rename;
    switch (FShowType) {
    case lstFolders:
        if (auto* folder = static_cast<TKvoDirectoryItem*>(itemAt(media->Directories()))) {
            text = folder->DirTitle();
            rename = [folder](const QString& t) { folder->Rename(t); };
        }
        break;
    case lstArtists:
        if (auto* artist = static_cast<TKvoArtistItem*>(itemAt(media->Artists()))) {
            text = artist->ArtistName();
            rename = [artist](const QString& t) { artist->Rename(t); };
        }
        break;
    case lstCombineAlbums:
        if (auto* album = static_cast<TKvoCombineAlbumItem*>(itemAt(media->CombineAlbums()))) {
            text = album->AlbumName();
            rename = [album](const QString& t) { album->Rename(t); };
        }
        break;
    case lstPlaylists:
        if (auto* playlist = static_cast<TKvoPlaylistItems*>(itemAt(media->Playlists()))) {
            text = playlist->Title();
            rename = [playlist](const QString& t) { playlist->Rename(t); };
        }
        break;
    default: break;
    }
    if (!rename) return;
    if (!Input(FLang.GetText(QStringLiteral("PromptRenameCatalogItem")), text)) return;
    text = text.trimmed();
    if (text.isEmpty()) return;
    rename(text);
    // A renamed item is stored data: without this the new name is lost.
    FSongsManager->SetDataModified(true);
    SongsManagerRefreshMediaBrowser();
}

// ---- import

void TfmLocalManager::ImportFiles() {
    if (!FSongsManager) return;
    const QString title = FShared.GetText(QStringLiteral("ImportFiles"));
    const QString filter = MusicFileDialog::NameFilters();
    const QStringList files =
        ChooseFiles ? ChooseFiles(title, filter, true) : MusicFileDialog::Choose(this, title, true);
    if (files.isEmpty()) return;
    {
        // The inner scope ends with the import, so the normal cursor is back before the view is
        // refreshed.
        WaitCursor wait;
        FSongsManager->ImportFilesThread(&files);
    }
    RefreshView();
}

void TfmLocalManager::ImportDirectory() {
    if (!FSongsManager) return;
    const QString folder = ChooseFolder ? ChooseFolder() : ChooseImportFolder();
    // A path from the ChooseFolder hook or typed into the dialog may not exist or may name a file,
    // so it is checked before the import starts.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    FSongsManager->ImportFolder(folder);
    SongsManagerRefreshMediaBrowser();
}

QString TfmLocalManager::ChooseImportFolder() {
    // A dialog of its own at each opening, freed as it closes: nothing of
    // it (its completion list, the thread that reads file details for its
    // views and watches the folders shown) stays on the screen or runs on
    // after it, and its name box never holds an earlier path for the next
    // typing to be added to. It opens in the folder chosen last, which
    // Choose takes as it stands, its name box empty for a path typed anew.
    // (Freeing it writes Qt's own dialog state, which the program start
    // keeps off the disk.)
    QPointer<QFileDialog> dialog = new QFileDialog(this);
    const auto freeDialog = qScopeGuard([&dialog] { delete dialog.data(); });
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setWindowTitle(actImportDirectory->text());
    // A remembered folder that has since been removed is passed over, and the dialog then opens
    // where Qt puts it.
    if (!FLastImportFolder.isEmpty() && QFileInfo(FLastImportFolder).isDir()) dialog->setDirectory(FLastImportFolder);
    // The dialog is a child of this page and exec runs its own event loop. If the page is
    // destroyed meanwhile, the dialog goes with it and the QPointer turns null; without this test
    // the next line would use a freed object. Deleting the null pointer in the guard does nothing.
    if (dialog->exec() != QDialog::Accepted || !dialog) return QString();
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty()) return QString();
    FLastImportFolder = chosen.first();
    return chosen.first();
}

void TfmLocalManager::ImportLocalSongToSongItem() {
    TKvoSongItem* song = GetCurrentSong();
    // The same condition that shows this action in PrepareSongMenu, checked again as the command
    // runs. IsOnlineSong is tested before OnlineData is read, so the online data is only used for
    // a song found online.
    if (!song || !FSongsManager || !song->IsOnlineSong || song->OnlineData()->Downloaded) return;
    const QString title = FShared.GetText(QStringLiteral("ImportFiles"));
    const QString filter = MusicFileDialog::NameFilters();
    const QStringList files =
        ChooseFiles ? ChooseFiles(title, filter, false) : MusicFileDialog::Choose(this, title, false);
    if (files.isEmpty() || files.first().isEmpty()) return;
    {
        WaitCursor wait;
        FSongsManager->LinkDownloadedFile(song, files.first());
    }
    if (ArtistBrowser) ArtistBrowser->Invalidate();
}

// ---- web and properties

void TfmLocalManager::SearchSongRing() {
    TKvoMediaFunctionEx* web = FSongsManager ? FSongsManager->MediaFuncEx() : nullptr;
    if (!web) return;
    // The search object is shared by the web commands and keeps its fields between calls. Clearing
    // it first stops an earlier song's details from going into this search when no song is
    // current.
    web->ClearSongInfo();
    if (TKvoSongItem* song = GetCurrentSong()) web->Title = song->Title();
    web->SearchRing();
}

void TfmLocalManager::SearchSongLyric() {
    TKvoMediaFunctionEx* web = FSongsManager ? FSongsManager->MediaFuncEx() : nullptr;
    if (!web) return;
    web->ClearSongInfo();
    if (TKvoSongItem* song = GetCurrentSong()) web->Title = song->Title();
    web->SearchLyric();
}

void TfmLocalManager::SearchKeywordOnWeb() {
    TKvoMediaFunctionEx* web = FSongsManager ? FSongsManager->MediaFuncEx() : nullptr;
    if (!web) return;
    // The keyword is the search box's text if there is any, else the current song as title and
    // artist joined by a plus, else the program's name. A song "Harbour" by "Lind" gives
    // "Harbour+Lind".
    QString keyword = cbSearch->currentText();
    if (keyword.isEmpty())
        if (TKvoSongItem* song = GetCurrentSong()) {
            QString artist;
            song->GetArtistName(artist);
            // Without this test a song with neither title nor artist would give a lone plus sign,
            // and the program's name below would not be reached.
            if (!song->Title().isEmpty() || !artist.isEmpty()) keyword = song->Title() + QLatin1Char('+') + artist;
        }
    if (keyword.isEmpty()) keyword = AppName();
    web->SearchKeywordOnWeb(keyword);
}

void TfmLocalManager::ShowSongProperties() {
    if (!FSongsManager) return;
    // The one window every page shares.
    FSongsManager->FaceMan->CreateSongPropertiesForm();
    auto* dialog = dynamic_cast<TfmSongProperties*>(TKvoWindowsFaceManager::SongPropertiesForm());
    if (!dialog) return;
    dialog->MediaCenter = FSongsManager->MediaCenter();
    dialog->SetSongsManager(FSongsManager);
    // The window may still hold the songs of an earlier call, from this page or another, so it is
    // emptied before the new ones go in.
    dialog->ClearSongs();
    TKvoSongItem* song = nullptr;
    if (GetSelectedCount() < 2) {
        song = GetCurrentSong();
        // One selected row that is not the focused one is still the one meant.
        if (GetSelectedCount() == 1 && GetSelectedSongAt(0)) song = GetSelectedSongAt(0);
    } else {
        for (int i = 0; i < GetSelectedCount(); ++i)
            if (TKvoSongItem* s = GetSelectedSongAt(i)) dialog->AddSong(s);
    }
    // Either one song is shown, passed to Execute, or several, added to the window beforehand,
    // with song left null. When both are lacking the window is not opened.
    if (!song && dialog->Songs().empty()) return;
    PausedThreads paused(FSongsManager);
    dialog->OnSongChanged = [this](QObject*, TKvoSongItem*) { PostRefreshView(); };
    dialog->Execute(song);
    // The window outlives this call and is shared, while the handler captures this page. Left in
    // place, it would refresh this page for edits made from another, or run after the page is
    // gone.
    dialog->OnSongChanged = nullptr;
}

// ---- the library menu

void TfmLocalManager::BuildCatalogMenu() {
    pmCatalogList->clear();
    // The seven view types are numbered 0 to 6, and the number serves both as the item's data and
    // as the argument to ShowView. Each click opens the view at its first catalog item.
    for (int type = 0; type <= 6; ++type) {
        QAction* item = pmCatalogList->addAction(GetCatalogRootTitle(type, 0));
        item->setData(type);
        connect(item, &QAction::triggered, this, [this, type] {
            ShowView(type);
            LocateCatalogItem(0);
        });
        // The habits view is first added like the others and stays a plain item when there is no
        // library to read its lists from. Otherwise the rest of the loop replaces it with a
        // submenu.
        if (type != lstMyHabits || !FSongsManager || !FSongsManager->LocalMan()) continue;
        TKvoAllMyHabitsLinks* habits = FSongsManager->LocalMan()->MediaManager->MyHabits();
        auto* sub = new QMenu(item->text(), pmCatalogList);
        for (int i = 0; i < habits->GroupCount(); ++i) {
            auto* list = dynamic_cast<TKvoMyHabitsItemsObject*>(habits->GroupItem(i));
            QAction* entry = sub->addAction(list ? list->Title() : QString());
            // The submenu's position i is also the catalog index of that list, so a list that
            // cannot be read still gets an item, with an empty caption, to keep the later
            // positions right.
            entry->setData(i);
            connect(entry, &QAction::triggered, this, [this, i] {
                ShowView(lstMyHabits);
                LocateCatalogItem(i);
            });
        }
        // The habits view keeps its own click: the item opens the view,
        // the sub-items one list of it.
        sub->menuAction()->setData(type);
        // Inserting the submenu before the plain item and then removing that item keeps the habits
        // at their place in the menu. The click handler connected to the plain item goes out of
        // use with it, so the submenu's own action is connected again below.
        pmCatalogList->insertMenu(item, sub);
        pmCatalogList->removeAction(item);
        connect(sub->menuAction(), &QAction::triggered, this, [this] {
            ShowView(lstMyHabits);
            LocateCatalogItem(0);
        });
    }
}
