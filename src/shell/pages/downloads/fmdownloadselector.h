#pragma once
// The new-download dialog: shows the song about to be downloaded and lets the
// user confirm or change the folder and the file name before it starts.
#include <QDialog>
#include <functional>
#include <memory>

#include "foundation/ultralangtable.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TKvoOnlineSongLinkDataItem;
class TKvoTargetFolderHistoryItem;

class TfmDownloadSelector : public QDialog {
public:
    explicit TfmDownloadSelector(TKvoTargetFolderHistoryItem* History, QWidget* Parent = nullptr);
    ~TfmDownloadSelector() override;

    // The path the dialog works on: set before Execute, the chosen one after.
    QString TargetPath;
    // The folder chooser (a test puts its own answer here).
    std::function<QString(QWidget* Parent)> ChooseFolder;

    void LoadSettings();
    // True when the user confirmed; TargetPath then holds the chosen path.
    bool Execute(const TKvoOnlineSongLinkDataItem* Result);
    // Fills the boxes for a result without running the dialog.
    void Prepare(const TKvoOnlineSongLinkDataItem* Result);
    // Reads the boxes back after OK.
    void Confirm();
    void ApplyLanguage();

    void btnBrowserTargetFolderClick();
    void btnSaveAsDefaultClick();
    // OK with a folder that cannot be the download folder says why and
    // keeps the dialog open.
    void done(int Result) override;

    QLabel* Label1 = nullptr;
    QLineEdit* edTitle = nullptr;
    QLineEdit* edArtist = nullptr;
    QLineEdit* edAlbum = nullptr;
    QComboBox* cbSongType = nullptr;
    QLineEdit* edFileLength = nullptr;
    QComboBox* cbTargetFolder = nullptr;
    QLineEdit* edTargetFileName = nullptr;
    QPushButton* btnBrowserTargetFolder = nullptr;
    QCheckBox* cbShowWindowNextTime = nullptr;
    QPushButton* btnSaveAsDefault = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    TUltraLangTable Lang{QStringLiteral("DownloadCenter")};

private:
    // True, after telling the user why, when the folder box holds a folder
    // that cannot be the download folder.
    bool FolderRefused();
    TKvoTargetFolderHistoryItem* FHistory;
    std::unique_ptr<TKvoOnlineSongLinkDataItem> FResult;
    bool FFolderChanged = false;
    bool FShowAgainClicked = false;
    class QGroupBox* FSongBox = nullptr;
    class QGroupBox* FFolderBox = nullptr;
    QLabel* FTitleLabels[5] = {};
    QLabel* FSaveAsLabel = nullptr;
};
