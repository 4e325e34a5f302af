#include "layers/ultralistshowobject.h"

#include <QMenu>
#include <QToolTip>
#include <cmath>

#include "foundation/ultrastream.h"

// ---- TUltraListShowItemData

void TUltraListShowItemData::SetLevel(int V) {
    if (V == Level) return;
    Level = V;
    if (OnDataChange) OnDataChange(this);
}

void TUltraListShowItemData::SetParentIndex(int V) {
    if (V == ParentIndex) return;
    ParentIndex = V;
    if (OnDataChange) OnDataChange(this);
}

void TUltraListShowItemData::SetIndex(int V) {
    if (V == Index) return;
    Index = V;
    if (OnDataChange) OnDataChange(this);
}

void TUltraListShowItemData::Clear() {
    Level = ParentIndex = Index = -1;
    ResetPlace();
}

void TUltraListShowItemData::SetAddress(int L, int P, int I) {
    Level = L;
    ParentIndex = P;
    Index = I;
    ResetPlace();
}

void TUltraListShowItemData::AssignTo(TUltraComponent* Target) const {
    if (auto* d = dynamic_cast<TUltraListShowItemData*>(Target)) {
        d->SetLevel(Level);
        d->SetParentIndex(ParentIndex);
        d->SetIndex(Index);
    }
}

// ---- show scope

TUltraShowScopeItem* TUltraShowScopeItems::Add() {
    auto* item = new TUltraShowScopeItem(this);
    TUltraItemObject::Add(item);
    return item;
}

TUltraShowScope::TUltraShowScope(TUltraComponent* Owner)
    : TUltraItemObject(Owner), ShowItems(std::make_unique<TUltraShowScopeItems>(this)) {}

// ---- TUltraListShowItemObject

