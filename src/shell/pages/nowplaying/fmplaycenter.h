#pragma once
// The now-playing page: the now-playing list as a many-column list with the
// transport and list commands. The list (with its play core and play cache)
// is the program core's (corenowplaying.h): the page views it, follows the
// core's now-playing signals and commands the list through the core; it
// asks the rest of the program only what every page asks
// (nowplayingpagecontract.h). Main thread only.
#include "foundation/ultralangtable.h"
#include "playback/simpleplaylistmanager.h"
#include "shell/pages/nowplaying/nowplayingpagecontract.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TfmSongProperties;
class TKvoCoreNowPlaying;
class TKvoProgramCore;
class TKvoPlaylistModel;
class TKvoSongsManager;
class TKvoSongItem;
class TKvoOnlineSongLinkDataItem;
class TKvoMediaFormatImages;
class TUltraSkinTreeAdapter;
class QMimeData;
class QTimer;
class TUltraThread;

class TKvoPlaylistTree : public QTreeView {
public:
    using QTreeView::QTreeView;
    // Rows dropped from the list itself, and files dropped from a file
    // manager; the page decides.
    std::function<void(const QMimeData* Data, int Row, bool Internal)> OnDropped;

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
};

class TfmPlayCenter : public QWidget, public TKvoNowPlayingPage {
public:
    TfmPlayCenter(TKvoProgramCore& Core, TKvoPageServices& Services, QWidget* Parent = nullptr);
    ~TfmPlayCenter() override;

    // What the page offers the main window.
    QWidget* Widget() override { return this; }
    QList<uint32_t> DraggedSongIds(QObject* Source) const override;
    QAction* Command(TKvoNowPlayingCommand Which) override;

private:
    TKvoProgramCore& FCore;
    TKvoCoreNowPlaying& FPart;

public:
    // The core's list (there as long as the core).
    std::unique_ptr<TKvoSimplePlaylistManager>& Manager;
    TUltraLangTable Lang{QStringLiteral("PlayCenter")};
    // The core's clock of the play cache's progress texts; tests replace it.
    std::function<qint64()>& Clock;

    QWidget* pnlPlayToolbar = nullptr;
    QToolButton* btnAddLocalSongs = nullptr;
    QToolButton* btnPlayFunctions = nullptr;
    QLabel* lbPlaylistCount = nullptr;
    QLabel* lbReadingList = nullptr;
    TKvoPlaylistTree* treePlaylist = nullptr;
    TKvoPlaylistModel* Model = nullptr;
    QMenu* pmPlaylist = nullptr;

    QAction *actPlay, *actPause, *actStop, *actPrev, *actNext, *actPlaySelSong, *actSetRepeat, *actSetShuffle;
    QAction *actDeleteSong, *actClearPlaylist, *actMoveUp, *actMoveDown, *actSelectAll, *actLocateDisk;
    QAction *actAddLocalSongs, *actAddLocalFolderSongs, *actPlayPlayingNextLinkItem, *actPlayNextLinkItem;
    QAction *actAddAllDownloaded, *actDeleteSongFile, *actDeletePlaylistOnlineSongs, *actDeletePlayNowSong;
    QAction *actReCacheSong, *actReSearchSong, *actSearchLyric, *actSearchPlayNowLyric, *actSetSongRing;
    QAction *actSetPlayingSongRing, *actShowProperties, *actSaveNowPlayingsAsNewPlaylist;
    QMenu* siSongRating = nullptr;
    QMenu* pmRating = nullptr;
    QMenu* siOrder = nullptr;
    QToolButton* btnRating = nullptr;

    // The library the entries' songs come from (nullptr until the core has
    // one): the core links the list to it.
    TKvoSongsManager* SongsMan() const { return Manager->SongsMan; }
    // Asks for a text (title, keyword); tests replace it. Empty or
    // cancelled ends the command.
    std::function<QString(const QString& Prompt, const QString& Text)> InputText;
    // The properties window (made on first use).
    TfmSongProperties* SongProperties();

    // ---- the page's commands
    void actStopExecute();
    // The page follows the core's now-playing signals.
    void FollowCore();
    void RefreshList();
    void RepaintList();
    // After a transport command (Play, Pause, Next, Previous) with Before
    // entries in the list: when none came or went, the rows in view are
    // painted anew and the count shown, as a refresh would show them; the
    // view is laid out again only when the entries changed.
    void RefreshAfterTransport(int Before);
    void UpdateNextLinkAction(int Selected, int Count);

