// The library page's commands: playing and adding to now playing, delete,
// rate, rename (the title, or the file on disk) and locate, and the list
// browser's menus prepared before they open.
#include "shell/pages/library/fmlocalmanager.h"

#include "foundation/apppaths.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/localglobalresource.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultrashell.h"
#include "foundation/ultratext.h"
#include "layers/ultraimagelist.h"
#include "library/kvoalbumitem.h"
#include "library/kvofileitem.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvomyhabits.h"
#include "library/kvosongitem.h"
#include "library/kvosongsearcher.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvoartistsbrowser.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "platform/safefilename.h"
#include "widgets/ratingmenu.h"
#include "widgets/ultramessagebox.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>

namespace {
// Language keys for the rename action's caption, indexed directly by FShowType in
// ListContentPopup. The order must follow the view types 0 to 6; a new view type needs an entry
// here and in kRenameCatalogKeys.
const char* const kRenameFileKeys[7] = {"RenameFileMenu_Folders",       "RenameFileMenu_Artists",
                                        "RenameFileMenu_CombineAlbums", "RenameFileMenu_Genres",
                                        "RenameFileMenu_Playlists",     "RenameFileMenu_MyHabits",
                                        "RenameFileMenu_Search"};
// Renames without replacing an existing file: the check and the rename are
// one step, so no file that appears meanwhile is lost.
int RenameNoReplace(const QString& From, const QString& To) {
    const QByteArray from = QFile::encodeName(From), to = QFile::encodeName(To);
#ifdef RENAME_NOREPLACE
    // The caller passes absolute paths, for which the AT_FDCWD directory arguments have no effect.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL is what a file system without the flag answers, and ENOSYS a kernel without the call;
    // only these two go on to the hard link. Any other error, EEXIST among them, is the final
    // answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // A file system without the flag: a hard link refuses an existing name
    // just as well; then the old name goes.
    if (::link(from.constData(), to.constData()) != 0) return errno;
    if (::unlink(from.constData()) != 0) {
        // The old name could not be removed, so the new one is taken back and the file keeps only
        // its old name. The error is saved first because the second unlink may overwrite errno.
        const int e = errno;
        ::unlink(to.constData());
        return e;
    }
    return 0;
}
}  // namespace

