// The pages' connections, in one place: the services every page gets, the
// function that connects each page's signals as the page is built
// (Wire…Page), and the core's events the window itself follows.
#include "shell/mainwindow/catalogpanel.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/mainwindow/transportbar.h"

#include "browser/webbrowsercenter.h"
#include "download/kvolocaldownloadmanager.h"
#include "formats/formats.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/localglobalresource.h"
#include "foundation/ultratext.h"
#include "library/kvosongsmanager.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoweblinks.h"
#include "shell/common/musicfiledialog.h"
#include "shell/common/targetfolderhistory.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/pages/browser/browserpagecontract.h"
#include "shell/pages/browser/fmwebbrowser.h"
#include "shell/pages/downloads/downloadspagecontract.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/library/librarypagecontract.h"
#include "shell/pages/nowplaying/nowplayingpagecontract.h"
#include "shell/pages/search/fmsearchcenter.h"
#include "shell/pages/search/searchpagecontract.h"
#include "shell/pages/sync/syncpagecontract.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultramessagebox.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>

// ---- what every page asks alike: met once, for every page

// The main window's side of the pages' services: every page gets this one
// object; what a page tells the program are its signals, connected below
// (one Wire…Page function per page).
struct TfmZynPlayer::TPageLinks final : public TKvoPageServices {
    explicit TPageLinks(TfmZynPlayer& Main) : FMain(Main) {}
    void Notify(const QString& Title, const QString& Text) override {
        FMain.Notify(Title.isEmpty() ? FMain.Lang.GetText(QStringLiteral("TfmZynPlayer")) : Title, Text);
    }
    void NotifyAt(QWidget* Control, const QString& Text, int Position) override {
        FMain.ShowBalloonAt(Control, Text, Position);
    }
    void SearchLyricOnWeb(const QString& Title) override { FMain.SearchLyricOnWeb(Title); }
    void SearchRingOnWeb(const QString& Title) override { FMain.SearchRingOnWeb(Title); }
    void ShowPage(int Page) override { FMain.ShowPage(Page); }
    void StartSearch(const QString& Keyword, TKvoSearchStart How) override { FMain.StartSearch(Keyword, How); }

private:
    TfmZynPlayer& FMain;
};

void TfmZynPlayer::TPageLinksFree::operator()(TPageLinks* Links) const { delete Links; }

std::unique_ptr<TfmZynPlayer::TPageLinks, TfmZynPlayer::TPageLinksFree> TfmZynPlayer::MakePageLinks(
    TfmZynPlayer& Main) {
    return std::unique_ptr<TPageLinks, TPageLinksFree>(new TPageLinks(Main));
}

QWidget* TfmZynPlayer::BuildContractPage(int Page) {
    switch (Page) {
    case cpWebBrowser: return BuildBrowserPage();
    case cpDownloadCenter: return BuildDownloadPage();
    case cpLocalMan: return BuildLibraryPage();
    case cpPlayCenter: return BuildNowPlayingPage();
    case cpSearchCenter: return BuildSearchPage();
    case cpSyncCenter: return BuildSyncPage();
    default: return nullptr;
    }
}

// ---- building the pages with a contract, one function per page

QWidget* TfmZynPlayer::BuildBrowserPage() {
    FBrowserPage.Set(CreateBrowserPage(fpModule, FCore, *FLinks));
    WireBrowserPage(*qobject_cast<TfmWebBrowser*>(FBrowserPage->Widget()));
    return FBrowserPage->Widget();
}

void TfmZynPlayer::WireBrowserPage(TfmWebBrowser& Page) {
    connect(&Page, &TfmWebBrowser::KeywordClicked, this,
            [this](const QString& Keyword, int Mode) { HandleWebKeyword(Keyword, Mode, false); });
    // A portal playlist comes from the filters, inside the browser's own
    // events: the window takes it up from its event loop, with the lists
    // the signal copied.
    connect(
        &Page, &TfmWebBrowser::PlaylistFetchStarted, this, [this] { StartingGetPlaylist(); }, Qt::QueuedConnection);
    connect(
        &Page, &TfmWebBrowser::PlaylistArrived, this,
        [this](const QStringList& Titles, const QStringList& Artists) { PlayMusicCenterPlaylist(Titles, Artists); },
        Qt::QueuedConnection);
    connect(&Page, &TfmWebBrowser::CachePresetChosen, this, [this](int Preset) {
        ApplyCachePreset(Preset);
        SyncCacheModeMenu(Preset);
    });
    // The cache-mode menu shows the page's preset from the start.
    SyncCacheModeMenu(Page.cbPresetCacheUserMode->currentIndex());
    // Its ring search and music shop without an address say so, as the
    // library's web commands do. Its lyric search stays silent: it also
    // runs by itself whenever a song starts.
    if (Page.Center && Page.Center->MediaFunctions) {
        const QPointer<TfmZynPlayer> self(this);
        Page.Center->MediaFunctions->OnNoAddress = [self](TKvoMediaFunctionEx*, const QString& Category) {
            if (self && Category != QLatin1String("Lyric"))
                self->Notify(self->Text("TfmZynPlayer"), self->Text("Prompt_NoWebAddress"));
        };
    }
}

