// The library page: view switching, the browsers' wiring and the refresh
// throttles.
#include "shell/fmlocalmanager.h"

#include "foundation/apppaths.h"
#include "layers/image32.h"
#include "library/kvomediamanager.h"
#include "library/kvomediashowresource.h"
#include "library/kvomyhabits.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvoartistsbrowser.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "libraryviews/kvomediaviews.h"

#include <QCursor>
#include <QEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// List browser view mode of each show type (the artist view has none).
constexpr int kViewMode[7] = {2, -1, 0, 3, 4, 5, 6};
// Indexed by show type, like kViewMode above and kSeekTitleKeys below, so the three tables must
// keep one order. GetCatalogRootTitle checks for 0..6 before it reads here.
const char* const kRootTitleKeys[7] = {"MyFoldersRootTitle", "MyArtistsRootTitle", "CombineAlbumsRootTitle",
                                       "GenresRootTitle",    "PlaylistsRootTitle", "MyHabitsRootTitle",
                                       "SearchRootTitle"};
const char* const kSeekTitleKeys[7] = {"QuickSeekTitle_Folders",  "QuickSeekTitle_Artists",
                                       "QuickSeekTitle_CombineAlbums", "QuickSeekTitle_Genres",
                                       "QuickSeekTitle_Playlists", "QuickSeekTitle_MyHabits",
                                       "QuickSeekTitle_Search"};
}  // namespace

// Builds the plain widgets only. The two browsers drawn on paintMediaBrowser come later from
// CreateBrowsers, and until then the methods that need them return early or skip them.
TfmLocalManager::TfmLocalManager(QWidget* Parent) : QWidget(Parent) {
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
    lbSearch = new QLabel(FLang.GetText(QStringLiteral("lbSearch")), pnlToolbar);
    lbSearch->setObjectName(QStringLiteral("lbSearch"));
    bar->addWidget(lbSearch);
    box->addWidget(pnlToolbar);

    auto* seek = new QWidget(this);
    seek->setObjectName(QStringLiteral("pnlQuickSeekBar"));
    seek->setFixedHeight(18);
    auto* seekRow = new QHBoxLayout(seek);
    seekRow->setContentsMargins(4, 0, 4, 0);
    lbSeekTitle = new QLabel(seek);
    lbSeekTitle->setObjectName(QStringLiteral("lbSeekTitle"));
    seekRow->addWidget(lbSeekTitle);
    seekRow->addStretch(1);
    box->addWidget(seek);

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
    // The layout may size the surface long after this constructor, so its resize events are
    // watched here and passed to LayoutHost.
    paintMediaBrowser->installEventFilter(this);

    FTrailingRefresh = new QTimer(this);
    FTrailingRefresh->setSingleShot(true);
    // The held-back refresh counts as a real one: its time is stored, so a request right after it
    // waits a full interval again.
    connect(FTrailingRefresh, &QTimer::timeout, this, [this] {
        FHaveRefreshed = true;
        FLastRefresh = Now();
        RefreshCurrentBrowser();
    });
}

TfmLocalManager::~TfmLocalManager() {
    // The browsers read the library, which the loader frees after this body:
    // free them first.
    delete paintMediaBrowser;
    // The deleted surface has already left its parent's child list, so QWidget's destructor will
    // not free it twice. The null browser pointers make a late call to this page's methods return
    // early.
    paintMediaBrowser = nullptr;
    ArtistBrowser = nullptr;
    ListBrowser = nullptr;
}

// Milliseconds cut to 32 bits, which wrap about every 49.7 days. Callers must compare times by
// unsigned subtraction, which survives a wrap: from 4294967290 to 10 gives 16. TickCount, when
// set, replaces the system clock.
uint32_t TfmLocalManager::Now() const {
    return TickCount ? TickCount() : uint32_t(QDateTime::currentMSecsSinceEpoch());
}

