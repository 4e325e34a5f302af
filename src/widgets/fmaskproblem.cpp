/*
 * Builds a fixed-size question dialog once and fills it anew for each Ask, which runs it modally
 * and returns the code given to done(). Both buttons call done() directly, while other ways of
 * closing go through reject() or the key handler. AskProblem wraps this in a dialog that lives for
 * one question.
 */
#include "widgets/fmaskproblem.h"

#include "foundation/apppaths.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultratrayicon.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

TfmAskProblem::TfmAskProblem(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("fmAskProblem"));
    setFixedSize(ClientWidth, ClientHeight);
    lbPrompt = new QLabel(this);
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    lbPrompt->setGeometry(16, 8, ClientWidth - 32, 64);
    lbPrompt->setWordWrap(true);
    lbPrompt->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cbDonotAskNext = new QCheckBox(slMain.GetText(QStringLiteral("cbDonotAskNext")), this);
    cbDonotAskNext->setObjectName(QStringLiteral("cbDonotAskNext"));
    cbDonotAskNext->setGeometry(16, 76, ClientWidth - 32, 20);
    Bevel = new QFrame(this);
    Bevel->setFrameShape(QFrame::HLine);
    Bevel->setFrameShadow(QFrame::Sunken);
    Bevel->setGeometry(8, 102, ClientWidth - 16, 2);
    btnYes = new QPushButton(slMain.GetText(QStringLiteral("btnYes")), this);
    btnYes->setObjectName(QStringLiteral("btnYes"));
    btnYes->setDefault(true);
    btnNo = new QPushButton(slMain.GetText(QStringLiteral("btnNo")), this);
    btnNo->setObjectName(QStringLiteral("btnNo"));
    btnNo->setAutoDefault(false);
    for (QPushButton* b : {btnYes, btnNo}) b->setGeometry(0, 112, ButtonWidth, 25);
    connect(btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(btnNo, &QPushButton::clicked, this, [this] { done(mrNo); });
}

// Hides both buttons first, since an earlier Ask may have shown others. Each button takes a 104
// pixel slot, 80 for itself and 24 of gap. In the 508 wide dialog two buttons start at (508 - 208)
// / 2 = 150 and at 254; a single one starts at 202.
void TfmAskProblem::LayoutButtons(int Buttons) {
    btnYes->hide();
    btnNo->hide();
    QList<QPushButton*> shown;
    if (Buttons & abYes) shown << btnYes;
    if (Buttons & abNo) shown << btnNo;
    int left = (width() - int(shown.size()) * ButtonStep) / 2;
    for (QPushButton* b : shown) {
        b->setGeometry(left, b->y(), ButtonWidth, b->height());
        b->show();
        left += ButtonStep;
    }
}

int TfmAskProblem::Ask(const QString& Text, bool& AskNextTime, int Buttons) {
    FAskNextTime = AskNextTime;
    setWindowTitle(AppTitle());
    lbPrompt->setText(Text);
    lbPrompt->setToolTip(Text);
    LayoutButtons(Buttons);
    // The box says the opposite of the flag: a question still to be asked starts unticked.
    cbDonotAskNext->setChecked(!AskNextTime);
    const int result = exec();
    // Read whatever the result, so a ticked box counts even when the dialog is cancelled.
    AskNextTime = !cbDonotAskNext->isChecked();
    if (!AskNextTime) {
        // Before the main window exists there is no tray icon to tell it with.
        TUltraTrayIcon* tray = fmGlobalResource ? fmGlobalResource->GetTrayIcon() : nullptr;
        if (tray) tray->ShowBalloonHint(AppTitle(), slMain.GetText(QStringLiteral("PromptAskNextChanged")), 1, 10);
    }
    return result;
}

// QDialog's own reject() would answer Rejected, which is 0; callers are to get mrCancel.
void TfmAskProblem::reject() { done(mrCancel); }

void TfmAskProblem::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        // Escape is the No button's key; without it Escape does nothing.
        if (btnNo->isVisible()) btnNo->click();
        Event->accept();
        return;
    }
    QDialog::keyPressEvent(Event);
}

int AskProblem(const QString& Text, bool& AskNextTime, int Buttons) {
    TfmAskProblem form;
    return form.Ask(Text, AskNextTime, Buttons);
}
