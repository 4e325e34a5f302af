#pragma once
// The options dialog: a page list beside eight sheets that edit the player
// settings, the library settings, the search keyword history and the engine
// choice, with one dirty bit per settings page so that OK and Apply write
// only what the user changed. The main window creates it for one use.
//
// Each sheet is a class of its own that builds, loads and saves its
// controls; the dialog holds the page list, OK, Cancel and Apply, the
// change tracking and the hooks to the rest of the program, and loads and
// saves by settings page, asking every sheet. Loading a page fills its
// controls with change tracking off, so loading never marks a page dirty.
// Nothing reaches the disk before a save: the autostart entry included.
// Everything runs on the main thread.
#include "foundation/ultralangtable.h"
#include "shell/options/advancesheet.h"
#include "shell/options/downloadsheet.h"
#include "shell/options/generalsheet.h"
#include "shell/options/optionsheet.h"
#include "shell/options/optionunits.h"
#include "shell/options/playdirectlysheet.h"
#include "shell/options/playsheet.h"
#include "shell/options/searchsheet.h"
#include "shell/options/skinssheet.h"
#include "shell/options/webbrowsersheet.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class TKvoTargetFolderHistoryItem;
class TKvoSearchBox;

class TfmOptions : public QDialog {
public:
    explicit TfmOptions(TKvoSearchBox* SearchBox, QWidget* Parent = nullptr);
    ~TfmOptions() override;

    TUltraLangTable Lang{QStringLiteral("Options")};
    QString Text(const char* Key) const;
    // The main window's search box, whose keyword history the search page
    // edits; may be nullptr (the page then shows no history).
    TKvoSearchBox* SearchBox() const { return FSearchBox; }

    // Where the dialog finds what the pages edit besides the settings
    // trees; each may be empty (the dialog then shows nothing for it).
    std::function<TKvoTargetFolderHistoryItem*()> FolderHistory;
    std::function<QStringList()> EngineTitles;
    std::function<bool(const QString& Title)> EngineUsed;
    std::function<void()> StopLibraryScan;
    std::function<void()> ClearLibrary;
    std::function<void()> RemoveMissingSongs;
    // Run after Apply (the main window applies the settings).
    std::function<void()> OnApply;
    // Asks a yes/no question; empty: the shared message dialog.
    std::function<bool(const QString& Question)> Confirm;
    // Tells of a failure; empty: the shared message dialog.
    std::function<void(const QString& Text)> Inform;

    // Controls of the frame (named as the dialog's own components).
    QListWidget* lvCatalogList = nullptr;
    QLabel* lbPageTitle = nullptr;
    QStackedWidget* pcOptions = nullptr;
    QPushButton* sButton1 = nullptr;
    QPushButton* sButton2 = nullptr;
    QPushButton* btnApply = nullptr;
    // The sheets, in page-list order.
    TGeneralSheet* tsGeneral = nullptr;
    TWebBrowserSheet* tsWebBrowser = nullptr;
    TSearchSheet* tsSearch = nullptr;
    TDownloadSheet* tsDownload = nullptr;
    TPlayDirectlySheet* tsPlayDirectly = nullptr;
    TPlaySheet* tsPlay = nullptr;
    TSkinsSheet* tsSkins = nullptr;
    TAdvanceSheet* tsAdvance = nullptr;
    // The play-directly sheet's preset box: the browser page's preset
    // choice is put here before the preset is applied.
    QComboBox* cbPresetCacheUserMode = nullptr;

    // State.
    bool Modified() const { return FModified; }
    uint8_t DirtyPages() const { return FDirtyPages; }
    uint8_t LoadedPages() const { return FLoadedPages; }
    bool TrackChanges() const { return FTrackChanges; }

    void PrepareOptions();
    void LoadAllPages();
    void LoadPage(int Page);
    // Shows the dialog modally; true after OK.
    bool Execute();
    // Saves the dirty pages; false, saving nothing, when a sheet refuses
    // what its controls hold (the user is told why, on that sheet).
    bool SaveOptionPages();
    void ApplyPlayDirectlyPreset(int Preset);
    void SavePlayDirectlyPage();
    void SetModified(bool Value);
    void SetDirtyPages(uint8_t Value);
    void MarkDirty(int Page) { SetDirtyPages(uint8_t(FDirtyPages | OptionPageBit(Page))); }
    // True when OK or Apply saved something since Execute began.
    bool SavedSomething() const { return FSaved; }

    void btnApplyClick();

protected:
    void accept() override;
    void reject() override;

private:
    void CreateControls();
    void UpdateCaption();
    void SelectPage(int Row);

    TKvoSearchBox* FSearchBox;
    std::array<TOptionSheet*, 8> FSheets{};
    QString FCaption;
    bool FModified = false;
    bool FSaved = false;
    bool FTrackChanges = false;
    uint8_t FDirtyPages = 0;
    uint8_t FLoadedPages = 0;
};
