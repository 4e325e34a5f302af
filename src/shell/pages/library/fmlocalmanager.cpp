// The library page: view switching, the browsers' wiring and the refresh
// throttles.
#include "shell/pages/library/fmlocalmanager.h"

#include "foundation/apppaths.h"
#include "layers/image32.h"
#include "layers/ultraimagelist.h"
#include "library/kvofileitem.h"
#include "library/kvomediamanager.h"
#include "library/kvomediashowresource.h"
#include "library/kvomyhabits.h"
#include "library/kvosongitem.h"
#include "library/kvosongsearcher.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvoartistsbrowser.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "libraryviews/kvomediashowex.h"
#include "libraryviews/kvomediaviews.h"
#include "platform/inifile.h"
#include "shell/core/corelibrary.h"
#include "shell/core/programcore.h"
#include "shell/pages/library/fmscaninfo.h"
#include "shell/pages/library/fmscanwizard.h"
#include "shell/pages/library/quickseek.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// List browser view mode of each show type (the artist view has none).
constexpr int kViewMode[7] = {2, -1, 0, 3, 4, 5, 6};
const char* const kRootTitleKeys[7] = {"MyFoldersRootTitle", "MyArtistsRootTitle", "CombineAlbumsRootTitle",
                                       "GenresRootTitle",    "PlaylistsRootTitle", "MyHabitsRootTitle",
                                       "SearchRootTitle"};
const char* const kSeekTitleKeys[7] = {"QuickSeekTitle_Folders",       "QuickSeekTitle_Artists",
                                       "QuickSeekTitle_CombineAlbums", "QuickSeekTitle_Genres",
                                       "QuickSeekTitle_Playlists",     "QuickSeekTitle_MyHabits",
                                       "QuickSeekTitle_Search"};
}  // namespace

TfmLocalManager::TfmLocalManager(TKvoProgramCore& Core, QWidget* Parent)
    : QWidget(Parent), FCore(Core), FRes(Core.Library().ShowResource) {
    setObjectName(QStringLiteral("fmLocalManager"));
    setWindowTitle(FLang.GetText(QStringLiteral("TfmLocalManager")));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    pnlToolbar = new QWidget(this);
    pnlToolbar->setObjectName(QStringLiteral("pnlToolbar"));
    auto* bar = new QHBoxLayout(pnlToolbar);
    bar->setContentsMargins(4, 2, 4, 2);
    btnSelectLibraries = new QToolButton(pnlToolbar);
    btnSelectLibraries->setObjectName(QStringLiteral("btnSelectLibraries"));
    btnSelectLibraries->setText(FLang.GetText(QStringLiteral("btnSelectLibraries")));
    btnSelectLibraries->setToolTip(FLang.GetText(QStringLiteral("btnSelectLibrariesHint")));
    bar->addWidget(btnSelectLibraries);
    bar->addStretch(1);
    imgSearch = new QLabel(pnlToolbar);
    imgSearch->setObjectName(QStringLiteral("imgSearch"));
    bar->addWidget(imgSearch);
    lbSearch = new QLabel(FLang.GetText(QStringLiteral("lbSearch")), pnlToolbar);
    lbSearch->setObjectName(QStringLiteral("lbSearch"));
    bar->addWidget(lbSearch);
    cbSearch = new QComboBox(pnlToolbar);
    cbSearch->setObjectName(QStringLiteral("cbSearch"));
    cbSearch->setEditable(true);
    cbSearch->setCompleter(nullptr);
    cbSearch->setInsertPolicy(QComboBox::NoInsert);
    cbSearch->setMinimumWidth(160);
    lbSearch->setBuddy(cbSearch);
    bar->addWidget(cbSearch);
    box->addWidget(pnlToolbar);

    pnlQuickSeekBar = new QWidget(this);
    pnlQuickSeekBar->setObjectName(QStringLiteral("pnlQuickSeekBar"));
    auto* seekRow = new QHBoxLayout(pnlQuickSeekBar);
    seekRow->setContentsMargins(4, 2, 4, 2);
    seekRow->setSpacing(0);
    lbSeekTitle = new QLabel(pnlQuickSeekBar);
    lbSeekTitle->setObjectName(QStringLiteral("lbSeekTitle"));
    // As wide as the widest of the views' titles, so the letters stay where
    // they are from one view to the next. Measured as the label measures
    // its text, which can be a pixel wider than the text's advance.
    const QFontMetrics titleMetrics(lbSeekTitle->font());
    int widest = 0;
    for (const char* key : kSeekTitleKeys) {
        const QString title = FLang.GetText(QLatin1String(key));
        widest = std::max(
            {widest, titleMetrics.horizontalAdvance(title),
             titleMetrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::TextExpandTabs, title).width()});
    }
    lbSeekTitle->setMinimumWidth(widest);
    seekRow->addWidget(lbSeekTitle);
    seekRow->addSpacing(4);
    box->addWidget(pnlQuickSeekBar);
    CreateQuickSeekButtons();
    seekRow->addStretch(1);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("pnlMediaBrowser"));
    auto* row = new QHBoxLayout(client);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    paintMediaBrowser = new TImage32(client);
    paintMediaBrowser->setObjectName(QStringLiteral("paintMediaBrowser"));
    paintMediaBrowser->setFocusPolicy(Qt::StrongFocus);
    sbMediaBrowser = new QScrollBar(Qt::Vertical, client);
    sbMediaBrowser->setObjectName(QStringLiteral("sbMediaBrowser"));
    row->addWidget(paintMediaBrowser, 1);
    row->addWidget(sbMediaBrowser);
    box->addWidget(client, 1);
    paintMediaBrowser->installEventFilter(this);

    // The scan's prompt line under the browser: shown while there is a
    // prompt (a scan walks), hidden otherwise. Its width follows the page,
    // never the text, so a long path cannot widen the window.
    pnlStatusBar = new QWidget(this);
    pnlStatusBar->setObjectName(QStringLiteral("pnlStatusBar"));
    auto* status = new QHBoxLayout(pnlStatusBar);
    status->setContentsMargins(4, 1, 4, 1);
    lbPrompt = new QLabel(pnlStatusBar);
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    lbPrompt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lbPrompt->setTextFormat(Qt::PlainText);
    status->addWidget(lbPrompt, 1);
    box->addWidget(pnlStatusBar);
    pnlStatusBar->hide();

    FTrailingRefresh = new QTimer(this);
    FTrailingRefresh->setSingleShot(true);
    connect(FTrailingRefresh, &QTimer::timeout, this, [this] {
        FHaveRefreshed = true;
        FLastRefresh = Now();
        RefreshCurrentBrowser();
    });

    tmAutoSearchLocalSongs = new QTimer(this);
    tmAutoSearchLocalSongs->setObjectName(QStringLiteral("tmAutoSearchLocalSongs"));
    tmAutoSearchLocalSongs->setInterval(1000);
    tmAutoSearchLocalSongs->setSingleShot(true);
    connect(tmAutoSearchLocalSongs, &QTimer::timeout, this, [this] { SearchLocalSongs(); });
    // Typing restarts the pause; Enter (returnPressed) does not.
    connect(cbSearch->lineEdit(), &QLineEdit::textEdited, this, [this] { tmAutoSearchLocalSongs->start(); });
    connect(cbSearch->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        tmAutoSearchLocalSongs->stop();
        paintMediaBrowser->setFocus();
        AddSearchHistory(cbSearch->currentText());
        actOnlineSearch->trigger();
    });
    connect(cbSearch, &QComboBox::activated, this, [this] {
        tmAutoSearchLocalSongs->stop();
        SearchLocalSongs();
    });
    cbSearch->lineEdit()->installEventFilter(this);
    LoadSearchHistory();
    CreateCommands();

    tmAutoQuickSeek = new QTimer(this);
    tmAutoQuickSeek->setObjectName(QStringLiteral("tmAutoQuickSeek"));
    tmAutoQuickSeek->setInterval(500);
    connect(tmAutoQuickSeek, &QTimer::timeout, this, [this] {
        AutoQuickSeekTick(QCursor::pos(), QGuiApplication::applicationState() == Qt::ApplicationActive);
    });
    tmAutoQuickSeek->start();
    UpdateQuickSeekBar();
}

