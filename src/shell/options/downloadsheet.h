#pragma once
// The Download sheet (the Download page): the download folder, with the
// download page's folder history as its list, what happens after a
// download, and the engine's limits. Choosing a folder from the list tells
// the history at once; Cancel makes the history select the stored folder
// again.
#include "shell/options/optionsheet.h"

class QButtonGroup;
class QGroupBox;
class QPushButton;

class TDownloadSheet : public TOptionSheet {
public:
    explicit TDownloadSheet(TfmOptions* Dialog);

    void LoadPage(int Page) override;
    void SavePage(int Page) override;
    // A new download folder that cannot be made (a path under a file, no
    // rights) is refused with the system's reason; a folder it can make is
    // made.
    QString Refusal(int Page) override;
    void Cancelled() override;

    // A folder chosen in the folder dialog: shown, added to the history,
    // the page marked.
    void SelectDownloadFolder(const QString& Folder);

    QComboBox* cbDownloadTargetFolder;
    QPushButton* btnSelectDownloadPath;
    QCheckBox *cbMoveSongsToNewFolder, *ckDownloadPlay, *cbDeleteItemWhenReDownload,
        *cbShowDownloadSelectorWindowNextTime;
    QGroupBox* rgDownloadPlay;
    QButtonGroup* rgDownloadPlayButtons;
    QSpinBox *edMaxDownloadJobCount, *edMaxDownloadThreadCount, *edMaxDownloadRetryCount;

private:
    // The folder of the combo box when it is another than the stored one
    // (trailing slash added), else empty.
    QString ChangedFolder() const;
};
