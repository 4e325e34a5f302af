/*
 * Asks where a song should be saved before it is downloaded. The caller sets TargetPath to a
 * proposed path and calls Execute, which fills the fields in Prepare, runs the dialog and, once
 * accepted, lets Confirm write the chosen path back to TargetPath. In between, done keeps the
 * dialog open as long as the folder is refused. Two flags, both cleared by Prepare, record whether
 * the folder and the show-again box were touched; the matching settings are written only if they
 * were.
 */
#include "shell/pages/downloads/fmdownloadselector.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "formats/formatexts.h"
#include "foundation/kvomediaplayersettings.h"
#include "platform/safefilename.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "shell/common/targetfolderhistory.h"
#include "shell/core/coredownloads.h"
#include "widgets/fmglobalresource.h"

namespace {
// Null while the global resource or its settings are missing; the dialog then still works but
// neither reads nor stores settings.
TKvoMediaPlayerSetDownload* Settings() {
    return fmGlobalResource && fmGlobalResource->PlayerSettings ? fmGlobalResource->PlayerSettings->Download : nullptr;
}
}  // namespace

// History may be null; it is tested before each use. The widgets are made without texts, which
// ApplyLanguage adds at the end.
TfmDownloadSelector::TfmDownloadSelector(TKvoTargetFolderHistoryItem* History, QWidget* Parent)
    : QDialog(Parent), FHistory(History), FResult(std::make_unique<TKvoOnlineSongLinkDataItem>()) {
    setObjectName(QStringLiteral("fmDownloadSelector"));
    // A replaceable function, so the folder can be chosen without the system dialog. An empty
    // string means the choice was cancelled.
    ChooseFolder = [](QWidget* P) { return QFileDialog::getExistingDirectory(P); };
    auto* box = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setWordWrap(true);
    box->addWidget(Label1);

    FSongBox = new QGroupBox(this);
    auto* song = new QFormLayout(FSongBox);
    edTitle = new QLineEdit(FSongBox);
    edArtist = new QLineEdit(FSongBox);
    edAlbum = new QLineEdit(FSongBox);
    cbSongType = new QComboBox(FSongBox);
    edFileLength = new QLineEdit(FSongBox);
    for (QLineEdit* e : {edTitle, edArtist, edAlbum, edFileLength}) e->setReadOnly(true);
    cbSongType->setEnabled(false);
    // Items are added in the order of the type values, so an item's index equals its type and
    // Prepare can use FormatType as the index directly.
    for (int i = 0; i < KvoSongTypeCount; ++i) {
        TKvoFormat f;
        f.SetSongType(TKvoSongType(i));
        cbSongType->addItem(f.GetTypeName());
    }
    cbSongType->setCurrentIndex(-1);
    // The order must match the keys in ApplyLanguage, which sets the labels by the same index.
    QWidget* fields[5] = {edTitle, edArtist, edAlbum, cbSongType, edFileLength};
    for (int i = 0; i < 5; ++i) {
        FTitleLabels[i] = new QLabel(FSongBox);
        song->addRow(FTitleLabels[i], fields[i]);
    }
    box->addWidget(FSongBox);

    FFolderBox = new QGroupBox(this);
    auto* folder = new QFormLayout(FFolderBox);
    auto* folderRow = new QHBoxLayout;
    cbTargetFolder = new QComboBox(FFolderBox);
    cbTargetFolder->setObjectName(QStringLiteral("cbTargetFolder"));
    cbTargetFolder->setEditable(true);
    cbTargetFolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btnBrowserTargetFolder = new QPushButton(FFolderBox);
    btnBrowserTargetFolder->setObjectName(QStringLiteral("btnBrowserTargetFolder"));
    folderRow->addWidget(cbTargetFolder, 1);
    folderRow->addWidget(btnBrowserTargetFolder);
    folder->addRow(folderRow);
    edTargetFileName = new QLineEdit(FFolderBox);
    edTargetFileName->setObjectName(QStringLiteral("edTargetFileName"));
    FSaveAsLabel = new QLabel(FFolderBox);
    folder->addRow(FSaveAsLabel, edTargetFileName);
    box->addWidget(FFolderBox);

    auto* bottom = new QHBoxLayout;
    cbShowWindowNextTime = new QCheckBox(this);
    cbShowWindowNextTime->setObjectName(QStringLiteral("cbShowWindowNextTime"));
    cbShowWindowNextTime->setChecked(true);
    btnSaveAsDefault = new QPushButton(this);
    btnSaveAsDefault->setObjectName(QStringLiteral("btnSaveAsDefault"));
    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    btnOK->setDefault(true);
    bottom->addWidget(cbShowWindowNextTime);
    bottom->addWidget(btnSaveAsDefault);
    bottom->addStretch(1);
    bottom->addWidget(buttons);
    box->addLayout(bottom);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnBrowserTargetFolder, &QPushButton::clicked, this, [this] { btnBrowserTargetFolderClick(); });
    connect(btnSaveAsDefault, &QPushButton::clicked, this, [this] { btnSaveAsDefaultClick(); });
    // clicked fires only for the user, not for setChecked, so loading the saved state doesn't
    // count as a choice.
    connect(cbShowWindowNextTime, &QCheckBox::clicked, this, [this] { FShowAgainClicked = true; });
    // Unlike clicked, this signal also fires when code changes the text, so Prepare has to clear
    // the flag after it fills the box.
    connect(cbTargetFolder, &QComboBox::currentTextChanged, this, [this] { FFolderChanged = true; });
    // Needs all widgets in place, and comes before resize so that the size hint takes the texts
    // into account.
    ApplyLanguage();
    resize(520, sizeHint().height());
}