TUltraListShowItemObject::TUltraListShowItemObject(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      ShowObject(dynamic_cast<TUltraListShowObject*>(Owner)),
      ItemData(std::make_unique<TUltraListShowItemData>(this)),
      Margin(std::make_unique<TUltraMargin>(this)),
      Client(std::make_unique<TUltraClientArea>(this)),
      Font(std::make_unique<TUltraFont>(this)),
      SelectedFont(std::make_unique<TUltraFont>(this)),
      HotFont(std::make_unique<TUltraFont>(this)) {
    for (TUltraFont* f : {Font.get(), SelectedFont.get(), HotFont.get()}) {
        f->FontName = QStringLiteral("Arial");
        f->FontSize = 9;
        f->FontColor = 0xFFEDEDED;
    }
    Font->FontColor = 0xFF7F7F7F;
}

TUltraListShowItemObject::~TUltraListShowItemObject() = default;

void TUltraListShowItemObject::SetHeight(int Value) {
    Height = Value;
    UpdateClientArea();
}
void TUltraListShowItemObject::SetLeft(int Value) {
    Left = Value;
    UpdateClientArea();
}
void TUltraListShowItemObject::SetTop(int Value) {
    Top = Value;
    UpdateClientArea();
}
void TUltraListShowItemObject::SetWidth(int Value) {
    Width = Value;
    UpdateClientArea();
}

void TUltraListShowItemObject::UpdateClientArea() {
    Client->Set(Left + Margin->Left, Top + Margin->Top, Width - Margin->Left - Margin->Right,
                Height - Margin->Top - Margin->Bottom);
}

void TUltraListShowItemObject::GetItemRect(int, int, int, QRect& Rect) { Rect = GetRect(); }

void TUltraListShowItemObject::SetMargins(int L, int T, int R, int B) {
    Margin->Left = L;
    Margin->Top = T;
    Margin->Right = R;
    Margin->Bottom = B;
    UpdateClientArea();
}

void TUltraListShowItemObject::SetBounds(int L, int T, int R, int B) {
    Left = L;
    Top = T;
    Width = R - L + 1;
    Height = B - T + 1;
    UpdateClientArea();
}

bool TUltraListShowItemObject::IsSelected() const {
    return ShowObject && ShowObject->Selection &&
           ShowObject->Selection->IndexOf(ItemData->Level, ItemData->ParentIndex, ItemData->Index) >= 0;
}

void TUltraListShowItemObject::LoadFromStream(TUltraStream* Stream) {
    Margin->LoadFromStream(Stream);
    Client->LoadFromStream(Stream);
    Font->LoadFromStream(Stream);
    TextColor = TColor32(Stream->ReadInteger());
    SelectedColor = TColor32(Stream->ReadInteger());
    HotColor = TColor32(Stream->ReadInteger());
    FocusedColor = TColor32(Stream->ReadInteger());
    TUltraItemObject::LoadFromStream(Stream);
}

void TUltraListShowItemObject::SaveToStream(TUltraStream* Stream) {
    Margin->SaveToStream(Stream);
    Client->SaveToStream(Stream);
    Font->SaveToStream(Stream);
    Stream->WriteInteger(int32_t(TextColor));
    Stream->WriteInteger(int32_t(SelectedColor));
    Stream->WriteInteger(int32_t(HotColor));
    Stream->WriteInteger(int32_t(FocusedColor));
    TUltraItemObject::SaveToStream(Stream);
}

// ---- selection

TUltraListShowSelectedItemObject::TUltraListShowSelectedItemObject(TUltraComponent* Owner)
    : TUltraItemObject(Owner), ItemData(std::make_unique<TUltraListShowItemData>(this)) {
    ItemData->OnDataChange = [this](TUltraComponent*) { DataChanged(); };
    if (auto* sel = dynamic_cast<TUltraListShowSelectedItemsObject*>(Owner)) ShowObject = sel->ShowObject;
}

void TUltraListShowSelectedItemObject::AssignTo(TUltraComponent* Target) const {
    if (auto* e = dynamic_cast<TUltraListShowSelectedItemObject*>(Target)) e->ItemData->Assign(ItemData.get());
}

TUltraListShowSelectedItemsObject::TUltraListShowSelectedItemsObject(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      HotItem(std::make_unique<TUltraListShowSelectedItemObject>(this)),
      FocusedItem(std::make_unique<TUltraListShowSelectedItemObject>(this)) {
    HotItem->ItemData->Clear();
    FocusedItem->ItemData->Clear();
}

TUltraListShowSelectedItemsObject::~TUltraListShowSelectedItemsObject() = default;

void TUltraListShowSelectedItemsObject::SetShowObject(TUltraListShowObject* List) {
    ShowObject = List;
    HotItem->ShowObject = List;
}

void TUltraListShowSelectedItemsObject::Clear() {
    TUltraItemObject::Clear();
    FocusedItem->ClearAddress();
    HotItem->ClearAddress();
}

int TUltraListShowSelectedItemsObject::IndexOf(int Level, int ParentIndex, int Index) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->ItemData->SameAddress(Level, ParentIndex, Index)) return i;
    return -1;
}

TUltraListShowSelectedItemObject* TUltraListShowSelectedItemsObject::NewEntry() {
    auto* e = new TUltraListShowSelectedItemObject(this);
    e->ShowObject = ShowObject;
    e->ItemData->Clear();
    return e;
}

// ---- TUltraListShowObject

TUltraListShowObject::TUltraListShowObject(TUltraComponent* Owner)
    : TUltraControl(Owner),
      ShowScope(std::make_unique<TUltraShowScope>(this)),
      ScrollTarget(std::make_unique<TUltraListShowItemData>(this)),
      FirstShownItem(std::make_unique<TUltraListShowItemData>(this)),
      LastShownItem(std::make_unique<TUltraListShowItemData>(this)),
      PressedItem(std::make_unique<TUltraListShowItemData>(this)),
      Selection(std::make_unique<TUltraListShowSelectedItemsObject>(this)),
      HintTimer(std::make_unique<QTimer>()) {
    WheelLength = 64;
    PressedItem->Clear();
    Selection->SetShowObject(this);
    HintTimer->setSingleShot(false);
    HintTimer->setInterval(HintDelay);
    QObject::connect(HintTimer.get(), &QTimer::timeout, [this] {
        try {
            HintTimerFired();
        } catch (const std::exception& e) {
            qWarning("hover hint failed: %s", e.what());
        }
    });
}

