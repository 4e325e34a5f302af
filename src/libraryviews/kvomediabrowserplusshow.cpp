/*
 * Passes the questions of a virtual list on to the adapter picked by ViewMode. One item object
 * serves all items: its data holds the address (level, parent, index) of the item at hand, and
 * that address is handed to the adapter before it measures, paints or answers. Groups have level 0
 * and parent -1, rows a level above 0 and their group as parent. Layout starts with a reset, after
 * which group rectangles are worked out as they are asked for. Mouse and selection code reads the
 * base class's result first and then adds its own.
 */
#include "libraryviews/kvomediabrowserplusshow.h"

#include "libraryviews/kvoartistsbrowser.h"

// ---- TKvoMediaBrowserPlusShowItem

TKvoMediaBrowserPlusShowItem::TKvoMediaBrowserPlusShowItem(TUltraComponent* Owner)
    : TUltraListShowItemObject(Owner), Browser(dynamic_cast<TKvoMediaBrowserPlusShow*>(Owner)) {}

// Besides finding the adapter, this points it at the shared item object and at the given address,
// so a call to it changes the adapter's state. It gives nullptr when the owner is no browser or
// the mode has no adapter.
TKvoMediaShowPlusObject* TKvoMediaBrowserPlusShowItem::Adapter(int Level, int ParentIndex, int Index) {
    TKvoMediaShowPlusObject* a = Browser ? Browser->Current() : nullptr;
    if (!a) return nullptr;
    a->ShowItemObject = this;
    a->ItemData->SetAddress(Level, ParentIndex, Index);
    return a;
}

void TKvoMediaBrowserPlusShowItem::BeforeMeasure() {
    TUltraListShowItemObject::BeforeMeasure();
    const TUltraListShowItemData* d = ItemData.get();
    if (auto* a = Adapter(d->Level, d->ParentIndex, d->Index)) a->BeforeLayoutItem(d->Level, d->ParentIndex, d->Index);
}

void TKvoMediaBrowserPlusShowItem::Measure() {
    TUltraListShowItemObject::Measure();
    // The address is copied before the layout, so the rectangle is filed under the item being
    // measured even if laying it out moves the item data.
    const int l = ItemData->Level, p = ItemData->ParentIndex, i = ItemData->Index;
    if (auto* a = Adapter(l, p, i)) {
        a->LayoutCurrentItem();
        a->SaveItemRect(l, p, i);
    }
}

void TKvoMediaBrowserPlusShowItem::GetItemRect(int Level, int ParentIndex, int Index, QRect& Rect) {
    TUltraListShowItemObject::GetItemRect(Level, ParentIndex, Index, Rect);
    if (auto* a = Adapter(Level, ParentIndex, Index)) {
        a->EnsureItemRects(Level, ParentIndex, Index);
        // Adapter has set this address already, but EnsureItemRects may lay out other items and
        // leave the data pointing at one of them.
        a->ItemData->SetAddress(Level, ParentIndex, Index);
        a->GetItemRect(Level, ParentIndex, Index, Rect);
    }
}

void TKvoMediaBrowserPlusShowItem::Paint() {
    TUltraListShowItemObject::Paint();
    const TUltraListShowItemData* d = ItemData.get();
    if (auto* a = Adapter(d->Level, d->ParentIndex, d->Index)) a->PaintCurrentItem();
}

void TKvoMediaBrowserPlusShowItem::Reset() {
    TUltraListShowItemObject::Reset();
    // A reset concerns the whole view, so the adapter is taken directly and no item address is
    // set.
    if (TKvoMediaShowPlusObject* a = Browser ? Browser->Current() : nullptr) a->ResetLayout();
}

void TKvoMediaBrowserPlusShowItem::SaveItemRect(int Level, int ParentIndex, int Index) {
    TUltraListShowItemObject::SaveItemRect(Level, ParentIndex, Index);
    if (auto* a = Adapter(Level, ParentIndex, Index)) a->SaveItemRect(Level, ParentIndex, Index);
}

// ---- TKvoMediaBrowserPlusShow