TfmLocalManager::~TfmLocalManager() {
    // The library's events stop reaching the page with it (they are
    // connected with the page as context); a local search of the page's
    // ends with it.
    if (FSongsManager && FSongsManager->LocalSongSearcher) FSongsManager->LocalSongSearcher->Stop();
    CloseScanInfo();
    // The browsers read the library: free them before anything they read.
    delete paintMediaBrowser;
    paintMediaBrowser = nullptr;
    ArtistBrowser = nullptr;
    ListBrowser = nullptr;
}

uint32_t TfmLocalManager::Now() const {
    return TickCount ? TickCount() : uint32_t(QDateTime::currentMSecsSinceEpoch());
}

void TfmLocalManager::CreateBrowsers() {
    if (ArtistBrowser) return;
    const QRect r(0, 0, paintMediaBrowser->width(), paintMediaBrowser->height());
    ArtistBrowser = new TKvoArtistsBrowser(paintMediaBrowser);
    ArtistBrowser->SetBounds(r);
    ArtistBrowser->AttachScrollBar(sbMediaBrowser);
    ArtistBrowser->SetWorkPath(AppImagesPath());
    if (TKvoMediaSongShowEx* rows = ArtistBrowser->SongRowPainter.get()) {
        rows->OnSearchLyric = [this](TUltraComponent*, TKvoSongItem* Song) { SongSearchLyric(Song); };
        rows->OnSetRing = [this](TUltraComponent*, TKvoSongItem* Song) { SongSetRing(Song); };
        rows->OnPlaySong = [this](TUltraComponent*, TKvoSongItem* Song) { SongPlay(Song); };
    }
    ListBrowser = new TKvoMediaBrowserPlusShow(paintMediaBrowser);
    ListBrowser->SetBounds(r);
    ListBrowser->AttachScrollBar(sbMediaBrowser);
    ListBrowser->Visible = false;
    // Song rows can be dragged onto the main window's playlists.
    ListBrowser->DragEnabled = true;
    ListBrowser->OnSearchLyric = [this](TUltraComponent*, TKvoSongItem* Song) { SongSearchLyric(Song); };
    ListBrowser->OnSetRing = [this](TUltraComponent*, TKvoSongItem* Song) { SongSetRing(Song); };
    ListBrowser->OnPlaySong = [this](TUltraComponent*, TKvoSongItem* Song) { SongPlay(Song); };
    // The main window takes drops of songs from this host only.
    if (fmGlobalResource) fmGlobalResource->LocalManagerBrowser = paintMediaBrowser;
    ListBrowser->PopupMenu = pmListBrowser;
    ListBrowser->OnContentPopup = [this](TUltraComponent*, const QPoint&, bool&) { ListContentPopup(); };
    ListBrowser->OnDblClick = [this](TUltraComponent*) {
        TKvoSongItem* song = ListBrowser->GetSelectedSong(nullptr);
        if (!song || !FSongsManager) return;
        const int index = FSongsManager->AddSongToNowPlayings(song);
        if (index < 0) return;
        PlayIndexIfAny(index);
        if (OnNowPlayingChanged) OnNowPlayingChanged();
    };
    BindArtistBrowser();
    // The views are drawn by the program, not by the style sheet: they
    // take another skin's formats when it comes into force.
    if (fmGlobalResource)
        connect(fmGlobalResource, &TfmGlobalResource::SkinChanged, this, [this] {
            ArtistBrowser->ReloadFormats();
            ListBrowser->ReloadFormats();
        });
}