TUltraListShowObject::~TUltraListShowObject() {
    QObject::disconnect(FBarConnection);
    HintTimer.reset();
}

void TUltraListShowObject::AttachScrollBar(QScrollBar* Bar) {
    QObject::disconnect(FBarConnection);
    ScrollBar = Bar;
    if (!Bar) return;
    Bar->setOrientation(Qt::Vertical);
    Bar->setVisible(true);
    Bar->setFocusPolicy(Qt::NoFocus);
    FBarConnection = QObject::connect(Bar, &QScrollBar::valueChanged, Bar, [this](int) {
        try {
            ScrollBarChange();
        } catch (const std::exception& e) {
            qWarning("list scrolling failed: %s", e.what());
        }
    });
}

void TUltraListShowObject::UpdateClientArea() {
    Client->Set(Margin->Left, Margin->Top, Width - Margin->Left - Margin->Right, Height - Margin->Top - Margin->Bottom);
}

void TUltraListShowObject::PrepareItem(int Level, int ParentIndex, int Index) {
    if (!ItemObject) return;
    if (Index < 0) {
        ItemObject->ItemData->SetAddress(-1, -1, -1);
        return;
    }
    ItemObject->ItemData->SetAddress(Level, ParentIndex, Index);
    ItemObject->BeforeMeasure();
    ItemObject->Measure();
}

void TUltraListShowObject::GetItemRect(int Level, int ParentIndex, int Index, QRect& Rect) {
    if (ItemObject) ItemObject->GetItemRect(Level, ParentIndex, Index, Rect);
    else Rect = QRect();
}

int TUltraListShowObject::GetContentHeight() {
    if (!ItemObject) return 0;
    ItemObject->Reset();
    int h = 0;
    const int n = GetChildCount(0, -1, -1);
    for (int i = 0; i < n; ++i) {
        ItemObject->ItemData->SetAddress(0, -1, i);
        PrepareItem(0, -1, i);
        QRect r;
        GetItemRect(0, -1, i, r);
        h += r.bottom() - r.top() + 1;
    }
    return h;
}

bool TUltraListShowObject::VisitItem(int Level, int ParentIndex, int Index, const TUltraListVisitProc& Proc) {
    QRect r;
    GetItemRect(Level, ParentIndex, Index, r);
    ItemObject->Left = r.left();
    ItemObject->Top = r.top();
    ItemObject->Width = r.right() - r.left() + 1;
    ItemObject->Height = r.bottom() - r.top() + 1;
    ItemObject->UpdateClientArea();
    return Proc(this, Level, ParentIndex, Index, r);
}

bool TUltraListShowObject::ForEachInBranch(int Index, int ParentIndex, const TUltraListVisitProc& Proc, int Level) {
    if (!ItemObject || Index < 0) return false;
    ItemObject->LayoutAdvance = !HitTesting;
    if (!HitTesting && !VisitItem(Level, ParentIndex, Index, Proc)) return false;
    int first = 0, last = GetChildCount(Level, ParentIndex, Index) - 1;
    if (FVisitArea) {
        int from = 0, to = -1;
        if (ChildrenInView(Level, ParentIndex, Index, *FVisitArea, from, to)) {
            first = std::max(first, from);
            last = std::min(last, to);
        }
    }
    for (int j = first; j <= last; ++j)
        if (!ForEachInBranch(j, Index, Proc, Level + 1)) return false;
    if (HitTesting) {
        ItemObject->LayoutAdvance = true;
        if (!VisitItem(Level, ParentIndex, Index, Proc)) return false;
    }
    return true;
}