// Builds the page's actions, then the menus that list them, then the tool-bar buttons that show
// both. The order matters: the menu lists copy the pointers as they stand, and a null pointer in a
// list means a separator, so an action made too late would appear as a line.
void TfmLocalManager::CreateCommands() {
    // Name is used twice, as the language key of the caption and as the object name. Where the two
    // must differ, setObjectName is called again after make. The page is the action's parent and
    // frees it.
    auto make = [this](QAction*& Action, const char* Name, auto Slot) {
        Action = new QAction(FLang.GetText(QLatin1String(Name)), this);
        Action->setObjectName(QLatin1String(Name));
        connect(Action, &QAction::triggered, this, Slot);
    };
    make(actPlaySongListsSelectedItems, "actPlaySongListsSelectedItems", [this] {
        // A selection with songs is added and played from its first song. When nothing could be
        // added and the only selected row is a catalog row, the whole catalog item is played
        // instead.
        const int index = AddSelectedToNowPlayings();
        if (index >= 0) PlayIndexIfAny(index);
        else if (ListBrowser && ListBrowser->Selection->GetCount() == 1 &&
                 ListBrowser->Selection->GetItem(0)->ItemData->Level == 0)
            PlayListCatalog();
        NowPlayingChanged();
    });
    make(actAddSongListsSelectedToNowPlayings, "actAddSongListsSelectedToNowPlayings",
         [this] { AddSelectedToNowPlayingCommand(); });
    make(actRenameBrowserItem, "RenameFileMenu_Folders", [this] { RenameBrowserItem(); });
    // The key given to make is only the first caption; ListContentPopup sets the one that fits the
    // view each time the menu opens. The object name stays fixed so that the action can still be
    // found by it.
    actRenameBrowserItem->setObjectName(QStringLiteral("actRenameBrowserItem"));
    make(actLocSong, "actLocSong", [this] { LocateSong(); });
    make(actDelSong, "actDelSong", [this] { DeleteSongs(); });
    actDelSong->setShortcut(QKeySequence::Delete);
    // The key works only while the focus is in this page or one of its children, so Delete pressed
    // elsewhere in the window does not reach it. For that the action must also belong to the page
    // itself, hence the addAction call.
    actDelSong->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actDelSong);
    make(actPlayListCatalog, "actPlayListCatalog", [this] { PlayListCatalog(); });
    make(actAddListCatalogToNowPlayings, "actAddListCatalogToNowPlayings", [this] { AddListCatalogToNowPlayings(); });
    make(actDeleteCatalogItem, "actDeleteCatalogItem", [this] { DeleteCatalogItem(); });

    make(actPlaySongs, "actPlaySongs", [this] { PlaySongs(); });
    make(actPlayNow, "actPlayNow", [this] { PlaySongs(); });
    make(actAddSongToPL, "actAddSongToPL", [this] { AddSelectedSongsToNowPlaying(); });
    make(actSaveSongsAsNewPlaylist, "actSaveSongsAsNewPlaylist", [this] { SaveSongsAsNewPlaylist(); });
    make(actSaveCatalogItemAsNewPlaylist, "actSaveCatalogItemAsNewPlaylist",
         [this] { SaveCatalogItemAsNewPlaylist(); });
    make(actAddSongsToMyFavoriteSongs, "actAddSongsToMyFavoriteSongs", [this] { AddSongsToMyFavoriteSongs(); });
    make(actDeleteMyFavoriteSongs, "actDeleteMyFavoriteSongs", [this] { DeleteMyFavoriteSongs(); });
    make(actImportLocalSongToSongItem, "actImportLocalSongToSongItem", [this] { ImportLocalSongToSongItem(); });
    make(actSearchSongRing, "actSearchSongRing", [this] { SearchSongRing(); });
    make(actSearchSongLyric, "actSearchSongLyric", [this] { SearchSongLyric(); });
    make(actOnlineSearch, "actOnlineSearch", [this] { SearchKeywordOnWeb(); });
    // Decided once, when the commands are created: the action is visible only with the simplified
    // Chinese language active.
    actOnlineSearch->setVisible(TUltraLangDispatcher::ActiveLanguage() == ulChineseGB);
    make(actRenameSong, "actRenameSong", [this] { RenameSongTitle(GetCurrentSong()); });
    make(actShowSongProperties, "actShowSongProperties", [this] { ShowSongProperties(); });
    actShowSongProperties->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return));
    actShowSongProperties->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actShowSongProperties);
    // The item properties key: only the artist view has an item of its own
    // to show, its current song or selection.
    make(actShowItemProperties, "actShowItemProperties", [this] {
        if (FShowType == lstArtists) ShowSongProperties();
    });
    actShowItemProperties->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    actShowItemProperties->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actShowItemProperties);
    make(actPlayArtist, "actPlayArtist", [this] { PlayArtist(true); });
    make(actAddArtistToPL, "actAddArtistToPL", [this] { PlayArtist(false); });
    make(actRenameArtist, "actRenameArtist", [this] { RenameArtist(); });
    make(actDelArtist, "actDelArtist", [this] { DeleteArtist(); });
    make(actPlayAlbum, "actPlayAlbum", [this] { PlayAlbum(true); });
    make(actAddAlbumToPL, "actAddAlbumToPL", [this] { PlayAlbum(false); });
    make(actChangeAlbumPic, "actChangeAlbumPic", [this] { ChangeAlbumPicture(); });
    make(actRenameAlbum, "actRenameAlbum", [this] { RenameAlbum(); });
    make(actDelAlbum, "actDelAlbum", [this] { DeleteAlbum(); });
    // The result goes straight on: -1, when no artist could be added, makes PlayIndexIfAny do
    // nothing.
    make(actPlayTopHitsArtistItem, "actPlayTopHitsArtistItem", [this] { PlayIndexIfAny(AddSelectedTopHitsArtists()); });
    make(actAddTopHitsArtistToNowPlaying, "actAddTopHitsArtistToNowPlaying", [this] { AddSelectedTopHitsArtists(); });
    make(actPlaySearchAll, "actPlaySearchAll", [this] {
        if (!FSongsManager) return;
        // The same order as in PlayListCatalog: empty the list if the option asks for it, add,
        // announce the change, then play from the first position added.
        if (FSongsManager->Options && FSongsManager->Options->PlaylistSet()->PlayAllPlaylistCleared)
            FSongsManager->ClearNowPlayings();
        const int index = FSongsManager->AddSearchResultToNowPlayings();
        NowPlayingChanged();
        PlayIndexIfAny(index);
    });
    make(actLocateFolder, "actLocateFolder", [this] {
        const int index = CatalogIndex();
        TKvoMediaManager* media = FSongsManager ? FSongsManager->LocalMan()->MediaManager.get() : nullptr;
        // Only the folder view's catalog index is a position in the directories group; in another
        // view the same number would pick an unrelated folder.
        if (FShowType != lstFolders || index < 0 || !media || index >= media->Directories()->GetCount()) return;
        auto* folder = static_cast<TKvoDirectoryItem*>(media->Directories()->GetItem(index));
        TUltraShell::ExploreFolder(folder->Directory(), this);
    });
    make(actRenameCatalogItem, "RenameCatalogMenu_Folders", [this] { RenameCatalogItem(); });
    actRenameCatalogItem->setObjectName(QStringLiteral("actRenameCatalogItem"));
    make(actImportDirectory, "actImportDirectory", [this] { ImportDirectory(); });
    make(ActImportFiles, "ActImportFiles", [this] { ImportFiles(); });

    // Builds a menu from a mixed list: null gives a separator, a QMenu becomes a submenu, and
    // anything else is taken to be a QAction without a check. A list must therefore hold nothing
    // but these.
    auto menu = [this](QMenu*& Menu, const char* Name, const QList<QObject*>& Items) {
        Menu = new QMenu(this);
        Menu->setObjectName(QLatin1String(Name));
        for (QObject* item : Items) {
            if (!item) Menu->addSeparator();
            else if (auto* sub = qobject_cast<QMenu*>(item)) Menu->addMenu(sub);
            else Menu->addAction(static_cast<QAction*>(item));
        }
    };
    auto rating = [this](QMenu*& Menu, const char* Name, int Group, bool Images) {
        Menu = new QMenu(FLang.GetText(QStringLiteral("siBrowserRating")), this);
        Menu->setObjectName(QLatin1String(Name));
        // The menu's items carry stars, while songs store their rating on a scale of 0 to 10, so
        // the value is doubled: three stars are stored as 6.
        BuildRatingMenu(fmLocalGlobalResource(), Menu, Group, Images,
                        [this](QAction* a) { RateSelectedSongs(a->data().toInt() * 2); });
        // It opens with the rating of the songs it will rate ticked.
        connect(Menu, &QMenu::aboutToShow, this, [this, Menu] {
            // -1 stands for no common rating. It stays so when no selected row has a song and is
            // set again as soon as two songs differ, and then no rating is passed for ticking.
            int stars = -1;
            for (int i = 0; i < GetSelectedCount(); ++i) {
                const TKvoSongItem* song = GetSelectedSongAt(i);
                if (!song) continue;
                // Stored ratings are brought into 0 to 10 and halved with the remainder dropped.
                // Songs rated 6 and 7 both count as three stars and tick the item for 6; songs
                // rated 6 and 8 give 3 and 4, which is no common rating.
                const int own = std::clamp(int(song->Rate), 0, 10) / 2;
                if (stars >= 0 && own != stars) {
                    stars = -1;
                    break;
                }
                stars = own;
            }
            ShowRatingInMenu(Menu, stars < 0 ? -1 : stars * 2);
        });
    };
    // These three must exist before the menus below are put together, as two of them are submenus
    // there and the third hangs on the rating button.
    rating(pmSongRating, "siSongRating", 1, false);
    rating(pmBrowserRating, "siBrowserRating", 2, false);
    rating(pmRating, "pmRating", 3, true);

    menu(pmSong, "pmSong",
         {actPlaySongs, actAddSongToPL, actSaveSongsAsNewPlaylist, nullptr, actAddSongsToMyFavoriteSongs,
          actImportLocalSongToSongItem, pmSongRating, actSearchSongRing, actSearchSongLyric, nullptr, actRenameSong,
          actLocSong, actShowSongProperties, nullptr, actDelSong});
    menu(pmArtists, "pmArtists",
         {actPlayArtist, actAddArtistToPL, actSaveCatalogItemAsNewPlaylist, nullptr, actRenameArtist, actDelArtist});
    menu(pmAlbums, "pmAlbums",
         {actPlayAlbum, actAddAlbumToPL, actChangeAlbumPic, actRenameAlbum, nullptr, actDelAlbum});
    menu(pmListBrowser, "pmListBrowser",
         {actPlaySongListsSelectedItems, actPlayTopHitsArtistItem, actAddSongListsSelectedToNowPlayings,
          actAddTopHitsArtistToNowPlaying, actSaveSongsAsNewPlaylist, nullptr, actAddSongsToMyFavoriteSongs,
          pmBrowserRating, actRenameBrowserItem, actLocSong, actShowSongProperties, nullptr, actDelSong,
          actDeleteMyFavoriteSongs});
    menu(pmListCatalog, "pmListCatalog",
         {actPlayListCatalog, actPlaySearchAll, actAddListCatalogToNowPlayings, actSaveCatalogItemAsNewPlaylist,
          nullptr, actLocateFolder, actRenameCatalogItem, nullptr, actDeleteCatalogItem});
    menu(pmFunctions, "pmFunctions", {actImportDirectory, ActImportFiles});
    // Left empty here; BuildCatalogMenu fills it, clearing it first so that it can be run again.
    menu(pmCatalogList, "pmCatalogList", {});

    // Each tool-bar menu drops down from its button's bottom-left corner.
    auto* bar = static_cast<QHBoxLayout*>(pnlToolbar->layout());
    btnSelectLibraries->setMenu(pmCatalogList);
    btnSelectLibraries->setPopupMode(QToolButton::InstantPopup);
    auto button = [this, bar](QToolButton*& Button, const char* Name, int At) {
        Button = new QToolButton(pnlToolbar);
        Button->setObjectName(QLatin1String(Name));
        Button->setAutoRaise(true);
        Button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // Each button is inserted at a fixed position, 1 to 4, and made in that order, so each
        // lands right after the one before it. Position 0 keeps what the layout already holds
        // there.
        bar->insertWidget(At, Button);
    };
    button(btnImport, "btnImport", 1);
    btnImport->setDefaultAction(ActImportFiles);
    button(btnPlayNow, "btnPlayNow", 2);
    btnPlayNow->setDefaultAction(actPlayNow);
    button(btnRating, "btnRating", 3);
    btnRating->setText(FLang.GetText(QStringLiteral("btnRating")));
    btnRating->setMenu(pmRating);
    btnRating->setPopupMode(QToolButton::InstantPopup);
    button(btnFunctions, "btnFunctions", 4);
    btnFunctions->setText(FLang.GetText(QStringLiteral("btnFunctions")));
    btnFunctions->setMenu(pmFunctions);
    btnFunctions->setPopupMode(QToolButton::InstantPopup);
    // Last, because it sets icons on the buttons and actions made above.
    LoadImageLists();
}

