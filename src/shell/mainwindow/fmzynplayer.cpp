// Creation, start-up, visibility, quit and shutdown of the main window.
#include "shell/mainwindow/fmzynplayer.h"

#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/localglobalresource.h"
#include "foundation/soundhooks.h"
#include "foundation/ultracommandline.h"
#include "foundation/ultraformstate.h"
#include "foundation/ultragraphicutils.h"
#include "foundation/ultrareginifile.h"
#include "library/kvomediamanager.h"
#include "libraryviews/kvobuttonsshow.h"
#include "platform/desktopshell.h"
#include "platform/inifile.h"
#include "platform/instanceguard.h"
#include "platform/platformpath.h"
#include "platform/safesavefile.h"
#include "search/kvosearchmodules.h"
#include "shell/common/mainformats.h"
#include "shell/common/programclock.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/coresearches.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/catalogpanel.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/mainwindow/sessionend.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/mainwindow/zynprogram.h"
#include "shell/messages/fmmessagescenter.h"
#include "shell/messages/fmtips.h"
#include "shell/options/fmoptions.h"
#include "shell/pages/browser/browserpagecontract.h"
#include "shell/pages/downloads/downloadspagecontract.h"
#include "shell/pages/library/librarypagecontract.h"
#include "shell/pages/nowplaying/nowplayingpagecontract.h"
#include "shell/pages/search/searchpagecontract.h"
#include "shell/pages/sync/syncpagecontract.h"
#include "shell/upgrade/fmonlineupgradecenter.h"
#include "widgets/desktopbus.h"
#include "widgets/fmaskproblem.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ratingmenu.h"
#include "widgets/ultraballoonhint.h"
#include "widgets/ultramessagetoast.h"
#include "widgets/ultratrayicon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QScreen>
#include <QSettings>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <exception>
#include <unistd.h>
#include <utility>

TfmZynPlayer* fmZynPlayer = nullptr;

std::function<void(int Code)> TfmZynPlayer::ExitProcess = [](int Code) {
    // The process ends at once: no destructor of a page or engine runs
    // after the data are saved.
    std::fflush(nullptr);
    ::_exit(Code);
};

namespace {
// Runs one step of the shutdown; a failing step is logged and the next runs.
template <class F>
void Guarded(const char* Step, F&& Body) {
    try {
        Body();
    } catch (const std::exception& e) {
        qWarning("Shutdown step %s failed: %s", Step, e.what());
    } catch (...) {
        qWarning("Shutdown step %s failed", Step);
    }
}

bool CommandLineHas(const char* Name) {
    TUltraCommandLine* line = AppCommandLine();
    return line && line->FindParam(QLatin1String(Name));
}

// A native window made anew starts out normal. The widget keeps the state
// the user gave it (minimised by the close box or by the user meanwhile);
// the new window is told it before it is shown, so the window manager maps
// it in that state instead of bringing the window back on its own.
void KeepWindowState(QWidget* Window) {
    QWindow* own = Window->windowHandle();
    if (!own) return;
    const Qt::WindowStates wanted = Window->windowState() & ~Qt::WindowActive;
    if (own->windowStates() != wanted) own->setWindowStates(wanted);
}

// Saves cut off by a crash or a kill leave their temporary files behind: in
// the folders the program keeps its own files in, and beside the user's own
// files (tags, copies), which the notes of the last run name. This run's
// saves note theirs from now on.
void RemoveStaleSaves() {
    QStringList swept;
    for (const QString& folder : {AppPath(), TKvoMediaManager::LibraryPath(), DesktopShell::AutostartFolder()}) {
        swept << PlatformPath::ToNative(folder);
        SafeSaveFile::RemoveStale(swept.last());
    }
    const QString notes = PlatformPath::ToNative(AppSaveNotesPath());
    SafeSaveFile::RemoveNoted(notes);
    // Saves into the folders swept above need no note of their own.
    SafeSaveFile::SetNotesFolder(notes, swept);
}

// Qt's own file dialogs keep their state (places, history, the folder last
// shown) in a settings file of Qt's that each dialog writes, and syncs to
// the disk, under a lock file it also syncs, as it is freed: in the turn of
// the Return that closed it, where a busy disk would hold the window still
// for seconds. Kept in a folder in memory (the user's runtime folder on a
// desktop; without one, or with the temporary folder on a disk, one of the
// user's own in the shared-memory folder), that write does not wait on the
// disk; the program keeps nothing of its own there, and the dialogs
// remember their state for the session.
void KeepQtDialogStateInMemory() {
    QString base = InstanceGuard::MemoryFolder();
    if (base.isEmpty()) base = InstanceGuard::RuntimeFolder();
    if (base.isEmpty()) return;
    const QString folder = base + QStringLiteral("qt");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}
}  // namespace