bool TUltraListShowObject::ForEachItem(const TUltraListVisitProc& Proc) {
    if (!Proc || !ItemObject) return false;
    ItemObject->Reset();
    const int n = GetChildCount(0, -1, -1);
    for (int i = 0; i < n; ++i)
        if (!ForEachInBranch(i, -1, Proc, 0)) return false;
    return true;
}

bool TUltraListShowObject::ForEachShownItem(const TUltraListVisitProc& Proc) {
    TUltraShowScopeItems* items = ShowScope->ShowItems.get();
    if (!Proc || !ItemObject || items->Count() == 0) return false;
    ItemObject->Reset();
    const bool flat = GetLevelCount() < 2;
    for (int i = 0; i < items->Count(); ++i) {
        const TUltraShowScopeItem* s = items->GetItem(i);
        if (flat) {
            if (!VisitItem(s->Level, -1, s->ShowIndex, Proc)) return false;
        } else if (!ForEachInBranch(s->ShowIndex, s->ParentIndex, Proc, s->Level)) {
            return false;
        }
    }
    return true;
}

bool TUltraListShowObject::ForEachShownItemIn(const QRect& Area, const TUltraListVisitProc& Proc) {
    const std::optional<QRect> saved = FVisitArea;
    FVisitArea = Area;
    struct Restore {
        std::optional<QRect>& Target;
        std::optional<QRect> Value;
        ~Restore() { Target = Value; }
    } restore{FVisitArea, saved};
    return ForEachShownItem(Proc);
}

void TUltraListShowObject::RebuildShowScope() {
    TUltraShowScopeItems* items = ShowScope->ShowItems.get();
    items->Clear();
    if (!ItemObject) return;
    const QRect v(ScrollLeft, ScrollTop, Width, Height);
    ItemObject->Reset();
    const int n = GetChildCount(0, -1, -1);
    for (int i = 0; i < n; ++i) {
        ItemObject->ItemData->SetAddress(0, -1, i);
        PrepareItem(0, -1, i);
        QRect r;
        ItemObject->GetItemRect(0, -1, i, r);
        if (r.intersects(v)) {
            TUltraShowScopeItem* s = items->Add();
            s->ShowIndex = i;
            s->Level = 0;
            s->ParentIndex = -1;
        }
    }
}

void TUltraListShowObject::UpdateShowScope() {
    TUltraShowScopeItems* items = ShowScope->ShowItems.get();
    items->Clear();
    if (!ItemObject) return;
    const QRect v(ScrollLeft, ScrollTop, Width, Height);
    ItemObject->Reset();
    const int n = GetChildCount(0, -1, -1);
    for (int i = 0; i < n; ++i) {
        QRect r;
        ItemObject->GetItemRect(0, -1, i, r);
        if (r.intersects(v)) {
            TUltraShowScopeItem* s = items->Add();
            s->ShowIndex = i;
            s->Level = 0;
            s->ParentIndex = -1;
        } else if (items->Count() > 0) {
            break;
        }
    }
}

void TUltraListShowObject::Realign() {
    TUltraControl::Realign();
    if (Realigning) return;
    Realigning = true;
    try {
        UpdateClientArea();
        ContentHeight = GetContentHeight();
        const int m = Height >= ContentHeight ? 0 : ContentHeight;
        ScrollTop = std::max(0, std::min(ScrollTop, m));
        RebuildShowScope();
        if (ScrollBar) {
            // The bar's positions are the scroll offsets themselves: 0 to
            // ContentHeight - Height; a page is the large change.
            const int top = std::max(0, ContentHeight - Height);
            ScrollBar->setRange(0, m < 1 ? 0 : top);
            ScrollBar->setValue(ScrollTop);
            ScrollBar->setSingleStep(SmallChange);
            ScrollBar->setPageStep(int(std::nearbyint(Height * 0.8)));
        }
    } catch (...) {
        Realigning = false;
        throw;
    }
    Realigning = false;
}

void TUltraListShowObject::ScrollBarChange() {
    if (Realigning || !ScrollBar) return;
    ScrollTop = std::max(0, std::min(ScrollBar->value(), std::max(0, ContentHeight - Height)));
    UpdateShowScope();
    Invalidate();
}

