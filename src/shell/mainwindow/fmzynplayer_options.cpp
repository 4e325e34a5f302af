// The main window's options dialog, tips of the day and about box.
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomediaplayersettings.h"
#include "search/kvosongsearchmanager.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/coresearches.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/messages/fmabout.h"
#include "shell/messages/fmmessagescenter.h"
#include "shell/messages/fmtips.h"
#include "shell/options/fmoptions.h"
#include "shell/pages/browser/browserpagecontract.h"
#include "shell/pages/downloads/downloadspagecontract.h"
#include "shell/pages/library/librarypagecontract.h"
#include "shell/pages/nowplaying/nowplayingpagecontract.h"
#include "shell/pages/search/searchpagecontract.h"
#include "widgets/fmglobalresource.h"

#include <QComboBox>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalBlocker>

TfmOptions* TfmZynPlayer::EnsureOptions() {
    if (FOptions) return FOptions.get();
    EnsureAllCenters();
    FOptions = std::make_unique<TfmOptions>(FSearchBox, this);
    TfmOptions* o = FOptions.get();
    o->FolderHistory = [this]() -> TKvoTargetFolderHistoryItem* {
        return FDownloadPage ? FCore.Downloads().FolderHistory.get() : nullptr;
    };
    o->EngineTitles = [this] {
        TKvoSongSearchManager* m = FCore.Searches().ActiveSearchManager();
        return m ? m->GetAllEngineTitles().split(u',', Qt::SkipEmptyParts) : QStringList();
    };
    o->EngineUsed = [this](const QString& Title) {
        TKvoSongSearchManager* m = FCore.Searches().ActiveSearchManager();
        bool used = true;
        if (m) m->GetEngineUsed(Title, used);
        return used;
    };
    o->StopLibraryScan = [this] {
        if (TKvoCoreLibrary* library = FCore.OpenedLibrary()) library->StopLibraryScan();
    };
    o->ClearLibrary = [this] {
        // The song that plays stops before its library goes.
        EnsurePlayCenter();
        FCore.NowPlaying().StopPlayback();
        if (TKvoCoreLibrary* library = FCore.OpenedLibrary()) library->ClearLibrary();
        UpdateLibraryLabels();
    };
    o->RemoveMissingSongs = [this] {
        if (TKvoCoreLibrary* library = FCore.OpenedLibrary()) library->RemoveMissingSongs();
        UpdateLibraryLabels();
    };
    o->OnApply = [this] { ApplySettings(); };
    o->PrepareOptions();
    return o;
}

void TfmZynPlayer::FreeOptions() { FOptions.reset(); }

void TfmZynPlayer::actShowOptionsExecute() {
    if (FOptions) return;  // already open
    // A running search stops; the library's workers wait while the
    // dialog is open, and go on whatever way it ends.
    FCore.Searches().StopSearches();
    TfmOptions* o = EnsureOptions();
    PauseLibraryThreads(true);
    const auto resume = qScopeGuard([this] { PauseLibraryThreads(false); });
    const bool ok = o->Execute();
    // OK without a change writes nothing at all.
    const bool saved = o->SavedSomething();
    FreeOptions();
    if (ok && saved) ApplySettings();
}

void TfmZynPlayer::ApplySettings() {
    if (!fmGlobalResource) return;
    // A skin chosen in the dialog shows at once.
    fmGlobalResource->ApplySkin();
    fmGlobalResource->ApplyProxySettings();
    if (fmGlobalResource->LocalSettings) fmGlobalResource->LocalSettings->SaveAll();
    // The searches read their options again: engines, link checks and the
    // automatic-download rules; the search page follows (its columns, and
    // its folder box shows the download folder the options may have
    // changed, where the next download goes).
    if (FSearchPage) FCore.Searches().ReloadEngines();
    if (TKvoCoreDownloads* downloads = FCore.LoadedDownloads()) downloads->ApplySettings();
    if (FBrowserPage) FBrowserPage->ApplySettings();
    if (TKvoMediaPlayerSettings* s = fmGlobalResource->PlayerSettings.get())
        SyncCacheModeMenu(int(s->DirectPlay->CacheUserMode));
    // The now-playing page, the catalog, the skins and the library's scan
    // rules take the new values at once.
    ApplyPageSettings();
}

void TfmZynPlayer::ApplyCachePreset(int Mode) {
    if (Mode < 0 || Mode >= int(CachePresets.size())) return;
    // An open dialog holds the user's unsaved edits of the same page; the
    // preset must not save them behind the user's back.
    if (FOptions) return;
    TfmOptions* o = EnsureOptions();
    const auto free = qScopeGuard([this] { FreeOptions(); });
    o->LoadAllPages();
    {
        // The dialog's own preset box would apply the preset on change; it
        // is applied once below.
        const QSignalBlocker block(o->cbPresetCacheUserMode);
        o->cbPresetCacheUserMode->setCurrentIndex(Mode);
    }
    o->ApplyPlayDirectlyPreset(Mode);
    o->SavePlayDirectlyPage();
    ApplySettings();
    if (fmGlobalResource && fmGlobalResource->PlayerSettings) fmGlobalResource->PlayerSettings->SaveSettings();
}

TfmTips* TfmZynPlayer::EnsureTips() {
    if (!FTips) FTips = std::make_unique<TfmTips>(this);
    return FTips.get();
}

void TfmZynPlayer::actShowTipsOfDayExecute() {
    TKvoMediaPlayerSettings* s = fmGlobalResource ? fmGlobalResource->PlayerSettings.get() : nullptr;
    bool show = s ? s->General->ShowTipsOfDay : true;
    EnsureTips()->Execute(show);
    if (s) SaveTipsChoice(show);
}

void TfmZynPlayer::SaveTipsChoice(bool Show) {
    TKvoMediaPlayerSettings* s = fmGlobalResource ? fmGlobalResource->PlayerSettings.get() : nullptr;
    if (!s || s->General->ShowTipsOfDay == Show) return;
    s->General->ShowTipsOfDay = Show;
    // Saved as the options window saves: the settings writer puts it on
    // disk at once, so a program that never quits cleanly keeps it too.
    s->SaveSettings();
}

void TfmZynPlayer::ShowTipsAtStartup() {
    TKvoMediaPlayerSettings* s = fmGlobalResource ? fmGlobalResource->PlayerSettings.get() : nullptr;
    if (!s || !s->General->ShowTipsOfDay || FStartedHidden) return;
    TfmTips* tips = EnsureTips();
    // A dialog mapped over a minimised or hidden window makes the window
    // manager bring the window back: the user put it away, so the tips wait
    // until the user shows it again.
    // A question open before them is answered first: they would cover it.
    if (!isVisible() || isMinimized() || FQuestionsOpen > 0) {
        FTipsWaitForWindow = true;
        return;
    }
    QPointer<TfmZynPlayer> self(this);
    tips->Open(true, [self](bool Show) {
        if (self) self->SaveTipsChoice(Show);
    });
}

void TfmZynPlayer::ShowWaitingTips() {
    if (FShutdownStarted || !isVisible() || isMinimized() || FQuestionsOpen > 0) return;
    if (!FTipsWaitForWindow) return;
    FTipsWaitForWindow = false;
    ShowTipsAtStartup();
}

void TfmZynPlayer::actAboutExecute() {
    TfmAbout about(this);
    about.ProgramName = Text("TfmZynPlayer");
    about.Execute();
}
