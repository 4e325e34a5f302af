#pragma once
// The Search sheet (the Search page): stopping searches, the link check,
// the keyword history of the main window's search box and the engines
// searched. The history and the engines come from outside the settings
// trees: the main window's search box and the dialog's engine hooks.
#include "shell/options/optionsheet.h"

#include <QList>
#include <QStringList>

class QListWidget;
class QListWidgetItem;
class QPushButton;

// The engine text to store: the checked titles joined by ",", empty when
// every title is checked.
QString UsedEnginesText(const QStringList& Titles, const QList<bool>& Checked);

class TSearchSheet : public TOptionSheet {
public:
    explicit TSearchSheet(TfmOptions* Dialog);

    void LoadPage(int Page) override;
    void SavePage(int Page) override;

    QCheckBox *cbStopSearchAfterDownloadClick, *cbStopSearchTimeCountDownUsed, *cbPowerEnginesUsed,
        *cbExistSongsChecked, *cbTryPlayAutoDeleted;
    QSpinBox *edStopSearchTimeCountDown, *edUrlConnectCheckCountDown, *edSongLinkConnectCheckItemCount,
        *edUrlDownloadCheckCountDown, *edSongLinkDownloadCheckItemCount, *edSearchHistoriesCount;
    QComboBox* cbSongLinkCheckMode;
    QWidget *pnlSongLinkDownloadCheck, *pnlSongLinkConnectCheck;
    QListWidget *lvSearchHistories, *lvSearchUsedEngines;
    QPushButton *btnDeleteSearchHistoriesItem, *btnClearSearchHistories;

private:
    void UpdateLinkCheckPanels();
    void EngineCheckChanged(QListWidgetItem* Item);
};
