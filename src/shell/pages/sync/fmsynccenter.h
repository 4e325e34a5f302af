#pragma once
// The sync page: copies the checked songs of one source (the now-playing
// list or the finished downloads) into a folder chosen in its folder
// browser, typically on a removable drive, through the sync engine.
//
// Main thread only; the copying runs on the engine's worker, whose events
// arrive here on the main thread. The page is busy from Start until the
// engine's "done" (or a stop). Removable drives come from the drive table
// (mountinfo and sysfs), polled every DevicePollInterval ms: a drive that
// appears is announced with a tray balloon, one that goes is not. A source
// is loaded over turns of the event loop (a stretch of its entries each,
// their files checked), so a list of a million songs comes in row by row
// while the window paints; Start waits until the whole list is in.
#include "foundation/ultralangtable.h"
#include "shell/pages/sync/syncpagecontract.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class QTreeView;
class TKvoLocalDownloadManager;
class TKvoMediaFormatImages;
class TKvoProgramCore;
class TKvoSimplePlaylistManager;
class TKvoSyncItem;
class TKvoSyncItemModel;
class TKvoSynchronizeCenter;
class TImageList;

// A removable drive the page found.
struct TKvoSyncDeviceItem {
    QString Root;        // the mount point, with a trailing '/'
    QString VolumeName;  // the name the drive is mounted under
};

class TfmSyncCenter : public QWidget, public TKvoSyncPage {
public:
    TfmSyncCenter(TKvoProgramCore& Core, TKvoPageServices& Services, QWidget* Parent = nullptr);
    ~TfmSyncCenter() override;

    TUltraLangTable Lang{QStringLiteral("SyncCenter")};
    std::unique_ptr<TKvoSynchronizeCenter> SyncCenter;
    uint8_t SourceKind = 0;  // 0 none, 1 now-playing list, 2 finished downloads
    std::vector<TKvoSyncDeviceItem> Devices;
    QString PendingDevicePath;
    bool FirstInitDone = false;
    int DevicePollInterval = 2000;

    // Controls (named as the page's own components).
    QLabel* lbUsedSongCount = nullptr;
    QLabel* lbPrompt = nullptr;
    QLabel* lbSyncCountDown = nullptr;
    QLabel* lbSyncTargetFolder = nullptr;
    QComboBox* cbLocalSongCatalog = nullptr;
    QToolButton* btnStart = nullptr;
    QToolButton* btnPauseSynchronize = nullptr;
    QToolButton* btnStopSynchronize = nullptr;
    QTreeView* treeUsedSongs = nullptr;
    TKvoSyncItemModel* Model = nullptr;
    QComboBox* cbDeviceFiles = nullptr;
    QTreeView* lvDeviceFiles = nullptr;
    QFileSystemModel* DeviceFilesModel = nullptr;
    QToolButton* btnUp = nullptr;
    QToolButton* btnOpenTargetFolder = nullptr;
    QToolButton* btnShowDevicesMenu = nullptr;
    QMenu* pmUsedSongs = nullptr;
    QMenu* pmDetectedDevices = nullptr;
    QTimer* tmInitFirst = nullptr;
    QTimer* tmDevicePoll = nullptr;
    QTimer* tmLoadTurn = nullptr;  // the next stretch of a source being loaded
    QAction *actStartSynchronize, *actPauseSynchronize, *actStopSynchronize, *actPlaySyncItem;
    QAction *actOpenTargetFolder, *actDeviceListGoUp, *actShowDevicesMenu;
    QAction *actSelectAllUsedSongs, *actSelectNoneUsedSongs, *actSelectInvertUsedSongs;

    // What the page offers the main window.
    QWidget* Widget() override { return this; }
    void StopDeviceBrowser() override { DisableDeviceBrowser(); }

    // The sources (the core's lists).
    TKvoSimplePlaylistManager* NowPlayings() const;
    TKvoLocalDownloadManager* DownloadCatalog() const;

    void ShowReady();
    void tmInitFirstTimer();
    // Empties the list and loads the source: its first stretch at once,
    // the rest over later turns of the event loop.
    void LoadSource(int Kind);
    bool IsLoading() const { return FLoad.has_value(); }
    // The most entries of the source taken in one turn, and the longest a
    // turn goes on taking them.
    static constexpr int kLoadTurnEntries = 1024;
    static constexpr qint64 kLoadTurnMs = 12;
    void cbLocalSongCatalogChange();
    void actStartSynchronizeExecute();
    void actPauseSynchronizeExecute();
    void actStopSynchronizeExecute();
    void actPlaySyncItemExecute();
    void actOpenTargetFolderExecute();
    void actDeviceListGoUpExecute();
    void treeUsedSongsDblClick();
    void SetControlsIdle(bool Idle);
    void UpdateCountLabel();
    // The run's end: the summary of what it copied.
    QString SyncSummary() const;
    void ApplyColumnTitles();
    void DisableDeviceBrowser();

    // The folder the target browser shows, and a move of it.
    QString TargetFolder() const;
    void SetTargetFolder(const QString& Folder);
    void cbDeviceFilesChange();
    void ApplyTypedTargetFolder();

    // Drives.
    void ScanDrives();
    void FillDevicesMenu();
    void SelectDevice(int Index);
    void GoToDevice();
    // Reads the drive table and reacts when the removable drives changed.
    void CheckDevices();

private:
    void CreateActions();
    void CreateControls();
    void BindEngine();
    void LoadImages();
    void Balloon(const QString& Text);
    void changeEvent(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    QString Text(const char* Key) const { return Lang.GetText(QLatin1String(Key)); }
    void LoadTurn();

    TKvoProgramCore& FCore;
    TKvoPageServices& FServices;
    std::unique_ptr<TImageList> FImages;
    std::unique_ptr<TKvoMediaFormatImages> FFormatImages;
    QStringList FDeviceRoots;  // the removable drives of the last poll
    // A source being loaded: the next entry to take, and the id of the
    // entry taken last (its list's entry id or catalog node serial), which
    // must still stand before the next one; else the source changed under
    // the load and it starts over. The finished downloads' catalog is known
    // by its serial.
    struct TSourceLoad {
        int Kind = 0;
        int Next = 0;
        quint64 LastTaken = 0;
        quint64 Catalog = 0;
    };
    std::optional<TSourceLoad> FLoad;
};
