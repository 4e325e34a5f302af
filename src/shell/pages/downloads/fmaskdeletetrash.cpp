/*
 * Asks with two check boxes which files go along with the deleted downloads, and keeps the answers
 * between runs. The constructor builds the widgets and loads the stored answers; clicks then write
 * straight into the two public flags, which the caller reads after Execute. Only an accepted
 * dialog is saved, so after a cancel the flags can differ from the INI until LoadSettings runs
 * again.
 */
#include "shell/pages/downloads/fmaskdeletetrash.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/apppaths.h"
#include "platform/inifile.h"

namespace {
const QString kSection = QStringLiteral("DeleteTrash");
}

TfmAskDeleteTrash::TfmAskDeleteTrash(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("fmAskDeleteTrash"));
    setWindowTitle(Lang.GetText(QStringLiteral("AskDeleteTrash_Caption")));
    auto* box = new QVBoxLayout(this);
    lbQuestion = new QLabel(Lang.GetText(QStringLiteral("AskDeleteTrash_Question")), this);
    cbDeleteUncompletedFiles = new QCheckBox(Lang.GetText(QStringLiteral("cbDeleteUncompletedFiles")), this);
    cbDeleteUncompletedFiles->setObjectName(QStringLiteral("cbDeleteUncompletedFiles"));
    cbDeleteDownloadedFiles = new QCheckBox(Lang.GetText(QStringLiteral("cbDeleteDownloadedFiles")), this);
    cbDeleteDownloadedFiles->setObjectName(QStringLiteral("cbDeleteDownloadedFiles"));
    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(Lang.GetText(QStringLiteral("ButtonOK")), QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(Lang.GetText(QStringLiteral("ButtonCancel")), QDialogButtonBox::RejectRole);
    // Makes Enter confirm the question.
    btnOK->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(lbQuestion);
    box->addWidget(cbDeleteUncompletedFiles);
    box->addWidget(cbDeleteDownloadedFiles);
    box->addWidget(buttons);
    // The clicked signal comes from the user only, not from setChecked, so LoadSettings has to set
    // the flags and the boxes itself.
    connect(cbDeleteUncompletedFiles, &QCheckBox::clicked, this, [this](bool On) { UncompletedFilesDeleted = On; });
    connect(cbDeleteDownloadedFiles, &QCheckBox::clicked, this, [this](bool On) { DownloadedFilesDeleted = On; });
    // Last, because it ticks the boxes made above.
    LoadSettings();
}

// The two parts are joined without a separator, so AppPath() has to bring its own.
QString TfmAskDeleteTrash::IniFileName() const { return AppPath() + AppIniFileName(); }

void TfmAskDeleteTrash::LoadSettings() {
    IniFile ini(IniFileName());
    // With no stored entry the unfinished files are ticked and the finished ones are not.
    UncompletedFilesDeleted = ini.ReadBool(kSection, QStringLiteral("UncompletedFilesDeleted"), true);
    DownloadedFilesDeleted = ini.ReadBool(kSection, QStringLiteral("DownloadedFilesDeleted"), false);
    cbDeleteUncompletedFiles->setChecked(UncompletedFilesDeleted);
    cbDeleteDownloadedFiles->setChecked(DownloadedFilesDeleted);
}

void TfmAskDeleteTrash::SaveSettings() const {
    IniFile ini(IniFileName());
    ini.WriteBool(kSection, QStringLiteral("UncompletedFilesDeleted"), UncompletedFilesDeleted);
    ini.WriteBool(kSection, QStringLiteral("DownloadedFilesDeleted"), DownloadedFilesDeleted);
    ini.UpdateFile();
}

int TfmAskDeleteTrash::Execute() {
    const int result = exec();
    // The answers are kept when the user confirmed them.
    if (result == QDialog::Accepted) SaveSettings();
    return result;
}