TfmZynPlayer* TfmZynPlayer::StartProgram() { return TZynProgram::StartOwnedByWindow(); }

TfmZynPlayer* TfmZynPlayer::StartProgram(TKvoProgramCore& Core) {
    RemoveStaleSaves();
    // "Show in folder" selects the file through the desktop's file manager.
    InstallDesktopBus();
    // The library's saved button bars are read by class name.
    RegisterButtonsShowClasses();
    InstallDateOrderQuestion();
    KeepQtDialogStateInMemory();
    // The first view (the browser page) comes first; the others follow the
    // window's first frame.
    auto* window = new TfmZynPlayer(Core);
    // The playback libraries were loaded on another core while the window
    // was built; a thread started from the window's loop (a scan, a
    // measure, a download) would otherwise wait for the system's loader
    // as long as that loading lasts.
    Core.NowPlaying().FinishWarmUp();
    if (!window->StartedHidden()) {
        if (window->windowState() & Qt::WindowMaximized) window->showMaximized();
        else window->show();
    }
    return window;
}

TfmZynPlayer::TfmZynPlayer(QWidget* Parent)
    : TfmZynPlayer(std::make_unique<TKvoProgramCore>(ProgramCoreSettings()), nullptr, Parent) {}

TfmZynPlayer::TfmZynPlayer(TKvoProgramCore& Core, QWidget* Parent) : TfmZynPlayer(nullptr, &Core, Parent) {}

TfmZynPlayer::TfmZynPlayer(std::unique_ptr<TKvoProgramCore> OwnCore, TKvoProgramCore* Core, QWidget* Parent)
    : QMainWindow(Parent),
      FOwnCore(std::move(OwnCore)),
      FCore(Core ? *Core : *FOwnCore),
      FHistories(FCore.Searches().BoxHistories) {
    fmZynPlayer = this;
    setObjectName(QStringLiteral("fmZynPlayer"));
    // 750 x 550 is the smallest the window gets; 960 x 700 its first size.
    setMinimumSize(750, 550);
    FLinks = MakePageLinks(*this);
    FollowCoreDownloads();
    FollowCoreNowPlaying();
    InitFields();
    // A settings file that cannot be written (a full disk) keeps its old
    // content; the user is told when its saves begin to fail, once, not at
    // every change. Told from the event loop: the INI files are locked
    // while this is called.
    IniFile::SetWriteFailureHandler([](const QString& File, const QString& Error) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [File, Error] {
                if (fmZynPlayer) fmZynPlayer->TellSaveFailed(File, Error);
            },
            Qt::QueuedConnection);
    });
    CreateControls();
    CreateMenus();
    InitWindow();
}

TfmZynPlayer::~TfmZynPlayer() {
    tmStartup.stop();
    IniFile::SetWriteFailureHandler(nullptr);
    // The catalog reads this window's language table: it goes first.
    delete takeCentralWidget();
    if (fmGlobalResource) fmGlobalResource->TrayIconGetter = nullptr;
    if (fmUltraGlobalRes) {
        fmUltraGlobalRes->OnReShowWindow = nullptr;
        fmUltraGlobalRes->OnQuitRequest = nullptr;
        fmUltraGlobalRes->OnOnlineStateChanged = nullptr;
    }
    FUpgradeCenter.reset();
    FMessagesCenter.reset();
    FTrayIcon.reset();
    if (fmZynPlayer == this) {
        fmZynPlayer = nullptr;
        SetAppTitle(QString());
    }
}

QString TfmZynPlayer::Text(const char* Key) const { return Lang.GetText(QLatin1String(Key)); }

void TfmZynPlayer::Notify(const QString& Title, const QString& Text) {
    if (Notifier) {
        Notifier(Title, Text);
        return;
    }
    // Without a tray icon the tray object hands the balloon back to the
    // window (see MakeTrayIcon).
    if (TUltraTrayIcon* tray = EnsureTrayIcon()) tray->ShowBalloonHint(Title, Text, 1, 10);
    else ShowMessageInWindow(Title, Text, 10);
}

void TfmZynPlayer::ShowMessageInWindow(const QString& Title, const QString& Text, int TimeoutSeconds) {
    if (!centralWidget()) return;
    if (!FMessageToast) {
        FMessageToast = new TUltraMessageToast(centralWidget());
        FMessageToast->BottomMargin = 26;
    }
    FMessageToast->ShowMessage(Title, Text, TimeoutSeconds);
}

void TfmZynPlayer::TellSaveFailed(const QString& File, const QString& Error) {
    Notify(Text("PromptTitle_SettingsNotSaved"),
           Text("PromptMsg_SettingsNotSaved").arg(QDir::toNativeSeparators(File), Error));
}

