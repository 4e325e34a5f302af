#pragma once
// The question asked before deleted downloads are removed for good: which of
// their files go too (the unfinished ones, the finished ones). The two
// answers are remembered in the program INI under [DeleteTrash], written
// when the user confirms with OK.
#include <QDialog>

#include "foundation/ultralangtable.h"

class QCheckBox;
class QLabel;
class QPushButton;

class TfmAskDeleteTrash : public QDialog {
public:
    explicit TfmAskDeleteTrash(QWidget* Parent = nullptr);

    bool UncompletedFilesDeleted = true;
    bool DownloadedFilesDeleted = false;

    // Shows the dialog modally; its result (Accepted or Rejected).
    int Execute();
    void LoadSettings();
    void SaveSettings() const;

    QLabel* lbQuestion = nullptr;
    QCheckBox* cbDeleteUncompletedFiles = nullptr;
    QCheckBox* cbDeleteDownloadedFiles = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    TUltraLangTable Lang{QStringLiteral("DownloadCenter")};

private:
    QString IniFileName() const;
};
