#pragma once
// The list of main skins offered to the user, read from
// "Skins/MainSkins.ini" in the program folder. The list and its entries are
// of the same class; the list is never saved.
#include "foundation/ultraitemobject.h"

#include <QString>

class TKvoMainSkinItem : public TUltraItemObject {
public:
    explicit TKvoMainSkinItem(TUltraComponent* Owner = nullptr);
    ~TKvoMainSkinItem() override;

    QString SkinName;   // the skin's folder name below "Skins/"
    QString SkinTitle;  // the text shown to the user

    void AssignTo(TUltraComponent* Target) const override;

    // Reads [Skins] Count, SkinName<i>, SkinTitle<i>; entries without a name
    // are skipped. A missing file leaves the list as it is, and so does a
    // file listing more than kMaxMainSkins skins (refused with a warning).
    static constexpr int kMaxMainSkins = 1000;
    void LoadMainSkins();
    TKvoMainSkinItem* AddSkin();
    TKvoMainSkinItem* GetSkin(int Index) const;
    // The first entry whose SkinName equals Name ignoring case; -1 when none.
    int IndexOfSkin(const QString& Name) const;
};