void TUltraListShowObject::SetScrollTop(int Value) {
    if (!(ScrollMode == 0 || ScrollMode == 2) || ContentHeight < 1) return;
    int v = Value;
    if (v < 0) v = 0;
    if (v != 0 && ContentHeight < v + Height) v = ContentHeight - Height;
    v = std::max(v, 0);
    const bool moved = v != ScrollTop;
    ScrollTop = v;
    if (ScrollBar && !Realigning) {
        const QSignalBlocker block(ScrollBar.data());
        ScrollBar->setValue(v);
    }
    // The bar's change handling, run once whether or not the bar moved.
    if (moved) {
        UpdateShowScope();
        Invalidate();
    }
}

void TUltraListShowObject::SetScrollLeft(int Value) {
    if (!(ScrollMode == 1 || ScrollMode == 2)) return;
    ScrollLeft = Value;
    UpdateShowScope();
}

void TUltraListShowObject::MouseWheel(int Lines) {
    if (ScrollMode == 0 || ScrollMode == 2) {
        SetScrollTop(Lines > 0 ? ScrollTop - WheelLength : ScrollTop + WheelLength);
        if (ScrollTop + Height > ContentHeight) SetScrollTop(ContentHeight > Height ? ContentHeight - Height : 0);
    } else if (ScrollMode == 1) {
        SetScrollLeft(Lines > 0 ? ScrollLeft - WheelLength : ScrollLeft + WheelLength);
    }
    LastMousePoint = CursorInLayer();
    UpdateHotItem(LastMousePoint);
}

void TUltraListShowObject::PaintBackground() {
    if (PaintBuffer) PaintBuffer->FillRect(GetBounds(), BackgroundColor);
}

bool TUltraListShowObject::DoPaintItem(int Level, int ParentIndex, int Index, const QRect&) {
    if (!ItemObject) return false;
    ItemObject->ItemData->SetAddress(Level, ParentIndex, Index);
    ItemObject->Paint();
    return true;
}

void TUltraListShowObject::Paint(TBitmap32* Buffer) {
    TUltraControl::Paint(Buffer);
    if (Painting || !Buffer) return;
    Painting = true;
    Buffer->Lock();
    Buffer->BeginUpdate();
    auto undo = [&] {
        Buffer->EndUpdate();
        Buffer->Unlock();
        Painting = false;
    };
    try {
        PaintBackground();
        HitTesting = false;
        // Only what meets the viewport is painted: a block of many thousand
        // rows costs the rows in view.
        ForEachShownItemIn(QRect(ScrollLeft, ScrollTop, std::max(Width, 1), std::max(Height, 1)),
                           [this](TUltraListShowObject*, int L, int P, int I, const QRect& R) {
                               return DoPaintItem(L, P, I, R);
                           });
        if (RubberBanding) DrawRubberBand(Buffer);
    } catch (...) {
        undo();
        throw;
    }
    undo();
}

void TUltraListShowObject::DrawRubberBand(TBitmap32* Buffer) {
    const int x1 = std::min(RubberBand.left(), RubberBand.right()) + Left;
    const int x2 = std::max(RubberBand.left(), RubberBand.right()) + Left;
    const int y1 = std::min(RubberBand.top(), RubberBand.bottom()) + Top;
    const int y2 = std::max(RubberBand.top(), RubberBand.bottom()) + Top;
    const QVector<QPointF> poly{QPointF(x1, y1), QPointF(x2, y1), QPointF(x2, y2), QPointF(x1, y2)};
    Buffer->PolygonT(poly, (RubberBandColor & 0x00FFFFFF) | 0x64000000);
    Buffer->PolylineT(poly, 0xC8FFFFFF, true);
}

bool TUltraListShowObject::DoHitTestItem(int Level, int ParentIndex, int Index, const QRect& R) {
    if (!R.contains(HitPoint)) return true;
    HitLevel = Level;
    HitParentIndex = ParentIndex;
    HitIndex = Index;
    HitRect = R;
    return false;
}

