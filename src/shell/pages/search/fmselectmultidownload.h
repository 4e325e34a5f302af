#pragma once
// The batch download dialog of the search page: lists the results the user
// chose, pre-selects them by format and by repeated title or artist, lets
// the user tick entries by hand and pick one download folder. The caller
// fills the entry list before Execute and reads the ticks afterwards.
#include "foundation/ultralangtable.h"

#include <QDialog>
#include <QVector>

class QCheckBox;
class QComboBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TKvoMediaFormatImages;
class TKvoOnlineSongLinkDataItem;

struct TKvoSelectMultiSongItem {
    TKvoOnlineSongLinkDataItem* Result = nullptr;  // not owned
    bool Selected = true;
};

class TfmSelectMultiDownload : public QDialog {
public:
    explicit TfmSelectMultiDownload(QWidget* Parent = nullptr);

    TUltraLangTable Lang{QStringLiteral("SelectMultiDownload")};
    QVector<TKvoSelectMultiSongItem> Songs;

    // Format boxes by format index: 0 MP3, 1 WMA, 2 RM, 3 SWF.
    QCheckBox* cbSelectFormat[4] = {};
    QCheckBox* cbUnselectSameTitle = nullptr;
    QCheckBox* cbUnselectSameArtist = nullptr;
    QComboBox* cbTargetFolder = nullptr;
    QTreeWidget* treeSongs = nullptr;
    QLabel* lbSelected = nullptr;
    QLabel* lbTotal = nullptr;

    // The format pictures of the first column (none when not set).
    const TKvoMediaFormatImages* FormatImages = nullptr;
    QVector<QIcon> FormatIcons;  // 0 MP3 .. 4 SWF

    void LoadTargetFolder();
    // Resets the rules, applies them, shows the list and runs modally; true on OK.
    bool Execute();
    // The folder box's text, or the download folder of the settings when empty.
    QString GetTargetFolder() const;
    int SelectedCount() const;

    void ResetFilters();
    void ApplyFilters();
    void RefreshList();
    void SelectAll();
    void SelectInvert();
    void SelectNone();

protected:
    void changeEvent(QEvent* E) override;
    // OK with a folder that cannot be the download folder says why and
    // keeps the dialog open.
    void done(int Result) override;

private:
    void UnselectSame(bool ByArtist);
    void ShowCounts();
    void ApplyTexts();
    void RuleClicked();
    bool FFilling = false;
};