void TfmLocalManager::BindLibrary() {
    TKvoSongsManager* Manager = FCore.Library().SongsManager.get();
    if (!Manager) return;
    FSongsManager = Manager;
    if (ArtistBrowser) {
        ArtistBrowser->Res = FRes.get();
        ArtistBrowser->Selection->SetSelectedSongs(Manager->SelectedSongs.get());
    }
    if (ListBrowser) {
        ListBrowser->SetRes(FRes.get());
        if (auto* search = dynamic_cast<TKvoSearchShowPlus*>(ListBrowser->GetShowPlus(6)))
            search->SetSearcher(Manager->LocalSongSearcher.get());
    }
    // Every connection has this page as its context: a page gone is never
    // called. The scan's events may come from its thread; they arrive here
    // through the event loop.
    connect(&FCore, &TKvoProgramCore::MyHabitsChanged, this, [this] {
        if (FShowType == lstMyHabits && ListBrowser) {
            ListBrowser->Resize();
            ListBrowser->Invalidate();
        }
    });
    connect(&FCore, &TKvoProgramCore::LibraryItemsChanging, this, [this](int Kind) {
        switch (Kind) {
        case likSong:
            if (FShowType == lstMyHabits) PostRefreshView();
            break;
        case likAlbum:
            if (FShowType == lstFolders || FShowType == lstMyHabits) PostRefreshView();
            else if (FShowType == lstArtists && ArtistBrowser) {
                ArtistBrowser->Resize();
                ArtistBrowser->Invalidate();
            }
            break;
        case likArtist:
            if (FShowType == lstFolders || FShowType == lstMyHabits) PostRefreshView();
            break;
        }
    });
    connect(&FCore, &TKvoProgramCore::LibraryChanged, this, [this] { SongsManagerRefreshMediaBrowser(); });
    connect(&FCore, &TKvoProgramCore::LibrarySongInserted, this, [this](int SongId) { InsertLocalFile(SongId); });
    connect(&FCore, &TKvoProgramCore::LibraryScanDone, this, [this] { LocalManagerScanDone(); });
    // Made, emptied or closed through the core by another caller (the
    // catalog, the options, shutdown): shown at once.
    connect(&FCore, &TKvoProgramCore::PlaylistCreated, this, [this] { RefreshCurrentBrowser(); });
    connect(&FCore, &TKvoProgramCore::LibraryCleared, this, [this] { RefreshBrowsers(); });
    connect(&FCore, &TKvoProgramCore::LibraryClosing, this, [this] { CloseScanInfo(); });
    connect(&FCore, &TKvoProgramCore::LibraryScanFolder, this,
            [this](const QString& Folder) { ScanFolderEntered(Folder); });
    connect(&FCore, &TKvoProgramCore::LocalSearchFound, this, [this] {
        // The finds of one batch are shown by one refresh after it: the
        // list is laid out once per batch, not once per song.
        if (FFoundCount++ > 0) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (FFoundCount == 0) return;  // the search's end showed them
                FFoundCount = 0;
                if (ListBrowser) {
                    ListBrowser->Resize();
                    ListBrowser->Invalidate();
                }
            },
            Qt::QueuedConnection);
    });
    connect(&FCore, &TKvoProgramCore::LocalSearchDone, this, [this] {
        FFoundCount = 0;
        if (ListBrowser) {
            ListBrowser->Resize();
            ListBrowser->Invalidate();
        }
        UpdateQuickSeekBar();
    });
    UpdateQuickSeekBar();
}

void TfmLocalManager::LibraryOpened() {
    if (!FSongsManager) return;
    FLibraryOpen = true;
    TKvoMediaManager* media = FSongsManager->LocalMan() ? FSongsManager->LocalMan()->MediaManager.get() : nullptr;
    if (ArtistBrowser) ArtistBrowser->SetMediaManager(media);
    if (ListBrowser) ListBrowser->SetMediaManager(media);
}

