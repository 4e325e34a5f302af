/*
 * Fills the download folder box, the play-after-download choices and the engine limits from the
 * player's download settings and writes them back. Edits only mark opDownload dirty; on a save the
 * dialog first asks Refusal, which makes a new folder or says why it cannot, and then calls
 * SavePage. The folder history comes through the dialog's hook and a choice from the list changes
 * it at once, before any save, so Cancelled has to set its selection back.
 */
#include "shell/options/downloadsheet.h"

#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultratext.h"
#include "shell/common/targetfolderhistory.h"
#include "shell/core/coredownloads.h"
#include "shell/options/fmoptions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {
// Asked anew at each use and never kept, since the hook can only be set after the sheets are
// built. The result is null when the hook is empty or returns null, so callers test it.
TKvoTargetFolderHistoryItem* History(const TfmOptions* Dialog) {
    return Dialog->FolderHistory ? Dialog->FolderHistory() : nullptr;
}

// Makes Folder with every missing parent: 0, or the error that stopped it
// (a parent that is a file gives ENOTDIR).
int MakeDownloadFolder(const QString& Folder) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(Folder));
    // Tries each prefix that ends before a slash, then the whole path: "/a/b" gives "/a" at end 2
    // and "/a/b" at end 4. Starting at 1 skips the leading slash, which would give an empty name.
    // Folders made before a failure stay.
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') continue;
        const QByteArray part = path.left(end);
        if (::mkdir(part.constData(), 0777) == 0) continue;
        // Kept before stat, which may overwrite errno. A failed mkdir does not matter when the
        // folder is there, as with a parent in which the user may not write.
        const int error = errno;
        // Taken already: it must be a folder; missing: it cannot be made.
        struct stat st;
        if (::stat(part.constData(), &st) != 0) return error;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    return 0;
}
}  // namespace

