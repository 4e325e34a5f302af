#pragma once
// The rescan dialog of the library page: either restarts the whole library
// scan in the background, or imports one chosen folder (with its subfolders)
// while showing its progress. The folder is listed on a worker thread (a
// large tree takes long to walk), which hands the list back by a queued
// call carrying the dialog's id and the listing's serial; a stop, a close or
// the dialog's end cancels it, and a list that arrives for a listing no
// longer wanted is dropped. The folder import then adds files for a short
// stretch per turn of the event loop, so the dialog stays live and its stop
// and close buttons reach the import between turns. Main thread only, but
// for the listing's walk.
#include "foundation/ultralangtable.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class TKvoLocalManager;
class TKvoSongsManager;

class TfmScanWizard : public QDialog {
public:
    explicit TfmScanWizard(QWidget* Parent = nullptr);
    ~TfmScanWizard() override;

    void SetLocalManager(TKvoLocalManager* Manager) { FLocalManager = Manager; }
    // Takes the songs manager's local manager as well.
    void SetSongsManager(TKvoSongsManager* Manager);
    // Resets the dialog to its simple view and first choice, then shows it
    // modally; returns when it closes.
    int Execute();

    bool FolderScanning() const { return FFolderScanning; }
    // The folder is being listed (before its files are added).
    bool FolderListing() const { return FListing; }
    bool AdvancedView() const { return FAdvancedView; }
    void SetAdvancedView(bool Value);
    // btnBeginScan's work: the current choice.
    void BeginScan();

    // The yes/no question; Qt's message box unless replaced.
    std::function<bool(const QString& Question)> Confirm;
    // The folder browser; Qt's folder dialog unless replaced.
    std::function<QString(const QString& Title, const QString& Start)> BrowseFolder;
    // A folder scan ended, stopped or not.
    std::function<void()> OnFolderScanDone;

    QWidget* pnlSimple = nullptr;
    QWidget* pnlAdvance = nullptr;
    QProgressBar* pbScan = nullptr;
    QLabel* sLabelFX1 = nullptr;
    QPushButton* btnSwitch = nullptr;
    QPushButton* btnContinue = nullptr;
    QRadioButton* rbScanComputer = nullptr;
    QRadioButton* rbScanFolder = nullptr;
    QLineEdit* edScanFolder = nullptr;
    QPushButton* btnSelectFolder = nullptr;
    QLabel* labelScanCount = nullptr;
    QLineEdit* edScanFileName = nullptr;
    QPushButton* btnBeginScan = nullptr;
    QPushButton* btnStopScan = nullptr;
    QPushButton* btnClose = nullptr;

    static constexpr int SimpleHeight = 210;
    static constexpr int AdvanceHeight = 268;
    // How long one turn of a folder import adds files: well under what a
    // user notices. And how long the library views wait between refreshes.
    static constexpr qint64 kTurnMs = 12;
    static constexpr qint64 kRefreshMs = 1000;
    // How often a folder import held by the library's save looks again.
    static constexpr int kSaveWaitMs = 5;

public:
    void reject() override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QString Text(const char* Key) const;
    void ScanModeChanged();
    void SelectFolder();
    void FolderScan(const QString& Folder);
    // The listing's answer, on the main thread.
    void FolderListed(quint64 Serial, QStringList Files);
    void CancelListing();
    // Stop: the import ends between files, a listing at once.
    void StopFolderScan();
    static TfmScanWizard* FindById(quint64 Id);
    void ScanNextFile();
    void FinishFolderScan();
    // The songs manager's refresh of the library views.
    void RefreshBrowser();
    void RestoreButtons();
    bool Ask(const QString& Question);
    // Asks while a folder import runs; true when the dialog may close.
    bool MayClose();

    TUltraLangTable FLang{QStringLiteral("ScanWizard")};
    TKvoLocalManager* FLocalManager = nullptr;
    TKvoSongsManager* FSongsManager = nullptr;
    QButtonGroup* rgScanMode = nullptr;
    QTimer* FStep = nullptr;
    QStringList FFiles;
    int FIndex = 0;
    // When the library views were last refreshed during a folder import.
    QElapsedTimer FLastRefresh;
    bool FFolderScanning = false;
    bool FImportRunning = false;
    bool FAdvancedView = false;
    const quint64 FId;
    // The listing under way: its serial, and the flag that cancels it.
    bool FListing = false;
    quint64 FListSerial = 0;
    std::shared_ptr<std::atomic<bool>> FListCancel;
};