// ---- lyric and ring searches on the web, and the now-playing, search and
// download pages built and wired

void TfmZynPlayer::SearchLyricOnWeb(const QString& Title) {
    EnsureWebBrowser();
    FBrowserPage->RunLyricSearch(Title);
}

void TfmZynPlayer::SearchRingOnWeb(const QString& Title) {
    EnsureWebBrowser();
    FBrowserPage->RunRingSearch(Title);
}

QWidget* TfmZynPlayer::BuildNowPlayingPage() {
    // The page loads its saved list as it is built.
    FPlayPage.Set(CreateNowPlayingPage(fpModule, FCore, *FLinks));
    return FPlayPage->Widget();
}

TKvoNowPlayingPage* TfmZynPlayer::NowPlaying() {
    EnsurePlayCenter();
    return FPlayPage.get();
}

QWidget* TfmZynPlayer::BuildSearchPage() {
    FSearchPage.Set(CreateSearchPage(fpModule, FCore, *FLinks));
    WireSearchPage(*qobject_cast<TfmSearchCenter*>(FSearchPage->Widget()));
    return FSearchPage->Widget();
}

void TfmZynPlayer::WireSearchPage(TfmSearchCenter& Page) {
    // The search box shows the page's keyword as searched, and keeps each
    // keyword searched at the top of its history.
    connect(&Page, &TfmSearchCenter::KeywordChanged, this,
            [this](const QString& Keyword) { SearchKeywordChanged(Keyword); });
    connect(&Page, &TfmSearchCenter::KeywordSearched, FSearchBox, &TKvoSearchBox::AddHistory);
}

void TfmZynPlayer::StartSearch(const QString& Keyword, TKvoSearchStart How) {
    if (How == ssThroughSearchBox) {
        FSearchBox->cbSearchSong->setEditText(Keyword);
        actSearchSongExecute();
        return;
    }
    EnsureSearchCenter();
    if (!FSearchPage) return;
    // The page tells the box its keyword, and the search puts it into the
    // box's history.
    FSearchPage->SetKeyword(Keyword);
    FSearchPage->Search(FSearchPage->SearchKeyword());
}

QWidget* TfmZynPlayer::BuildDownloadPage() {
    FDownloadPage.Set(CreateDownloadPage(fpModule, FCore, *FLinks));
    WireDownloadPage(*dynamic_cast<TfmDownloadCenter*>(FDownloadPage->Widget()));
    return FDownloadPage->Widget();
}

void TfmZynPlayer::WireDownloadPage(TfmDownloadCenter& Page) {
    // The one new-download dialog: while the Download settings have it on,
    // the core's downloads ask it for the target of every search result
    // they start, whichever page asked for the download (the search page
    // is built with this one). Gone with the page: the path then stands.
    const QPointer<TfmDownloadCenter> page(&Page);
    FCore.Downloads().ChooseTarget = [page](const TKvoOnlineSongLinkDataItem* Result, QString& Path) {
        return !page || page->ChooseTarget(Result, Path);
    };
    // The downloads' yes/no questions (deleting for good the files the
    // trash refused) are the user's, asked over this window. Set with the
    // page, the first view of the downloads: start-up makes no engine
    // before a page asks for it.
    FCore.Downloads().AskUser = [](const QString& Question) {
        return fmGlobalResource && fmGlobalResource->ShowMessageDlg(Question, mtConfirmation, mbYes | mbNo) == mrYes;
    };
}

// ---- the core's download events: the window itself, now playing, the library

void TfmZynPlayer::FollowCoreDownloads() {
    connect(&FCore, &TKvoProgramCore::Notice, this,
            [this](const QString& Title, const QString& Text) { Notify(Title, Text); });
    connect(&FCore, &TKvoProgramCore::DownloadSpeedChanged, this, [this] { UpdateTotalDownloadSpeed(); });
    // A download the link search started for the user could not be named.
    connect(&FCore, &TKvoProgramCore::DownloadRefused, this, [](const QString& Why) {
        if (fmGlobalResource) fmGlobalResource->ShowMessageDlg(Why, mtWarning, mbOK);
    });
}