void TfmLocalManager::ShowInitialView() {
    FShowType = 0;
    ShowView(0);
    LocateCatalogItem(0);
    BuildCatalogMenu();
}

void TfmLocalManager::CloseScanInfo() {
    if (tmHideScanInfo) tmHideScanInfo->stop();
    if (FScanInfo) FScanInfo->SetPopupVisible(false);
}

TfmScanInfo* TfmLocalManager::ScanInfo() const { return FScanInfo.data(); }

void TfmLocalManager::ShowScanInfo(TKvoSongItem* Song) {
    if (!Song || !FSongsManager || !FSongsManager->LocalMan()) return;
    TKvoMediaManager* media = FSongsManager->LocalMan()->MediaManager.get();
    TKvoFileItem* file = media ? media->Files()->FindFileById(Song->FileId()) : nullptr;
    // The pop-up frees itself when closed; the pointer then reads null.
    if (!FScanInfo) FScanInfo = new TfmScanInfo(nullptr);
    FScanInfo->SetPopupVisible(true);
    FScanInfo->SongType = static_cast<uint8_t>(Song->SongType);
    FScanInfo->SongTitle = Song->Title();
    FScanInfo->FileName = file ? QDir::toNativeSeparators(file->FileName()) : QString();
    FScanInfo->UpdateDisplay();
    if (!tmHideScanInfo) {
        tmHideScanInfo = new QTimer(this);
        tmHideScanInfo->setSingleShot(true);
        connect(tmHideScanInfo, &QTimer::timeout, this, [this] { CloseScanInfo(); });
    }
    tmHideScanInfo->start(ScanInfoHideInterval);
}

void TfmLocalManager::RescanMyComputer() {
    if (!FSongsManager) return;
    if (!FScanWizard) {
        FScanWizard = std::make_unique<TfmScanWizard>();
        FScanWizard->SetSongsManager(FSongsManager);
        FScanWizard->OnFolderScanDone = [this] { AddingEnded(); };
    }
    FScanWizard->Execute();
}

void TfmLocalManager::ShowView(int ShowType) {
    if (ShowType < 0 || ShowType > 6) return;
    // The artist view comes back at its top: songs selected before would
    // stay selected out of sight, and Play would play them unseen.
    if (ShowType == lstArtists && FShowType != lstArtists && ArtistBrowser) {
        ArtistBrowser->Selection->Song.Reset();
        ArtistBrowser->ClearSelectedSongs();
    }
    FShowType = ShowType;
    if (FSongsManager) FSongsManager->ChangeLocalShowType(TKvoLocalShowType(ShowType));
    SwitchBrowser();
    ApplyShowType();
}

void TfmLocalManager::SwitchBrowser() {
    if (!ArtistBrowser || !ListBrowser) return;
    const bool artists = FShowType == lstArtists;
    ListBrowser->Visible = !artists;
    ArtistBrowser->Visible = artists;
    if (artists) ArtistBrowser->AttachScrollBar(sbMediaBrowser);
    else ListBrowser->AttachScrollBar(sbMediaBrowser);
    sbMediaBrowser->setVisible(true);
}

void TfmLocalManager::ApplyShowType() {
    lbSeekTitle->setText(FLang.GetText(QLatin1String(kSeekTitleKeys[FShowType])));
    UpdateQuickSeekBar();
    if (FShowType == lstArtists) {
        if (ArtistBrowser) {
            ArtistBrowser->Resize();
            ArtistBrowser->Invalidate();
        }
    } else if (ListBrowser) {
        ListBrowser->SetViewMode(kViewMode[FShowType]);
        ListBrowser->Resize();
        ListBrowser->Invalidate();
    }
    if (OnViewChanged) OnViewChanged(this, FShowType);
}

void TfmLocalManager::LocateCatalogItem(int Index) {
    if (Index < 0 || !ArtistBrowser || !ListBrowser) return;
    if (FShowType != lstArtists) {
        if (Index >= GetCatalogCount()) return;
        ListBrowser->ScrollIntoView(0, -1, Index, 1);
        ListBrowser->SelectItem(0, -1, Index);
        ListBrowser->Invalidate();
        return;
    }
    TKvoMediaManager* media = ArtistBrowser->GetMediaManager();
    if (!media || Index >= media->Artists()->GetCount()) return;
    auto* artist = dynamic_cast<TKvoArtistItem*>(media->Artists()->GetItem(Index));
    if (!artist) return;
    ArtistBrowser->SelectArtist(artist);
    // Its first album is current too, so the album commands have one.
    if (artist->GetAlbumCount() > 0) {
        try {
            ArtistBrowser->SelectAlbum(artist, artist->GetAlbum(0));
        } catch (const std::exception&) {
            // A reference to a missing album: the artist alone is current.
        }
    }
    // The artist's block starts at the top of the view.
    ArtistBrowser->ScrollTo(ArtistBrowser->Painters->ArtistShow->GetArtistTop(Index));
    ArtistBrowser->Invalidate();
}