TDownloadSheet::TDownloadSheet(TfmOptions* Dialog) : TOptionSheet(Dialog, "tsDownload") {
    auto* l = new QVBoxLayout(this);
    auto* path = new QGroupBox(Text("gbDownloadPath"), this);
    auto* pl = new QHBoxLayout(path);
    pl->addWidget(new QLabel(Text("lbDownloadFolder"), path));
    cbDownloadTargetFolder = new QComboBox(path);
    cbDownloadTargetFolder->setObjectName(QStringLiteral("cbDownloadTargetFolder"));
    cbDownloadTargetFolder->setEditable(true);
    cbDownloadTargetFolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // activated is sent for the user's choice only, not for setCurrentIndex, so filling the list
    // in LoadPage leaves the history alone.
    connect(cbDownloadTargetFolder, &QComboBox::activated, this, [this](int Index) {
        if (TKvoTargetFolderHistoryItem* h = History(this->Dialog())) {
            h->ItemIndex = Index;
            if (h->OnChange) h->OnChange(h);
        }
        MarkDirty(opDownload);
    });
    // This signal is also sent when code changes the text; LoadPage relies on change tracking
    // being off while it fills the box.
    connect(cbDownloadTargetFolder, &QComboBox::editTextChanged, this, [this] { MarkDirty(opDownload); });
    pl->addWidget(cbDownloadTargetFolder, 1);
    btnSelectDownloadPath = new QPushButton(Text("btnSelectDownloadPath"), path);
    btnSelectDownloadPath->setObjectName(QStringLiteral("btnSelectDownloadPath"));
    btnSelectDownloadPath->setToolTip(Text("Hint_SelectDownloadPath"));
    connect(btnSelectDownloadPath, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this->Dialog(), Text("PromptSelectDownloadPath"),
                                                                 cbDownloadTargetFolder->currentText());
        if (!folder.isEmpty()) SelectDownloadFolder(folder);
    });
    pl->addWidget(btnSelectDownloadPath);
    l->addWidget(path);
    cbMoveSongsToNewFolder = new QCheckBox(this);
    cbMoveSongsToNewFolder->setObjectName(QStringLiteral("cbMoveSongsToNewFolder"));
    cbMoveSongsToNewFolder->hide();
    ckDownloadPlay = new QCheckBox(Text("ckDownloadPlay"), this);
    ckDownloadPlay->setObjectName(QStringLiteral("ckDownloadPlay"));
    Track(ckDownloadPlay, opDownload);
    l->addWidget(ckDownloadPlay);
    rgDownloadPlay = new QGroupBox(Text("rgDownloadPlay"), this);
    rgDownloadPlay->setObjectName(QStringLiteral("rgDownloadPlay"));
    rgDownloadPlayButtons = new QButtonGroup(rgDownloadPlay);
    auto* rl = new QVBoxLayout(rgDownloadPlay);
    const char* const modes[3] = {"DownloadPlay_AfterPlaying", "DownloadPlay_AtEnd", "DownloadPlay_Now"};
    // The button id is the stored PlayCompleteMode, 0 to 2, so reordering the names would change
    // what saved settings mean.
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(Text(modes[i]), rgDownloadPlay);
        rgDownloadPlayButtons->addButton(r, i);
        rl->addWidget(r);
    }
    connect(rgDownloadPlayButtons, &QButtonGroup::idClicked, this, [this] { MarkDirty(opDownload); });
    connect(ckDownloadPlay, &QCheckBox::toggled, rgDownloadPlay, &QWidget::setEnabled);
    l->addWidget(rgDownloadPlay);
    cbDeleteItemWhenReDownload = new QCheckBox(Text("cbDeleteItemWhenReDownload"), this);
    cbDeleteItemWhenReDownload->setObjectName(QStringLiteral("cbDeleteItemWhenReDownload"));
    cbShowDownloadSelectorWindowNextTime = new QCheckBox(Text("cbShowDownloadSelectorWindowNextTime"), this);
    cbShowDownloadSelectorWindowNextTime->setObjectName(QStringLiteral("cbShowDownloadSelectorWindowNextTime"));
    for (QCheckBox* c : {cbDeleteItemWhenReDownload, cbShowDownloadSelectorWindowNextTime}) {
        Track(c, opDownload);
        l->addWidget(c);
    }
    auto* params = new QGroupBox(Text("gbDownloadParams"), this);
    auto* form = new QFormLayout(params);
    // The spin boxes clamp what LoadPage gives them: a stored job count of 20 shows as 10, and
    // becomes 10 once the page is saved.
    edMaxDownloadJobCount = Spin(params, "edMaxDownloadJobCount", 1, 10);
    edMaxDownloadThreadCount = Spin(params, "edMaxDownloadThreadCount", 1, 50);
    edMaxDownloadRetryCount = Spin(params, "edMaxDownloadRetryCount", 0, 99);
    form->addRow(Text("lbMaxDownloadJobCount"), edMaxDownloadJobCount);
    form->addRow(Text("lbMaxDownloadThreadCount"), edMaxDownloadThreadCount);
    form->addRow(Text("lbMaxDownloadRetryCount"), edMaxDownloadRetryCount);
    for (QSpinBox* s : {edMaxDownloadJobCount, edMaxDownloadThreadCount, edMaxDownloadRetryCount}) Track(s, opDownload);
    l->addWidget(params);
    l->addStretch(1);
}

void TDownloadSheet::LoadPage(int Page) {
    // The dialog offers every page to every sheet, so the others are ignored here. Player() must
    // not be null; the dialog checks that before it calls.
    if (Page != opDownload) return;
    TKvoMediaPlayerSetDownload* d = Player()->Download;
    // Each opening of the dialog loads again, so the old entries go first or they would be listed
    // twice.
    cbDownloadTargetFolder->clear();
    if (TKvoTargetFolderHistoryItem* h = History(Dialog())) {
        cbDownloadTargetFolder->addItems(h->Folders());
        cbDownloadTargetFolder->setCurrentIndex(h->ItemIndex);
    }
    // The stored folder wins over the history's own selection. It is searched with a trailing
    // slash, the form SelectDownloadFolder adds, so "/home/music" finds "/home/music/". When the
    // list lacks it, it is shown as plain text and not added.
    const int index = cbDownloadTargetFolder->findText(IncludeTrailingSlash(d->DownloadTargetFolder));
    if (index >= 0) cbDownloadTargetFolder->setCurrentIndex(index);
    else cbDownloadTargetFolder->setEditText(d->DownloadTargetFolder);
    cbMoveSongsToNewFolder->setChecked(false);
    ckDownloadPlay->setChecked(d->PlayWhenDownloadComplete);
    rgDownloadPlay->setEnabled(d->PlayWhenDownloadComplete);
    // A stored mode above 2 has no button and falls back to the last one: 5 selects button 2.
    if (QAbstractButton* b = rgDownloadPlayButtons->button(std::min<int>(d->PlayCompleteMode, 2))) b->setChecked(true);
    cbDeleteItemWhenReDownload->setChecked(d->DeleteSongWhenReDownload);
    cbShowDownloadSelectorWindowNextTime->setChecked(d->DownloadSelectorVisible);
    edMaxDownloadJobCount->setValue(d->MaxDownloadJobCount);
    edMaxDownloadThreadCount->setValue(d->MaxDownloadThreadCount);
    edMaxDownloadRetryCount->setValue(d->MaxDownloadRetryCount);
}