void TfmZynPlayer::ShowBalloonAt(QWidget* Control, const QString& Text, int Position) {
    if (!fmGlobalResource || !fmGlobalResource->BalloonHint || !Control) return;
    TUltraBalloonHint* hint = fmGlobalResource->BalloonHint.get();
    hint->DefaultBalloonPosition = static_cast<TUltraBalloonPosition>(Position);
    hint->ActivateHint(Control, Text, ikInformation, Lang.GetText(QStringLiteral("TfmZynPlayer")), 5000);
}

void TfmZynPlayer::InitFields() {
    if (fmUltraGlobalRes) fmUltraGlobalRes->InstallExceptionHandler();
    FShutdownDone = false;
    FIni = std::make_unique<TUltraRegIniFile>();
    FIni->SetPath(AppPath() + AppIniFileName());
    FRestorePending = true;
    FShutdownStarted = false;
}

void TfmZynPlayer::CreateTrayIcon() {
    FTrayImages = std::make_unique<TImageList>(32, 32);
    TUltraGraphicUtils::AddImageFileToImageList(*FTrayImages,
                                                AppImagesPath() + QStringLiteral("ImageLists/Main/TrayIcon32.png"));
    if (FTrayImages->Count() > 0) setWindowIcon(QIcon(QPixmap::fromImage(FTrayImages->Image(0))));
    if (fmGlobalResource) fmGlobalResource->TrayIconGetter = [this] { return EnsureTrayIcon(); };
    // The tray icon registers with the session bus, which the first frame
    // need not wait for: it follows that frame, or comes at once for a start
    // in the tray and for anything that needs it sooner.
    if (CommandLineHas("s")) MakeTrayIcon();
}

TUltraTrayIcon* TfmZynPlayer::EnsureTrayIcon() {
    if (!FTrayIcon && !FShutdownStarted) {
        MakeTrayIcon();
        // Shown in the notification area as a start-up one is.
        FTrayIcon->SetEnabled(false);
        FTrayIcon->SetEnabled(true);
    }
    return FTrayIcon.get();
}

void TfmZynPlayer::MakeTrayIcon() {
    FTrayIcon = std::make_unique<TUltraTrayIcon>(this);
    FTrayIcon->SetHint(Text("TfmZynPlayer"));
    FTrayIcon->SetIcons(FTrayImages.get());
    FTrayIcon->SetIconIndex(0);
    FTrayIcon->SetPopupMenu(pmTrayIcon);
    FTrayIcon->OnMinimizeApp = [this](TUltraTrayIcon*) { TrayMinimizeApp(); };
    FTrayIcon->OnRestoreApp = [this](TUltraTrayIcon*) { TrayRestoreApp(); };
    FTrayIcon->HideOnMinimize = true;
    FTrayIcon->OnBalloonWithoutIcon = [this](const QString& Title, const QString& Text, int, int Seconds) {
        ShowMessageInWindow(Title, Text, Seconds);
    };
    // A window hidden to an icon whose tray went away comes back as a
    // minimised window, which the desktop's task list still offers; a
    // start in the tray, minimised until the icon showed, goes to it now.
    FTrayIcon->OnIconShownChanged = [this](TUltraTrayIcon* Tray) {
        if (FShutdownStarted) return;
        if (!Tray->IconShown()) {
            if (isHidden()) showMinimized();
        } else if (FStartedHidden && isMinimized() && !isHidden() && Tray->HideOnMinimize) {
            hide();
        }
    };
    UpdateTitleAndTrayHint();
}