TfmDownloadSelector::~TfmDownloadSelector() = default;

void TfmDownloadSelector::ApplyLanguage() {
    setWindowTitle(Lang.GetText(QStringLiteral("DownloadSelector_Caption")));
    Label1->setText(Lang.GetText(QStringLiteral("DownloadSelector_Instruction")));
    FSongBox->setTitle(Lang.GetText(QStringLiteral("DownloadSelector_SongInfos")));
    const char* const keys[5] = {"DownloadSelector_Title", "DownloadSelector_Artist", "DownloadSelector_Album",
                                 "DownloadSelector_SongType", "DownloadSelector_FileLength"};
    for (int i = 0; i < 5; ++i) FTitleLabels[i]->setText(Lang.GetText(QLatin1String(keys[i])));
    FFolderBox->setTitle(Lang.GetText(QStringLiteral("DownloadSelector_Folder")));
    FSaveAsLabel->setText(Lang.GetText(QStringLiteral("DownloadSelector_SaveAs")));
    btnBrowserTargetFolder->setText(Lang.GetText(QStringLiteral("DownloadSelector_Browse")));
    cbShowWindowNextTime->setText(Lang.GetText(QStringLiteral("DownloadSelector_ShowNextTime")));
    btnSaveAsDefault->setText(Lang.GetText(QStringLiteral("DownloadSelector_SaveAsDefault")));
    btnOK->setText(Lang.GetText(QStringLiteral("ButtonOK")));
    btnCancel->setText(Lang.GetText(QStringLiteral("ButtonCancel")));
}

void TfmDownloadSelector::LoadSettings() {
    if (const TKvoMediaPlayerSetDownload* s = Settings()) cbShowWindowNextTime->setChecked(s->DownloadSelectorVisible);
    if (FHistory) FHistory->FillComboBox(cbTargetFolder);
}