int TfmLocalManager::GetCatalogCount() const {
    if (!FSongsManager || !FLibraryOpen) return 0;
    TUltraLinkObject* group = FSongsManager->GetCurrentGroup();
    if (FShowType == lstSearch && FSongsManager->LocalSongSearcher)
        return FSongsManager->LocalSongSearcher->GroupCount();
    return group ? group->GetCount() : 0;
}

QString TfmLocalManager::GetCatalogTitle(int Index) const {
    if (!FSongsManager) return QString();
    TUltraLinkObject* group = FSongsManager->GetCurrentGroup();
    // The search view's catalog items are its result albums, which the
    // searcher hands out as its groups, not as its own children.
    TUltraLinkObject* entry = nullptr;
    if (auto* groups = dynamic_cast<TKvoMediaGroupObject*>(group)) entry = groups->GroupItem(Index);
    else if (group) entry = group->GetItem(Index);
    QString text;
    if (auto* item = dynamic_cast<TKvoMediaCatalogObject*>(entry)) item->GetTitle(text);
    return text;
}

QString TfmLocalManager::ViewTitle(int ShowType) {
    if (ShowType < 0 || ShowType > 6) return QString();
    return TUltraLangTable(QStringLiteral("LocalManager")).GetText(QLatin1String(kRootTitleKeys[ShowType]));
}

QString TfmLocalManager::GetCatalogRootTitle(int ShowType, int Mode) const {
    if (ShowType < 0 || ShowType > 6) return QString();
    if (Mode != 1) return ViewTitle(ShowType);
    TKvoMediaManager* media = FLibraryOpen && FSongsManager && FSongsManager->LocalMan()
                                  ? FSongsManager->LocalMan()->MediaManager.get()
                                  : nullptr;
    if (!media) return QStringLiteral("0");
    int n = 0;
    switch (ShowType) {
    case lstFolders: n = media->Directories()->GetCount(); break;
    case lstArtists: n = media->Artists()->GetCount(); break;
    case lstCombineAlbums: n = media->CombineAlbums()->GetCount(); break;
    case lstGenres: n = media->Genres()->GetCount(); break;
    case lstPlaylists: n = media->Playlists()->GetCount(); break;
    case lstMyHabits: n = media->MyHabits()->SongCount(); break;
    case lstSearch:
        n = FSongsManager->LocalSongSearcher ? FSongsManager->LocalSongSearcher->SongResultCount() : 0;
        break;
    }
    return QString::number(n);
}

void TfmLocalManager::RefreshCurrentBrowser() {
    ++FRefreshCount;
    UpdateQuickSeekBar();
    if (FShowType == lstArtists && ArtistBrowser) {
        ArtistBrowser->Resize();
        ArtistBrowser->Invalidate();
    } else if (ListBrowser) {
        ListBrowser->Resize();
        ListBrowser->Invalidate();
    }
}

void TfmLocalManager::RefreshBrowsers() {
    // The letters follow the emptied library as the views do.
    UpdateQuickSeekBar();
    if (!ArtistBrowser || !ListBrowser) return;
    ArtistBrowser->Clear();
    for (TCustomLayer32* b : {static_cast<TCustomLayer32*>(ArtistBrowser), static_cast<TCustomLayer32*>(ListBrowser)}) {
        b->Resize();
        b->Invalidate();
    }
}

bool TfmLocalManager::CollectSelectedSongs(std::vector<TKvoSongItem*>& List) const {
    bool added = false;
    const int count = GetSelectedCount();
    for (int i = 0; i < count; ++i) {
        TKvoSongItem* song = GetSelectedSongAt(i);
        if (!song || std::find(List.begin(), List.end(), song) != List.end()) continue;
        List.push_back(song);
        added = true;
    }
    return added;
}

void TfmLocalManager::SongSearchLyric(TKvoSongItem* Song) {
    if (Song && BrowserFunction) BrowserFunction("actSearchLyric", Song->Title());
}

void TfmLocalManager::SongSetRing(TKvoSongItem* Song) {
    if (Song && BrowserFunction) BrowserFunction("actSearchRing", Song->Title());
}

void TfmLocalManager::SongPlay(TKvoSongItem* Song) {
    if (!Song || !AddSongToNowPlaying) return;
    const int index = AddSongToNowPlaying(Song);
    if (index < 0) return;
    if (PlayNowPlaying) PlayNowPlaying(index);
    // The new entry is saved with the list at once, as every other way of
    // adding a song from this page saves it.
    NowPlayingChanged();
}

void TfmLocalManager::SongsManagerRefreshMediaBrowser() {
    const uint32_t now = Now();
    if (!FHaveRefreshed || now - FLastRefresh > RefreshInterval) {
        FTrailingRefresh->stop();
        FHaveRefreshed = true;
        FLastRefresh = now;
        RefreshCurrentBrowser();
    } else {
        // Held back: refresh once more when the interval ends, so the last
        // change of a burst is shown.
        if (!FTrailingRefresh->isActive()) FTrailingRefresh->start(int(RefreshInterval - (now - FLastRefresh)));
    }
    emit LibraryRefreshed();
}