void TfmZynPlayer::InitWindow() {
    CreateTrayIcon();
    FCurrentRoot = -1;
    FCurrentPage = -1;
    FTitlePhase = 0;
    FPhaseTick = 0;
    FFirstOnlineNotice = true;
    FFormState = std::make_unique<TUltraFormState>();
    FFormState->Section = QStringLiteral("MainFormState");
    FFormState->SetRegIniFile(FIni.get());
    RestoreFormState();
    FSearchBox->rbTypeAll->setChecked(true);
    FSearchBox->cbSearchSong->clearEditText();
    FTransportBar->SetSongTitleText(QString());
    FTransportBar->btnSetPlayNowSongRating->setToolTip(QString());
    FTransportBar->lbSongTime->clear();
    lbMediaSongCount->clear();
    lbMediaSongsSpace->clear();
    FSearchBox->SetFormatFilter(0);
    FHomePagePending = true;
    FCatalog->pnlMiniCatalogList->lower();
    setWindowTitle(Text("TfmZynPlayer"));
    EnsureWebBrowser();
    // The library page (and the library it opens) follows the first frame
    // with the other hidden pages.
    UpdateTitleAndTrayHint();
    FCatalog->CatalogModel->LoadCatalogImages(AppImagesPath());
    FCatalog->PlaylistsChanged();
    // The playlist commands follow the focused catalog node.
    connect(FCatalog->treeCatalog->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { FCatalog->UpdateCatalogActions(); });
    FCatalog->UpdateCatalogActions();
    FSearchBox->cbSearchSong->setCompleter(nullptr);
    // The stars' pictures are read when the menu first opens.
    connect(FTransportBar->pmRatingPlayNowSong, &QMenu::aboutToShow, this, [this] {
        if (FTransportBar->pmRatingPlayNowSong->isEmpty())
            BuildRatingMenu(fmLocalGlobalResource(), FTransportBar->pmRatingPlayNowSong, 17, true, [this](QAction* a) {
                // The library keeps ratings 0..10; the menu offers stars.
                if (FPlayPage) FCore.NowPlaying().SetPlayingSongRating(a->data().toInt() * 2);
                UpdateRatingHint();
            });
        // It opens with the playing song's rating ticked (none for a song
        // the library does not hold), not the last choice made in it.
        int rating = -1;
        const int index = FPlayPage ? FCore.NowPlaying().PlayingIndex() : -1;
        if (index >= 0) {
            const TKvoSongInfo song = FCore.NowPlaying().Entry(index);
            if (song.Valid && song.SongId != 0) rating = song.Rating;
        }
        ShowRatingInMenu(FTransportBar->pmRatingPlayNowSong, rating);
    });
    // Outside requests: another copy's "show" and the outside "quit".
    if (fmUltraGlobalRes) {
        fmUltraGlobalRes->OnReShowWindow = [this] { ReShowWindow(); };
        // Run after the request is answered: the quit frees the guard that
        // answers it and ends the process.
        fmUltraGlobalRes->OnQuitRequest = [this] {
            QMetaObject::invokeMethod(
                this, [this] { CloseProgram(); }, Qt::QueuedConnection);
        };
    }
    FSessionEnd = std::make_unique<TKvoSessionEndWatcher>(this);
    FSessionEnd->OnSessionQuery = [this] { SessionQuery(); };
    FSessionEnd->OnSessionEnd = [this] { SessionEnding(); };
    FSessionEnd->Install();
    FMessagesCenter = std::make_unique<TfmMessagesCenter>();
    TKvoMessagesCenter* center = FMessagesCenter->Center.get();
    center->GreetingsAllowed = [] {
        return !fmGlobalResource || !fmGlobalResource->LocalSettings ||
               fmGlobalResource->LocalSettings->MessagesSetting()->GreetMessageGroupVisibled;
    };
    // Taken on the main thread each time a greeting window is made: the
    // size function is copied to the worker, never the window's calls.
    center->ServicesProvider = [this] {
        TKvoGreetingServices services;
        services.SongCount = [this] {
            const TKvoCoreLibrary* library = FCore.OpenedLibrary();
            return library ? library->SongCount() : 0;
        };
        // The file list is taken here, on the main thread: the worker sums
        // the sizes without touching the library.
        if (const TKvoCoreLibrary* library = FCore.OpenedLibrary())
            services.MeasureLibrarySize = [names = library->LibraryFileNames()](const std::atomic<bool>& Cancel) {
                int64_t total = 0;
                for (const QString& name : names) {
                    if (Cancel) break;
                    total += QFileInfo(name).size();
                }
                return total;
            };
        services.LibrarySpace = [this] {
            const TKvoCoreLibrary* library = FCore.OpenedLibrary();
            return library ? library->MediaFilesSpace() : int64_t(0);
        };
        services.PlayNow = [this] { RunNowPlayingCommand(npcPlay); };
        services.MainWindowShown = [this] { return actShowMainWindow->isChecked(); };
        services.ShowMainWindow = [this] { actShowMainWindowExecute(); };
        return services;
    };
    FMessagesCenter->QueueAtStart = [] {
        return CommandLineHas("s") || QGuiApplication::applicationState() != Qt::ApplicationActive;
    };
    StartUp();
}

