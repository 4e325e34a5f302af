#pragma once
// The shared resource object of the windows: created once at start-up
// before the main window and never shown. It owns both settings trees
// (loaded from the settings INI), the list of main skins, the skin in force
// (a Qt style sheet with its pictures, which also gives tips their colours),
// the balloon hint and the language table "GlobalResource"; it asks the
// user yes/no questions for every page and keeps the autostart entry.
//
// The main window fills the hooks it owns: its tray icon and the three
// widgets songs are dragged from (each held as a QPointer, so a destroyed
// page reads as none). Everything runs on the main thread.
#include "foundation/ultralangtable.h"
#include "widgets/ultraskintreeadapter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QAction;
class QScrollBar;
class QTreeView;
class TKvoMediaPlayerSettings;
class TKvoLocalSettings;
class TKvoMainSkinItem;
class TUltraBalloonHint;
class TUltraTrayIcon;

// Message dialog types and buttons; results are the modal results
// (1 OK, 2 Cancel, 6 Yes, 7 No).
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class TfmGlobalResource : public QObject {
    Q_OBJECT

public:
    explicit TfmGlobalResource(QObject* Owner = nullptr);
    ~TfmGlobalResource() override;

    TUltraLangTable slMain;
    std::unique_ptr<TKvoMediaPlayerSettings> PlayerSettings;
    std::unique_ptr<TKvoLocalSettings> LocalSettings;
    std::unique_ptr<TKvoMainSkinItem> MainSkins;
    std::unique_ptr<TUltraBalloonHint> BalloonHint;
    // The adapters made by AddSkinScrollBars and AddHeaderSort; each lives
    // as long as this object.
    std::vector<std::unique_ptr<TUltraSkinTreeAdapter>> TreeAdapters;

    // The skin folder in force ("" while unskinned).
    const QString& SkinDirectory() const { return FSkinDirectory; }
    // How many times a skin was loaded (a same-folder apply loads nothing).
    int SkinLoadCount() const { return FSkinLoads; }

    void FormCreate();
    void InitSettings();
    void InitSkins();
    // Applies the General group's MainSkinName: its folder below "Skins/",
    // else "Skins/Default/"; nothing when neither exists or it is in force.
    // A skin loaded becomes SkinPath() and is announced by SkinChanged.
    void ApplySkin();

    // Asks Msg with the given buttons (a set of TMsgDlgBtn); returns the
    // modal result. The buttons' texts come from the global table.
    int ShowMessageDlg(const QString& Msg, TMsgDlgType DlgType, unsigned Buttons);
    // Set by the main window to hand out its tray icon.
    std::function<TUltraTrayIcon*()> TrayIconGetter;
    TUltraTrayIcon* GetTrayIcon() const { return TrayIconGetter ? TrayIconGetter() : nullptr; }
    QString GetCachesPath() const;
    // Copies the General group's proxy into the process-wide one.
    void ApplyProxySettings();
    bool IsAutoRunRegistered() const;
    // Writes or removes the autostart entry as RunMeWhenStartup says; true
    // when the entry now matches, otherwise `*Error` (optional) says why.
    bool ApplyAutoRun(QString* Error = nullptr);
    static QString AutoRunName();

    // Column i gets Titles[i] when the counts agree; otherwise nothing.
    void SetColumnTitles(QTreeView* Tree, const QStringList& Titles);
    // One checkable item per column (data = column index) in an exclusive
    // group; nothing without a menu or a tree.
    void BuildColumnMenu(QMenu* Menu, QTreeView* Tree, int GroupIndex, const std::function<void(QAction*)>& OnClick);

    // Gives Tree the outside (skinnable) scroll bars: each given bar is
    // hidden until the view needs it, then follows the view and scrolls it.
    // Either bar may be nil.
    void AddSkinScrollBars(QTreeView* Tree, QScrollBar* VertScrollBar, QScrollBar* HorzScrollBar);
    // Sorts Tree by the clicked header column through a new adapter with
    // these handlers (each may be empty); set the tree's model first.
    TUltraSkinTreeAdapter* AddHeaderSort(QTreeView* Tree,
                                         decltype(TUltraSkinTreeAdapter::OnCompareResult) CompareResult,
                                         decltype(TUltraSkinTreeAdapter::OnBeforeSort) BeforeSort,
                                         decltype(TUltraSkinTreeAdapter::OnAfterSort) AfterSort,
                                         decltype(TUltraSkinTreeAdapter::OnSortNode) SortNode);

    // The widgets songs are dragged from; filled by the pages' owner.
    QPointer<QObject> LocalManagerBrowser;  // the library page's browser
    QPointer<QObject> PlayCenterTree;       // the now-playing list
    QPointer<QObject> DownloadedTree;       // the finished downloads
    bool IsSongDragSource(const QObject* Source) const;

signals:
    // Another skin is in force: what the style sheet does not reach (the
    // owner-drawn views) reads its skin's files again.
    void SkinChanged();

private:
    QString FSkinDirectory;
    int FSkinLoads = 0;
};

// Linux has no limit on half-open connections to raise: always false.
bool PatchTcpConnectionLimit();

// The one instance, nil until CreateGlobalResource runs.
extern TfmGlobalResource* fmGlobalResource;
// Creates fmGlobalResource (owned by the application object) unless it exists.
void CreateGlobalResource();
void FreeGlobalResource();

// Puts Tree on a new panel of Parent with two skinnable scroll bars (named
// VertName and HorzName) right of it and below it, attached to it through
// the shared resource form's AddSkinScrollBars; returns the panel, which the
// caller lays out where the tree would have gone.
QWidget* PlaceWithSkinScrollBars(QTreeView* Tree, QWidget* Parent, const char* VertName, const char* HorzName);