void TfmLocalManager::ScanFolderEntered(const QString& Path) {
    if (QThread::currentThread() != thread()) {
        QPointer<TfmLocalManager> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, Path] {
                if (self) self->ScanFolderEntered(Path);
            },
            Qt::QueuedConnection);
        return;
    }
    // An empty folder ends a pass, or the scan was stopped: the folder
    // shown last is not being scanned any more.
    if (Path.isEmpty()) {
        SetPrompt(QString());
        return;
    }
    if (!FolderPromptEnabled) return;
    const uint32_t now = Now();
    if (FHaveFolderPrompt && now - FLastFolderPrompt < FolderPromptInterval) return;
    FHaveFolderPrompt = true;
    FLastFolderPrompt = now;
    SetPrompt(FLang.GetText(QStringLiteral("PromptScanLocalPath")).arg(Path));
}

void TfmLocalManager::SetPrompt(const QString& Text) {
    FPrompt = Text;
    lbPrompt->setText(Text);
    lbPrompt->setToolTip(Text);
    pnlStatusBar->setVisible(!Text.isEmpty());
}

void TfmLocalManager::AddingEnded() {
    ++FAddingEnds;
    SetPrompt(QString());
}

int TfmLocalManager::PromptWidth() const {
    // While the line is hidden it has no width of its own yet: it spans the
    // page less its margins.
    if (pnlStatusBar->isVisible()) return lbPrompt->width();
    const QMargins m = pnlStatusBar->layout()->contentsMargins();
    return width() - m.left() - m.right();
}

void TfmLocalManager::PostRefreshView() {
    if (FRefreshPosted) return;
    FRefreshPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FRefreshPosted = false;
            RefreshView();
        },
        Qt::QueuedConnection);
}

void TfmLocalManager::RefreshView() { RefreshCurrentBrowser(); }

void TfmLocalManager::LayoutHost() {
    if (!ArtistBrowser || !ListBrowser) return;
    const QRect r(0, 0, paintMediaBrowser->width(), paintMediaBrowser->height());
    ArtistBrowser->SetBounds(r);
    ListBrowser->SetBounds(r);
    RefreshCurrentBrowser();
}

bool TfmLocalManager::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == paintMediaBrowser && Event->type() == QEvent::Resize) LayoutHost();
    if (cbSearch && Watched == cbSearch->lineEdit() && Event->type() == QEvent::FocusOut)
        AddSearchHistory(cbSearch->currentText());
    return QWidget::eventFilter(Watched, Event);
}

// ---- scan progress ----------------------------------------------------------

void TfmLocalManager::InsertLocalFile(int32_t SongId) {
    if (QThread::currentThread() != thread()) {
        QPointer<TfmLocalManager> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, SongId] {
                if (self) self->InsertLocalFile(SongId);
            },
            Qt::QueuedConnection);
        return;
    }
    if (FSongsManager && FSongsManager->LocalMan() && FSongsManager->LocalMan()->MediaManager)
        ShowScanInfo(FSongsManager->LocalMan()->MediaManager->Songs()->FindSongById(SongId));
    // A scan adds many songs a second: one notice per interval is enough.
    const uint32_t now = Now();
    if (FHaveInsertNotify && now - FLastInsertNotify < InsertNotifyInterval) return;
    FHaveInsertNotify = true;
    FLastInsertNotify = now;
    ++FInsertNotifyCount;
    // The notice carries the song's id, not the song: by the time it is
    // handled the song may be gone.
    QPointer<TfmLocalManager> self(this);
    const uint32_t ends = FAddingEnds;
    QMetaObject::invokeMethod(
        this,
        [self, SongId, ends] {
            if (!self || !self->FSongsManager || !self->FSongsManager->LocalMan()) return;
            // The work ended before this turn: its line stays cleared.
            if (self->FAddingEnds != ends) return;
            TKvoMediaManager* media = self->FSongsManager->LocalMan()->MediaManager.get();
            if (TKvoSongItem* song = media ? media->Songs()->FindSongById(SongId) : nullptr)
                self->ShowInsertedFile(song);
        },
        Qt::QueuedConnection);
}

void TfmLocalManager::ShowInsertedFile(TKvoSongItem* Song) {
    if (!Song || !FSongsManager || !FSongsManager->LocalMan()) return;
    TKvoMediaManager* media = FSongsManager->LocalMan()->MediaManager.get();
    TKvoFileItem* file = media ? media->Files()->FindFileById(Song->FileId()) : nullptr;
    const QString path = file ? file->FileName() : QString();
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        // The folder part gives way to the file name: it is cut (with
        // "...") to what the line leaves beside the name.
        QString prompt = FLang.GetText(QStringLiteral("PromptInsertLocalFile")).arg(info.absolutePath());
        const QFontMetrics metrics(lbPrompt->font());
        const int room = PromptWidth() - metrics.horizontalAdvance(info.fileName());
        if (room > 0 && metrics.horizontalAdvance(prompt + QLatin1Char('/')) > room) {
            const QString dots = QStringLiteral("...");
            while (!prompt.isEmpty() && metrics.horizontalAdvance(prompt + dots + QLatin1Char('/')) > room) {
                prompt.chop(1);
                if (!prompt.isEmpty() && prompt.back().isHighSurrogate()) prompt.chop(1);
            }
            prompt += dots;
        }
        if (!prompt.endsWith(QLatin1Char('/'))) prompt += QLatin1Char('/');
        SetPrompt(prompt + info.fileName());
    }
    if (!FHaveRefreshed || Now() - FLastRefresh > RefreshInterval) {
        FSongsManager->UpdateMediaFilesSpace();
        SongsManagerRefreshMediaBrowser();
    }
}