void TfmZynPlayer::StartUp() {
    if (fmGlobalResource) fmGlobalResource->ApplySkin();
    FSearchBox->cbSearchSong->clearEditText();
    miSwitchTo[cpWebBrowser]->setChecked(true);
    miQuickSwitchTo[cpWebBrowser]->setChecked(true);
    FSearchBox->actSwitchBatchSearch->setChecked(FSearchBox->SearchMode() == 1);
    tmStartup.setInterval(1000);
    tmStartup.setSingleShot(true);
    tmStartup.start();
    if (fmUltraGlobalRes) {
        fmUltraGlobalRes->SetOnlineCheckActive(true);
        fmUltraGlobalRes->OnOnlineStateChanged = [this](QObject*) {
            const bool offline = fmUltraGlobalRes->Offline;
            if (offline || !FFirstOnlineNotice)
                Notify(Text("PromptTitle_OnlineStateChanged"),
                       Text(offline ? "PromptMsg_Offline" : "PromptMsg_Online"));
            // What runs on the net stops; the home page waits for the net.
            if (FBrowserPage) FBrowserPage->ApplyOfflineState(offline);
            if (FSearchPage) FSearchPage->StopSearchWhenOffline();
            if (FDownloadPage) FCore.Downloads().OnlineStateChanged();
            FFirstOnlineNotice = false;
        };
    }
    BuildSkinsMenu();
    ApplySavedVolume();
    SelectCatalogPage(crBrowser);
    if (fmGlobalResource && fmGlobalResource->PlayerSettings)
        fmGlobalResource->PlayerSettings->General->CatalogShowed = true;
    LayoutCatalog();
    FStartedHidden = false;
    if (CommandLineHas("s")) {
        FStartedHidden = true;
        if (FTrayIcon) FTrayIcon->MinimizeToTray();
        actShowMainWindow->setChecked(false);
        UpdateShowMainWindowCaption();
    }
    FSearchBox->LoadHistory();
    if (!FStartedHidden) SwitchToPage(cpWebBrowser);
    if (FTrayIcon) {
        FTrayIcon->SetEnabled(false);
        FTrayIcon->SetEnabled(true);
    }
    InstallSystemSoundHooks();
    if (!FStartedHidden && FBrowserPage) FBrowserPage->ScheduleGoHome();
    if (!FUpgradeCenter) {
        FUpgradeCenter = std::make_unique<TfmOnlineUpgradeCenter>(CommandLineHas("DEBUG"));
        FUpgradeCenter->OnEnginesUpgraded = [this](TfmOnlineUpgradeCenter* Sender) { return EnginesUpgraded(Sender); };
        FUpgradeCenter->OnEnginesRestored = [this] {
            if (FSearchPage) FCore.Searches().ReloadEngines();
        };
        FUpgradeCenter->Start();
    }
}

bool TfmZynPlayer::EnginesUpgraded(TfmOnlineUpgradeCenter*) {
    if (!FCore.Searches().ReloadEngines()) return false;
    Notify(Text("PromptTitle_SearchEnginesUpgraded"), Text("PromptMsg_SearchEnginesUpgraded"));
    return true;
}

void TfmZynPlayer::tmStartupTimer() {
    tmStartup.stop();
    DelayedStartUp();
}

void TfmZynPlayer::DelayedStartUp() {
    QFile::remove(AppPath() + QStringLiteral("FirstRun.txt"));
    // A window started in the tray was never on screen: its pages are built
    // here, before the start-up play needs them.
    EnsurePlayCenter();
    if (fmGlobalResource && fmGlobalResource->LocalSettings &&
        fmGlobalResource->LocalSettings->PlaySet()->StartupPlayed && FPlayPage)
        FCore.NowPlaying().PlayIndex(FCore.NowPlaying().PlayingIndex());
    if (FMessagesCenter) FMessagesCenter->Start();
    EnsureLibrary();
    UpdateLibraryLabels();
    ShowTipsAtStartup();
}

void TfmZynPlayer::RestoreFormState() {
    if (!FRestorePending) return;
    FRestorePending = false;
    QList<QRect> screens;
    for (QScreen* s : QGuiApplication::screens()) screens << s->availableGeometry();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect primaryArea = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
    QRect target;
    bool maximised = false;
    if (FFormState->IsSaved()) {
        const QRect now = geometry();
        FFormState->Left = now.left();
        FFormState->Top = now.top();
        FFormState->Width = now.width();
        FFormState->Height = now.height();
        FFormState->RestoreState();
        // Saved bounds are trusted only as far as the screens reach: a
        // removed screen or a foreign value never puts the window where the
        // user cannot get it.
        target = MainFormats::PlaceMainWindow(QRect(FFormState->Left, FFormState->Top, FFormState->Width,
                                                    FFormState->Height),
                                              screens, primaryArea);
        maximised = FFormState->WindowState == 2;
    } else {
        target = MainFormats::CentredDefault(primaryArea);
        FFitPending = true;
    }
    setGeometry(target);
    FNormalGeometry = target;
    if (maximised) setWindowState(windowState() | Qt::WindowMaximized);
}

void TfmZynPlayer::FitFirstPlacement() {
    if (!std::exchange(FFitPending, false)) return;
    const QScreen* shown = screen();
    if (!shown || windowState() != Qt::WindowNoState) return;
    const QRect area = shown->availableGeometry();
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    if (area.contains(frame)) return;
    // The decorations are the window system's: the client area gets what
    // the area leaves it once they are in.
    const QMargins decorations(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                               frame.bottom() - client.bottom());
    const QRect target = MainFormats::CentredDefault(area.marginsRemoved(decorations));
    setGeometry(target);
    FNormalGeometry = target;
}