    // ---- adding entries
    // A new entry at Index (>= 0; appended when outside the list), or at the
    // position PlayCompleteMode gives for Index < 0.
    TKvoSimplePlaylistItem* NewEntryAt(int Index);
    void FillLocalEntry(TKvoSimplePlaylistItem* Entry, const QString& Path);
    int AddLocalFile(const QString& Path, uint8_t SongType, int Index, bool PlayNow, int32_t Size, const QString& Album,
                     const QString& Artist, const QString& Title);
    // The songs of Paths join the list through the core, over later turns
    // of the event loop (see TKvoCoreNowPlaying::AddFiles).
    void AddFiles(const QStringList& Paths);
    void AddAllDownloaded();
    int AddSearchResult(const QString& Keyword, const TKvoOnlineSongLinkDataItem* Result, uint8_t SongType,
                        const QString& Title, const QString& Artist, const QString& Album, int32_t Size, bool PlayNow);
    int AddLibrarySong(TKvoSongItem* Song, int Index = -1);
    // Existing local media files among Urls (others are ignored; a playlist
    // file stands for its songs), added before the row Row (where new
    // entries go for -1) through the core's add. The number added at once;
    // a long playlist goes on over later turns.
    int DropFiles(const QList<QUrl>& Urls, int Row);

    // ---- editing
    // Deletes the entries of Rows: their play cache and link search stop,
    // the current entry follows, and when the current one goes the list
    // plays the entry that took its place (nothing after the last).
    void DeleteRows(QList<int> Rows);
    // The rows about to go leave the selection and the focus.
    void LeaveRows(QList<int> Rows);
    void MoveRows(const QList<int>& Rows, int Direction);
    void MoveEntry(int From, int To);
    void ClearPlaylist();
    QList<int> SelectedRows() const;
    // Deletes the rows and the files the program downloaded for them (to
    // the desktop trash); a user's own file stays.
    void DeleteSongFiles(QList<int> Rows);
    // Every online entry goes, its play cache and link search with it (of
    // a saved list still being read too, as it comes in), and the list is
    // saved.
    void DeleteOnlineEntries();
    // A downloaded file of the program: a play-cache file, or a finished
    // download inside the download folder.
    bool IsProgramDownload(const QString& Path) const;
    // Drops Entry's downloaded file (and its finished-download entry):
    // trash for a program download, nothing for a user's own file.
    void DropDownloadedFile(TKvoSimplePlaylistItem* Entry);
    void ReCacheEntry(int Row, const QString& Keyword);
    void ReSearchEntry(int Row, const QString& Keyword);
    // Rate 0..10 on the library song of every selected row.
    void RateSelection(int Rate);
    // The rating (0..10) the selected entries' library songs share, -1 if none.
    int SelectionRating() const;
    bool GetSelectedSongItems(std::vector<TKvoSongItem*>& List) const;
    // A new library playlist named Title with the library songs of the
    // entries; its index among the playlists or -1. The entries are copied
    // now (their songs and files), so a Clear or a delete meanwhile takes
    // nothing from it; a long list's songs are then found and put in over
    // later turns of the event loop, the playlist made at once and filling
    // while the window goes on. One asked for while another fills is
    // filled after it, the window going on meanwhile.
    int SaveAsPlaylist(const QString& Title);
    // True while a playlist of SaveAsPlaylist is still being filled.
    bool IsSavingAsPlaylist() const override { return FSaveAsPlaylist != nullptr; }
    // Fills them to their end at once (at quit, before the library closes).
    void FinishSaveAsPlaylist() override;
    // Entries put into playlists so far (for tests).
    quint64 SaveAsPlaylistPicksPut() const { return FSaveAsPlaylistPicksPut; }
    // Lists up to this many entries are put in at once; a turn takes this
    // long.
    static constexpr int kSaveAsPlaylistAtOnce = 5000;
    static constexpr qint64 kSaveAsPlaylistTurnMs = 8;
    void ShowProperties();
    // The list sorted by a column, the current entry kept current. A sort
    // while the saved list is still being read sorts the entries shown,
    // and the whole list again once the read ones are in (see
    // fmplaycenter_sort.cpp): over later turns of the event loop, its keys
    // sorted on a thread of their own.
    void SortByColumn(int Column, Qt::SortOrder Order);
    // True while that sort of the whole list is under way.
    bool IsSortingAfterRead() const { return FReadSort != nullptr; }
    // Called on the sort's thread before it sorts (tests hold the sort
    // there to act while it runs); taken when the sort's keys are taken.
    static inline std::function<void()> ReadSortBegins;
    // How long a turn takes sort keys.
    static constexpr qint64 kReadSortTurnMs = 8;
    // How often the count of a saved list being read is shown anew.
    static constexpr int kReadShownMs = 250;

private:
    // What SaveAsPlaylist took of the entries, and how far it got.
    struct TSaveAsPlaylistJob {
        struct TPick {
            TKvoHeldSong Song;
            QString FilePath;
            QString Keyword;
        };
        std::vector<TPick> Picks;
        size_t Next = 0;
        // The playlist's number among the library's playlists.
        // The playlist's number for this run, never given to another one.
        uint64_t PlaylistSerial = 0;
    };
    // Puts the songs of a turn (all of them with Finish) into the job's
    // playlist, found by its number; ends the job after the last one, or
    // when the playlist or the library went.
    void SaveAsPlaylistTurn(bool Finish);
    // Ends the job; a long list's picks are freed apart (see FreeApart).
    void DropSaveAsPlaylist();
    // The next job asked for, if any, begins over later turns.
    void NextSaveAsPlaylist();
    void PostSaveAsPlaylistTurn();
    std::unique_ptr<TSaveAsPlaylistJob> FSaveAsPlaylist;
    std::deque<std::unique_ptr<TSaveAsPlaylistJob>> FSaveAsPlaylistQueue;
    quint64 FSaveAsPlaylistSerial = 0;
    quint64 FSaveAsPlaylistPicksPut = 0;
    // An action of the page, named Name, with the language text Key.
    QAction* MakeAction(const char* Name, const char* Key);
    // The view follows a new entry at Index (-1: none); with PlayNow the
    // play command shows it plays.
    void ShowNewEntry(int Index, bool PlayNow);
    void CreateActions();
    void CreateControls();
    void SetPlayingLook(bool Playing);
    void SaveRepeatShuffle();
    void Balloon(const QString& Text);
    QString Text(const char* Key) const { return Lang.GetText(QLatin1String(Key)); }
    void LoadRowImages();
    // A file the user put on the list joins the library (once there is one).
    void AddToLibrary(const QString& Path);
    // The count of entries above the list; while a long saved list is
    // still being read, how many entries are in so far, and over the list
    // that it is being read (an empty list meanwhile would look lost).
    void ShowCount();
    // Follows the read of the saved list until it ends (FReadShown).
    void ShowReadProgress();
    QTimer* FReadShown = nullptr;
    bool FShowingRead = false;