void TfmLocalManager::LocalManagerScanDone() {
    if (QThread::currentThread() != thread()) {
        QPointer<TfmLocalManager> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) self->LocalManagerScanDone();
            },
            Qt::QueuedConnection);
        return;
    }
    AddingEnded();
    CloseScanInfo();
    if (OnNotify)
        OnNotify(AppTitle(),
                 FLang.GetText(QStringLiteral("PromptScanDone")).replace(QLatin1String("\\n"), QLatin1String("\n")));
    if (FSongsManager) FSongsManager->UpdateMediaFilesSpace();
    FHaveRefreshed = false;  // the end of a scan is always shown
    SongsManagerRefreshMediaBrowser();
}

// ---- quick-seek bar ---------------------------------------------------------

void TfmLocalManager::CreateQuickSeekButtons() {
    auto* row = static_cast<QHBoxLayout*>(pnlQuickSeekBar->layout());
    QFont bold = pnlQuickSeekBar->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    constexpr int kPadding = 8;  // both sides of the caption
    int letters = 0;
    for (int i = 1; i < QuickSeek::ButtonCount; ++i)
        letters = std::max(letters, metrics.horizontalAdvance(QuickSeek::ButtonCaption(i)) + kPadding);
    const int digits = metrics.horizontalAdvance(QuickSeek::ButtonCaption(0)) + kPadding;
    for (int i = 0; i < QuickSeek::ButtonCount; ++i) {
        auto* b = new QToolButton(pnlQuickSeekBar);
        b->setObjectName(QStringLiteral("btnQuickSeek%1").arg(i));
        b->setAutoRaise(true);
        b->setText(QuickSeek::ButtonCaption(i));
        b->setProperty("Tag", i);
        // One width for every letter, room for the widest in bold: a letter
        // turning bold as the view changes moves none of the others (nor
        // makes the bar lay out again).
        b->setFixedWidth(i == 0 ? std::max(22, digits) : std::max(16, letters));
        b->setEnabled(false);
        connect(b, &QToolButton::clicked, this, [this, b] { QuickSeekButtonClick(b); });
        row->addWidget(b);
        QuickSeekButtons << b;
    }
}

void TfmLocalManager::UpdateQuickSeekBar() {
    bool used[QuickSeek::ButtonCount] = {};
    const int count = GetCatalogCount();
    for (int n = 0; n < count; ++n) {
        bool has = false;
        const QChar initial = QuickSeek::CatalogInitial(GetCatalogTitle(n), &has);
        if (has) used[QuickSeek::ButtonIndex(initial)] = true;
    }
    for (int i = 0; i < QuickSeekButtons.size(); ++i) {
        QToolButton* b = QuickSeekButtons[i];
        b->setEnabled(used[i]);
        // A new font re-lays the bar out: only a button whose weight changes
        // gets one (a search updates the bar when it ends).
        if (b->font().bold() == used[i]) continue;
        QFont f = b->font();
        f.setBold(used[i]);
        b->setFont(f);
    }
}

void TfmLocalManager::QuickSeekButtonClick(QToolButton* Button) {
    if (!Button || Button->text().isEmpty()) return;
    const int index = Button->property("Tag").toInt();
    QuickSeekPoint = QPoint(QCursor::pos().x(), pnlQuickSeekBar->mapToGlobal(QPoint(0, pnlQuickSeekBar->height())).y());
    PopupQuickSeekMenu(QuickSeek::ButtonLetter(index));
}

TQuickSeekPopup* TfmLocalManager::PopupQuickSeekMenu(QChar Letter) {
    const QPoint at = QuickSeekPoint.isNull() ? QCursor::pos() : QuickSeekPoint;
    QList<QPair<QString, int>> items;
    const int count = GetCatalogCount();
    for (int n = 0; n < count; ++n) {
        const QString title = GetCatalogTitle(n);
        bool has = false;
        const QChar initial = QuickSeek::CatalogInitial(title, &has);
        if (has && QuickSeek::Matches(initial, Letter)) items.append({title, n});
    }
    if (items.isEmpty()) return nullptr;
    // A modal dialog owns the keyboard: a pop-up over it would take the
    // keys typed into the dialog.
    if (QApplication::activeModalWidget()) return nullptr;
    // One letter's pop-up at a time: a click on a letter while the hover
    // has opened one (or the other way round) replaces it, so choosing an
    // item never uncovers a second pop-up underneath.
    for (TQuickSeekPopup* open : findChildren<TQuickSeekPopup*>(QString(), Qt::FindDirectChildrenOnly))
        if (open->isVisible()) open->close();
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int rows = QuickSeek::RowsPerColumn(available.bottom(), at.y(), TQuickSeekPopup::ItemHeight(this));
    // The item picture: drawn once, kept for every pop-up.
    if (FQuickSeekIcon.isNull()) {
        const QPixmap picture(AppImagesPath() + QStringLiteral("ImageLists/ilQuickSeek.bmp"));
        if (!picture.isNull()) FQuickSeekIcon = QIcon(picture);
    }
    auto* popup = new TQuickSeekPopup(items, rows, this, FQuickSeekIcon);
    QPointer<TfmLocalManager> self(this);
    popup->OnChosen = [self](int Index) {
        if (self) self->LocateCatalogItem(Index);
    };
    // The pop-up stays on the screen it opens on: moved back from the edges,
    // and scrolled where its columns are more than the screen holds.
    popup->FitInto(available, at);
    popup->show();
    return popup;
}

