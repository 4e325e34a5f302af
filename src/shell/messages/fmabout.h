#pragma once
// The about box: the program's name, its version and the home page
// address (none while the language table names none), drawn as a link that
// opens in the web browser when clicked.
#include "foundation/ultralangtable.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TfmAbout : public QDialog {
public:
    explicit TfmAbout(QWidget* Parent = nullptr);
    ~TfmAbout() override;

    TUltraLangTable Lang{QStringLiteral("About")};
    // The name shown; empty: the program file's name.
    QString ProgramName;
    QLabel* lbProgramName = nullptr;
    QLabel* lbVersion = nullptr;
    QLabel* lbUrl = nullptr;
    QPushButton* btnOk = nullptr;

    // Fills the texts (name, version, address); Execute also shows the box.
    void FillTexts();
    int Execute();
    void lbUrlClick();
};
