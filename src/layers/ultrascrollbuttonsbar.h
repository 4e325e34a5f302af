#pragma once
// A small windowless row of text or image buttons that a painter draws
// into a picture at a place of its choice and feeds with mouse events
// itself (the catalog button of group headers, the artist browser's action
// buttons). It has no rectangle in the host and never invalidates: it
// reports changes through OnChange and its owner repaints.
#include <functional>
#include <memory>

#include "layers/ultracontrols.h"

class TUltraScrollButtonItems;
class TUltraScrollButtonsBar;

class TUltraScrollButtonItem : public TUltraItemObject {
public:
    explicit TUltraScrollButtonItem(TUltraComponent* Owner = nullptr);
    TUltraScrollButtonItems* Items = nullptr;
    QString Name;  // the component name ("Action" for the catalog button)
    QString Caption;
    int Left = 0, Top = 0, Width = 0, Height = 0;  // relative to the bar
    TBitmap32 NormalBitmap, HotBitmap, DownBitmap;
};

class TUltraScrollButtonItems : public TUltraItemObject {
public:
    explicit TUltraScrollButtonItems(TUltraComponent* Owner = nullptr);
    TUltraScrollButtonsBar* Bar = nullptr;
    TUltraScrollButtonItem* AddButton();
    TUltraScrollButtonItem* GetButton(int Index) const { return static_cast<TUltraScrollButtonItem*>(GetItem(Index)); }
};

using TUltraScrollButtonClickEvent = std::function<void(TUltraComponent* Sender, TUltraScrollButtonItem* Button)>;
using TUltraScrollButtonDownEvent = std::function<void(TUltraComponent* Sender, int ID)>;

class TUltraScrollButtonsBar : public TUltraItemObject {
public:
    explicit TUltraScrollButtonsBar(TUltraComponent* Owner = nullptr);
    ~TUltraScrollButtonsBar() override;

    uint8_t ButtonType = 0;  // 0 text, 1 image
    uint8_t Direction = 0;   // 0 left to right, 1 right to left
    uint8_t HotStyle = 2;    // 1 bold, 2 underline
    TBitmap32* Bitmap = nullptr;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::unique_ptr<TUltraFont> Font;
    std::unique_ptr<TUltraScrollButtonItems> Buttons;
    int HotIndex = -1;
    int DownIndex = -1;
    bool MouseIsDown = false;
    TMouseButton PressedButton = mbLeft;
    int Spacing = 0;
    bool ReportDowns = false;
    TNotifyEvent OnChange;
    TUltraScrollButtonClickEvent OnClick;
    TUltraScrollButtonDownEvent OnButtonDown;

    void LayoutButtons();
    void Paint();
    TUltraScrollButtonItem* ButtonAt(const QPoint& P) const;
    bool MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    void MouseMove(TShiftState Shift, int X, int Y);
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    void SetDownIndex(int Value) { DownIndex = Value; }

protected:
    void MeasureButton(TUltraScrollButtonItem* B);
    void PaintButton(TUltraScrollButtonItem* B);

private:
    void Changed() {
        if (OnChange) OnChange(this);
    }
    void ApplyStyles(bool Styled);
};