namespace {
// The picture named Name in List as an icon; a null icon when the list
// has none of that name.
QIcon ListIcon(const TUltraImageList& List, const QString& Name) {
    for (int i = 0; i < List.Count(); ++i) {
        const TUltraImageListItem* item = List.GetImage(i);
        // The name is matched without regard to case. An entry whose picture is empty is passed
        // over and the search goes on, so a later entry of the same name can still supply the
        // icon.
        if (item->ImageName.compare(Name, Qt::CaseInsensitive) == 0 && !item->Buffer.Image().isNull())
            return QIcon(QPixmap::fromImage(item->Buffer.Image()));
    }
    return QIcon();
}
}  // namespace

void TfmLocalManager::LoadImageLists() {
    // Missing lists or pictures leave the buttons with their captions only.
    const QString folder = AppImagesPath() + QStringLiteral("ImageLists/");
    ToolbarImages = std::make_unique<TUltraImageList>();
    ToolbarImages->LoadFromIniFile(folder + QStringLiteral("ToolbarImages.ini"));
    SearchBarImages = std::make_unique<TUltraImageList>();
    SearchBarImages->LoadFromIniFile(folder + QStringLiteral("SearchBarImages.ini"));

    // The size comes from the list, not from the single pictures. A size of 0 by 0 counts as valid
    // for Qt but also as empty, hence the second test below; the buttons then keep their default
    // icon size.
    const QSize toolbarSize(ToolbarImages->ImageWidth, ToolbarImages->ImageHeight);
    btnSelectLibraries->setIcon(ListIcon(*ToolbarImages, QStringLiteral("SelectLibraries")));
    btnSelectLibraries->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The import and play buttons show their actions' pictures.
    ActImportFiles->setIcon(ListIcon(*ToolbarImages, QStringLiteral("Import")));
    actPlayNow->setIcon(ListIcon(*ToolbarImages, QStringLiteral("PlayNow")));
    btnRating->setIcon(ListIcon(*ToolbarImages, QStringLiteral("Rating")));
    btnFunctions->setIcon(ListIcon(*ToolbarImages, QStringLiteral("Functions")));
    for (QToolButton* b : {btnSelectLibraries, btnImport, btnPlayNow, btnRating, btnFunctions})
        if (toolbarSize.isValid() && !toolbarSize.isEmpty()) b->setIconSize(toolbarSize);

    const QIcon search = ListIcon(*SearchBarImages, QStringLiteral("Search"));
    const QSize searchSize(SearchBarImages->ImageWidth, SearchBarImages->ImageHeight);
    if (!search.isNull() && searchSize.isValid() && !searchSize.isEmpty())
        imgSearch->setPixmap(search.pixmap(searchSize));
    // The search picture has no caption to fall back on, so without a picture the label is hidden
    // instead of leaving a gap.
    imgSearch->setVisible(!search.isNull());
}

