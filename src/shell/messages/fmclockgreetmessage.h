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
    // At the lower right of the primary screen's available area, shown.
    virtual void ShowMessageWindow();
    virtual void DoUserAction();
    virtual void InitEvents() {}
    // Stay on top, then (in the subclasses) fill and show.
    virtual void ActivateMessage();
    virtual void HideMessageWindow();

protected:
    void hideEvent(QHideEvent* Event) override;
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