// ---- the core's now-playing events: the song line, the title and the tray

void TfmZynPlayer::FollowCoreNowPlaying() {
    connect(&FCore, &TKvoProgramCore::PlayingChanged, this, [this] {
        ShowPlayingSong();
        UpdateTitleAndTrayHint();
    });
    connect(&FCore, &TKvoProgramCore::SongInfoShown, this, [this] { ShowPlayingSong(); });
    connect(&FCore, &TKvoProgramCore::PlayPositionChanged, this, [this] { UpdatePlayPosition(); });
    connect(&FCore, &TKvoProgramCore::PlayDone, this, [this] { ClearPlayingInfo(); });
    // A song stopped by a command (Stop, the library cleared under it) or
    // whose entry left the list: the song line shows no song, time or
    // position, the song panel's commands follow and the title is the
    // program's again.
    for (const auto stopped : {&TKvoProgramCore::PlaybackStopped, &TKvoProgramCore::NowPlayingHalted})
        connect(&FCore, stopped, this, [this] {
            ClearPlayingInfo();
            UpdateTitleAndTrayHint();
        });
    connect(&FCore, &TKvoProgramCore::PlayStateText, this,
            [this](const QString& Text) { FTransportBar->SetSongTitleText(Text); });
}

QWidget* TfmZynPlayer::BuildLibraryPage() {
    // The loader that opens the library is this window's child: it outlives
    // the page the window docks.
    FLibraryPage.Set(CreateLibraryPage(this, fpModule, FCore, *FLinks));
    WireLibraryPage(*qobject_cast<TfmLocalManager*>(FLibraryPage->Widget()));
    return FLibraryPage->Widget();
}

QWidget* TfmZynPlayer::BuildSyncPage() {
    // The page's sources are the core's lists, which these two pages read
    // as they are built.
    EnsurePlayCenter();
    EnsureDownloadCenter();
    FSyncPage.Set(CreateSyncPage(fpModule, FCore, *FLinks));
    return FSyncPage->Widget();
}

// ---- the library page (and the library it opened)

void TfmZynPlayer::WireLibraryPage(TfmLocalManager& Page) {
    // The catalog follows the playlists the page shows anew.
    connect(&Page, &TfmLocalManager::LibraryRefreshed, this, [this] { LibraryPlaylistsChanged(); });
    TKvoCoreLibrary* library = FCore.OpenedLibrary();
    TKvoSongsManager* songs = library ? library->SongsManager.get() : nullptr;
    if (!songs) return;
    // The library line follows the library's size; the catalog its
    // playlists, made, renamed or deleted anywhere.
    connect(&FCore, &TKvoProgramCore::LibrarySpaceChanged, this, &TfmZynPlayer::UpdateLibraryLabels,
            Qt::UniqueConnection);
    connect(&FCore, &TKvoProgramCore::PlaylistsChanged, FCatalog, &TKvoCatalogPanel::PlaylistsChanged,
            Qt::UniqueConnection);
    // The library's web commands (lyric, ring, web search) open a tab of
    // the browser page, not the desktop's browser. The library outlives
    // this window: a window gone opens nothing.
    const QPointer<TfmZynPlayer> self(this);
    if (TKvoMediaFunctionEx* web = songs->MediaFuncEx())
        web->OnOpenUrl = [self](TKvoMediaFunctionEx*, const QString& Url, const QString& Category) {
            if (!self) return;
            self->EnsureWebBrowser();
            self->FBrowserPage->VisitUrl(Url, Category);
            self->ShowPage(cpWebBrowser);
        };
    if (TKvoMediaFunctionEx* web = songs->MediaFuncEx())
        web->OnNoAddress = [self](TKvoMediaFunctionEx*, const QString&) {
            if (self) self->Notify(self->Text("TfmZynPlayer"), self->Text("Prompt_NoWebAddress"));
        };
    // The bytes of the library's files, summed on the library's worker.
    songs->UpdateMediaFilesSpace();
}

void TfmZynPlayer::LibraryPlaylistsChanged() {
    const TKvoCoreLibrary* library = FCore.OpenedLibrary();
    const QStringList titles = library ? library->PlaylistTitles() : QStringList();
    // The first row of the playlists' root makes a new playlist; a playlist
    // made, renamed or deleted on the library page shows as a difference.
    const QModelIndex root = FCatalog->CatalogModel->RootIndex(crMyPlaylist);
    QStringList shown;
    for (int r = 1; r < FCatalog->CatalogModel->rowCount(root); ++r)
        shown << FCatalog->CatalogModel->index(r, 0, root).data().toString();
    if (shown != titles) FCatalog->PlaylistsChanged();
}

