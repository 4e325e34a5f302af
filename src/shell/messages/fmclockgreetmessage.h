#pragma once
// The messages center's pop-up windows: small stay-on-top windows at the
// lower right of the primary screen. TKvoMessageWindowObject is their base;
// TfmClockGreetMessage greets the user by name with the day period's
// greeting, the library's song count and size and a count-down until it
// hides; TfmSystemMessage is a bare window of the same kind.
//
// The library size is summed on a worker thread (TKvoGreetingServices::
// MeasureLibrarySize) and delivered to the window by its id, so a window
// closed meanwhile simply never gets it; closing the window cancels the sum.
// The main thread never waits for the worker.
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/ultralangtable.h"

class TKvoMessageItem;

// What the greeting needs of the rest of the program (each may be empty).
struct TKvoGreetingServices {
    std::function<int()> SongCount;
    std::function<int64_t(const std::atomic<bool>& Cancel)> MeasureLibrarySize;
    // The size the main window's library line shows, 0 while not known:
    // the greeting shows that figure, and measures only without it.
    std::function<int64_t()> LibrarySpace;
    std::function<void()> PlayNow;          // the now-playing page's play command
    std::function<bool()> MainWindowShown;  // its show/hide action is checked
    std::function<void()> ShowMainWindow;
};

class TKvoMessageWindowObject : public QWidget {
public:
    explicit TKvoMessageWindowObject(QWidget* Parent = nullptr);
    ~TKvoMessageWindowObject() override;

    TKvoMessageItem* Message = nullptr;  // not owned
    std::function<void(TKvoMessageWindowObject* Window)> OnClosed;
    std::function<void(TKvoMessageWindowObject* Window)> OnUserAction;

    virtual void SetDefaultSize();
    // At the lower right of the primary screen's available area, shown,
    // clear of the dialogs on screen (see ClearPlace); it moves out of the
    // way of a dialog shown, moved or resized later, and back when it goes.
    virtual void ShowMessageWindow();
    // Where a message window of the outer size Frame goes in Area: the
    // lower right corner (20 from the right, 40 from the bottom) unless that
    // covers one of the Dialogs' frames; then above or left of a dialog, or
    // at another corner of the area, the first of them that covers none.
    // Where every place covers a dialog (a small screen), the place that
    // covers the least of their Buttons, then of the dialogs.
    static QPoint ClearPlace(const QSize& Frame, const QRect& Area, const QList<QRect>& Dialogs,
                             const QList<QRect>& Buttons);
    virtual void DoUserAction();
    virtual void InitEvents() {}
    // Stay on top, then (in the subclasses) fill and show.
    virtual void ActivateMessage();
    virtual void HideMessageWindow();

protected:
    void hideEvent(QHideEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void PlaceClear();
    bool FPlacePending = false;
    bool FFrameKnown = false;  // the window manager's frame was there when placed
};

class TfmClockGreetMessage : public TKvoMessageWindowObject {
public:
    explicit TfmClockGreetMessage(const TKvoGreetingServices& Services, QWidget* Parent = nullptr);
    ~TfmClockGreetMessage() override;

    QLabel* lbGreet;
    QLabel* gvUserPhoto;
    QPushButton* btnPlayNow;
    QPushButton* btnBrowserNow;
    QGroupBox* gbMyMusicsInfo;
    QLabel* lbMyMusicsSongCount;
    QLabel* lbMyMusicsSpace;
    QPushButton* btnSetup;
    QLabel* lbHidePrompt;
    QPushButton* btnClose;

    QString GreetText;
    QString UserName;
    int SongCount = 0;        // 0: not counted
    int64_t LibrarySize = 0;  // 0: not measured
    uint32_t Remaining = 0;   // ms until it hides

    // Unique per window: the size worker's result finds the window by it.
    quint64 Id() const { return FId; }
    static TfmClockGreetMessage* FindById(quint64 Id);

    void ActivateMessage() override;
    void RefreshTexts();
    void UpdateSongCount();
    void UpdateSpace();
    void ShowSpace();
    void UpdateHidePrompt();
    void SetRemaining(uint32_t Ms);
    void StartSizeThread();
    void StopSizeThread();
    // The worker's result (main thread).
    void SizeMeasured(int64_t Size);
    bool SizeWorkerRunning() const { return FCancel != nullptr; }

    void btnCloseClick();
    void btnPlayNowClick();
    void btnBrowserNowClick();
    void btnSetupClick();

private:
    TKvoGreetingServices FServices;
    TUltraLangTable FLang;
    quint64 FId;
    std::shared_ptr<std::atomic<bool>> FCancel;
};

class TfmSystemMessage : public TKvoMessageWindowObject {
public:
    explicit TfmSystemMessage(QWidget* Parent = nullptr);
    void ActivateMessage() override;
};