bool TUltraListShowObject::HitTest(const QPoint& P, int& Level, QRect& Rect, int& Index, int& ParentIndex) {
    HitLevel = HitParentIndex = HitIndex = -1;
    HitPoint = P + QPoint(ScrollLeft, ScrollTop);
    HitTesting = true;
    // Only the children under the point can be hit.
    ForEachShownItemIn(QRect(HitPoint, QSize(1, 1)), [this](TUltraListShowObject*, int L, int Pi, int I,
                                                            const QRect& R) { return DoHitTestItem(L, Pi, I, R); });
    if (HitIndex < 0) return false;
    Level = HitLevel;
    ParentIndex = HitParentIndex;
    Index = HitIndex;
    Rect = HitRect;
    return true;
}

void TUltraListShowObject::SetHotItem(int Level, int ParentIndex, int Index) {
    TUltraListShowItemData* hot = Selection->HotItem->ItemData.get();
    if (hot->SameAddress(Level, ParentIndex, Index)) return;
    hot->SetAddress(Level, ParentIndex, Index);
    Invalidate();
}

void TUltraListShowObject::UpdateHotItem(const QPoint& P) {
    int l, i, pi;
    QRect r;
    if (HitTest(P, l, r, i, pi)) SetHotItem(l, pi, i);
}

bool TUltraListShowObject::DoLocateItem(int Level, int ParentIndex, int Index, const QRect& R) {
    TUltraShowScopeItems* items = ShowScope->ShowItems.get();
    auto matches = [&](const TUltraShowScopeItem* s) {
        return s && Level == s->Level && ParentIndex == s->ParentIndex && Index >= s->ShowIndex;
    };
    auto place = [&](TUltraListShowItemData* D) {
        D->ShowX = R.left();
        D->ShowY = R.top();
        D->ShowWidth = R.width();
        D->ShowHeight = R.height();
    };
    if (!FirstShownFound) {
        if (matches(items->GetItem(0))) {
            FirstShownItem->SetAddress(Level, ParentIndex, Index);
            place(FirstShownItem.get());
            FirstShownFound = true;
        }
    } else if (!LastShownFound) {
        if (matches(items->GetItem(items->Count() - 1))) {
            LastShownItem->SetAddress(Level, ParentIndex, Index);
            place(LastShownItem.get());
            LastShownFound = true;
        }
    }
    if (ScrollTarget->SameAddress(Level, ParentIndex, Index)) {
        place(ScrollTarget.get());
        return false;
    }
    return true;
}

void TUltraListShowObject::ScrollIntoView(int Level, int ParentIndex, int Index, int Mode) {
    ScrollTarget->SetAddress(Level, ParentIndex, Index);
    FirstShownFound = LastShownFound = false;
    FirstShownItem->Clear();
    LastShownItem->Clear();
    ForEachItem(
        [this](TUltraListShowObject*, int L, int P, int I, const QRect& R) { return DoLocateItem(L, P, I, R); });
    if (ScrollTarget->ShowX == -1 && ScrollTarget->ShowY == -1) return;
    const int y0 = ScrollTarget->ShowY, h = ScrollTarget->ShowHeight;
    if (y0 >= ScrollTop && y0 + h - 1 <= ScrollTop + Height - 1) return;
    int y = 0;
    if (Mode == 1) y = y0;
    else if (Mode == 0) y = LastShownFound ? y0 - Height + 32 : y0;
    if (ScrollMode == 1 || ScrollMode == 2) SetScrollLeft(0);
    if ((ScrollMode == 0 || ScrollMode == 2) && y >= 0) SetScrollTop(y);
    UpdateShowScope();
    Invalidate();
}

