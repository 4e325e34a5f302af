/*
 * Shows an empty modal dialog that remembers the two folders it was given and tells whether it was
 * closed with mrOk.
 */
#include "widgets/fmfoldermover.h"

#include "widgets/fmglobalresource.h"

TfmFolderMover::TfmFolderMover(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("fmFolderMover"));
    setFixedSize(ClientWidth, ClientHeight);
    setWindowTitle(slMain.GetText(QStringLiteral("FolderMoverCaption")));
}

bool TfmFolderMover::Execute(const QString& SourceFolder, const QString& TargetFolder) {
    FSourceFolder = SourceFolder;
    FTargetFolder = TargetFolder;
    return exec() == mrOk;
}
