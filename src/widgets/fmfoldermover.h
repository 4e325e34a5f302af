#pragma once
// The dialog meant to move the finished downloads from the old download
// folder to a new one. It has no controls: closing it answers False and
// moves nothing. The options window does not open it: its move switch is
// hidden and saved off, so a new download folder moves no file.
#include "foundation/ultralangtable.h"

#include <QDialog>
#include <QString>

class TKvoLocalDownloadManager;

class TfmFolderMover : public QDialog {
public:
    static constexpr int ClientWidth = 732;
    static constexpr int ClientHeight = 500;

    explicit TfmFolderMover(QWidget* Parent = nullptr);

    // The download catalog whose files would move (not owned).
    void SetDownloadManager(TKvoLocalDownloadManager* Manager) { FManager = Manager; }
    TKvoLocalDownloadManager* DownloadManager() const { return FManager; }
    // Shows the dialog modally; True when it closes with OK.
    bool Execute(const QString& SourceFolder, const QString& TargetFolder);
    const QString& SourceFolder() const { return FSourceFolder; }
    const QString& TargetFolder() const { return FTargetFolder; }

    TUltraLangTable slMain{QStringLiteral("SmallDialogs")};

private:
    TKvoLocalDownloadManager* FManager = nullptr;
    QString FSourceFolder;
    QString FTargetFolder;
};
