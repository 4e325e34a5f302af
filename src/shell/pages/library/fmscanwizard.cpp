/*
 * Runs the rescan dialog's two jobs. The whole-library choice hands the work to the songs manager
 * and closes the dialog. The folder choice goes from FolderScan to a pool thread, back through
 * FolderListed, then through repeated ScanNextFile turns driven by FStep, and ends in
 * FinishFolderScan. FImportRunning holds from the pausing of the manager's threads until they are
 * resumed, while FFolderScanning is the wish to go on, which a stop clears first; between the two,
 * a stopped import still has to wind up. BeginScan does nothing until a songs manager has been
 * set.
 */
#include "shell/pages/library/fmscanwizard.h"

#include "formats/formats.h"
#include "foundation/apppaths.h"
#include "foundation/ultradirectories.h"
#include "foundation/ultradirectory.h"
#include "library/kvolocalmanager.h"
#include "library/kvosongsmanager.h"
#include "platform/turnwork.h"
#include "widgets/ultramessagebox.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kWidth = 520;

// The dialogs alive, by id: a listing's answer finds its dialog here.
QHash<quint64, TfmScanWizard*>& Wizards() {
    // There is no lock: dialogs are added, removed and looked up on the main thread, and the
    // worker carries only the id.
    static QHash<quint64, TfmScanWizard*> all;
    return all;
}
// Ids count upwards and are not handed out again, so a late answer cannot reach a newer dialog
// that happens to occupy the same address.
quint64 g_nextWizardId = 1;

QFrame* Bevel(QWidget* Parent, const char* Name) {
    auto* f = new QFrame(Parent);
    f->setObjectName(QLatin1String(Name));
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}
}  // namespace