void TfmZynPlayer::SaveFormState() {
    const Qt::WindowStates state = windowState();
    if (!(state & Qt::WindowMinimized) && isVisible()) FFormState->WindowState = (state & Qt::WindowMaximized) ? 2 : 0;
    if (state == Qt::WindowNoState && isVisible()) FNormalGeometry = geometry();
    const QRect normal = FNormalGeometry.isValid() ? FNormalGeometry : geometry();
    if (!(state & Qt::WindowMaximized) || FFormState->Width <= 0 || FFormState->Height <= 0 ||
        FNormalGeometry.isValid()) {
        FFormState->Left = normal.left();
        FFormState->Top = normal.top();
        FFormState->Width = normal.width();
        FFormState->Height = normal.height();
    }
    FFormState->SaveState();
}

void TfmZynPlayer::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    // The hidden pages wait for the window's first frame, not only for
    // show(): the frame is what the user waits for.
    if (!FHiddenPagesQueued && windowHandle()) windowHandle()->installEventFilter(this);
    actShowMainWindow->setChecked(true);
    UpdateShowMainWindowCaption();
    // Once the window is back on screen, not from inside its own show.
    if (FTipsWaitForWindow) QTimer::singleShot(0, this, [this] { ShowWaitingTips(); });
}

void TfmZynPlayer::QueueHiddenPages() {
    if (FHiddenPagesQueued) return;
    FHiddenPagesQueued = true;
    if (windowHandle()) windowHandle()->removeEventFilter(this);
    // A moment after the first frame: the loop first answers what waited
    // for the window (its first paint, another copy's "show"), then builds.
    QTimer::singleShot(100, this, [this] { BuildNextHiddenPage(); });
}

void TfmZynPlayer::BuildNextHiddenPage() {
    if (FShutdownStarted) return;
    if (!FTrayIcon) {
        EnsureTrayIcon();
        QTimer::singleShot(0, this, [this] { BuildNextHiddenPage(); });
        return;
    }
    // One page a turn: a click or a paint waits for one page at most. The
    // library comes first: the catalog lists its playlists.
    if (!PageWidget(cpLocalMan)) {
        EnsureLibrary();
        QTimer::singleShot(0, this, [this] { BuildNextHiddenPage(); });
        return;
    }
    if (!PageWidget(cpDownloadCenter)) {
        EnsureDownloadCenter();
        QTimer::singleShot(0, this, [this] { BuildNextHiddenPage(); });
        return;
    }
    EnsurePlayCenter();
    // Every page is built: whatever connection is still missing is a fault
    // of the program, said loudly.
    if (const QStringList missing = UnmadeConnections(); !missing.isEmpty())
        qCritical("Start-up left connections unmade: %s", qPrintable(missing.join(QStringLiteral(", "))));
}

bool TfmZynPlayer::event(QEvent* Event) {
    // The first web view docked in the window turns it into a GL window:
    // Qt makes its native window anew, and dialogs shown over the old one
    // lose their parent window and sink behind the new one; the new one
    // also forgets the window's state.
    if (Event->type() == QEvent::WinIdChange && windowHandle()) {
        KeepWindowState(this);
        KeepDialogsAbove();
    }
    return QMainWindow::event(Event);
}

void TfmZynPlayer::KeepDialogsAbove() {
    QWindow* own = windowHandle();
    if (!own) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible() || w->parentWidget() != this) continue;
        QWindow* dialog = w->windowHandle();
        if (!dialog || dialog->transientParent() == own) continue;
        dialog->setTransientParent(own);
        // The window system learns of the new parent when the dialog is
        // shown; one that runs no modal loop of its own (the tips shown at
        // start-up) is shown again, the others are raised.
        if (w->windowModality() == Qt::WindowModal) {
            w->hide();
            w->show();
        }
        w->raise();
    }
}

void TfmZynPlayer::changeEvent(QEvent* Event) {
    QMainWindow::changeEvent(Event);
    if (Event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(Event);
        // The state before minimising is what a later save keeps.
        if (isMinimized() && !(change->oldState() & Qt::WindowMinimized))
            FFormState->WindowState = (change->oldState() & Qt::WindowMaximized) ? 2 : 0;
        if (FTipsWaitForWindow && !isMinimized()) QTimer::singleShot(0, this, [this] { ShowWaitingTips(); });
    }
}

void TfmZynPlayer::resizeEvent(QResizeEvent* Event) {
    QMainWindow::resizeEvent(Event);
    if (windowState() == Qt::WindowNoState && isVisible()) FNormalGeometry = geometry();
}