// Connects the artist browser's events to the page's menus and commands. The handlers read the
// browser's selection when they run, so they act on what is selected at that moment.
void TfmLocalManager::BindArtistBrowser() {
    if (!ArtistBrowser) return;
    ArtistBrowser->OnItemRightClick = [this](TUltraComponent*) {
        if (!ArtistBrowser->Selection->Song) return;
        ArtistBrowser->Invalidate();
        // Must come before the popup: it decides which actions of the shared menu are visible for
        // the current song.
        PrepareSongMenu();
        pmSong->popup(QCursor::pos());
    };
    ArtistBrowser->OnArtistTitleRightClick = [this](TUltraComponent*) {
        if (ArtistBrowser->Selection->Artist) pmArtists->popup(QCursor::pos());
    };
    ArtistBrowser->OnAlbumAction = [this](TUltraComponent*) {
        if (ArtistBrowser->Selection->Album) pmAlbums->popup(QCursor::pos());
    };
    ArtistBrowser->OnAlbumPictureRightClick = [this](TUltraComponent*) { pmAlbums->popup(QCursor::pos()); };
    // Posted: the browser finishes the press that raised it first.
    ArtistBrowser->OnArtistAction = [this](TUltraComponent*) {
        // The posted call runs after this handler has returned, when the page, the browser or the
        // selected artist may be gone. The guarded pointer and the fresh tests inside the call
        // cover each of these.
        QPointer<TfmLocalManager> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->ArtistBrowser && self->ArtistBrowser->Selection->Artist)
                    self->pmArtists->popup(QCursor::pos());
            },
            Qt::QueuedConnection);
    };
    ArtistBrowser->OnDblClick = [this](TUltraComponent*) {
        // A double click acts by what lies under the mouse: an album picture opens the picture
        // chooser, a song is played, and other areas do nothing.
        if (ArtistBrowser->HitArea == bhaAlbumPicture) ChangeAlbumPicture();
        else if (ArtistBrowser->HitArea == bhaSong) PlayCurrentSong();
    };
}

// Confirm, when set, answers in place of the message box. Only Yes counts as consent, so closing
// the box or any other button is a refusal.
bool TfmLocalManager::Ask(const QString& Question) {
    if (Confirm) return Confirm(Question);
    return TUltraMessageBox::Question(this, AppTitle(), Question) == QMessageBox::Yes;
}

// ---- what the commands work on

int TfmLocalManager::GetSelectedCount() const {
    if (FShowType == lstArtists)
        return ArtistBrowser && ArtistBrowser->Selection ? ArtistBrowser->Selection->SelectedSongs()->GetCount() : 0;
    return ListBrowser ? ListBrowser->Selection->GetCount() : 0;
}

TKvoSongItem* TfmLocalManager::GetSelectedSongAt(int Index) const {
    // This range check also covers a missing browser, since GetSelectedCount then answers 0 and no
    // index passes. Beyond it, the result can still be null for a row that has no song.
    if (Index < 0 || Index >= GetSelectedCount()) return nullptr;
    if (FShowType == lstArtists) return ArtistBrowser->Selection->SelectedSongs()->GetItem(Index)->Song();
    return ListBrowser->GetSelectedSong(ListBrowser->Selection->GetItem(Index));
}

TKvoSongItem* TfmLocalManager::GetCurrentSong() const {
    if (FShowType == lstArtists) return ArtistBrowser ? ArtistBrowser->Selection->Song.Get() : nullptr;
    // Asking with a null row means the focused one, which need not be selected. That is why
    // DeleteSongs and ShowSongProperties prefer a single selected song to this one.
    return ListBrowser ? ListBrowser->GetSelectedSong(nullptr) : nullptr;
}