// ---- the download page's running list in the search page's lower pane

void TfmZynPlayer::WireDownloadingPane() {
    // The running downloads show below the search results once both pages
    // are there.
    if (!FSearchPage || !FDownloadPage) return;
    if (QWidget* pane = FDownloadPage->DownloadingPane()) FSearchPage->HostDownloadingPane(pane);
}

// ---- the now-playing page and the song panel

void TfmZynPlayer::RunNowPlayingCommand(TKvoNowPlayingCommand Which) {
    TKvoNowPlayingPage* play = NowPlaying();
    if (QAction* a = play ? play->Command(Which) : nullptr) a->trigger();
}

bool TfmZynPlayer::SongPlaying() const { return FPlayPage && FCore.NowPlaying().IsPlaying(); }

void TfmZynPlayer::ReplayCurrent() {
    if (!NowPlaying()) return;
    TKvoCoreNowPlaying& play = FCore.NowPlaying();
    if (play.IsPlaying()) play.PlayIndex(play.PlayingIndex());
}

void TfmZynPlayer::OpenRatingMenu() {
    const int index = FPlayPage ? FCore.NowPlaying().PlayingIndex() : -1;
    if (SongPlaying() || index >= 0) FTransportBar->PopupRatingMenu();
}

void TfmZynPlayer::UpdateSongPanel() {
    // The song panel's commands act on the song that plays.
    FTransportBar->SetSongPanelEnabled(SongPlaying());
    UpdateRatingHint();
}

void TfmZynPlayer::UpdateRatingHint() {
    QString hint;
    const int index = FPlayPage ? FCore.NowPlaying().PlayingIndex() : -1;
    if (SongPlaying() && index >= 0) {
        const TKvoSongInfo song = FCore.NowPlaying().Entry(index);
        if (song.Valid && song.SongId != 0 && song.Rating >= 0)
            hint = Text("Title_PlayNowSongRating")
                       .arg(TUltraText::ReadableCut(song.Title) + QStringLiteral(" - ") +
                                TUltraText::ReadableCut(song.Artist),
                            fmLocalGlobalResource()->GetRatingCaption(song.Rating));
    }
    FTransportBar->btnSetPlayNowSongRating->setToolTip(hint);
}

void TfmZynPlayer::actAddLocalSongsToNowPlayingsExecute() {
    TKvoSimplePlaylistManager* list = NowPlaying() ? FCore.NowPlaying().NowPlayingList.get() : nullptr;
    const int before = list ? list->GetCount() : 0;
    RunNowPlayingCommand(npcAddLocalSongs);
    // The songs picked come in on later turns of the event loop.
    if (list && (list->GetCount() > before || FCore.NowPlaying().IsAdding())) SwitchToPage(cpPlayCenter);
}

// ---- the catalog's playlist commands