void TfmZynPlayer::UpdateShowMainWindowCaption() {
    actShowMainWindow->setText(Text(actShowMainWindow->isChecked() ? "Title_HideMainWindow" : "Title_ShowMainWindow"));
}

void TfmZynPlayer::actShowMainWindowExecute() {
    if (actShowMainWindow->isChecked() && isVisible() && !isMinimized()) {
        actShowMainWindow->setChecked(false);
        if (TUltraTrayIcon* tray = EnsureTrayIcon()) tray->MinimizeToTray();
        else showMinimized();
    } else {
        if (FTrayIcon) FTrayIcon->RestoreFromTray();
        if (!isVisible() || isMinimized()) TUltraTrayIcon::ShowRestored(this);
        BringToFront();
        actShowMainWindow->setChecked(true);
    }
    UpdateShowMainWindowCaption();
}

void TfmZynPlayer::ReShowWindow() {
    actShowMainWindow->setChecked(false);
    if (FTrayIcon) FTrayIcon->RestoreFromTray();
    if (!isVisible() || isMinimized()) TUltraTrayIcon::ShowRestored(this);
    BringToFront();
    actShowMainWindow->setChecked(true);
    UpdateShowMainWindowCaption();
}

void TfmZynPlayer::BringToFront() {
    if (FTrayIcon) {
        FTrayIcon->ActivateWhenShown();
    } else {
        raise();
        activateWindow();
    }
}

void TfmZynPlayer::TrayMinimizeApp() {
    // Hidden to the icon straight from the screen: the state it had is what
    // a later save keeps (as for a minimise).
    if (isHidden() && !isMinimized()) FFormState->WindowState = (windowState() & Qt::WindowMaximized) ? 2 : 0;
    if (!FStartedHidden) {
        // Only an icon really shown can bring the window back; otherwise it
        // stayed a minimised window, which the taskbar offers.
        if (FTrayIcon && FTrayIcon->IconShown()) Notify(Text("PromptTitle_MinimizeApp"), Text("PromptMsg_MinimizeApp"));
        else Notify(Text("PromptTitle_MinimizeAppNoTray"), Text("PromptMsg_MinimizeAppNoTray"));
        actShowMainWindow->setChecked(false);
        UpdateShowMainWindowCaption();
    }
    if (FMessagesCenter) FMessagesCenter->ReshowCurrentMessage();
}

void TfmZynPlayer::TrayRestoreApp() {
    if (FStartedHidden && FHomePagePending) {
        EnsureWebBrowser();
        FHomePagePending = false;
        if (FBrowserPage) FBrowserPage->StartDelayedGoHome();
    }
    FStartedHidden = false;
    actShowMainWindow->setChecked(true);
    UpdateShowMainWindowCaption();
}

void TfmZynPlayer::actQuitExecute() {
    TKvoMediaPlayerSettings* settings = fmGlobalResource ? fmGlobalResource->PlayerSettings.get() : nullptr;
    if (settings && settings->General->MsgPrompt->ExitProgram) {
        bool askNext = true;
        if (AskProblem(Text("PromptQuitToSystem"), askNext, abYes | abNo) != mrYes) return;
        // Saved at once, as the options window saves its changes.
        if (!askNext) {
            settings->General->MsgPrompt->ExitProgram = false;
            settings->SaveSettings();
        }
    }
    CloseProgram();
}

void TfmZynPlayer::CloseProgram() {
    if (fmUltraGlobalRes) fmUltraGlobalRes->SetProgramClosing(true);
    close();
    // A close refused by a window system still ends the program.
    if (!FShutdownDone) ShutdownOnce();
}

void TfmZynPlayer::SessionQuery() {
    if (fmUltraGlobalRes) fmUltraGlobalRes->SetProgramClosing(true);
}

void TfmZynPlayer::SessionEnding() {
    if (fmUltraGlobalRes) fmUltraGlobalRes->SetProgramClosing(true);
    ShutdownOnce();
}

void TfmZynPlayer::closeEvent(QCloseEvent* Event) {
    if (fmUltraGlobalRes && fmUltraGlobalRes->ProgramClosing()) {
        Event->accept();
        ShutdownOnce();
        return;
    }
    // The close box hides the window to the tray; without a tray the window
    // is only minimised, so the user can always get it back.
    Event->ignore();
    actShowMainWindow->setChecked(false);
    UpdateShowMainWindowCaption();
    // The tray icon hides the window only while it is really shown, and its
    // minimise report (TrayMinimizeApp) says once what became of the window.
    // Telling it here as well would be a second, different message: the
    // window's own minimise reaches TrayMinimizeApp all the same.
    if (TUltraTrayIcon* tray = EnsureTrayIcon()) {
        tray->MinimizeToTray();
    } else {
        Notify(Text("PromptTitle_MinimizeAppNoTray"), Text("PromptMsg_MinimizeAppNoTray"));
        showMinimized();
    }
}