// The position of the current catalog item in its group, or -1 when there is none. Search has a
// single list and always answers 0, even without results; the artist view has to look its selected
// artist up; the other views keep the index in the browser.
int TfmLocalManager::CatalogIndex() const {
    if (FShowType == lstSearch) return 0;
    if (FShowType == lstArtists) {
        TKvoArtistItem* artist = ArtistBrowser ? ArtistBrowser->Selection->Artist.Get() : nullptr;
        TKvoMediaManager* media = ArtistBrowser ? ArtistBrowser->GetMediaManager() : nullptr;
        return artist && media ? media->Artists()->IndexOf(artist) : -1;
    }
    return ListBrowser ? ListBrowser->CurrentGroupIndex : -1;
}

// ---- now playing

void TfmLocalManager::PlayIndexIfAny(int Index) {
    // Accepts the -1 that the add methods return for "nothing added", so callers can pass their
    // result on untested.
    if (Index >= 0 && FSongsManager) FSongsManager->PlayNowPlayingItem(Index);
}

std::vector<TKvoSongItem*> TfmLocalManager::SelectedSongsInOrder() const {
    std::vector<TKvoSongItem*> songs;
    const int count = GetSelectedCount();
    // Room for one song per row. Rows without a song are left out, so five selected rows of which
    // two are catalog rows give three songs.
    songs.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        if (TKvoSongItem* song = GetSelectedSongAt(i)) songs.push_back(song);
    return songs;
}

int TfmLocalManager::AddSelectedToNowPlayings() {
    // Negative is also the answer callers read as "nothing added", so a missing manager needs no
    // test of its own there.
    if (!FSongsManager) return -1;
    // One run: the list keeps the selection's order whatever its setting.
    return FSongsManager->AddSongsToNowPlayings(SelectedSongsInOrder());
}

void TfmLocalManager::PlaySongs() {
    bool anySong = false;
    // Stops at the first row that has a song. When none has one, for instance with only a catalog
    // row selected, the current catalog item is played instead.
    for (int i = 0; i < GetSelectedCount() && !anySong; ++i) anySong = GetSelectedSongAt(i) != nullptr;
    if (!anySong) {
        PlayListCatalog();
        return;
    }
    const int index = AddSelectedToNowPlayings();
    if (index < 0) return;
    PlayIndexIfAny(index);
    NowPlayingChanged();
}

void TfmLocalManager::AddSelectedToNowPlayingCommand() {
    // Counted before the add, so that the test below speaks of the selection the command was
    // given.
    const int before = GetSelectedCount();
    const bool added = AddSelectedToNowPlayings() >= 0;
    // The order of the tests matters: a count of 1 outside the artist view means that ListBrowser
    // exists and has a first row. AddListCatalogToNowPlayings announces the change itself, so only
    // the other branch does so here.
    if (!added && before == 1 && FShowType != lstArtists && ListBrowser->Selection->GetItem(0)->ItemData->Level == 0)
        AddListCatalogToNowPlayings();
    else NowPlayingChanged();
}

void TfmLocalManager::PlayListCatalog() {
    const int index = CatalogIndex();
    if (index < 0 || !FSongsManager) return;
    // The index is read before the list is emptied, and the emptying comes before the add, so that
    // first is a position in the new list. The change is announced before playing starts.
    if (FSongsManager->Options && FSongsManager->Options->PlaylistSet()->PlayAllPlaylistCleared)
        FSongsManager->ClearNowPlayings();
    const int first = FSongsManager->AddCatalogToNowPlayings(index);
    NowPlayingChanged();
    PlayIndexIfAny(first);
}

void TfmLocalManager::AddListCatalogToNowPlayings() {
    const int index = CatalogIndex();
    if (index < 0 || !FSongsManager) return;
    FSongsManager->AddCatalogToNowPlayings(index);
    NowPlayingChanged();
}

// ---- delete

void TfmLocalManager::DeleteSongs() {
    if (!FSongsManager) return;
    // A row of the folder view stands for its file.
    if (FShowType == lstFolders) {
        DeleteFileRows();
        return;
    }
    const int n = GetSelectedCount();
    // One selected song is the one deleted: the focus may sit elsewhere.
    TKvoSongItem* single = n == 1 ? GetSelectedSongAt(0) : nullptr;
    // With nothing selected, the focused song is meant. With two or more rows selected the focus
    // is ignored, and single stays null to mark the case of many.
    if (n <= 1 && !single) single = GetCurrentSong();
    if (n <= 1 && !single) return;
    const QString question =
        single ? FLang.GetText(QStringLiteral("PromptDelSong")).arg(TUltraText::ReadableCut(single->Title()))
               : FLang.GetText(QStringLiteral("PromptDeleteMultiSong"));
    if (Ask(question)) {
        if (single) {
            FSongsManager->DeleteSong(single, false);
        } else {
            std::vector<TKvoSongItem*> songs;
            // Gathered from the last row to the first, leaving out rows without a song, and handed
            // over as one list so that the manager deletes them in a single call.
            for (int i = n - 1; i >= 0; --i)
                if (TKvoSongItem* s = GetSelectedSongAt(i)) songs.push_back(s);
            FSongsManager->DeleteSongs(songs, false);
        }
        if (FShowType == lstArtists && ArtistBrowser) ArtistBrowser->Selection->Clear();
        else if (ListBrowser) ListBrowser->Selection->Clear();
        // Deletions are stored data: marked, so the next save writes them.
        FSongsManager->SetDataModified(true);
    }
    // Runs after a refusal as well; only the early returns above skip it.
    RefreshView();
}