TfmScanWizard::TfmScanWizard(QWidget* Parent) : QDialog(Parent), FId(g_nextWizardId++) {
    Wizards().insert(FId, this);
    setObjectName(QStringLiteral("fmScanWizard"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(Text("TfmScanWizard"));
    setModal(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // SetAdvancedView fixes the window's size itself; the layout must not impose a minimum of its
    // own on it.
    root->setSizeConstraint(QLayout::SetNoConstraint);

    // The simple view: what a rescan means, and one button to start it.
    pnlSimple = new QWidget(this);
    pnlSimple->setObjectName(QStringLiteral("pnlSimple"));
    pnlSimple->setFixedHeight(SimpleHeight);
    auto* sl = new QVBoxLayout(pnlSimple);
    sl->setContentsMargins(16, 16, 16, 12);
    sLabelFX1 = new QLabel(Text("sLabelFX1"), pnlSimple);
    sLabelFX1->setObjectName(QStringLiteral("sLabelFX1"));
    QFont heading = sLabelFX1->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.3);
    sLabelFX1->setFont(heading);
    sLabelFX1->setWordWrap(true);
    auto* sLabel4 = new QLabel(Text("sLabel4"), pnlSimple);
    sLabel4->setObjectName(QStringLiteral("sLabel4"));
    sLabel4->setWordWrap(true);
    auto* sLabel5 = new QLabel(Text("sLabel5"), pnlSimple);
    sLabel5->setObjectName(QStringLiteral("sLabel5"));
    sLabel5->setWordWrap(true);
    btnSwitch = new QPushButton(pnlSimple);
    btnSwitch->setObjectName(QStringLiteral("btnSwitch"));
    btnSwitch->setAutoDefault(false);
    btnContinue = new QPushButton(Text("btnContinue"), pnlSimple);
    btnContinue->setObjectName(QStringLiteral("btnContinue"));
    btnContinue->setDefault(true);
    sl->addWidget(sLabelFX1);
    sl->addSpacing(8);
    sl->addWidget(sLabel5);
    sl->addWidget(sLabel4);
    sl->addStretch(1);
    auto* sb = new QHBoxLayout;
    sb->addWidget(btnSwitch);
    sb->addStretch(1);
    sb->addWidget(btnContinue);
    sl->addLayout(sb);
    root->addWidget(pnlSimple);

    // The advanced view: the choice, the folder and the import's progress.
    pnlAdvance = new QWidget(this);
    pnlAdvance->setObjectName(QStringLiteral("pnlAdvance"));
    pnlAdvance->setFixedHeight(AdvanceHeight);
    auto* al = new QVBoxLayout(pnlAdvance);
    al->setContentsMargins(16, 4, 16, 12);
    auto* group = new QGroupBox(Text("rgScanMode"), pnlAdvance);
    group->setObjectName(QStringLiteral("rgScanMode"));
    auto* gl = new QHBoxLayout(group);
    rbScanComputer = new QRadioButton(Text("rgScanModeComputer"), group);
    rbScanComputer->setObjectName(QStringLiteral("rbScanComputer"));
    rbScanFolder = new QRadioButton(Text("rgScanModeFolder"), group);
    rbScanFolder->setObjectName(QStringLiteral("rbScanFolder"));
    gl->addWidget(rbScanComputer);
    gl->addWidget(rbScanFolder);
    rgScanMode = new QButtonGroup(this);
    rgScanMode->addButton(rbScanComputer, 0);
    rgScanMode->addButton(rbScanFolder, 1);
    al->addWidget(group);
    al->addWidget(Bevel(pnlAdvance, "sBevel1"));
    auto* grid = new QGridLayout;
    auto* sLabel1 = new QLabel(Text("sLabel1"), pnlAdvance);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    edScanFolder = new QLineEdit(pnlAdvance);
    edScanFolder->setObjectName(QStringLiteral("edScanFolder"));
    edScanFolder->installEventFilter(this);
    btnSelectFolder = new QPushButton(Text("btnSelectFolder"), pnlAdvance);
    btnSelectFolder->setObjectName(QStringLiteral("btnSelectFolder"));
    btnSelectFolder->setAutoDefault(false);
    auto* sLabel2 = new QLabel(Text("sLabel2"), pnlAdvance);
    sLabel2->setObjectName(QStringLiteral("sLabel2"));
    labelScanCount = new QLabel(pnlAdvance);
    labelScanCount->setObjectName(QStringLiteral("labelScanCount"));
    auto* sLabel3 = new QLabel(Text("sLabel3"), pnlAdvance);
    sLabel3->setObjectName(QStringLiteral("sLabel3"));
    edScanFileName = new QLineEdit(pnlAdvance);
    edScanFileName->setObjectName(QStringLiteral("edScanFileName"));
    edScanFileName->setReadOnly(true);
    grid->addWidget(sLabel1, 0, 0);
    grid->addWidget(edScanFolder, 0, 1);
    grid->addWidget(btnSelectFolder, 0, 2);
    grid->addWidget(sLabel2, 1, 0);
    grid->addWidget(labelScanCount, 1, 1, 1, 2);
    grid->addWidget(sLabel3, 2, 0);
    grid->addWidget(edScanFileName, 2, 1, 1, 2);
    al->addLayout(grid);
    pbScan = new QProgressBar(pnlAdvance);
    pbScan->setObjectName(QStringLiteral("pbScan"));
    pbScan->setRange(0, 100);
    pbScan->setTextVisible(false);
    al->addWidget(pbScan);
    al->addStretch(1);
    al->addWidget(Bevel(pnlAdvance, "sBevel2"));
    auto* ab = new QHBoxLayout;
    btnBeginScan = new QPushButton(Text("btnBeginScan"), pnlAdvance);
    btnBeginScan->setObjectName(QStringLiteral("btnBeginScan"));
    btnStopScan = new QPushButton(Text("btnStopScan"), pnlAdvance);
    btnStopScan->setObjectName(QStringLiteral("btnStopScan"));
    btnClose = new QPushButton(Text("btnClose"), pnlAdvance);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Push buttons in a dialog are auto-default, so one that got the focus would otherwise be
    // pressed by Enter.
    for (QPushButton* b : {btnBeginScan, btnStopScan, btnClose}) b->setAutoDefault(false);
    ab->addStretch(1);
    ab->addWidget(btnBeginScan);
    ab->addWidget(btnStopScan);
    ab->addWidget(btnClose);
    al->addLayout(ab);
    root->addWidget(pnlAdvance);

    FStep = new QTimer(this);
    // Each turn arms the next one itself, so a slow turn never piles up calls. Starting with a
    // delay also changes the stored interval, which is why every start names its own.
    FStep->setSingleShot(true);
    FStep->setInterval(0);
    connect(FStep, &QTimer::timeout, this, [this] { ScanNextFile(); });

    connect(btnSwitch, &QPushButton::clicked, this, [this] { SetAdvancedView(!FAdvancedView); });
    // This button means the whole library, whatever was chosen in the advanced view before, so the
    // choice is set back first.
    connect(btnContinue, &QPushButton::clicked, this, [this] {
        rbScanComputer->setChecked(true);
        ScanModeChanged();
        BeginScan();
    });
    connect(btnBeginScan, &QPushButton::clicked, this, [this] { BeginScan(); });
    connect(btnStopScan, &QPushButton::clicked, this, [this] { StopFolderScan(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnSelectFolder, &QPushButton::clicked, this, [this] { SelectFolder(); });
    // idClicked comes from the user's clicks alone, not from setChecked, so code that sets a
    // choice has to call ScanModeChanged itself.
    connect(rgScanMode, &QButtonGroup::idClicked, this, [this](int) { ScanModeChanged(); });

    edScanFolder->setText(QDir::toNativeSeparators(TUltraDirectories().Personal()));
    rbScanComputer->setChecked(true);
    ScanModeChanged();
    SetAdvancedView(false);
}

// Taking the id out first means that an answer already queued finds no dialog. The cancel flag
// then tells a walk still running to give up.
TfmScanWizard::~TfmScanWizard() {
    Wizards().remove(FId);
    CancelListing();
    // An import cut short by the dialog's end still lets the scan go on.
    if (FImportRunning && FSongsManager) FSongsManager->ResumeAllThreads();
}

TfmScanWizard* TfmScanWizard::FindById(quint64 Id) { return Wizards().value(Id, nullptr); }

QString TfmScanWizard::Text(const char* Key) const { return FLang.GetText(QLatin1String(Key)); }

// A null manager clears both pointers. This replaces a local manager set earlier through
// SetLocalManager.
void TfmScanWizard::SetSongsManager(TKvoSongsManager* Manager) {
    FSongsManager = Manager;
    FLocalManager = Manager ? Manager->LocalMan() : nullptr;
}

// The simple panel stays visible in both views, with the advanced one below it, so the window is
// 210 high or 210 + 268 = 478. Its start button gives way to the advanced view's own buttons.
void TfmScanWizard::SetAdvancedView(bool Value) {
    FAdvancedView = Value;
    pnlAdvance->setVisible(Value);
    btnContinue->setVisible(!Value);
    btnSwitch->setText(Text(Value ? "btnSwitchLess" : "btnSwitchMore"));
    setFixedSize(kWidth, Value ? SimpleHeight + AdvanceHeight : SimpleHeight);
}

// The same dialog can be shown again, so what the last run left behind is reset here. The folder
// text is kept.
int TfmScanWizard::Execute() {
    SetAdvancedView(false);
    labelScanCount->clear();
    btnBeginScan->setEnabled(true);
    btnStopScan->setEnabled(false);
    rbScanComputer->setChecked(true);
    ScanModeChanged();
    pbScan->setValue(0);
    edScanFileName->clear();
    return exec();
}

void TfmScanWizard::ScanModeChanged() { edScanFolder->setVisible(rbScanFolder->isChecked()); }

void TfmScanWizard::SelectFolder() {
    const QString title = AppTitle();
    // The field shows the platform's separators while Qt's paths use forward slashes, hence the
    // conversion here and back again below. A cancelled browse returns an empty path and leaves
    // the field as it was.
    const QString start = QDir::fromNativeSeparators(edScanFolder->text());
    const QString folder =
        BrowseFolder ? BrowseFolder(title, start) : QFileDialog::getExistingDirectory(this, title, start);
    if (!folder.isEmpty()) edScanFolder->setText(QDir::toNativeSeparators(folder));
}

bool TfmScanWizard::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == edScanFolder && Event->type() == QEvent::MouseButtonDblClick) {
        SelectFolder();
        // The double click is consumed, so the line edit does not also select the word under it.
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

bool TfmScanWizard::Ask(const QString& Question) {
    if (Confirm) return Confirm(Question);
    return TUltraMessageBox::Question(this, windowTitle(), Question) == QMessageBox::Yes;
}

void TfmScanWizard::BeginScan() {
    if (!FSongsManager) return;
    if (rbScanComputer->isChecked()) {
        if (FImportRunning) {
            // The folder import is still running: it has to stop first.
            if (Ask(Text("strAskStopScan"))) StopFolderScan();
            // This returns even after a yes: an import that is adding files ends only on its next
            // turn, and until then the manager's threads are still paused. The user starts the
            // library scan again afterwards.
            return;
        }
        if (FLocalManager) {
            // The mode is set and written before the scan restarts.
            FLocalManager->ScanMode = 0;
            FLocalManager->WriteScanModeSection();
        }
        FSongsManager->StopScan();
        FSongsManager->RescanLibrary();
        accept();
        return;
    }
    QString folder = QDir::fromNativeSeparators(edScanFolder->text().trimmed());
    // An empty field or a path that is not an existing folder is ignored without a message, and
    // the dialog stays open.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    FolderScan(folder);
}

void TfmScanWizard::FolderScan(const QString& Folder) {
    // btnBeginScan is disabled during an import, so this is reached when BeginScan is called by
    // other code.
    if (FImportRunning) {
        // A begin from within the running import asks to stop it.
        if (Ask(Text("strAskStopScan"))) {
            StopFolderScan();
            RestoreButtons();
        }
        return;
    }
    pbScan->setValue(0);
    labelScanCount->clear();
    edScanFileName->clear();
    // Every pause here is matched by one ResumeAllThreads, in FinishFolderScan or, if the dialog
    // dies first, in the destructor. A new way out of the import must keep that pairing.
    FSongsManager->PauseAllThreads();
    FImportRunning = true;
    FFolderScanning = true;
    btnBeginScan->setEnabled(false);
    btnStopScan->setEnabled(true);

    FFiles.clear();
    FIndex = 0;
    // An invalid timer makes the first turn refresh the views at once instead of after kRefreshMs.
    FLastRefresh.invalidate();
    // The tree is walked on a worker thread: a large one takes long, and
    // the dialog's stop and close buttons must be heard meanwhile. It leaves
    // out what every walk of the program does (the kernel's trees, a real
    // folder met twice).
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared, so it outlives whichever side lets go first. The worker gets copies of
    // the id, serial, folder and filter and never a pointer to the dialog, which may be gone
    // before the walk ends.
    FListCancel = cancel;
    FListing = true;
    const quint64 id = FId;
    // The serial tells this dialog's listings apart. If listing 1 is stopped and listing 2 begun,
    // an answer carrying 1 does not match 2 and is dropped.
    const quint64 serial = ++FListSerial;
    QString exts = TKvoFormats::ScanFileExts();
    // A pattern such as *.mp3 becomes the plain extension .mp3.
    exts.remove(QLatin1Char('*'));
    QThreadPool::globalInstance()->start([cancel, id, serial, Folder, exts] {
        QStringList files;
        // No exception may leave a pool thread, as that would end the program. A failed walk
        // yields an empty list, which ends like a finished import with no files: the dialog
        // closes.
        try {
            TUltraDirectory dir;
            // Relaxed order is enough, since the flag guards no other data; the walk only has to
            // see it sooner or later.
            dir.Cancelled = [&cancel] { return cancel->load(std::memory_order_relaxed); };
            // The filter has to be in place before SetDirectory, which does the listing.
            dir.SetExtFilter(exts);
            dir.SetDirectory(Folder);  // lists the tree
            files = std::move(dir.Files);
            // A folder's files come in a stable order, parents before
            // subfolders.
            std::sort(files.begin(), files.end());
        } catch (const std::exception& e) {
            qWarning("Folder import: %s: %s", qPrintable(Folder), e.what());
            files.clear();
        } catch (...) {
            files.clear();
        }
        if (cancel->load()) return;
        // The call is queued to the application object because that lives on the main thread and
        // outlasts the dialog. The list is moved along, not copied, which is why the inner lambda
        // is mutable.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [cancel, id, serial, files = std::move(files)]() mutable {
                // Looked at again because a stop can come after the call was queued and before it
                // is delivered.
                if (cancel->load()) return;
                if (TfmScanWizard* w = FindById(id)) w->FolderListed(serial, std::move(files));
            },
            Qt::QueuedConnection);
    });
}

// Takes the list over and starts the adding. An empty list is not treated apart: the first turn
// finds the index already at the count and finishes.
void TfmScanWizard::FolderListed(quint64 Serial, QStringList Files) {
    if (!FListing || Serial != FListSerial) return;  // an answer no longer wanted
    FListing = false;
    FListCancel.reset();
    if (!FImportRunning) return;
    FFiles = std::move(Files);
    FIndex = 0;
    labelScanCount->setText(QString::number(FFiles.size()));
    // The files are added on later turns of the event loop.
    FStep->start(0);
}

// Clearing FListing makes FolderListed refuse an answer that still gets through. The dialog drops
// only its own hold on the flag; the worker keeps the flag alive for as long as it reads it. With
// no listing under way nothing changes.
void TfmScanWizard::CancelListing() {
    FListing = false;
    if (FListCancel) FListCancel->store(true);
    FListCancel.reset();
}

// While files are being added this only clears the flag, and the next ScanNextFile turn sees it
// and finishes. The flag goes down before FinishFolderScan is called, so that a stopped scan does
// not close the dialog as a completed one does.
void TfmScanWizard::StopFolderScan() {
    FFolderScanning = false;
    // An import stops between two files; a listing has no files to stop
    // between, so the scan ends now.
    if (FListing && FImportRunning) {
        CancelListing();
        FinishFolderScan();
    }
}

void TfmScanWizard::ScanNextFile() {
    // A turn that comes after the import has ended does nothing.
    if (!FImportRunning) return;
    // Files are added for a short stretch per turn of the event loop, then
    // the window repaints and the stop and close buttons are heard; a
    // turn per file would spend far more on the event loop than on the files.
    QElapsedTimer turn;
    turn.start();
    const int count = static_cast<int>(FFiles.size());
    // Checked before the progress is drawn, so a held import does not lay out the same texts every
    // few milliseconds. A stop during the wait skips this and goes on to the finish below.
    if (FFolderScanning && FIndex < count && FSongsManager->SaveTaking()) {
        FStep->start(kSaveWaitMs);
        return;
    }
    // The progress shows the file a turn begins with: it is painted once
    // per turn anyway, and laying out its texts for every file cost more
    // than many of the files.
    if (FFolderScanning && FIndex < count) {
        edScanFileName->setText(QDir::toNativeSeparators(FFiles.at(FIndex)));
        // With 8 files and index 2 the bar stands at 25 and the count at 8 - 2 - 1 = 5, the files
        // after the one shown.
        pbScan->setValue(static_cast<int>(std::lround(double(FIndex) * 100.0 / count)));
        labelScanCount->setText(QString::number(count - FIndex - 1));
    }
    while (FFolderScanning && FIndex < count) {
        // While the library's save is being taken the files wait: each
        // added would begin its taking again, and after a few such the
        // rest of a large library is taken in one long turn.
        if (FSongsManager->SaveTaking()) {
            FStep->start(kSaveWaitMs);
            return;
        }
        const QString file = FFiles.at(FIndex);
        // Moved on before the import, so a file that throws is passed over and not tried again.
        ++FIndex;
        TurnWork::Count();
        try {
            FSongsManager->ImportFile(file);
        } catch (const std::exception& e) {
            // One unreadable file does not end the import.
            qWarning("Folder import: %s: %s", qPrintable(file), e.what());
        }
        TurnWork::Looked();
        // The time is tested after a file, so a turn that gets this far has added or tried at
        // least one, however slow it was.
        if (turn.elapsed() >= kTurnMs) break;
    }
    // Completion and a stop both end here. The refresh comes first, so the views also show the
    // files added since the last timed one.
    if (!FFolderScanning || FIndex >= count) {
        RefreshBrowser();
        if (FFolderScanning) pbScan->setValue(100);
        FinishFolderScan();
        return;
    }
    // The library views follow now and then, not after every file.
    if (!FLastRefresh.isValid() || FLastRefresh.elapsed() >= kRefreshMs) RefreshBrowser();
    FStep->start(0);
}

void TfmScanWizard::RefreshBrowser() {
    // Started before the refresh, so a failing one also waits its full interval before the next
    // try. The failure is logged and the import goes on.
    FLastRefresh.start();
    try {
        FSongsManager->RefreshMediaBrowser();
    } catch (const std::exception& e) {
        qWarning("Folder import: refresh: %s", e.what());
    }
}

void TfmScanWizard::RestoreButtons() {
    btnBeginScan->setEnabled(true);
    btnStopScan->setEnabled(false);
}

// The single end of a folder scan, completed or stopped, in either phase. It puts the dialog back
// to its idle state before it resumes the manager's threads and tells the owner.
void TfmScanWizard::FinishFolderScan() {
    FStep->stop();
    labelScanCount->clear();
    edScanFileName->clear();
    pbScan->setValue(0);
    RestoreButtons();
    FFiles.clear();
    FImportRunning = false;
    // Read before the flag is cleared: still set means the files ran out, cleared means the user
    // stopped. Only the first closes the dialog, and as the last step, after OnFolderScanDone has
    // run.
    const bool finished = FFolderScanning;
    FFolderScanning = false;
    if (FSongsManager) FSongsManager->ResumeAllThreads();
    if (OnFolderScanDone) OnFolderScanDone();
    if (finished) accept();
}

bool TfmScanWizard::MayClose() {
    // Once a stop has been asked for the flag is down, so closing during the last turn does not
    // ask a second time.
    if (!FFolderScanning) return true;
    if (!Ask(Text("strAskStopScan"))) return false;
    StopFolderScan();
    return true;
}

// The close button, Escape and the window's own close box all arrive here, so a no to the question
// keeps the dialog open. After a yes in the middle of adding files the dialog hides first; the
// turn already scheduled then ends the import and resumes the threads.
void TfmScanWizard::reject() {
    if (MayClose()) QDialog::reject();
}
