#pragma once
// An owner-drawn, virtual list and tree control on a layer. It keeps no
// items: a subclass answers how many children an item has and where each
// lies, a per-item painter object measures and paints the current item,
// an external scroll bar scrolls the content, and only the top-level items
// meeting the viewport (the shown scope) are painted and hit-tested. On
// top: hot item, selection, rubber band, drag start and the content popup.
//
// Item addresses are (Level, ParentIndex, Index): top-level items are
// (0, -1, i), the children of (L, P, I) are (L + 1, I, j); -1 means none.
// Item rectangles are content coordinates and inclusive: QRect's right()
// and bottom() are the last pixel.
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <optional>

#include "layers/ultracontrols.h"

class TUltraListShowObject;

class TUltraListShowItemData : public TUltraItemObject {
public:
    explicit TUltraListShowItemData(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    int Level = -1, ParentIndex = -1, Index = -1;
    int ShowX = 0, ShowY = 0, ShowWidth = 0, ShowHeight = 0;
    void* DataObject = nullptr;
    TNotifyEvent OnDataChange;

    void SetLevel(int V);
    void SetParentIndex(int V);
    void SetIndex(int V);
    void Clear() override;
    void SetAddress(int L, int P, int I);
    bool SameAddress(int L, int P, int I) const { return Level == L && ParentIndex == P && Index == I; }
    bool SameAs(const TUltraListShowItemData* Other) const {
        return Other && SameAddress(Other->Level, Other->ParentIndex, Other->Index);
    }
    bool IsEmpty() const { return Level == -1 || ParentIndex == -1 || Index == -1; }
    void AssignTo(TUltraComponent* Target) const override;

private:
    void ResetPlace() {
        ShowX = ShowY = -1;
        ShowWidth = ShowHeight = 0;
    }
};

class TUltraShowScopeItem : public TUltraItemObject {
public:
    explicit TUltraShowScopeItem(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    int ShowIndex = -1, ParentIndex = -1, Level = 0;
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

class TUltraShowScopeItems : public TUltraItemObject {
public:
    explicit TUltraShowScopeItems(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    TUltraShowScopeItem* Add();
    TUltraShowScopeItem* GetItem(int Index) const {
        return static_cast<TUltraShowScopeItem*>(TUltraItemObject::GetItem(Index));
    }
    int Count() const { return GetCount(); }
};

class TUltraShowScope : public TUltraItemObject {
public:
    explicit TUltraShowScope(TUltraComponent* Owner = nullptr);
    int StartIndex = -1, EndIndex = -1, ShowTop = 0, ShowBottom = 0;
    std::unique_ptr<TUltraShowScopeItems> ShowItems;
};

class TUltraListShowItemObject : public TUltraItemObject {
public:
    explicit TUltraListShowItemObject(TUltraComponent* Owner = nullptr);
    ~TUltraListShowItemObject() override;

    TUltraListShowObject* ShowObject = nullptr;
    std::unique_ptr<TUltraListShowItemData> ItemData;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::unique_ptr<TUltraMargin> Margin;
    std::unique_ptr<TUltraClientArea> Client;
    std::unique_ptr<TUltraFont> Font, SelectedFont, HotFont;
    TColor32 TextColor = 0xFF000000;
    TColor32 SelectedColor = 0xFF2735B8;
    TColor32 HotColor = 0xFFBABAFF;
    TColor32 FocusedColor = 0xFF9391FF;
    bool LayoutAdvance = true;

    virtual void SetHeight(int Value);
    virtual void SetLeft(int Value);
    virtual void SetTop(int Value);
    virtual void SetWidth(int Value);
    virtual void UpdateClientArea();
    virtual void SaveItemRect(int Level, int ParentIndex, int Index) {}
    virtual void Paint() {}
    virtual void Reset() { LayoutAdvance = true; }
    virtual void GetItemRect(int Level, int ParentIndex, int Index, QRect& Rect);
    virtual void Measure() {}
    virtual void BeforeMeasure() {}
    virtual void SetMargins(int L, int T, int R, int B);
    // Inclusive rectangle.
    virtual void SetBounds(int L, int T, int R, int B);

    QRect GetRect() const { return QRect(QPoint(Left, Top), QPoint(Left + Width - 1, Top + Height - 1)); }
    void SetRect(const QRect& R) { SetBounds(R.left(), R.top(), R.right(), R.bottom()); }
    bool IsSelected() const;

    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

class TUltraListShowSelectedItemObject : public TUltraItemObject {
public:
    explicit TUltraListShowSelectedItemObject(TUltraComponent* Owner = nullptr);
    TUltraListShowObject* ShowObject = nullptr;
    std::unique_ptr<TUltraListShowItemData> ItemData;
    bool Selected() const { return ItemData->Level != -1 && ItemData->ParentIndex != -1 && ItemData->Index != -1; }
    virtual void DataChanged() {}
    virtual void ClearAddress() { ItemData->Clear(); }
    void AssignTo(TUltraComponent* Target) const override;
};

class TUltraListShowSelectedItemsObject : public TUltraItemObject {
public:
    explicit TUltraListShowSelectedItemsObject(TUltraComponent* Owner = nullptr);
    ~TUltraListShowSelectedItemsObject() override;

    TUltraListShowObject* ShowObject = nullptr;
    std::unique_ptr<TUltraListShowSelectedItemObject> HotItem;
    std::unique_ptr<TUltraListShowSelectedItemObject> FocusedItem;

    virtual int GetCount() const { return TUltraItemObject::GetCount(); }
    virtual void SetShowObject(TUltraListShowObject* List);
    void Clear() override;
    TUltraListShowSelectedItemObject* GetItem(int Index) const {
        return static_cast<TUltraListShowSelectedItemObject*>(TUltraItemObject::GetItem(Index));
    }
    int IndexOf(int Level, int ParentIndex, int Index) const;
    TUltraListShowSelectedItemObject* NewEntry();
    void AddEntry(TUltraListShowSelectedItemObject* Entry) { Add(Entry); }
};

using TUltraListVisitProc =
    std::function<bool(TUltraListShowObject* Sender, int Level, int ParentIndex, int Index, const QRect& Rect)>;
using TItemSelectedEvent = std::function<void(TUltraComponent* Sender, int Level, int ParentIndex, int Index)>;

class TUltraListShowObject : public TUltraControl {
public:
    explicit TUltraListShowObject(TUltraComponent* Owner = nullptr);
    ~TUltraListShowObject() override;

    int ScrollLeft = 0, ScrollTop = 0;
    int ContentHeight = 0;
    bool Realigning = false, Painting = false;
    TColor32 BackgroundColor = 0xFFEEEEEE;
    TColor32 ForeColor = 0xFF000000;
    std::unique_ptr<TUltraShowScope> ShowScope;
    int SmallChange = 1;
    uint8_t ScrollMode = 0;  // 0 vertical, 1 horizontal, 2 both
    QPoint HitPoint;
    int HitLevel = -1, HitParentIndex = -1, HitIndex = -1;
    QRect HitRect;
    bool HitTesting = false;
    std::unique_ptr<TUltraListShowItemData> ScrollTarget;
    bool FirstShownFound = false, LastShownFound = false;
    std::unique_ptr<TUltraListShowItemData> FirstShownItem, LastShownItem;

    // Mouse and selection state.
    TMouseButton PressedButton = mbLeft;
    TShiftState ShiftState = 0;
    bool MouseIsDown = false;
    QPoint LastMousePoint;
    std::unique_ptr<TUltraListShowItemData> PressedItem;
    QPoint PressPoint;
    bool RubberBanding = false;
    QRect RubberBand;  // from PressPoint to the cursor, not normalised (x1, y1, x2, y2)
    QRect RubberBandContentRect;
    bool RubberBandChanged = false;
    TColor32 RubberBandColor = 0xFFBFBFBF;
    std::unique_ptr<TUltraListShowSelectedItemsObject> Selection;
    bool DragEnabled = false;
    TItemSelectedEvent OnItemSelected;

    // Owned; a subclass creates it in its constructor.
    std::unique_ptr<TUltraListShowItemObject> ItemObject;
    QPointer<QScrollBar> ScrollBar;

    // Hover hint (offered; off unless HoverHintEnabled).
    bool HoverHintEnabled = false;
    bool HintShowing = false;
    std::unique_ptr<QTimer> HintTimer;
    int HintDelay = 1000;
    QPoint HintPoint;

    void AttachScrollBar(QScrollBar* Bar);

    virtual void SetScrollLeft(int Value);
    virtual void SetScrollTop(int Value);
    virtual void ScrollBarChange();
    virtual bool DoPaintItem(int Level, int ParentIndex, int Index, const QRect& R);
    virtual void PaintBackground();
    virtual void UpdateShowScope();
    virtual void RebuildShowScope();
    virtual void UpdateClientArea();
    virtual int GetContentHeight();
    virtual void GetItemRect(int Level, int ParentIndex, int Index, QRect& Rect);
    virtual int GetChildCount(int Level, int ParentIndex, int Index) { return 0; }
    virtual int GetLevelCount() { return 1; }
    virtual bool DoHitTestItem(int Level, int ParentIndex, int Index, const QRect& R);
    virtual void SetHotItem(int Level, int ParentIndex, int Index);
    virtual bool DoLocateItem(int Level, int ParentIndex, int Index, const QRect& R);
    virtual void PrepareItem(int Level, int ParentIndex, int Index);
    virtual bool GetItemHint(int Level, int ParentIndex, int Index, QString& Title, QString& Text) { return false; }
    virtual bool ForEachItem(const TUltraListVisitProc& Proc);
    virtual bool ForEachShownItem(const TUltraListVisitProc& Proc);
    // ForEachShownItem, the children of a shown item limited to those that
    // may meet Area (content coordinates) where ChildrenInView can tell:
    // painting and hit-testing cost what is in view, not what a block holds.
    bool ForEachShownItemIn(const QRect& Area, const TUltraListVisitProc& Proc);
    virtual bool ForEachInBranch(int Index, int ParentIndex, const TUltraListVisitProc& Proc, int Level);
    // The children of item (Level, ParentIndex, Index) that may meet Area
    // (content coordinates), First to Last (Last < First for none); false
    // when the list cannot tell without visiting them all.
    virtual bool ChildrenInView(int Level, int ParentIndex, int Index, const QRect& Area, int& First, int& Last) {
        return false;
    }
    virtual void SelectItem(int Level, int ParentIndex, int Index);
    virtual void UpdateHotItem(const QPoint& P);
    virtual bool HitTest(const QPoint& P, int& Level, QRect& Rect, int& Index, int& ParentIndex);
    virtual void ScrollIntoView(int Level, int ParentIndex, int Index, int Mode);

    void Paint(TBitmap32* Buffer) override;
    void MouseWheel(int Lines) override;
    bool MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    bool MouseMove(TShiftState Shift, int X, int Y) override;
    bool MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseEnter() override {}
    void MouseLeave() override;
    void Realign() override;

    bool ShowContentPopup();
    void CancelMouse();
    QPoint ClampToClient(const QPoint& P) const;
    void SelectInRect(const QRect& Band);
    // Hides a showing hover hint.
    void HideHint();

    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;

protected:
    // Calls Proc for one item after moving the item object onto it.
    bool VisitItem(int Level, int ParentIndex, int Index, const TUltraListVisitProc& Proc);
    bool CursorOverScrollBar() const;
    void DrawRubberBand(TBitmap32* Buffer);
    void HintTimerFired();

private:
    QMetaObject::Connection FBarConnection;
    // The area ForEachShownItemIn limits children to, while it runs.
    std::optional<QRect> FVisitArea;
};