TKvoMediaBrowserPlusShow::TKvoMediaBrowserPlusShow(TUltraComponent* Owner) : TUltraListShowObject(Owner) {
    ItemObject = std::make_unique<TKvoMediaBrowserPlusShowItem>(this);
    // Ownership goes to FAdapters, while the concrete type is returned for the typed pointers
    // below, which only borrow.
    auto add = [this](auto* Adapter) {
        FAdapters.emplace_back(Adapter);
        return Adapter;
    };
    // The order of these calls is the numbering of the view modes, since GetShowPlus uses the mode
    // as an index: 0 is combined albums, 2 (the default ViewMode) folders, 6 search. A new view
    // must go at the end, and the upper limit in SetViewMode must grow with it.
    CombineAlbumsShow = add(new TKvoCombineAlbumsShowPlus(this));
    AlbumsShow = add(new TKvoAlbumsShowPlus(this));
    DirectoryShow = add(new TKvoDirectoryShowPlus(this));
    GenresShow = add(new TKvoGenresShowPlus(this));
    PlaylistsShow = add(new TKvoPlaylistsShowPlus(this));
    MyHabitsShow = add(new TKvoMyHabitsShowPlus(this));
    SearchShow = add(new TKvoSearchShowPlus(this));
    // The list has one background for all views, taken from the adapter of mode 0.
    BackgroundColor = FAdapters.front()->ItemsParams->BackgroundColor;
}

void TKvoMediaBrowserPlusShow::ReloadFormats() {
    for (const auto& a : FAdapters) a->ReloadFormats();
    BackgroundColor = FAdapters.front()->ItemsParams->BackgroundColor;
    Resize();
    Invalidate();
}

TKvoMediaBrowserPlusShow::~TKvoMediaBrowserPlusShow() {
    // ItemObject belongs to the base class and would outlive FAdapters if left to it, yet its
    // methods reach the adapters through the browser. It is therefore released first.
    ItemObject.reset();
    FAdapters.clear();
}

TKvoMediaShowPlusObject* TKvoMediaBrowserPlusShow::GetShowPlus(int Mode) const {
    return Mode >= 0 && Mode < int(FAdapters.size()) ? FAdapters[size_t(Mode)].get() : nullptr;
}

void TKvoMediaBrowserPlusShow::SetViewMode(int Mode) {
    if (Mode < 0 || Mode > 6 || Mode == ViewMode) return;
    ViewMode = uint8_t(Mode);
    // Selection entries are bare addresses, which would stand for other items in the new view.
    Selection->Clear();
}

void TKvoMediaBrowserPlusShow::SetMediaManager(TKvoMediaManager* Manager) {
    MediaManager = Manager;
    if (Manager)
        for (auto& a : FAdapters) a->MediaManager = Manager;
}

void TKvoMediaBrowserPlusShow::SetRes(TKvoMediaShowResource* Value) {
    Res = Value;
    for (auto& a : FAdapters) a->SetRes(Value);
}

int TKvoMediaBrowserPlusShow::GetChildCount(int Level, int ParentIndex, int Index) {
    TKvoMediaShowPlusObject* a = Current();
    return a ? a->GetChildCount(Level, ParentIndex, Index) : 0;
}

// With no adapter or item object the answer is false, and First and Last are left untouched. The
// adapter gets the item object here because this path does not go through the item's Adapter
// method.
bool TKvoMediaBrowserPlusShow::ChildrenInView(int Level, int ParentIndex, int Index, const QRect& Area, int& First,
                                              int& Last) {
    TKvoMediaShowPlusObject* a = Current();
    if (!a || !ItemObject) return false;
    a->ShowItemObject = ItemObject.get();
    return a->ChildrenInView(Level, ParentIndex, Index, Area, First, Last);
}

int TKvoMediaBrowserPlusShow::GetLevelCount() {
    TKvoMediaShowPlusObject* a = Current();
    return a ? a->GetLevelCount() : 0;
}

bool TKvoMediaBrowserPlusShow::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    const bool r = TUltraListShowObject::MouseDown(Button, Shift, X, Y);
    // Only a left press on a row can become a click on a cell; a group header has parent -1 and
    // leaves the flag false. The address is copied so that the release is compared with the press
    // itself.
    FCellPressLive =
        r && Button == mbLeft && PressedItem->Level > 0 && PressedItem->ParentIndex >= 0 && PressedItem->Index >= 0;
    FCellPressLevel = PressedItem->Level;
    FCellPressParent = PressedItem->ParentIndex;
    FCellPressIndex = PressedItem->Index;
    if (r)
        if (TKvoMediaShowPlusObject* a = Current()) a->MouseDown(Button, Shift, X, Y);
    return r;
}

bool TKvoMediaBrowserPlusShow::MouseMove(TShiftState Shift, int X, int Y) {
    const bool r = TUltraListShowObject::MouseMove(Shift, X, Y);
    if (FCellPressLive && MouseIsDown) {
        // A press that turned into a band or a drag is no click on a cell.
        const QPoint d = LastMousePoint - PressPoint;
        // The limit is 5 pixels on either axis: a move by (5, 5) is still a click, one by (6, 0)
        // is not if dragging is enabled. Once cleared, the flag stays so until the next press,
        // even if the pointer comes back.
        const bool far = std::abs(d.x()) > 5 || std::abs(d.y()) > 5;
        if (RubberBanding || (far && DragEnabled)) FCellPressLive = false;
    }
    if (r)
        if (TKvoMediaShowPlusObject* a = Current()) a->MouseMove(Shift, X, Y);
    return r;
}