// Called from DeleteSongs, which has already made sure that the manager exists; it is not tested
// again here. The work is done on file items and not songs, so a file without a song can be
// deleted too.
void TfmLocalManager::DeleteFileRows() {
    if (!ListBrowser) return;
    const int n = GetSelectedCount();
    // One selected row is the one deleted: the focus may sit elsewhere.
    std::vector<TKvoFileItem*> files;
    for (int i = n - 1; i >= 0; --i)
        if (TKvoFileItem* f = ListBrowser->GetSelectedFile(ListBrowser->Selection->GetItem(i))) files.push_back(f);
    // The focused row stands in only when at most one row is selected and it gave no file. A
    // larger selection without a single file deletes nothing, so a file outside it is not touched.
    if (n <= 1 && files.empty())
        if (TKvoFileItem* f = ListBrowser->GetSelectedFile(nullptr)) files.push_back(f);
    if (files.empty()) return;
    QString question = FLang.GetText(QStringLiteral("PromptDeleteMultiSong"));
    // Counts files, not rows: three selected rows of which only one is a file give the question
    // that names that file.
    if (files.size() == 1) {
        // A file without a song (one a damaged library left) is asked for
        // by its name.
        const TKvoSongItem* song = files.front()->GetSongItem();
        const QString title = song ? song->Title() : QFileInfo(files.front()->FileName()).completeBaseName();
        question = FLang.GetText(QStringLiteral("PromptDelSong")).arg(TUltraText::ReadableCut(title));
    }
    if (Ask(question)) {
        FSongsManager->DeleteFileItem(files, true);
        ListBrowser->Selection->Clear();
        // Deletions are stored data: marked, so the next save writes them.
        FSongsManager->SetDataModified(true);
    }
    RefreshView();
}

// Deletes the current catalog item in the way its view needs. The cases that ask do so first, and
// a refusal returns with nothing changed; after consent the selection is cleared before the item
// goes, as its rows may refer to it.
void TfmLocalManager::DeleteCatalogItem() {
    const int index = CatalogIndex();
    if (index < 0 || !FSongsManager) return;
    TKvoMediaManager* media = FSongsManager->LocalMan()->MediaManager.get();
    switch (FShowType) {
    case lstFolders: {
        auto* folder = index < media->Directories()->GetCount()
                           ? static_cast<TKvoDirectoryItem*>(media->Directories()->GetItem(index))
                           : nullptr;
        if (!folder) return;
        if (!Ask(FShared.GetText(QStringLiteral("PromptDelDir")).arg(TUltraText::ReadableCut(folder->DirTitle()))))
            return;
        if (ListBrowser) ListBrowser->Selection->Clear();
        FSongsManager->DeleteDirectory(folder);
        FSongsManager->SetDataModified(true);
        SongsManagerRefreshMediaBrowser();
        break;
    }
    // Here the index only shows that an artist is selected. DeleteArtist reads the artist from the
    // browser's selection, asks its own question and refreshes the view.
    case lstArtists: DeleteArtist(); break;
    case lstCombineAlbums: {
        auto* album = index < media->CombineAlbums()->GetCount()
                          ? static_cast<TKvoCombineAlbumItem*>(media->CombineAlbums()->GetItem(index))
                          : nullptr;
        if (!album ||
            !Ask(FShared.GetText(QStringLiteral("PromptDelAlbum")).arg(TUltraText::ReadableCut(album->AlbumName()))))
            return;
        if (ListBrowser) ListBrowser->Selection->Clear();
        FSongsManager->DeleteCombineAlbum(album);
        FSongsManager->SetDataModified(true);
        SongsManagerRefreshMediaBrowser();
        break;
    }
    case lstGenres: {
        auto* genre = index < media->Genres()->GetCount() ? media->Genres()->GetItem(index) : nullptr;
        QString title;
        // The group returns a general item, so the title needs a checked cast. If that fails the
        // title stays empty, but the question is still asked and the genre can still be deleted.
        if (auto* g = dynamic_cast<TKvoMediaCatalogObject*>(genre)) title = g->Title();
        if (!genre || !Ask(FLang.GetText(QStringLiteral("PromptDelGenre")).arg(TUltraText::ReadableCut(title)))) return;
        if (ListBrowser) ListBrowser->Selection->Clear();
        media->Genres()->Delete(index);
        // Else the deletion is never written.
        FSongsManager->SetDataModified(true);
        SongsManagerRefreshMediaBrowser();
        break;
    }
    case lstPlaylists: DeletePlaylistAt(index); break;
    case lstMyHabits: {
        auto* list = index < media->MyHabits()->GroupCount()
                         ? dynamic_cast<TKvoMyHabitsItemsObject*>(media->MyHabits()->GroupItem(index))
                         : nullptr;
        if (!list ||
            !Ask(FLang.GetText(QStringLiteral("PromptClearMyHabitsItems")).arg(TUltraText::ReadableCut(list->Title()))))
            return;
        if (ListBrowser) ListBrowser->Selection->Clear();
        // A habits list is emptied, not removed: the list stays in its group, and the positions by
        // which HabitsEntry knows the lists stay right.
        list->Clear();
        FSongsManager->SetDataModified(true);
        FSongsManager->MyHabitsChanged();
        SongsManagerRefreshMediaBrowser();
        break;
    }
    case lstSearch:
        // Search results are only a view: cleared without a question.
        if (FSongsManager->LocalSongSearcher && FSongsManager->LocalSongSearcher->SongResultCount() > 0) {
            if (ListBrowser) ListBrowser->Selection->Clear();
            FSongsManager->LocalSongSearcher->ClearResults();
            SongsManagerRefreshMediaBrowser();
        }
        break;
    default: break;
    }
}

