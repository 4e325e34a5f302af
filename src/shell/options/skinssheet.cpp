#include "shell/options/skinssheet.h"

#include "foundation/apppaths.h"
#include "foundation/kvomainskinitem.h"
#include "foundation/kvomediaplayersettings.h"
#include "widgets/fmglobalresource.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

bool IsSkinListInput(const QEvent* E) {
    switch (E->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::InputMethod: return true;
    default: return false;
    }
}

// The skin list tells a row a person chose (with the keys, a click, or a
// press dragged onto another row) from one the program set: only the
// person's choice is a change of the page to save.
class TSkinsSheetList final : public QListWidget {
public:
    using QListWidget::QListWidget;
    bool InUserInput() const { return FInput > 0; }

protected:
    bool event(QEvent* E) override {
        return Handle(E, [&] { return QListWidget::event(E); });
    }
    // The mouse reaches the view through its viewport.
    bool viewportEvent(QEvent* E) override {
        return Handle(E, [&] { return QListWidget::viewportEvent(E); });
    }

private:
    template <class F>
    bool Handle(const QEvent* E, F Base) {
        if (!IsSkinListInput(E)) return Base();
        ++FInput;
        const auto done = qScopeGuard([this] { --FInput; });
        return Base();
    }
    int FInput = 0;
};

}  // namespace

TSkinsSheet::TSkinsSheet(TfmOptions* Dialog) : TOptionSheet(Dialog, "tsSkins") {
    auto* l = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* skins = new TSkinsSheetList(this);
    lvMainSkins = skins;
    lvMainSkins->setObjectName(QStringLiteral("lvMainSkins"));
    left->addWidget(lvMainSkins, 1);
    auto* used = new QHBoxLayout;
    used->addWidget(new QLabel(Text("lbUsedMainSkin"), this));
    edUsedMainSkin = new QLineEdit(this);
    edUsedMainSkin->setObjectName(QStringLiteral("edUsedMainSkin"));
    edUsedMainSkin->setReadOnly(true);
    used->addWidget(edUsedMainSkin);
    left->addLayout(used);
    l->addLayout(left, 1);
    imgSkinPreview = new QLabel(this);
    imgSkinPreview->setObjectName(QStringLiteral("imgSkinPreview"));
    imgSkinPreview->setFixedSize(240, 180);
    imgSkinPreview->setFrameShape(QFrame::StyledPanel);
    imgSkinPreview->setAlignment(Qt::AlignCenter);
    l->addWidget(imgSkinPreview, 0, Qt::AlignTop);
    connect(lvMainSkins, &QListWidget::currentRowChanged, this, [this, skins] {
        ShowSkinPreview();
        // A skin picked with the keys or by a press dragged onto its row
        // fires no click, and must be saved and applied all the same.
        if (skins->InUserInput()) MarkDirty(opGeneral);
    });
    connect(lvMainSkins, &QListWidget::itemClicked, this, [this] { MarkDirty(opGeneral); });
    connect(lvMainSkins, &QListWidget::itemDoubleClicked, this, [this] { lvMainSkinsDblClick(); });
}

void TSkinsSheet::LoadPage(int Page) {
    if (Page == opGeneral) FillMainSkins();
}

void TSkinsSheet::SavePage(int Page) {
    if (Page != opGeneral) return;
    StoreMainSkin();
    // The saved skin is the one to keep from now on.
    FSkinAtOpen = Player()->General->MainSkinName;
    FSkinApplied = false;
}

void TSkinsSheet::Opened() {
    FSkinAtOpen = Player() ? Player()->General->MainSkinName : QString();
    FSkinApplied = false;
}

void TSkinsSheet::Cancelled() {
    // A skin tried by double click is put back: otherwise the settings
    // saved at shutdown would keep the skin the user cancelled.
    if (FSkinApplied && Player() && fmGlobalResource) {
        Player()->General->MainSkinName = FSkinAtOpen;
        fmGlobalResource->ApplySkin();
        FSkinApplied = false;
    }
}

void TSkinsSheet::FillMainSkins() {
    lvMainSkins->clear();
    edUsedMainSkin->clear();
    TKvoMainSkinItem* skins = fmGlobalResource ? fmGlobalResource->MainSkins.get() : nullptr;
    if (!skins) return;
    for (int i = 0; i < skins->GetCount(); ++i)
        if (TKvoMainSkinItem* s = skins->GetSkin(i)) lvMainSkins->addItem(s->SkinTitle);
    const QString name = Player()->General->MainSkinName;
    const int index = name.isEmpty() ? -1 : skins->IndexOfSkin(name);
    if (index >= 0) {
        lvMainSkins->setCurrentRow(index);
        if (TKvoMainSkinItem* s = skins->GetSkin(index)) edUsedMainSkin->setText(s->SkinTitle);
    }
}

void TSkinsSheet::ShowSkinPreview() {
    TKvoMainSkinItem* skins = fmGlobalResource ? fmGlobalResource->MainSkins.get() : nullptr;
    const int row = lvMainSkins->currentRow();
    TKvoMainSkinItem* s = skins && row >= 0 ? skins->GetSkin(row) : nullptr;
    if (!s) return;
    edUsedMainSkin->setText(s->SkinTitle);
    if (s->SkinName.isEmpty()) return;
    const QString file = AppPath() + QStringLiteral("Skins/Preview/") + s->SkinName + QStringLiteral(".png");
    QPixmap preview;
    // A missing preview leaves the previous one.
    if (QFileInfo::exists(file) && preview.load(file))
        imgSkinPreview->setPixmap(
            preview.scaled(imgSkinPreview->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TSkinsSheet::StoreMainSkin() {
    TKvoMainSkinItem* skins = fmGlobalResource ? fmGlobalResource->MainSkins.get() : nullptr;
    const int row = lvMainSkins->currentRow();
    if (!skins || edUsedMainSkin->text().isEmpty() || row < 0) return;
    if (TKvoMainSkinItem* s = skins->GetSkin(row)) Player()->General->MainSkinName = s->SkinName;
}

void TSkinsSheet::lvMainSkinsDblClick() {
    if (!Player() || !fmGlobalResource) return;
    StoreMainSkin();
    fmGlobalResource->ApplySkin();
    FSkinApplied = true;
}