// Reads TargetPath, so the caller must set it first. The result is copied and the caller's item
// stays unchanged.
void TfmDownloadSelector::Prepare(const TKvoOnlineSongLinkDataItem* Result) {
    FResult->Assign(Result);
    edTitle->setText(FResult->Title);
    edArtist->setText(FResult->Artist);
    edAlbum->setText(FResult->Album);
    // A type outside the list gives -1, which leaves the box blank.
    cbSongType->setCurrentIndex(FResult->FormatType < KvoSongTypeCount ? FResult->FormatType : -1);
    // Bytes are divided by 1024 * 1024: 5242880 is shown as "5.00M".
    edFileLength->setText(QString::asprintf("%.2fM", double(FResult->FileSize) / 1048576.0));
    const QFileInfo path(TargetPath);
    // The history is filled in first and the proposed folder set afterwards, so the proposal is
    // what the box shows. "/music/a.mp3" gives "/music/" here and "a.mp3" in the name box.
    if (FHistory) FHistory->FillComboBox(cbTargetFolder);
    cbTargetFolder->setCurrentText(IncludeTrailingSlash(path.path()));
    edTargetFileName->setText(path.fileName());
    FFolderChanged = false;
    if (const TKvoMediaPlayerSetDownload* s = Settings()) cbShowWindowNextTime->setChecked(s->DownloadSelectorVisible);
    FShowAgainClicked = false;
}

// Runs only after acceptance, so a cancelled dialog leaves TargetPath as it was. The folder is
// trimmed and tidied: "/music/../songs" becomes "/songs/".
void TfmDownloadSelector::Confirm() {
    // The name box holds one file name: separators or ".." cannot move the
    // file elsewhere than the folder shown.
    TargetPath = IncludeTrailingSlash(QDir::cleanPath(cbTargetFolder->currentText().trimmed())) +
                 SafeFileName(edTargetFileName->text().trimmed());
    if (FShowAgainClicked)
        if (TKvoMediaPlayerSetDownload* s = Settings()) {
            s->DownloadSelectorVisible = cbShowWindowNextTime->isChecked();
            s->SaveSettings();
        }
}

// Returns true only if the user accepted; a null result returns false without showing the dialog.
bool TfmDownloadSelector::Execute(const TKvoOnlineSongLinkDataItem* Result) {
    if (!Result) return false;
    Prepare(Result);
    if (exec() != QDialog::Accepted) return false;
    Confirm();
    return true;
}

void TfmDownloadSelector::btnBrowserTargetFolderClick() {
    const QString folder = ChooseFolder ? ChooseFolder(this) : QString();
    if (folder.isEmpty()) return;
    cbTargetFolder->setCurrentText(IncludeTrailingSlash(folder));
    if (FHistory) FHistory->AddFolder(folder);
    // Set explicitly because picking the folder already shown doesn't change the text, so no
    // signal would set the flag.
    FFolderChanged = true;
}

// An empty reason means the folder is accepted. Otherwise the folder box gets the focus and the
// reason is shown; without the global resource the refusal still holds, but no message appears.
bool TfmDownloadSelector::FolderRefused() {
    const QString why = TKvoCoreDownloads::DownloadFolderRefusal(cbTargetFolder->currentText());
    if (why.isEmpty()) return false;
    cbTargetFolder->setFocus();
    if (fmGlobalResource) fmGlobalResource->ShowMessageDlg(why, mtWarning, mbOK);
    return true;
}

// QDialog's accept ends up here, so the OK button and the Enter key both pass this check.
// Returning early leaves the dialog open; cancelling is never held up.
void TfmDownloadSelector::done(int Result) {
    if (Result == QDialog::Accepted && FolderRefused()) return;
    QDialog::done(Result);
}

// An untouched folder ends the command before the check, so no warning appears for it. The
// history's current item moves only if the folder is already listed; the settings take the folder
// either way.
void TfmDownloadSelector::btnSaveAsDefaultClick() {
    if (!FFolderChanged || FolderRefused()) return;
    const QString folder = IncludeTrailingSlash(cbTargetFolder->currentText().trimmed());
    if (FHistory) {
        const int at = FHistory->IndexOfFolder(folder);
        if (at >= 0) FHistory->ItemIndex = at;
    }
    if (TKvoMediaPlayerSetDownload* s = Settings()) {
        s->DownloadTargetFolder = folder;
        s->SaveSettings();
    }
}