// Must run before SetSongsManager, which wires only the browsers that exist at that moment. Both
// browsers cover the same surface and share one scroll bar; the list browser starts hidden. A
// second call does nothing.
void TfmLocalManager::CreateBrowsers() {
    if (ArtistBrowser) return;
    const QRect r(0, 0, paintMediaBrowser->width(), paintMediaBrowser->height());
    ArtistBrowser = new TKvoArtistsBrowser(paintMediaBrowser);
    ArtistBrowser->SetBounds(r);
    ArtistBrowser->AttachScrollBar(sbMediaBrowser);
    ArtistBrowser->SetWorkPath(AppImagesPath());
    ListBrowser = new TKvoMediaBrowserPlusShow(paintMediaBrowser);
    ListBrowser->SetBounds(r);
    ListBrowser->AttachScrollBar(sbMediaBrowser);
    ListBrowser->Visible = false;
    ListBrowser->OnDblClick = [this](TUltraComponent*) {
        // Playing goes through the now-playing page, which is built apart.
    };
}

// Connects a library to the page: resources first, then the browsers that draw with them, then the
// manager's change hooks. A null manager is ignored and the earlier one stays in use.
void TfmLocalManager::SetSongsManager(TKvoSongsManager* Manager) {
    if (!Manager) return;
    FSongsManager = Manager;
    TKvoMediaManager* media = Manager->LocalMan() ? Manager->LocalMan()->MediaManager.get() : nullptr;
    FRes = std::make_unique<TKvoMediaShowResource>();
    FRes->SetWorkPath(AppImagesPath());
    // A resource the media manager already has is kept; the browsers use FRes in either case.
    if (media && !media->Res) media->Res = FRes.get();
    if (ArtistBrowser) {
        ArtistBrowser->Res = FRes.get();
        ArtistBrowser->SetMediaManager(media);
        ArtistBrowser->Selection->SetSelectedSongs(Manager->SelectedSongs.get());
    }
    if (ListBrowser) {
        ListBrowser->SetRes(FRes.get());
        ListBrowser->SetMediaManager(media);
        // 6 is also the view mode that kViewMode gives the search view. If that show is of another
        // type, the cast yields null and no searcher is set.
        if (auto* search = dynamic_cast<TKvoSearchShowPlus*>(ListBrowser->GetShowPlus(6)))
            search->SetSearcher(Manager->LocalSongSearcher.get());
    }
    Manager->OnMyHabitsChanged = [this](TUltraComponent*) {
        if (FShowType == lstMyHabits && ListBrowser) {
            ListBrowser->Resize();
            ListBrowser->Invalidate();
        }
    };
    // The redraw is posted, not done here, so the browser reads the library only after the
    // manager's call has returned to the event loop.
    Manager->OnBeforeSongChanged = [this](TUltraComponent*, TKvoSongsManMediaChangeType, TKvoSongItem*) {
        if (FShowType == lstMyHabits) PostRefreshView();
    };
    Manager->OnBeforeAlbumChanged = [this](TUltraComponent*, TKvoSongsManMediaChangeType, TKvoAlbumItem*) {
        // The folder and habit views wait for the posted refresh, while the artist view is laid
        // out at once. The remaining views do not react to this hook.
        if (FShowType == lstFolders || FShowType == lstMyHabits) PostRefreshView();
        else if (FShowType == lstArtists && ArtistBrowser) {
            ArtistBrowser->Resize();
            ArtistBrowser->Invalidate();
        }
    };
    Manager->OnBeforeArtistChanged = [this](TUltraComponent*, TKvoSongsManMediaChangeType, TKvoArtistItem*) {
        if (FShowType == lstFolders || FShowType == lstMyHabits) PostRefreshView();
    };
    Manager->OnRefreshMediaBrowser = [this](TUltraComponent*) { SongsManagerRefreshMediaBrowser(); };
}

// The view must be set before the first entry is located, because LocateCatalogItem picks its
// browser and its range by FShowType. With an empty library nothing is selected.
void TfmLocalManager::ShowInitialView() {
    FShowType = 0;
    ShowView(0);
    LocateCatalogItem(0);
}

void TfmLocalManager::CloseScanInfo() {}

// A type outside 0..6 is dropped, which protects the table lookups in ApplyShowType. FShowType is
// set first since both steps below read it. The cast needs these numbers to match
// TKvoLocalShowType.
void TfmLocalManager::ShowView(int ShowType) {
    if (ShowType < 0 || ShowType > 6) return;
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
    // The single scroll bar has to follow the visible browser, so it is attached again at each
    // switch.
    if (artists) ArtistBrowser->AttachScrollBar(sbMediaBrowser);
    else ListBrowser->AttachScrollBar(sbMediaBrowser);
    sbMediaBrowser->setVisible(true);
}