    TKvoPageServices& FServices;
    std::unique_ptr<TKvoMediaFormatImages> FFormatImages;
    struct ImageListHolder;
    std::unique_ptr<ImageListHolder> FImages;
    void CreateEditActions();
    void WebFunction(TKvoSimplePlaylistItem* Entry, const char* BrowserAction);
    QString EntryKeyword(const TKvoSimplePlaylistItem* Entry) const;
    // The shared adapter that sorts the list by a header click, and the
    // entry that was current when the sort began.
    TUltraSkinTreeAdapter* FSortAdapter = nullptr;
    const TKvoSimplePlaylistItem* SortedPlayingEntry = nullptr;
    int SortColumnIndex = -1;
    Qt::SortOrder SortOrderValue = Qt::AscendingOrder;
    // The last sort made while the saved list was being read (its column,
    // order and road, a header click or the Order menu), made again over
    // the whole list once the read ends.
    struct TSortAfterRead {
        int Column = -1;
        Qt::SortOrder Order = Qt::AscendingOrder;
        bool ByHeader = false;
    } FSortAfterRead;
    void NoteSortDuringRead(int Column, Qt::SortOrder Order, bool ByHeader);
    void SortAfterRead();
    // That sort under way: its keys are taken a turn at a time
    // (ReadSortTurn), sorted on FReadSortThread and applied by entry id
    // (ReadSortSorted); each step finds it by its serial.
    struct TReadSort;
    std::shared_ptr<TReadSort> FReadSort;
    std::unique_ptr<TUltraThread> FReadSortThread;
    quint64 FReadSortSerial = 0;
    void ReadSortTurn(quint64 Serial);
    void ReadSortSorted(quint64 Serial);
    // Drops the sort under way (another sort or a Clear came after it).
    void StopReadSort();
};
