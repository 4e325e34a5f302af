/*
 * Runs a modal dialog over the entries in Songs, whose Selected flags are the one record of what
 * is ticked. Row i of the tree mirrors Songs[i], and both directions rely on that match: the rules
 * and the select buttons write Songs and rebuild the tree, while a tick made by hand goes from the
 * row back into Songs. FFilling keeps the second path quiet while the first is at work. Widgets
 * are named after their language keys, so one pass can set the texts again after a language
 * change.
 */
#include "shell/pages/search/fmselectmultidownload.h"

#include "foundation/kvomediaplayersettings.h"
#include "search/kvoautodownload.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "shell/core/coredownloads.h"
#include "shell/pages/search/searchresultmodel.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Gives an empty string when there are no global resources or no player settings, so callers can
// treat "no settings" like "no folder set".
QString SettingsFolder() {
    TKvoMediaPlayerSettings* s = fmGlobalResource ? fmGlobalResource->PlayerSettings.get() : nullptr;
    return s ? s->Download->DownloadTargetFolder : QString();
}

// Override cursors stack in Qt, so each one set needs its own restore; tying the pair to a scope
// keeps them balanced on every way out.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

TfmSelectMultiDownload::TfmSelectMultiDownload(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("fmSelectMultiDownload"));
    setModal(true);
    auto* box = new QVBoxLayout(this);

    auto* hint = new QLabel(this);
    // The label has no member pointer: ApplyTexts finds it by this name and uses the same name as
    // its language key. Renaming a widget here without changing the list there leaves it without
    // text.
    hint->setObjectName(QStringLiteral("Label1"));
    hint->setWordWrap(true);
    box->addWidget(hint);

    treeSongs = new QTreeWidget(this);
    treeSongs->setObjectName(QStringLiteral("treeSongs"));
    treeSongs->setColumnCount(5);
    treeSongs->setRootIsDecorated(false);
    treeSongs->setUniformRowHeights(true);
    treeSongs->setIconSize(QSize(16, 16));
    const int widths[5] = {150, 100, 100, 80, 100};
    for (int i = 0; i < 5; ++i) treeSongs->header()->resizeSection(i, widths[i]);
    // The signal also fires for changes made by code, hence the FFilling test. Only column 0
    // carries a check box, so other columns say nothing about the selection.
    connect(treeSongs, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int Column) {
        if (FFilling || Column != 0) return;
        // The row's position is the index into Songs. This holds because RefreshList adds one row
        // per entry in the same order; sorting the tree itself would tick the wrong songs.
        const int i = treeSongs->indexOfTopLevelItem(Item);
        if (i < 0 || i >= Songs.size()) return;
        Songs[i].Selected = Item->checkState(0) == Qt::Checked;
        ShowCounts();
    });
    box->addWidget(treeSongs, 1);

    auto* counts = new QHBoxLayout;
    lbSelected = new QLabel(this);
    lbSelected->setObjectName(QStringLiteral("lbSelected"));
    lbTotal = new QLabel(this);
    lbTotal->setObjectName(QStringLiteral("lbTotal"));
    counts->addWidget(lbSelected);
    counts->addWidget(lbTotal);
    counts->addStretch(1);
    // Slot is captured by value because the connection outlives both this lambda and the
    // constructor.
    auto button = [this, counts](const char* Name, void (TfmSelectMultiDownload::*Slot)()) {
        auto* b = new QPushButton(this);
        b->setObjectName(QLatin1String(Name));
        // Push buttons in a dialog are auto-default by default and would take the Enter key when
        // focused; switched off, Enter stays with OK.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, Slot] { (this->*Slot)(); });
        counts->addWidget(b);
    };
    button("btnSelectAll", &TfmSelectMultiDownload::SelectAll);
    button("btnSelectInvert", &TfmSelectMultiDownload::SelectInvert);
    button("btnSelectNone", &TfmSelectMultiDownload::SelectNone);
    box->addLayout(counts);

    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("sGroupBox1"));
    auto* rules = new QGridLayout(group);
    const char* const formatNames[4] = {"cbSelectMP3", "cbSelectWMA", "cbSelectRM", "cbSelectSWF"};
    for (int i = 0; i < 4; ++i) {
        cbSelectFormat[i] = new QCheckBox(group);
        cbSelectFormat[i]->setObjectName(QLatin1String(formatNames[i]));
        rules->addWidget(cbSelectFormat[i], 0, i);
    }
    cbUnselectSameTitle = new QCheckBox(group);
    cbUnselectSameTitle->setObjectName(QStringLiteral("cbUnselectSameTitle"));
    cbUnselectSameArtist = new QCheckBox(group);
    cbUnselectSameArtist->setObjectName(QStringLiteral("cbUnselectSameArtist"));
    rules->addWidget(cbUnselectSameTitle, 1, 0, 1, 2);
    rules->addWidget(cbUnselectSameArtist, 1, 2, 1, 2);
    // Every rule click replaces the ticks with what the rules give.
    for (QCheckBox* c : {cbSelectFormat[0], cbSelectFormat[1], cbSelectFormat[2], cbSelectFormat[3],
                         cbUnselectSameTitle, cbUnselectSameArtist})
        connect(c, &QCheckBox::clicked, this, [this] { RuleClicked(); });
    box->addWidget(group);

    auto* folderRow = new QHBoxLayout;
    auto* folderLabel = new QLabel(this);
    folderLabel->setObjectName(QStringLiteral("lbTargetFolder"));
    cbTargetFolder = new QComboBox(this);
    cbTargetFolder->setObjectName(QStringLiteral("cbTargetFolder"));
    cbTargetFolder->setEditable(true);
    cbTargetFolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* browse = new QPushButton(this);
    browse->setObjectName(QStringLiteral("btnBrowserTargetFolder"));
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QString(), cbTargetFolder->currentText());
        // A cancelled folder dialog returns an empty string, and the folder typed before then
        // stays.
        if (!folder.isEmpty()) cbTargetFolder->setEditText(folder);
    });
    folderRow->addWidget(folderLabel);
    folderRow->addWidget(cbTargetFolder, 1);
    folderRow->addWidget(browse);
    box->addLayout(folderRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("bbOkCancel"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    // accept() ends in the virtual done(), so the folder check there runs before the dialog can
    // close.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);

    resize(560, 460);
    // Comes after all widgets are built, since ApplyTexts looks them up by name and uses the
    // format boxes and the tree directly.
    ApplyTexts();
    ResetFilters();
    ShowCounts();
}

void TfmSelectMultiDownload::changeEvent(QEvent* E) {
    if (E->type() == QEvent::LanguageChange) ApplyTexts();
    QDialog::changeEvent(E);
}

void TfmSelectMultiDownload::ApplyTexts() {
    setWindowTitle(Lang.GetText(QStringLiteral("TfmSelectMultiDownload")));
    for (const char* key : {"Label1", "btnSelectAll", "btnSelectInvert", "btnSelectNone", "cbUnselectSameTitle",
                            "cbUnselectSameArtist", "lbTargetFolder", "btnBrowserTargetFolder", "sGroupBox1"}) {
        const QString text = Lang.GetText(QLatin1String(key));
        QWidget* w = findChild<QWidget*>(QLatin1String(key));
        // The button branch serves both push buttons and check boxes through their common base. A
        // name that finds no widget passes all three casts as null and is skipped.
        if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
        else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
    }
    const char* const formats[4] = {"MP3", "WMA", "RM", "SWF"};
    for (int i = 0; i < 4; ++i) cbSelectFormat[i]->setText(QLatin1String(formats[i]));
    if (auto* b = findChild<QDialogButtonBox*>()) {
        b->button(QDialogButtonBox::Ok)->setText(Lang.GetText(QStringLiteral("btnOK")));
        b->button(QDialogButtonBox::Cancel)->setText(Lang.GetText(QStringLiteral("btnCancel")));
    }
    QStringList titles;
    for (int i = 0; i < 5; ++i) titles << Lang.GetText(QStringLiteral("Column%1").arg(i));
    treeSongs->setHeaderLabels(titles);
    // The count labels are built from language texts too, so they are composed again with the
    // current numbers.
    ShowCounts();
}

void TfmSelectMultiDownload::LoadTargetFolder() { cbTargetFolder->setEditText(SettingsFolder()); }

QString TfmSelectMultiDownload::GetTargetFolder() const {
    // A box holding only blanks counts as empty and falls back to the settings folder.
    const QString t = cbTargetFolder->currentText().trimmed();
    return t.isEmpty() ? SettingsFolder() : t;
}

// Both accept() and reject() arrive here. Only acceptance is checked, so Cancel works with any
// folder. An empty refusal text means the folder will do; otherwise returning without the base
// call leaves the modal loop running.
void TfmSelectMultiDownload::done(int Result) {
    if (Result == QDialog::Accepted)
        if (const QString why = TKvoCoreDownloads::DownloadFolderRefusal(GetTargetFolder()); !why.isEmpty()) {
            cbTargetFolder->setFocus();
            if (fmGlobalResource) fmGlobalResource->ShowMessageDlg(why, mtWarning, mbOK);
            return;
        }
    QDialog::done(Result);
}

// The order matters: the rules are reset, then turned into ticks, then shown. Selected flags set
// by the caller beforehand are overwritten. The folder box is left as it is.
bool TfmSelectMultiDownload::Execute() {
    ResetFilters();
    ApplyFilters();
    RefreshList();
    return exec() == QDialog::Accepted;
}

int TfmSelectMultiDownload::SelectedCount() const {
    int n = 0;
    for (const TKvoSelectMultiSongItem& s : Songs) n += s.Selected ? 1 : 0;
    return n;
}

// setChecked does not emit clicked, so setting the six boxes here does not run the rules; whoever
// calls this applies them afterwards.
void TfmSelectMultiDownload::ResetFilters() {
    cbSelectFormat[0]->setChecked(true);
    cbSelectFormat[1]->setChecked(true);
    cbSelectFormat[2]->setChecked(false);
    cbSelectFormat[3]->setChecked(false);
    cbUnselectSameTitle->setChecked(false);
    cbUnselectSameArtist->setChecked(false);
}

void TfmSelectMultiDownload::ApplyFilters() {
    BusyCursor busy;
    for (TKvoSelectMultiSongItem& s : Songs) {
        // An entry without a result is treated as format 0 and follows the MP3 box. An index
        // outside 0 to 3 has no box, so such an entry is never ticked by the rules.
        const int f = s.Result ? int(TKvoAutoDownload::FormatIndexOfSongType(TKvoSongType(s.Result->FormatType))) : 0;
        s.Selected = f >= 0 && f < 4 && cbSelectFormat[f]->isChecked();
    }
    // Repeats are dropped after the format pass because UnselectSame looks only at ticked entries.
    // With an RM and then an MP3 of the same title and RM off, the MP3 stays ticked; in the other
    // order the RM would untick the MP3 and then be unticked itself, leaving neither.
    if (cbUnselectSameTitle->isChecked()) UnselectSame(false);
    if (cbUnselectSameArtist->isChecked()) UnselectSame(true);
}

// Keeps the first ticked entry of each group with the same key, ignoring case: ticked titles
// "Love", "love", "LOVE" leave only the first. Earlier survivors have already unticked their
// equals, so a match is found only after i. Empty keys equal each other, so entries without a
// result form one group. The time grows with the square of the list, which ApplyFilters covers
// with the busy cursor.
void TfmSelectMultiDownload::UnselectSame(bool ByArtist) {
    auto key = [ByArtist](const TKvoSelectMultiSongItem& s) {
        return s.Result ? (ByArtist ? s.Result->Artist : s.Result->Title) : QString();
    };
    for (int i = 0; i < Songs.size(); ++i) {
        if (!Songs[i].Selected) continue;
        for (int j = 0; j < Songs.size(); ++j)
            if (j != i && Songs[j].Selected && key(Songs[j]).compare(key(Songs[i]), Qt::CaseInsensitive) == 0)
                Songs[j].Selected = false;
    }
}

void TfmSelectMultiDownload::RuleClicked() {
    ApplyFilters();
    RefreshList();
}

void TfmSelectMultiDownload::RefreshList() {
    FFilling = true;
    // Deletes the old row items, so no item pointer may be kept across a refresh, and the current
    // row is lost.
    treeSongs->clear();
    QList<QTreeWidgetItem*> rows;
    for (const TKvoSelectMultiSongItem& s : Songs) {
        auto* item = new QTreeWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, s.Selected ? Qt::Checked : Qt::Unchecked);
        // An entry without a result still gets a blank row, which keeps row numbers and Songs
        // indexes in step.
        if (const TKvoOnlineSongLinkDataItem* r = s.Result) {
            item->setText(0, r->Title);
            item->setText(1, r->Artist);
            item->setText(2, r->Album);
            // Speed and size use the result list's own formatting, so both places show the same
            // text.
            item->setText(3, SearchResultCellText(*r, srcConnectSpeed));
            item->setText(4, SearchResultCellText(*r, srcFileSize));
            const int i = SearchResultImageIndex(*r, srcSongType, FormatImages);
            // The index can be -1 for no picture, and FormatIcons may hold fewer icons than there
            // are formats.
            if (i >= 0 && i < FormatIcons.size()) item->setIcon(0, FormatIcons[i]);
        }
        rows << item;
    }
    treeSongs->addTopLevelItems(rows);
    FFilling = false;
    // The item handler was muted during the fill, so the counts are brought up to date here.
    ShowCounts();
}

// Ticks every entry whatever its format; the rule boxes keep their state and take effect again at
// the next rule click.
void TfmSelectMultiDownload::SelectAll() {
    for (TKvoSelectMultiSongItem& s : Songs) s.Selected = true;
    RefreshList();
}

void TfmSelectMultiDownload::SelectInvert() {
    for (TKvoSelectMultiSongItem& s : Songs) s.Selected = !s.Selected;
    RefreshList();
}

void TfmSelectMultiDownload::SelectNone() {
    for (TKvoSelectMultiSongItem& s : Songs) s.Selected = false;
    RefreshList();
}

void TfmSelectMultiDownload::ShowCounts() {
    // Guards against a call before the labels exist. Each text needs a place marker for its
    // number.
    if (!lbSelected) return;
    lbSelected->setText(Lang.GetText(QStringLiteral("lbSelected")).arg(SelectedCount()));
    lbTotal->setText(Lang.GetText(QStringLiteral("lbTotal")).arg(Songs.size()));
}
