/*
 * Gives the sheets of the options dialog their common base: page hooks that do nothing until a
 * sheet overrides them, access to the two settings trees, and helpers that build spin edits and
 * tie controls to a settings page. A change runs from the control's signal through MarkDirty to
 * the dialog, unless FQuiet holds it back.
 */
#include "shell/options/optionsheet.h"

#include "shell/options/fmoptions.h"
#include "widgets/fmglobalresource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

TOptionSheet::TOptionSheet(TfmOptions* Dialog, const char* Name) : QWidget(nullptr), FDialog(Dialog) {
    setObjectName(QLatin1String(Name));
}

void TOptionSheet::LoadPage(int) {}
void TOptionSheet::SavePage(int) {}
QString TOptionSheet::Refusal(int) { return {}; }
void TOptionSheet::Opened() {}
void TOptionSheet::Cancelled() {}

TKvoMediaPlayerSettings* TOptionSheet::Player() {
    // The form is tested first because it may not exist yet. get() only lends the pointer, so a
    // caller must not delete it.
    return fmGlobalResource ? fmGlobalResource->PlayerSettings.get() : nullptr;
}

TKvoLocalSettings* TOptionSheet::Library() {
    return fmGlobalResource ? fmGlobalResource->LocalSettings.get() : nullptr;
}

QString TOptionSheet::Text(const char* Key) const { return FDialog->Text(Key); }

void TOptionSheet::MarkDirty(int Page) {
    if (!FQuiet) FDialog->MarkDirty(Page);
}

void TOptionSheet::Track(QCheckBox* Box, int Page) {
    // clicked stays silent on setChecked, so filling a box from code marks nothing.
    connect(Box, &QCheckBox::clicked, this, [this, Page] { MarkDirty(Page); });
}
void TOptionSheet::Track(QSpinBox* Edit, int Page) {
    // valueChanged also fires on setValue, so code that fills the edit relies on FQuiet or the
    // dialog to hold the mark back.
    connect(Edit, &QSpinBox::valueChanged, this, [this, Page] { MarkDirty(Page); });
}
void TOptionSheet::Track(QDoubleSpinBox* Edit, int Page) {
    connect(Edit, &QDoubleSpinBox::valueChanged, this, [this, Page] { MarkDirty(Page); });
}
void TOptionSheet::Track(QLineEdit* Edit, int Page) {
    connect(Edit, &QLineEdit::textChanged, this, [this, Page] { MarkDirty(Page); });
}
void TOptionSheet::Track(QComboBox* Box, int Page) {
    connect(Box, &QComboBox::currentIndexChanged, this, [this, Page] { MarkDirty(Page); });
}

QSpinBox* TOptionSheet::Spin(QWidget* Parent, const char* Name, int Min, int Max, const QString& Suffix) {
    auto* s = new QSpinBox(Parent);
    s->setObjectName(QLatin1String(Name));
    s->setRange(Min, Max);
    if (!Suffix.isEmpty()) s->setSuffix(QLatin1Char(' ') + Suffix);
    return s;
}

QDoubleSpinBox* TOptionSheet::MbSpin(QWidget* Parent, const char* Name, int Max) {
    auto* s = new QDoubleSpinBox(Parent);
    s->setObjectName(QLatin1String(Name));
    s->setRange(1.0, double(Max));
    s->setDecimals(1);
    s->setSingleStep(0.5);
    s->setSuffix(QStringLiteral(" MB"));
    return s;
}