bool TKvoMediaBrowserPlusShow::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // Both states are read before the base handles the release, which may end the band. The flag
    // is cleared at once, so one press serves one release.
    const bool banding = RubberBanding;
    const bool live = FCellPressLive && !banding && Button == mbLeft;
    FCellPressLive = false;
    const bool r = TUltraListShowObject::MouseUp(Button, Shift, X, Y);
    if (!r) return r;
    TKvoMediaShowPlusObject* a = Current();
    if (!a) return r;
    int l, i, pi;
    QRect rect;
    // The check holds for rows only. A press on row 2 of group 4 released on row 3 stops here,
    // while a release on a group header or on empty space goes on to the adapter.
    if (HitTest(QPoint(X, Y), l, rect, i, pi) && l > 0 && pi >= 0 && i >= 0) {
        // Lyric, Ring and Play answer only a plain left click on one row.
        if (!live || l != FCellPressLevel || pi != FCellPressParent || i != FCellPressIndex) return r;
    }
    a->MouseUp(Button, Shift, X, Y);
    return r;
}

void TKvoMediaBrowserPlusShow::Realign() {
    // The adapter drops its old rectangles first, so the base class cannot lay the list out from
    // them.
    if (TKvoMediaShowPlusObject* a = Current()) a->ResetLayout();
    TUltraListShowObject::Realign();
}

int TKvoMediaBrowserPlusShow::GetContentHeight() {
    TKvoMediaShowPlusObject* a = Current();
    if (!a || !ItemObject) return TUltraListShowObject::GetContentHeight();
    ItemObject->Reset();
    const int h = a->MeasureContent();
    // A negative height means that the adapter has none to give, and the base class measures
    // instead.
    return h >= 0 ? h : TUltraListShowObject::GetContentHeight();
}

void TKvoMediaBrowserPlusShow::RebuildShowScope() {
    TKvoMediaShowPlusObject* a = Current();
    int first = 0, last = -1;
    // The range of groups is inclusive; an adapter that cannot name one leaves the work to the
    // base class.
    if (!a || !ItemObject || !a->GroupsInView(first, last)) {
        TUltraListShowObject::RebuildShowScope();
        return;
    }
    TUltraShowScopeItems* items = ShowScope->ShowItems.get();
    items->Clear();
    ItemObject->Reset();
    // The view is in content coordinates. With ScrollTop 300 and Height 200 it covers 300 to 499,
    // so a group that starts at 500 is left out.
    const QRect view(ScrollLeft, ScrollTop, Width, Height);
    for (int g = first; g <= last; ++g) {
        QRect r;
        ItemObject->GetItemRect(0, -1, g, r);  // lays the group out once per measure
        if (!r.intersects(view)) continue;
        TUltraShowScopeItem* s = items->Add();
        s->ShowIndex = g;
        s->Level = 0;
        s->ParentIndex = -1;
    }
}

void TKvoMediaBrowserPlusShow::UpdateShowScope() { RebuildShowScope(); }

// The current group follows the focused item as the base class leaves it, not the arguments. Focus
// on a row (1, 3, 7) and on the header (0, -1, 3) both make group 3 current; without a focused
// item it becomes -1. The list is repainted here only when the group changes.
void TKvoMediaBrowserPlusShow::SelectItem(int Level, int ParentIndex, int Index) {
    TUltraListShowObject::SelectItem(Level, ParentIndex, Index);
    const TUltraListShowItemData* f = Selection->FocusedItem->ItemData.get();
    if (f->Level >= 0 && f->ParentIndex >= 0 && f->Index >= 0) {
        if (f->ParentIndex == CurrentGroupIndex) return;
        // The values are copied because the handler may change the selection. It runs before
        // CurrentGroupIndex changes, so it still sees the old group there.
        const int level = f->Level, group = f->ParentIndex;
        if (OnItemSelected) OnItemSelected(this, level, -1, group);
        CurrentGroupIndex = group;
        Invalidate();
    } else if (f->Level >= 0 && f->ParentIndex < 0 && f->Index >= 0) {
        if (f->Index != CurrentGroupIndex) {
            CurrentGroupIndex = f->Index;
            Invalidate();
        }
    } else if (CurrentGroupIndex != -1) {
        CurrentGroupIndex = -1;
        Invalidate();
    }
}