// Takes the position as an argument and checks it itself, so it does not depend on which catalog
// item is current in the view.
void TfmLocalManager::DeletePlaylistAt(int Index) {
    if (!FSongsManager || !FSongsManager->LocalMan()) return;
    TKvoMediaManager* media = FSongsManager->LocalMan()->MediaManager.get();
    if (Index < 0 || Index >= media->Playlists()->GetCount()) return;
    auto* playlist = dynamic_cast<TKvoMediaCatalogObject*>(media->Playlists()->GetItem(Index));
    if (!playlist ||
        !Ask(
            FLang.GetText(QStringLiteral("PromptDeletePlaylistItems")).arg(TUltraText::ReadableCut(playlist->Title()))))
        return;
    if (ListBrowser) ListBrowser->Selection->Clear();
    media->Playlists()->Delete(Index);
    FSongsManager->SetDataModified(true);
    SongsManagerRefreshMediaBrowser();
}

// ---- rate, rename, locate

void TfmLocalManager::RateSelectedSongs(int Rate) {
    if (!FSongsManager) return;
    // The scale is 0 to 10, two for each star, so 12 is stored as 10 and a negative value as 0.
    Rate = std::clamp(Rate, 0, 10);
    int changed = 0;
    // Adds up what SetSongRate reports. If the sum is 0, the library is not marked as changed and
    // the view is not refreshed.
    for (int i = 0; i < GetSelectedCount(); ++i) changed += FSongsManager->SetSongRate(GetSelectedSongAt(i), Rate);
    if (changed) {
        FSongsManager->SetDataModified(true);
        RefreshView();
    }
}

void TfmLocalManager::RenameSongTitle(TKvoSongItem* Song) {
    if (!Song || !FSongsManager) return;
    QString text = Song->Title();
    const QString prompt = FShared.GetText(QStringLiteral("PromptRenameSong"));
    if (!Input(prompt, text)) return;
    FSongsManager->RenameSong(Song, text);
    SongsManagerRefreshMediaBrowser();
}

// Renames the song's file on disk, keeping its folder and extension. An empty result means success
// or nothing to do; otherwise the result is the message to show. It shows nothing itself:
// RenameBrowserItem does that.
QString TfmLocalManager::RenameSongFile(TKvoSongItem* Song, const QString& NewName) {
    if (!Song || !FSongsManager) return FLang.GetText(QStringLiteral("PromptRenameFileBadName"));
    TKvoMediaManager* media = FSongsManager->LocalMan()->MediaManager.get();
    TKvoFileItem* file = media->Files()->FindFileById(Song->FileId());
    if (!file) return FLang.GetText(QStringLiteral("PromptRenameFileBadName"));
    const QFileInfo old(file->FileName());
    // A bare name: no folder part can move the file elsewhere.
    const QString bare = NewName.trimmed();
    // A name that SafeFileName would alter is refused instead of being quietly corrected, so the
    // file never gets a name the user did not type.
    if (bare.isEmpty() || SafeFileName(bare, QString()) != bare)
        return FLang.GetText(QStringLiteral("PromptRenameFileBadName"));
    // The typed name has no extension, so the old one is put back. Only the part after the last
    // dot counts: "live.2.mp3" renamed to "encore" becomes "encore.mp3".
    const QString suffix = old.suffix().isEmpty() ? QString() : QLatin1Char('.') + old.suffix();
    const QString target = old.absolutePath() + QLatin1Char('/') + bare + suffix;
    // An unchanged name counts as success. Without this test the rename would find the file's own
    // name taken and report that it already exists.
    if (target == old.absoluteFilePath()) return QString();
    const int error = RenameNoReplace(old.absoluteFilePath(), target);
    if (error == EEXIST) return FLang.GetText(QStringLiteral("PromptRenameFileExists"));
    if (error != 0)
        return FLang.GetText(QStringLiteral("PromptRenameFileFailed"))
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    // The library takes the new name only after the disk has. On each failure above it still
    // points to the old name, which is where the file still is.
    file->SetFileName(target);
    FSongsManager->SetDataModified(true);
    SongsManagerRefreshMediaBrowser();
    return QString();
}

void TfmLocalManager::RenameBrowserItem() {
    TKvoSongItem* song = GetCurrentSong();
    if (!song) return;
    // In the folder view a row stands for a file, so the file on disk is renamed; in the other
    // views it is the song's title.
    if (FShowType != lstFolders) {
        RenameSongTitle(song);
        return;
    }
    TKvoMediaManager* media = FSongsManager ? FSongsManager->LocalMan()->MediaManager.get() : nullptr;
    TKvoFileItem* file = media ? media->Files()->FindFileById(song->FileId()) : nullptr;
    if (!file) return;
    // Everything before the last dot, so the suggestion for "live.2.mp3" is "live.2". This pairs
    // with the extension RenameSongFile puts back: an answer left as it is gives the same path and
    // changes nothing.
    QString text = QFileInfo(file->FileName()).completeBaseName();
    const QString prompt = FShared.GetText(QStringLiteral("PromptRenameFile"));
    if (!Input(prompt, text)) return;
    const QString why = RenameSongFile(song, text);
    if (why.isEmpty()) return;
    // ShowError, when set, takes the message in place of the warning box, as Confirm does for
    // questions.
    if (ShowError) ShowError(why);
    else TUltraMessageBox::Warning(this, AppTitle(), why);
}

void TfmLocalManager::LocateSong() {
    TKvoSongItem* song = GetCurrentSong();
    TKvoMediaManager* media = FSongsManager ? FSongsManager->LocalMan()->MediaManager.get() : nullptr;
    TKvoFileItem* file = song && media ? media->Files()->FindFileById(song->FileId()) : nullptr;
    if (!file) return;
    // When the file is no longer on disk there is nothing to select, so the folder it is recorded
    // in is opened instead.
    if (QFileInfo::exists(file->FileName())) TUltraShell::SelectInExplorer(file->FileName(), this);
    else TUltraShell::ExploreFolder(QFileInfo(file->FileName()).absolutePath(), this);
}

