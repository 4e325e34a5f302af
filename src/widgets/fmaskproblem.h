#pragma once
// The yes/no question the pages ask before an action the user may not want
// to be asked about again: the question, a "don't ask me next time" box and
// the Yes and No buttons (either may be left out).
//
// AskProblem runs the dialog modally and answers mrYes, mrNo, or mrCancel
// when the window is closed any other way. AskNextTime comes back False
// exactly when the box was ticked; then a tray balloon tells the user where
// the question can be turned back on (only when the main window has a tray
// icon to show it with). Main thread only.
#include "foundation/ultralangtable.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

enum TAskButtons : int { abYes = 1, abNo = 2 };

class TfmAskProblem : public QDialog {
public:
    static constexpr int ClientWidth = 508;
    static constexpr int ClientHeight = 148;
    static constexpr int ButtonWidth = 80;
    static constexpr int ButtonStep = 104;

    explicit TfmAskProblem(QWidget* Parent = nullptr);

    // Buttons: a set of TAskButtons. Returns the modal result.
    int Ask(const QString& Text, bool& AskNextTime, int Buttons);
    // Shows the buttons Buttons names, centred, 104 pixels apart.
    void LayoutButtons(int Buttons);

    TUltraLangTable slMain{QStringLiteral("SmallDialogs")};
    QLabel* lbPrompt;
    QCheckBox* cbDonotAskNext;
    QPushButton* btnYes;
    QPushButton* btnNo;
    QFrame* Bevel;

    // Every close but the two buttons (the window's close, Escape without
    // the No button) answers mrCancel.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    bool FAskNextTime = true;
};

int AskProblem(const QString& Text, bool& AskNextTime, int Buttons);