// Type 3, for example, takes the title key QuickSeekTitle_Genres and list view mode 3, while type
// 2 takes mode 0. The -1 of the artist entry never reaches SetViewMode, as that view goes through
// the other branch.
void TfmLocalManager::ApplyShowType() {
    lbSeekTitle->setText(FLang.GetText(QLatin1String(kSeekTitleKeys[FShowType])));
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
    // Called last, when title and browser already show the new type, and also when the same type
    // is chosen again.
    if (OnViewChanged) OnViewChanged(this, FShowType);
}

// Selects a catalog entry in the browser on show and scrolls the list browser to it. An index out
// of range changes nothing.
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
    // The artist view checks its range against the media manager's artist list, the same list the
    // entry is then taken from, not against GetCatalogCount.
    if (!media || Index >= media->Artists()->GetCount()) return;
    auto* artist = dynamic_cast<TKvoArtistItem*>(media->Artists()->GetItem(Index));
    if (!artist) return;
    ArtistBrowser->SelectArtist(artist);
    ArtistBrowser->Invalidate();
}

int TfmLocalManager::GetCatalogCount() const {
    if (!FSongsManager) return 0;
    TUltraLinkObject* group = FSongsManager->GetCurrentGroup();
    // Search results are counted by the searcher, so the current group does not matter in that
    // view.
    if (FShowType == lstSearch && FSongsManager->LocalSongSearcher)
        return FSongsManager->LocalSongSearcher->GroupCount();
    return group ? group->GetCount() : 0;
}

QString TfmLocalManager::GetCatalogTitle(int Index) const {
    if (!FSongsManager) return QString();
    TUltraLinkObject* group = FSongsManager->GetCurrentGroup();
    QString text;
    // A missing group, or an entry that is no catalog object, gives an empty title. The index is
    // passed on unchecked, so callers keep it below GetCatalogCount.
    if (auto* item = group ? dynamic_cast<TKvoMediaCatalogObject*>(group->GetItem(Index)) : nullptr)
        item->GetTitle(text);
    return text;
}

// Mode 1 returns a count as text, any other mode the view's name. With 12 genres, type 3 gives
// "12" in mode 1 and the GenresRootTitle text in mode 0.
QString TfmLocalManager::GetCatalogRootTitle(int ShowType, int Mode) const {
    if (ShowType < 0 || ShowType > 6) return QString();
    if (Mode != 1) return FLang.GetText(QLatin1String(kRootTitleKeys[ShowType]));
    TKvoMediaManager* media =
        FSongsManager && FSongsManager->LocalMan() ? FSongsManager->LocalMan()->MediaManager.get() : nullptr;
    if (!media) return QStringLiteral("0");
    int n = 0;
    switch (ShowType) {
    case lstFolders: n = media->Directories()->GetCount(); break;
    case lstArtists: n = media->Artists()->GetCount(); break;
    case lstCombineAlbums: n = media->CombineAlbums()->GetCount(); break;
    case lstGenres: n = media->Genres()->GetCount(); break;
    case lstPlaylists: n = media->Playlists()->GetCount(); break;
    // Habits and search count songs here, whereas the cases above count the entries of their
    // catalog.
    case lstMyHabits: n = media->MyHabits()->SongCount(); break;
    case lstSearch: n = FSongsManager->LocalSongSearcher ? FSongsManager->LocalSongSearcher->SongResultCount() : 0; break;
    }
    return QString::number(n);
}

// Lays out and repaints only the browser on show. The counter rises on each call, even when there
// is no browser yet.
void TfmLocalManager::RefreshCurrentBrowser() {
    ++FRefreshCount;
    if (FShowType == lstArtists && ArtistBrowser) {
        ArtistBrowser->Resize();
        ArtistBrowser->Invalidate();
    } else if (ListBrowser) {
        ListBrowser->Resize();
        ListBrowser->Invalidate();
    }
}

// Unlike RefreshCurrentBrowser this also lays out the hidden browser, and it clears the artist
// browser first.
void TfmLocalManager::RefreshBrowsers() {
    if (!ArtistBrowser || !ListBrowser) return;
    ArtistBrowser->Clear();
    for (TCustomLayer32* b : {static_cast<TCustomLayer32*>(ArtistBrowser), static_cast<TCustomLayer32*>(ListBrowser)}) {
        b->Resize();
        b->Invalidate();
    }
}