// ---- menus

namespace {
// Captions for renaming a catalog item, indexed by FShowType like kRenameFileKeys and in the same
// order. The action is hidden for genres, habits and search, but their entries must stay: the
// caption is set for those views as well, and the playlists' position depends on them.
const char* const kRenameCatalogKeys[7] = {"RenameCatalogMenu_Folders",       "RenameCatalogMenu_Artists",
                                           "RenameCatalogMenu_CombineAlbums", "RenameCatalogMenu_Genres",
                                           "RenameCatalogMenu_Playlists",     "RenameCatalogMenu_MyHabits",
                                           "RenameCatalogMenu_Search"};
}  // namespace

void TfmLocalManager::PrepareSongMenu() {
    // Linking a file on disk is only for a song found online and not yet
    // downloaded.
    TKvoSongItem* song = GetCurrentSong();
    const bool online = song && song->IsOnlineSong && !song->OnlineData()->Downloaded;
    actImportLocalSongToSongItem->setVisible(online);
    // Several of these actions are also in the list browser's menu, where ListContentPopup may
    // have hidden them. Visibility belongs to the action and not to the menu, so they are shown
    // again here each time.
    for (QAction* a :
         {actPlaySongs, actAddSongToPL, actSaveSongsAsNewPlaylist, actAddSongsToMyFavoriteSongs, actSearchSongRing,
          actSearchSongLyric, actRenameSong, actLocSong, actShowSongProperties, actDelSong, pmSongRating->menuAction()})
        a->setVisible(true);
}

// Chooses and prepares the list browser's menu: the entry menu if at least one selected row is an
// entry, else the catalog menu. The artist view has menus of its own and is left out.
void TfmLocalManager::ListContentPopup() {
    if (FShowType == lstArtists || !ListBrowser) return;
    const int n = GetSelectedCount();
    bool entryRows = false;
    for (int i = 0; i < n && !entryRows; ++i) {
        int list = -1, entry = -1;
        // HabitsEntry is asked as well because a row of the habits view can be an entry without
        // giving a song, as a top artist is.
        entryRows = GetSelectedSongAt(i) != nullptr || HabitsEntry(i, list, entry);
    }
    if (entryRows) {
        ListBrowser->PopupMenu = pmListBrowser;
        // Everything is shown first and then hidden by case, since the actions still carry what
        // the last opening left. A new condition must come after these two loops, or they undo it.
        for (QAction* a : pmListBrowser->actions()) a->setVisible(true);
        for (QAction* a : pmBrowserRating->actions()) a->setVisible(true);
        actDeleteMyFavoriteSongs->setVisible(false);
        actPlayTopHitsArtistItem->setVisible(false);
        actAddTopHitsArtistToNowPlaying->setVisible(false);
        if (FShowType == lstMyHabits) {
            // History entries are not files of their own to rename, locate
            // or delete here.
            for (QAction* a : {actRenameBrowserItem, actDelSong, actLocSong, actShowSongProperties})
                a->setVisible(false);
            bool allFavorites = n > 0, allTopArtists = n > 0;
            for (int i = 0; i < n; ++i) {
                int list = -1, entry = -1;
                const bool isEntry = HabitsEntry(i, list, entry);
                // One row of another kind is enough to turn a flag off. Two favourites together
                // with a top artist leave both false, and the general menu stays, without the
                // actions hidden just above.
                allFavorites &= isEntry && list == 0;
                allTopArtists &= isEntry && list == 3;
            }
            if (allFavorites) {
                // Favourites get back some of what was just hidden. The ordinary delete action
                // stays hidden, as removing the favourite takes its place, and adding to the
                // favourites makes no sense for songs already there.
                for (QAction* a : {actRenameBrowserItem, actDeleteMyFavoriteSongs, actShowSongProperties, actLocSong})
                    a->setVisible(true);
                actAddSongsToMyFavoriteSongs->setVisible(false);
            } else if (allTopArtists) {
                // Top artists are not songs, so the whole menu is hidden, separators and rating
                // items included, and only the two artist commands are shown again.
                for (QAction* a : pmListBrowser->actions()) a->setVisible(false);
                for (QAction* a : pmBrowserRating->actions()) a->setVisible(false);
                actPlayTopHitsArtistItem->setVisible(true);
                actAddTopHitsArtistToNowPlaying->setVisible(true);
            }
        }
        // The view type is used as an array index without a check, so it must lie between 0 and 6.
        actRenameBrowserItem->setText(FLang.GetText(QLatin1String(kRenameFileKeys[FShowType])));
    } else {
        ListBrowser->PopupMenu = pmListCatalog;
        for (QAction* a : pmListCatalog->actions()) a->setVisible(true);
        actLocateFolder->setVisible(FShowType == lstFolders);
        // Genres are named by their songs' tags; the habits lists and the
        // search results have fixed names.
        actRenameCatalogItem->setVisible(FShowType != lstGenres && FShowType != lstMyHabits && FShowType != lstSearch);
        actDeleteCatalogItem->setVisible(FShowType != lstMyHabits);
        // Playing the search results and playing a catalog item share one place in the menu: this
        // line and the next always show exactly one of the two.
        actPlaySearchAll->setVisible(FShowType == lstSearch);
        actPlayListCatalog->setVisible(FShowType != lstSearch);
        actRenameCatalogItem->setText(FLang.GetText(QLatin1String(kRenameCatalogKeys[FShowType])));
    }
}