void TUltraListShowObject::SelectItem(int Level, int ParentIndex, int Index) {
    if (!Selection) return;
    bool changed = false;
    TUltraListShowItemData* focused = Selection->FocusedItem->ItemData.get();
    if (Level < 0 && ParentIndex < 0 && Index < 0) {
        if (Selection->GetCount() > 0) Selection->Clear();
        changed = true;
    } else {
        if (Level >= 0 && ParentIndex < 0) {
            // A group block is always selected alone.
            Selection->Clear();
            changed = true;
        }
        const int i = Selection->IndexOf(Level, ParentIndex, Index);
        const bool toggle = ShiftState & (ssCtrl | ssShift);
        bool deleted = false;
        if (i < 0) {
            if (!toggle) Selection->Clear();
            TUltraListShowSelectedItemObject* e = Selection->NewEntry();
            e->ItemData->SetAddress(Level, ParentIndex, Index);
            Selection->AddEntry(e);
            focused->SetAddress(Level, ParentIndex, Index);
            changed = true;
        } else if (toggle) {
            Selection->Delete(i);
            focused->Clear();
            deleted = true;
            changed = true;
        }
        if (!deleted && !focused->SameAddress(Level, ParentIndex, Index)) {
            focused->SetAddress(Level, ParentIndex, Index);
            changed = true;
        }
    }
    if (changed) {
        if (OnItemSelected) OnItemSelected(this, focused->Level, focused->ParentIndex, focused->Index);
        Invalidate();
    }
}

bool TUltraListShowObject::CursorOverScrollBar() const {
    if (!ScrollBar || !ScrollBar->isVisible() || !Host) return false;
    const QPoint g = Host->mapToGlobal(Host->CursorPos());
    return ScrollBar->rect().contains(ScrollBar->mapFromGlobal(g));
}

bool TUltraListShowObject::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!TUltraControl::MouseDown(Button, Shift, X, Y)) return false;
    SetMouseCapture();
    if (CursorOverScrollBar()) return false;
    MouseIsDown = true;
    PressedButton = Button;
    ShiftState = Shift;
    LastMousePoint = CursorInLayer();
    if (Button == mbLeft) PressPoint = LastMousePoint;
    int l, i, pi;
    QRect r;
    if (HitTest(LastMousePoint, l, r, i, pi)) {
        SelectItem(l, pi, i);
        PressedItem->SetAddress(l, pi, i);
    } else {
        // A press on empty space drops the selection without an event.
        Selection->Clear();
        PressedItem->Clear();
        Invalidate();
    }
    return true;
}

bool TUltraListShowObject::MouseMove(TShiftState Shift, int X, int Y) {
    if (!TUltraControl::MouseMove(Shift, X, Y)) return false;
    if (CursorOverScrollBar()) return false;
    if (Shift & (ssLeft | ssRight)) {
        ShiftState = Shift;
        LastMousePoint = CursorInLayer();
        UpdateHotItem(LastMousePoint);
        if (MouseIsDown && PressedButton == mbLeft) {
            const QPoint d = LastMousePoint - PressPoint;
            const bool far = std::abs(d.x()) > 5 || std::abs(d.y()) > 5;
            if (PressedItem->ParentIndex < 0 || PressedItem->Index < 0) {
                if (!RubberBanding && far) RubberBanding = true;
                if (RubberBanding) {
                    RubberBand.setCoords(PressPoint.x(), PressPoint.y(), LastMousePoint.x(), LastMousePoint.y());
                    SelectInRect(RubberBand);
                    Invalidate();
                }
            } else if (DragEnabled && far) {
                BeginDrag(true, -1);
            }
        }
    } else if (HoverHintEnabled) {
        const QPoint p = CursorInLayer();
        const bool near = std::abs(p.x() - HintPoint.x()) <= 5 && std::abs(p.y() - HintPoint.y()) <= 5;
        if (!(HintShowing && near)) {
            HideHint();
            HintTimer->setInterval(HintDelay);
            HintTimer->start();
        }
    }
    return true;
}