void TfmZynPlayer::ShutdownOnce() {
    if (FShutdownDone) return;
    FShutdownDone = true;
    {
        // The steps each save their part of the settings; the files are
        // written once, after the last step (or at exit, whatever happens).
        std::optional<IniFile::WriteBatch> oneWrite;
        oneWrite.emplace();
        Guarded("form state", [this] { SaveFormState(); });
        // The quit's saves wait for the disk (the settings, the download
        // jobs, the catalogs, a long list): the windows leave the screen
        // first, so none stands frozen meanwhile, and the process ends only
        // once the saves are on disk. Nothing is left to answer in them.
        Guarded("windows", [this] { HideWindowsForQuit(); });
        Guarded("shutdown", [this, &oneWrite] { Shutdown(&oneWrite); });
    }
    // Without a process exit (tests): what the batch could not write.
    Guarded("settings files", [] { IniFile::FlushAll(); });
}

void TfmZynPlayer::HideWindowsForQuit() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->hide();
}

void TfmZynPlayer::Shutdown(std::optional<IniFile::WriteBatch>* SettingsBatch) {
    if (FShutdownStarted) return;
    FShutdownStarted = true;
    // Whatever called the shutdown, its saves run with the windows gone.
    Guarded("windows", [this] { HideWindowsForQuit(); });
    // A page never built has changed nothing: its files stay as they are.
    // A first run has none yet: the pages that keep them are built, so that
    // every quit leaves the program's data files in place.
    Guarded("pages of a first run", [this] {
        const QString folder = AppPath();
        const auto missing = [&folder](const char* File) { return !QFile::exists(folder + QLatin1String(File)); };
        if (!FPages[cpDownloadCenter] && (missing("DownloadingItems.dat") || missing("LocalDownMan.dat")))
            EnsureDownloadCenter();
        if (!FPages[cpPlayCenter] && missing("Playlist.dat")) EnsurePlayCenter();
        if (!FPages[cpLocalMan] &&
            (missing("GeneralMusicPaths.dat") || missing("ExcludeRootPaths.dat") || missing("ScanFileExts.dat")))
            EnsureLibrary();
    });
    // Each step on its own: one that fails never keeps the later ones from
    // saving, and the process always ends.
    Guarded("closing flag", [] {
        if (fmUltraGlobalRes) fmUltraGlobalRes->SetProgramClosing(true);
    });
    Guarded("tray icon", [this] {
        if (FTrayIcon) FTrayIcon->SetEnabled(false);
    });
    Guarded("sync page", [this] {
        if (FSyncPage) FSyncPage->StopDeviceBrowser();
    });
    Guarded("upgrade center", [this] {
        if (FUpgradeCenter) FUpgradeCenter->Stop();
    });
    Guarded("player settings", [] {
        if (fmGlobalResource && fmGlobalResource->PlayerSettings) fmGlobalResource->PlayerSettings->SaveSettings();
    });
    if (FDownloadPage) {
        Guarded("downloads", [this] {
            if (FDownloadPage) FCore.Downloads().SaveAll();
        });
    }
    Guarded("search history", [this] {
        const QStringList items = FSearchBox->Items();
        FHistories->SaveHistory(&items);
    });
    if (FPages[cpSearchCenter]) {
        Guarded("searches", [this] { FCore.Searches().StopSearches(); });
    }
    if (FPages[cpPlayCenter]) {
        // Into the library, which closes below.
        Guarded("playlist of now playing", [this] {
            if (FPlayPage) FPlayPage->FinishSaveAsPlaylist();
        });
        Guarded("now playing", [this] {
            if (!FPlayPage) return;
            // An unchanged list is not written again.
            FCore.NowPlaying().SaveChanges();
            FCore.NowPlaying().Shutdown();
        });
    }
    Guarded("stop downloads", [this] {
        if (FDownloadPage) FCore.Downloads().StopAllDownloads();
    });
    Guarded("library", [this] {
        if (TKvoCoreLibrary* library = FCore.OpenedLibrary()) library->CloseLibrary();
    });
    Guarded("library settings", [] {
        if (fmGlobalResource && fmGlobalResource->LocalSettings) fmGlobalResource->LocalSettings->SaveAll();
    });
    Guarded("sound hooks", [] { RemoveSystemSoundHooks(); });
    // Settings writes wait for the event loop or for the batch of the
    // shutdown: they reach the disk now, once each.
    Guarded("settings files", [SettingsBatch] {
        if (SettingsBatch) SettingsBatch->reset();
        IniFile::FlushAll();
    });
    if (ExitProcess) ExitProcess(0);
}
