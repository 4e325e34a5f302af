/*
 * Declares the bar, its item list and the items. The bar owns the list, while the button an item
 * points to belongs to the host. The bar's fields are to be set or loaded before SetWorkPath,
 * which builds the buttons from them.
 */
#pragma once
// A row or column of skinned buttons on a layer, sized from a skin picture,
// wrapping to further rows or columns and reporting clicks by index.
#include <functional>
#include <memory>

#include "layers/ultraimagelist.h"
#include "layers/ultratrackbar.h"

class TKvoButtonsShow;

// Streamed as integers, so the order of the values must not change. With bsdNone, Realign sets the
// sizes of the buttons but not their places.
enum TKvoButtonsShowDirect { bsdHorizonal, bsdVertical, bsdNone };
enum TKvoButtonsShowType { bstButton, bstRadio, bstCheck, bstNone };
enum TKvoBtnShowButtonMode { bsbmZoomLimit, bsbmNone };
// In bpmAutomatic the count follows from the skin picture and overwrites ButtonCount; in bpmCustom
// ButtonCount is used as set.
enum TKvoButtonPutMode { bpmAutomatic, bpmCustom };

class TKvoButtonsShowItem : public TUltraItemObject {
public:
    explicit TKvoButtonsShowItem(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    ~TKvoButtonsShowItem() override;
    TUltraButton* Button = nullptr;  // a layer of the bar's host
    bool Downed = false;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

class TKvoButtonsShowItems : public TUltraItemObject {
public:
    explicit TKvoButtonsShowItems(TKvoButtonsShow* Show) : TUltraItemObject(nullptr), Show(Show) {}
    TKvoButtonsShow* Show;
    TKvoButtonsShowItem* AddButton();
    // The cast is unchecked, so the list must hold nothing but TKvoButtonsShowItem objects.
    TKvoButtonsShowItem* GetButton(int Index) const { return static_cast<TKvoButtonsShowItem*>(GetItem(Index)); }
};

class TKvoButtonsShow : public TUltraControl {
public:
    explicit TKvoButtonsShow(TUltraComponent* Owner = nullptr);
    ~TKvoButtonsShow() override;

    QString ResourceName;
    std::unique_ptr<TKvoButtonsShowItems> Buttons;
    std::unique_ptr<TUltraBkgndDraw> Background;
    TKvoButtonsShowDirect Direct = bsdHorizonal;
    TKvoButtonsShowType ButtonType = bstButton;
    int ButtonSpace = 0, ButtonCount = 0, ButtonWidth = 0, ButtonHeight = 0;
    bool ButtonWarped = true;
    TKvoButtonPutMode ButtonPutMode = bpmCustom;
    TColor32 BkColor = 0xFFFFFFFF;
    std::unique_ptr<TUltraTreeStateBitmaps> StateBitmaps;
    // Index counts from 0 in the order the buttons were made.
    std::function<void(TUltraComponent* Sender, int Index)> OnClick;
    TNotifyEvent OnAdjustSize, OnHeightChanged;

    void SetWorkPath(const QString& Path) override;
    void RebuildButtons();
    void Realign() override;
    void Paint(TBitmap32* Buffer) override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

// Registers the bar's item class with the class registry (once).
void RegisterButtonsShowClasses();