// A null Entry stands for the focused item. The result is nullptr if nothing is focused, that is,
// if all three parts of the address are -1.
TUltraListShowSelectedItemObject* TKvoMediaBrowserPlusShow::EntryOrFocused(
    TUltraListShowSelectedItemObject* Entry) const {
    if (Entry) return Entry;
    TUltraListShowSelectedItemObject* f = Selection->FocusedItem.get();
    const TUltraListShowItemData* d = f->ItemData.get();
    if (d->Level == -1 && d->ParentIndex == -1 && d->Index == -1) return nullptr;
    return f;
}

int TKvoMediaBrowserPlusShow::GetSelectedSongCount(TUltraListShowSelectedItemObject* Entry) {
    TUltraListShowSelectedItemObject* e = EntryOrFocused(Entry);
    TKvoMediaShowPlusObject* a = Current();
    if (!e || !a) return 0;
    const TUltraListShowItemData* d = e->ItemData.get();
    return a->GetSongCount(d->Level, d->ParentIndex, d->Index);
}

TKvoSongItem* TKvoMediaBrowserPlusShow::GetSelectedSong(TUltraListShowSelectedItemObject* Entry) {
    TUltraListShowSelectedItemObject* e = EntryOrFocused(Entry);
    TKvoMediaShowPlusObject* a = Current();
    if (!e || !a) return nullptr;
    const TUltraListShowItemData* d = e->ItemData.get();
    return a->GetSong(d->Level, d->ParentIndex, d->Index);
}

TKvoFileItem* TKvoMediaBrowserPlusShow::GetSelectedFile(TUltraListShowSelectedItemObject* Entry) {
    TUltraListShowSelectedItemObject* e = EntryOrFocused(Entry);
    TKvoMediaShowPlusObject* a = Current();
    if (!e || !a) return nullptr;
    const TUltraListShowItemData* d = e->ItemData.get();
    // A group's own entry stands for no file.
    if (d->Level < 1 || d->ParentIndex < 0) return nullptr;
    return a->GetFile(d->Level, d->ParentIndex, d->Index);
}

TKvoSongItem* TKvoMediaBrowserPlusShow::GetSelectedGroupSong(TUltraListShowSelectedItemObject* Entry, int SongIndex) {
    TUltraListShowSelectedItemObject* e = EntryOrFocused(Entry);
    TKvoMediaShowPlusObject* a = Current();
    if (!e || !a) return nullptr;
    const TUltraListShowItemData* d = e->ItemData.get();
    return a->GetGroupSong(d->Level, d->ParentIndex, d->Index, SongIndex);
}

// Shared gate of the three row events: it gives a song only for a row address, and only while a
// media manager is set. The events are not raised without a song.
TKvoSongItem* TKvoMediaBrowserPlusShow::RowSong(TUltraListShowItemData* ItemData) {
    if (!MediaManager || !ItemData) return nullptr;
    if (ItemData->Index < 0 || ItemData->ParentIndex < 0 || ItemData->Level < 1) return nullptr;
    TKvoMediaShowPlusObject* a = Current();
    return a ? a->GetSong(ItemData->Level, ItemData->ParentIndex, ItemData->Index) : nullptr;
}

void TKvoMediaBrowserPlusShow::DoPlaySong(TUltraListShowItemData* ItemData) {
    if (TKvoSongItem* s = RowSong(ItemData))
        if (OnPlaySong) OnPlaySong(this, s);
}

void TKvoMediaBrowserPlusShow::DoSearchLyric(TUltraListShowItemData* ItemData) {
    if (TKvoSongItem* s = RowSong(ItemData))
        if (OnSearchLyric) OnSearchLyric(this, s);
}

void TKvoMediaBrowserPlusShow::DoSetRing(TUltraListShowItemData* ItemData) {
    if (TKvoSongItem* s = RowSong(ItemData))
        if (OnSetRing) OnSetRing(this, s);
}

QMimeData* TKvoMediaBrowserPlusShow::CreateDragData() {
    std::vector<TKvoSongItem*> songs;
    for (int e = 0; e < Selection->GetCount(); ++e) {
        TUltraListShowSelectedItemObject* entry = Selection->GetItem(e);
        const int n = GetSelectedSongCount(entry);
        // A count above 0 marks an entry that stands for several songs, which are added one by
        // one; any other entry is asked for its single song. Entries without a song are skipped.
        if (n <= 0) {
            if (TKvoSongItem* s = GetSelectedSong(entry)) songs.push_back(s);
        } else {
            for (int i = 0; i < n; ++i)
                if (TKvoSongItem* s = GetSelectedGroupSong(entry, i)) songs.push_back(s);
        }
    }
    return KvoMakeSongsDragData(songs);
}