void TDownloadSheet::SelectDownloadFolder(const QString& Folder) {
    const QString folder = IncludeTrailingSlash(QDir::cleanPath(Folder));
    cbDownloadTargetFolder->setEditText(folder);
    if (TKvoTargetFolderHistoryItem* h = History(Dialog())) {
        h->AddFolder(folder);
        const QSignalBlocker block(cbDownloadTargetFolder);
        cbDownloadTargetFolder->clear();
        cbDownloadTargetFolder->addItems(h->Folders());
        cbDownloadTargetFolder->setCurrentIndex(h->IndexOfFolder(folder));
    }
    // Marked here as well, since setEditText sends no signal when the box already shows this
    // folder.
    MarkDirty(opDownload);
}

// Both sides get the slash, so "/a" against "/a/" is no change. A blank box also gives an empty
// result, which callers take as unchanged, so the stored folder is kept.
QString TDownloadSheet::ChangedFolder() const {
    const QString oldFolder = IncludeTrailingSlash(Player()->Download->DownloadTargetFolder);
    const QString text = cbDownloadTargetFolder->currentText().trimmed();
    const QString newFolder = text.isEmpty() ? QString() : IncludeTrailingSlash(text);
    // Exact comparison: on Linux a folder differing in case is another folder.
    return newFolder != oldFolder ? newFolder : QString();
}

QString TDownloadSheet::Refusal(int Page) {
    if (Page != opDownload || !Player()) return {};
    const QString folder = ChangedFolder();
    // An unchanged folder is not tested, so the other options can be saved even while the stored
    // folder cannot be reached.
    if (folder.isEmpty()) return {};
    if (const QString why = TKvoCoreDownloads::DownloadFolderRefusal(folder); !why.isEmpty()) {
        cbDownloadTargetFolder->setFocus();
        return why;
    }
    // A folder that cannot be made would take no download: it is refused
    // here, where the user typed it, rather than at every download later.
    const int error = MakeDownloadFolder(folder);
    if (error == 0) return {};
    cbDownloadTargetFolder->setFocus();
    // Both values go into one arg call, which fills the places in a single pass, so a "%2" in the
    // folder name is not replaced by the error text.
    return Text("PromptDownloadFolderRefused")
        .arg(TUltraText::ReadableCut(folder), QString::fromLocal8Bit(std::strerror(error)));
}

void TDownloadSheet::SavePage(int Page) {
    if (Page != opDownload) return;
    TKvoMediaPlayerSetDownload* d = Player()->Download;
    if (const QString newFolder = ChangedFolder(); !newFolder.isEmpty()) {
        QDir().mkpath(newFolder);
        d->SetDownloadTargetFolder(newFolder);
    }
    // The move switch is not offered: it is saved as shown (off), so no
    // files are moved.
    d->MoveSongsToNewFolder = cbMoveSongsToNewFolder->isChecked();
    d->PlayWhenDownloadComplete = ckDownloadPlay->isChecked();
    // checkedId is -1 when no button is checked; that is saved as 0.
    d->PlayCompleteMode = uint8_t(std::max(rgDownloadPlayButtons->checkedId(), 0));
    d->DeleteSongWhenReDownload = cbDeleteItemWhenReDownload->isChecked();
    d->DownloadSelectorVisible = cbShowDownloadSelectorWindowNextTime->isChecked();
    d->MaxDownloadJobCount = edMaxDownloadJobCount->value();
    d->MaxDownloadThreadCount = edMaxDownloadThreadCount->value();
    d->MaxDownloadRetryCount = edMaxDownloadRetryCount->value();
}

void TDownloadSheet::Cancelled() {
    TKvoTargetFolderHistoryItem* h = History(Dialog());
    if (!h || !Player()) return;
    // After an Apply the stored folder is the applied one, so Cancel goes back to that and not to
    // the folder at opening. A folder the history lacks gives a negative index, and the selection
    // then stays.
    const int index = h->IndexOfFolder(Player()->Download->DownloadTargetFolder);
    if (index >= 0) {
        h->ItemIndex = index;
        if (h->OnChange) h->OnChange(h);
    }
}
