#pragma once
// The scan pop-up: a small frameless window at the right edge of the screen
// that shows the song a library scan just added (its format picture, title
// and file name). It stays on top, never takes the focus, and can be dragged
// up and down by its picture. Closing it frees it. Main thread only.
#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;
class TGlyphView;
class TfmMediaCenterResource;

class TfmScanInfo : public QWidget {
public:
    explicit TfmScanInfo(QWidget* Parent = nullptr);

    // What the next UpdateDisplay shows; the library page sets them.
    uint8_t SongType = 0;
    QString SongTitle;
    QString FileName;

    // At most one display update per RefreshInterval ms: a scan adds songs
    // far faster than anyone can read them.
    uint32_t RefreshInterval = 200;
    // The millisecond clock of that throttle; tests replace it.
    std::function<uint32_t()> TickCount;
    // Where the format pictures come from; null: the run's own.
    TfmMediaCenterResource* Pictures = nullptr;

    // false closes (and so frees) the pop-up; true shows it, cleared, at the
    // right edge of the screen, vertically centred, unless it is visible.
    void SetPopupVisible(bool Value);
    void UpdateDisplay();

    QLabel* lbSongTitle = nullptr;
    QLabel* lbFileName = nullptr;
    TGlyphView* gvSongType = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ClearTexts();
    void RaiseWithoutActivating();
    QRect ScreenRect() const;

    uint32_t FLastRefreshTick = 0;
    bool FHaveRefreshed = false;
    bool FDragging = false;
    QPoint FDragOffset;
};