void TfmLocalManager::AutoQuickSeekTick(const QPoint& GlobalCursor, bool AppActive) {
    if (!AppActive || !pnlQuickSeekBar->isVisible()) return;
    // Under a modal dialog the bar is out of reach: nothing opens, and a
    // cursor that rests on the bar when the dialog closes counts as having
    // opened its letter already, so closing the dialog opens nothing either.
    // A menu that is open (Functions, say) keeps the keyboard the same way.
    QWidget* popupUp = QApplication::activePopupWidget();
    if (QApplication::activeModalWidget() || (popupUp && !qobject_cast<TQuickSeekPopup*>(popupUp))) {
        FHoverIndex = 0;
        return;
    }
    // While a pop-up is open the cursor is over it, not over the bar: the
    // hover neither opens another nor counts as having left.
    for (const TQuickSeekPopup* open : findChildren<TQuickSeekPopup*>(QString(), Qt::FindDirectChildrenOnly))
        if (open->isVisible()) return;
    const QRect bar(pnlQuickSeekBar->mapToGlobal(QPoint(0, 0)), pnlQuickSeekBar->size());
    // The edge of the bar counts as outside, so the cursor is seen leaving.
    if (!bar.adjusted(2, 2, -2, -2).contains(GlobalCursor)) {
        FHoverActive = false;
        FHoverIndex = -1;
        return;
    }
    FHoverActive = true;
    if (FHoverIndex == 0) return;
    FHoverIndex = 0;
    // Open the pop-up of the letter under the cursor, as a click would.
    QWidget* under = pnlQuickSeekBar->childAt(pnlQuickSeekBar->mapFromGlobal(GlobalCursor));
    auto* button = qobject_cast<QToolButton*>(under);
    if (button && QuickSeekButtons.contains(button) && button->isEnabled()) QuickSeekButtonClick(button);
}

// ---- local search -----------------------------------------------------------

void TfmLocalManager::SearchLocalSongs() {
    if (!FSongsManager || !FSongsManager->LocalSongSearcher) return;
    TKvoSongSearcher* searcher = FSongsManager->LocalSongSearcher.get();
    const QString text = cbSearch->currentText().trimmed();
    if (text.isEmpty()) {
        searcher->ClearResults();
        if (ListBrowser) {
            ListBrowser->Resize();
            ListBrowser->Invalidate();
        }
        return;
    }
    searcher->Stop();
    searcher->ClearResults();
    FFoundCount = 0;
    if (ListBrowser) ListBrowser->SetScrollTop(0);
    ShowView(lstSearch);
    searcher->Search(text);
}

QString TfmLocalManager::HistoryIniPath() const { return AppPath() + AppIniFileName(); }

QStringList TfmLocalManager::SearchHistory() const {
    QStringList items;
    for (int i = 0; i < cbSearch->count(); ++i) items << cbSearch->itemText(i);
    return items;
}

void TfmLocalManager::AddSearchHistory(const QString& Text) {
    if (Text.isEmpty()) return;
    for (int i = 0; i < cbSearch->count(); ++i)
        if (cbSearch->itemText(i).compare(Text, Qt::CaseInsensitive) == 0) return;
    const QString typed = cbSearch->currentText();
    cbSearch->addItem(Text);
    cbSearch->setEditText(typed);
    // Written at once: the program ends without freeing its pages.
    SaveSearchHistory();
}

void TfmLocalManager::LoadSearchHistory() {
    cbSearch->clear();
    cbSearch->clearEditText();
    IniFile ini(HistoryIniPath());
    const QString section = QStringLiteral("LocalSearchHistories");
    const int count = ini.ReadInteger(section, QStringLiteral("Count"), 0);
    for (int i = 0; i < count; ++i) {
        const QString item = ini.ReadString(section, QStringLiteral("Item%1").arg(i), QString());
        if (!item.isEmpty()) cbSearch->addItem(item);
    }
    cbSearch->clearEditText();
}

void TfmLocalManager::SaveSearchHistory() {
    IniFile ini(HistoryIniPath());
    const QString section = QStringLiteral("LocalSearchHistories");
    ini.EraseSection(section);
    ini.WriteInteger(section, QStringLiteral("Count"), cbSearch->count());
    for (int i = 0; i < cbSearch->count(); ++i)
        if (!cbSearch->itemText(i).isEmpty())
            ini.WriteString(section, QStringLiteral("Item%1").arg(i), cbSearch->itemText(i));
    ini.UpdateFile();
}

#include "moc_fmlocalmanager.cpp"