bool TUltraListShowObject::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!TUltraControl::MouseUp(Button, Shift, X, Y)) return false;
    ReleaseMouseCapture();
    if (CursorOverScrollBar()) return false;
    LastMousePoint = CursorInLayer();
    int l, i, pi;
    QRect r;
    if (HitTest(LastMousePoint, l, r, i, pi)) {
        if (PressedButton == mbLeft && PressedItem->SameAddress(l, pi, i)) {
            if (OnClick) OnClick(this);
        } else if (PressedButton == mbRight) {
            ShowContentPopup();
        }
    }
    if (RubberBanding) {
        RubberBanding = false;
        RubberBand = QRect();
        Invalidate();
    }
    MouseIsDown = false;
    return true;
}

void TUltraListShowObject::MouseLeave() {
    HideHint();
    if (!Selection->HotItem->ItemData->IsEmpty()) {
        Selection->HotItem->ItemData->Clear();
        Invalidate();
    }
}

void TUltraListShowObject::HideHint() {
    if (HintShowing) {
        QToolTip::hideText();
        HintShowing = false;
    }
}

void TUltraListShowObject::HintTimerFired() {
    HintTimer->stop();
    const QPoint p = CursorInLayer();
    int l, i, pi;
    QRect r;
    if (!HitTest(p, l, r, i, pi)) return;
    QString title, text;
    if (!GetItemHint(l, pi, i, title, text)) return;
    if (Host) QToolTip::showText(Host->mapToGlobal(Host->CursorPos()), title + QLatin1Char('\n') + text, Host);
    HintPoint = p;
    HintShowing = true;
}

bool TUltraListShowObject::ShowContentPopup() {
    bool handled = false;
    if (OnContentPopup) OnContentPopup(this, QPoint(0, 0), handled);
    if (PopupMenu && !handled) {
        PopupMenu->popup(Host ? Host->mapToGlobal(Host->CursorPos()) : QPoint());
        return true;
    }
    return false;
}

void TUltraListShowObject::CancelMouse() {
    ReleaseMouseCapture();
    MouseIsDown = false;
}

QPoint TUltraListShowObject::ClampToClient(const QPoint& P) const {
    const int x = std::max(Client->Left, std::min(P.x(), Client->Left + Client->Width - 1));
    const int y = std::max(Client->Top, std::min(P.y(), Client->Top + Client->Height - 1));
    return QPoint(x, y);
}

void TUltraListShowObject::SelectInRect(const QRect& Band) {
    RubberBandChanged = false;
    const int x1 = std::min(Band.left(), Band.right()) + ScrollLeft;
    const int x2 = std::max(Band.left(), Band.right()) + ScrollLeft;
    const int y1 = std::min(Band.top(), Band.bottom()) + ScrollTop;
    const int y2 = std::max(Band.top(), Band.bottom()) + ScrollTop;
    RubberBandContentRect = QRect(QPoint(x1, y1), QPoint(x2, y2));
    ForEachShownItem([this](TUltraListShowObject*, int L, int P, int I, const QRect& R) {
        if (L >= 0 && I >= 0) {
            const int e = Selection->IndexOf(L, P, I);
            if (!R.intersects(RubberBandContentRect)) {
                if (e >= 0) {
                    Selection->Delete(e);
                    RubberBandChanged = true;
                }
            } else if (e < 0) {
                TUltraListShowSelectedItemObject* n = Selection->NewEntry();
                n->ItemData->SetAddress(L, P, I);
                Selection->AddEntry(n);
                RubberBandChanged = true;
            }
        }
        return R.top() - ScrollTop <= Height;
    });
}

void TUltraListShowObject::LoadFromStream(TUltraStream* Stream) {
    WorkPath = Stream->ReadString();
    BackgroundColor = TColor32(Stream->ReadInteger());
    ForeColor = TColor32(Stream->ReadInteger());
    TUltraControl::LoadFromStream(Stream);
}

void TUltraListShowObject::SaveToStream(TUltraStream* Stream) {
    Stream->WriteString(WorkPath);
    Stream->WriteInteger(int32_t(BackgroundColor));
    Stream->WriteInteger(int32_t(ForeColor));
    TUltraControl::SaveToStream(Stream);
}