// Returns true only if the wheel was used, so the caller can pass it elsewhere otherwise. The
// browser's bounds start at the surface's corner, so one mapped point serves both tests.
bool TfmLocalManager::WheelAtCursor(int Delta) {
    TCustomLayer32* b = FShowType == lstArtists ? static_cast<TCustomLayer32*>(ArtistBrowser)
                                                : static_cast<TCustomLayer32*>(ListBrowser);
    if (!b) return false;
    const QPoint p = paintMediaBrowser->mapFromGlobal(QCursor::pos());
    if (!b->GetBounds().contains(p) || !paintMediaBrowser->rect().contains(p)) return false;
    b->MouseWheel(Delta);
    return true;
}

// Limits redraws during a burst of changes. With an interval of 1000 and a refresh at 5000, a call
// at 5200 starts the timer for 800, one at 5900 finds it running, and a single refresh follows at
// about 6000.
void TfmLocalManager::SongsManagerRefreshMediaBrowser() {
    const uint32_t now = Now();
    if (!FHaveRefreshed || now - FLastRefresh > RefreshInterval) {
        // A timer still pending would repeat the refresh done here.
        FTrailingRefresh->stop();
        FHaveRefreshed = true;
        FLastRefresh = now;
        RefreshCurrentBrowser();
    } else {
        // Held back: refresh once more when the interval ends, so the last
        // change of a burst is shown.
        if (!FTrailingRefresh->isActive())
            FTrailingRefresh->start(int(RefreshInterval - (now - FLastRefresh)));
    }
    // Listeners hear of every request, including those whose redraw was held back; the timer's own
    // refresh does not call them.
    if (OnLibraryRefreshed) OnLibraryRefreshed(this);
}

// May be called from a scan thread: it then queues itself to the page's thread, with its own copy
// of the path, and the prompt fields are touched only there.
void TfmLocalManager::ScanFolderEntered(const QString& Path) {
    if (QThread::currentThread() != thread()) {
        QPointer<TfmLocalManager> self(this);
        QMetaObject::invokeMethod(this, [self, Path] {
            if (self) self->ScanFolderEntered(Path);
        }, Qt::QueuedConnection);
        return;
    }
    if (!FolderPromptEnabled) return;
    const uint32_t now = Now();
    // Folders arriving within the interval are dropped with no later catch-up. With an interval of
    // 200, paths at 0, 150 and 200 show the first and the third.
    if (FHaveFolderPrompt && now - FLastFolderPrompt < FolderPromptInterval) return;
    FHaveFolderPrompt = true;
    FLastFolderPrompt = now;
    SetPrompt(FLang.GetText(QStringLiteral("PromptScanLocalPath")).arg(Path));
}

void TfmLocalManager::SetPrompt(const QString& Text) { FPrompt = Text; }

// Many changes in one turn of the event loop end in one refresh, as the flag blocks further posts
// until the queued call runs.
void TfmLocalManager::PostRefreshView() {
    if (FRefreshPosted) return;
    FRefreshPosted = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the refresh, so a change reported while it runs can post another.
        FRefreshPosted = false;
        RefreshView();
    }, Qt::QueuedConnection);
}

void TfmLocalManager::RefreshView() { RefreshCurrentBrowser(); }

// The hidden browser gets the new bounds too, so it already fits when SwitchBrowser shows it.
void TfmLocalManager::LayoutHost() {
    if (!ArtistBrowser || !ListBrowser) return;
    const QRect r(0, 0, paintMediaBrowser->width(), paintMediaBrowser->height());
    ArtistBrowser->SetBounds(r);
    ListBrowser->SetBounds(r);
    RefreshCurrentBrowser();
}

bool TfmLocalManager::eventFilter(QObject* Watched, QEvent* Event) {
    // Qt sends the resize event once the widget has its new size, so LayoutHost reads the right
    // width and height. The event is not consumed; the surface still handles it.
    if (Watched == paintMediaBrowser && Event->type() == QEvent::Resize) LayoutHost();
    return QWidget::eventFilter(Watched, Event);
}