void TfmZynPlayer::actAddSongsToMyPlaylistExecute() {
    const int playlist = FCatalog->FocusedPlaylist();
    if (playlist < 0) return;
    const QString title =
        fmGlobalResource ? fmGlobalResource->slMain.GetText(QStringLiteral("ImportFiles")) : QString();
    const QStringList files = MusicFileDialog::Choose(this, title, true);
    if (files.isEmpty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    AddFilesToPlaylist(playlist, files);
}

void TfmZynPlayer::AddFilesToPlaylist(int Playlist, const QStringList& Files) {
    QList<uint32_t> ids;
    for (const QString& file : Files) {
        if (!QFileInfo(file).isFile()) continue;
        const TKvoSongInfo song = AddFileToLibrary(file, true);
        if (song.Valid && song.SongId != 0) ids << song.SongId;
    }
    TKvoCoreLibrary* library = FCore.OpenedLibrary();
    if (!ids.isEmpty() && library) library->AddSongsToPlaylist(Playlist, ids);
}

// ---- the options dialog

void TfmZynPlayer::ApplyPageSettings() {
    if (NowPlaying()) FCore.NowPlaying().ApplySettings();
    LayoutCatalog();
    BuildSkinsMenu();
    if (TKvoCoreLibrary* library = FCore.OpenedLibrary()) library->SongsManager->SaveScanSettings();
}

void TfmZynPlayer::PauseLibraryThreads(bool Paused) {
    TKvoCoreLibrary* library = FCore.OpenedLibrary();
    TKvoSongsManager* songs = library ? library->SongsManager.get() : nullptr;
    if (!songs) return;
    if (Paused) songs->PauseAllThreads();
    else songs->ResumeAllThreads();
}

// ---- what start-up owes

QStringList TfmZynPlayer::UnmadeConnections() const {
    // The core's events that start-up owes a listener: the pages, the
    // library and now playing follow them once built.
    QStringList missing;
    const auto need = [&missing, this](auto Signal, const char* Name) {
        if (!FCore.HasListener(QMetaMethod::fromSignal(Signal))) missing << QLatin1String(Name);
    };
    need(&TKvoProgramCore::DownloadRefused, "DownloadRefused");
    need(&TKvoProgramCore::TargetFoldersChanged, "TargetFoldersChanged");
    need(&TKvoProgramCore::SearchesStopped, "SearchesStopped");
    need(&TKvoProgramCore::SearchSettingsApplied, "SearchSettingsApplied");
    need(&TKvoProgramCore::Notice, "Notice");
    need(&TKvoProgramCore::PlayingChanged, "PlayingChanged");
    need(&TKvoProgramCore::NowPlayingChanged, "NowPlayingChanged");
    need(&TKvoProgramCore::LibraryChanged, "LibraryChanged");
    need(&TKvoProgramCore::LibrarySpaceChanged, "LibrarySpaceChanged");
    need(&TKvoProgramCore::PlaylistsChanged, "PlaylistsChanged");
    return missing;
}

// ---- the date-order question

namespace {

// A question box of the main window that follows it: when the window's
// native window is made anew (the first web view docked in it does that),
// the box's own is made anew too, a turn later, once the new window is on
// the screen. Only a newly made native window learns its parent's, and so
// comes up above it with the focus. The box runs no modal loop of its own
// (hiding it would end that loop, and with it the question): Ask waits for
// its answer.
class TWindowQuestionBox final : public TUltraMessageBox {
public:
    TWindowQuestionBox(const QString& Title, const QString& Text, QWidget* Window)
        : TUltraMessageBox(QMessageBox::Question, Title, Text, QMessageBox::Yes | QMessageBox::No, Window) {
        setDefaultButton(QMessageBox::Yes);
        setWindowModality(Qt::ApplicationModal);
        if (Window) Window->installEventFilter(this);
    }
    bool Ask() {
        QEventLoop answered;
        connect(this, &QDialog::finished, &answered, &QEventLoop::quit);
        show();
        raise();
        activateWindow();
        answered.exec();
        return standardButton(clickedButton()) == QMessageBox::Yes;
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::WinIdChange && Watched == parent() && !FRemakePending) {
            FRemakePending = true;
            QTimer::singleShot(0, this, [this] { RemakeNativeWindow(); });
        }
        return TUltraMessageBox::eventFilter(Watched, Event);
    }

private:
    void RemakeNativeWindow() {
        FRemakePending = false;
        if (!isVisible()) return;
        hide();
        destroy(true, true);
        show();
        raise();
        activateWindow();
    }
    bool FRemakePending = false;
};

}  // namespace

bool TfmZynPlayer::AskQuestion(const QString& Title, const QString& Text) {
    TWindowQuestionBox box(Title, Text, this);
    ++FQuestionsOpen;
    const bool yes = box.Ask();
    --FQuestionsOpen;
    // The start-up tips waited for the answer: they come once no question
    // is open (a second one may follow this one at once).
    if (FTipsWaitForWindow) QTimer::singleShot(0, this, [this] { ShowWaitingTips(); });
    return yes;
}

void TfmZynPlayer::InstallDateOrderQuestion() {
    // Asked at most once per run (the parse brings the question to the main
    // thread): the first answer serves every later ambiguous date of the
    // run; kept for good only when the user says so in the second question.
    struct TAnswers {
        QMutex Lock;
        std::optional<bool> MonthFirst;
        bool AlwaysAsked = false;
    };
    auto answers = std::make_shared<TAnswers>();
    TUltraText::SetYesNoAsker([answers](TUltraYesNoQuestion Question, const QString& Title, const QString& Text) {
        const bool always = Question == TUltraYesNoQuestion::DateOrderAlways;
        {
            QMutexLocker lock(&answers->Lock);
            if (!always && answers->MonthFirst) return *answers->MonthFirst;
            if (always && answers->AlwaysAsked) return false;
            if (always) answers->AlwaysAsked = true;
        }
        const bool yes = fmZynPlayer
                             ? fmZynPlayer->AskQuestion(Title, Text)
                             : TUltraMessageBox::Question(nullptr, Title, Text, QMessageBox::Yes | QMessageBox::No,
                                                          QMessageBox::Yes) == QMessageBox::Yes;
        QMutexLocker lock(&answers->Lock);
        if (!always) answers->MonthFirst = yes;
        return yes;
    });
}
