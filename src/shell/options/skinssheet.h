#pragma once
// The Skins sheet (part of the General page): the main skins with a
// preview. A double click applies a skin at once; Cancel puts back the skin
// the dialog opened with unless the General page was saved since.
#include "shell/options/optionsheet.h"

class QLabel;
class QListWidget;

class TSkinsSheet : public TOptionSheet {
public:
    explicit TSkinsSheet(TfmOptions* Dialog);

    void LoadPage(int Page) override;
    void SavePage(int Page) override;
    void Opened() override;
    void Cancelled() override;

    // Stores the selected skin and applies it at once.
    void lvMainSkinsDblClick();

    QListWidget* lvMainSkins;
    QLineEdit* edUsedMainSkin;
    QLabel* imgSkinPreview;

private:
    void FillMainSkins();
    void StoreMainSkin();
    void ShowSkinPreview();

    QString FSkinAtOpen;
    bool FSkinApplied = false;
};
