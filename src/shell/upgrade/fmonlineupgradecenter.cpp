/*
 * Runs the periodic upgrade cycle in the background: a one-second timer waits until the check
 * period has passed, then one updater, updMain, is used for two stages in turn. Stage 0 asks about
 * the program and at most opens a release page; stage 1 fetches engine files. The updater's
 * callbacks carry control onward, and NextStage moves to the following stage or restarts the
 * timer. Engine files are laid over a copy of the current set in a sibling folder, which
 * SwapEngines renames into place, going back to the former set if the new one does not load.
 */
#include "shell/upgrade/fmonlineupgradecenter.h"

#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultraversion.h"
#include "platform/desktopshell.h"
#include "platform/folderops.h"
#include "platform/inifile.h"
#include "shell/common/programclock.h"
#include "shell/upgrade/fmaskupgrade.h"
#include "widgets/fmglobalresource.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Without the global resource or its settings, Automatic is false, so CheckTimer merely waits for
// another period.
TKvoUpgradeSettings ProgramSettings() {
    TKvoUpgradeSettings s;
    if (!fmGlobalResource || !fmGlobalResource->PlayerSettings) {
        s.Automatic = false;
        return s;
    }
    const TKvoMediaPlayerSetGeneral* g = fmGlobalResource->PlayerSettings->General;
    s.Automatic = g->UpgradeAutomatically;
    s.Host = g->UpgradeHost.trimmed();
    s.PublicKey = g->UpgradePublicKey.trimmed();
    s.CaFile = g->UpgradeCaFile.trimmed();
    return s;
}

// The files of a tree (links to folders not followed, the kernel's trees
// never entered), each copied to the same place under To.
bool CopyUpgradeTree(const QString& From, const QString& To, quint64 Device) {
    std::vector<FolderOps::Entry> entries;
    FolderOps::List(FolderOps::Encode(From), &entries);
    for (const FolderOps::Entry& e : entries) {
        if (!e.decodable) continue;
        const QString f = From + QLatin1Char('/') + e.name;
        const QString dest = To + QLatin1Char('/') + e.name;
        if (e.isDir) {
            if (e.isSymLink || !FolderOps::WalkEnters(FolderOps::Encode(f), Device, e.device, e.inode)) continue;
            if (!CopyUpgradeTree(f, dest, e.device)) return false;
        } else if (e.attributes & FolderOps::faArchive) {
            // QFile::copy never overwrites, so the tree under To must start without these files.
            // As To is made only here, subfolders that yield no file are not recreated.
            if (!QDir().mkpath(To) || !QFile::copy(f, dest)) return false;
        }
    }
    return true;
}

bool CopyFolder(const QString& From, const QString& To) {
    if (!QDir().mkpath(To)) return false;
    quint64 device = 0, inode = 0;
    const QByteArray from = FolderOps::Encode(From);
    if (!FolderOps::FolderId(from, &device, &inode) || !FolderOps::WalkBegins(from)) return true;
    return CopyUpgradeTree(From, To, device);
}

}  // namespace

// With Random giving 0 to 179999, the period lies between 60000 and 239999 ms; Debug fixes it at
// 10 s.
uint32_t TfmOnlineUpgradeCenter::CheckPeriodFor(bool Debug, const std::function<int(int)>& Random) {
    if (Debug) return 10000;
    return 60000u + static_cast<uint32_t>(Random(180000));
}

TfmOnlineUpgradeCenter::TfmOnlineUpgradeCenter(bool Debug, QWidget* Parent)
    : QWidget(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("TfmOnlineUpgradeCenter"));
    FCheckPeriod =
        CheckPeriodFor(Debug, [](int n) { return static_cast<int>(QRandomGenerator::global()->bounded(n)); });
    pnlInfo = new QWidget(this);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    lbInfo = new QLabel(pnlInfo);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbInfo->setWordWrap(true);
    lbInfo->setAlignment(Qt::AlignCenter);
    pbDownProgress = new QProgressBar(pnlInfo);
    pbDownProgress->setObjectName(QStringLiteral("pbDownProgress"));
    pbDownProgress->setRange(0, 100);
    pbDownProgress->setValue(0);
    pbDownProgress->setFormat(QStringLiteral("%p%"));
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(pnlInfo);
    setWindowTitle(Lang.GetText(QStringLiteral("TfmOnlineUpgradeCenter")));
    lbInfo->setText(Lang.GetText(QStringLiteral("lbInfo")));
    LayoutWindow();

    SettingsSource = ProgramSettings;
    Rename = [](const QString& From, const QString& To) { return QDir().rename(From, To); };
    try {
        if (auto v = TUltraFileVersion::ForRunningProgram())
            ProgramVersion = v->GetKeyValue(TUltraFileVersion::vkFileVersion);
    } catch (...) {
    }
    // The trailing slash matters: EnginesVersion appends its file name directly, while Folder
    // strips the slash before adding a suffix.
    EnginesFolder = AppPath() + QStringLiteral("Engines/");

    tmUpgradeCheck.setInterval(1000);
    connect(&tmUpgradeCheck, &QTimer::timeout, this, [this] { CheckTimer(); });

    // These endings still move on, so a failed program check does not keep the engines from being
    // checked, and the timer is restarted in the end.
    updMain.OnNoUpdateAvailable = [this] { NextStage(); };
    updMain.OnNoInfoFile = [this] { NextStage(); };
    updMain.OnHostUnreachable = [this] { NextStage(); };
    updMain.OnUpgradeFailed = [this] {
        DropStaging();
        NextStage();
    };
    updMain.OnBeginUpgrade = [this](const TKvoUpgradeManifest& Manifest, bool& CanUpgrade) {
        CanUpgrade = AcceptUpgrade(Manifest);
        // Deferred to the event loop so that the updater can first return from this callback.
        // RunCheck starts nothing while updMain is busy, and the cycle would then stall with its
        // timer stopped.
        if (!CanUpgrade) QTimer::singleShot(0, this, [this] { NextStage(); });
    };
    updMain.OnFileDone = [this](const QString& FileName) {
        if (FStage == 1) InstallEngineFile(FileName);
    };
    // The result of the swap is not needed here: after a failed one SwapEngines has already
    // cleaned up, and the cycle goes on either way.
    updMain.OnEndUpgrade = [this] {
        if (FStage == 1) SwapEngines();
        NextStage();
    };
    updMain.OnProgress = [this](qint64 Done, qint64 Total) {
        // An unknown or zero total shows 0 instead of dividing by it; 3 of 8 gives 37.5, shown as
        // 38.
        pbDownProgress->setValue(Total <= 0 ? 0 : static_cast<int>(qRound(double(Done) / Total * 100)));
    };
    updMain.FileAllowed = [](const TKvoUpgradeFile& F) { return !UpgradeTrust::EngineTargetName(F.Name).isEmpty(); };
}

TfmOnlineUpgradeCenter::~TfmOnlineUpgradeCenter() {
    tmUpgradeCheck.stop();
    updMain.Abort();
}

void TfmOnlineUpgradeCenter::LayoutWindow() {
    const QScreen* s = QGuiApplication::primaryScreen();
    const QRect area = s ? s->geometry() : QRect(0, 0, 1024, 768);
    setFixedSize(200, 160);
    move(area.width() - 200 - 20, area.height() - 160 - 40);
    const int gaugeH = 20;
    pbDownProgress->setGeometry(10, 160 - gaugeH - 10, 180, gaugeH);
    // A label without a height for this width gets 40. The gauge starts at y 130, so such a label
    // sits at (130 - 40) / 2 = 45.
    const int labelH = lbInfo->heightForWidth(148) > 0 ? lbInfo->heightForWidth(148) : 40;
    const int above = 160 - gaugeH - 10;
    lbInfo->setGeometry((200 - 148) / 2, std::max(0, (above - labelH) / 2), 148, labelH);
}

// Both paths ignore the event, so closing at most hides the window while the object and its timer
// live on.
void TfmOnlineUpgradeCenter::closeEvent(QCloseEvent* Event) {
    if (!FCanClose) {
        Event->ignore();
        return;
    }
    hide();  // kept for the next cycle
    Event->ignore();
}

// An empty suffix gives the live folder. Others give siblings, "Engines/" with ".old" becoming
// "Engines.old", so a swap only renames within one parent folder.
QString TfmOnlineUpgradeCenter::Folder(const char* Suffix) const {
    QString base = QDir::cleanPath(EnginesFolder);
    return base + QLatin1String(Suffix);
}

void TfmOnlineUpgradeCenter::Start() {
    // Backdated by 0 to 119 s, so the first check can come early: with a period of 150 s and 100 s
    // taken off, it is due after about 50 s.
    FLastCheckTick = ProgramClock::Ticks() - static_cast<uint32_t>(QRandomGenerator::global()->bounded(120)) * 1000u;
    tmUpgradeCheck.start();
}

void TfmOnlineUpgradeCenter::Stop() {
    tmUpgradeCheck.stop();
    // The updater is stopped before its folders are deleted, or it could still be writing into
    // them.
    updMain.Abort();
    DropStaging();
}

void TfmOnlineUpgradeCenter::CheckTimer() {
    const uint32_t now = ProgramClock::Ticks();
    // Unsigned subtraction stays right when the tick counter wraps: now 5 and last 4294967291 give
    // 10.
    if (now - FLastCheckTick <= FCheckPeriod) return;
    // Stays stopped for the whole cycle, so no second one starts meanwhile; each way out must
    // start it again.
    tmUpgradeCheck.stop();
    FSettings = SettingsSource ? SettingsSource() : TKvoUpgradeSettings{};
    // Stage state starts afresh each cycle.
    FStagingBroken = false;
    FStagedVersion.clear();
    FLastCheckTick = now;
    if (!FSettings.Automatic || !UpgradeTrust::IsHttpsUrl(FSettings.Host)) {
        tmUpgradeCheck.start();  // nothing to ask: wait for the next period
        return;
    }
    SetStage(0);
    RunCheck();
}

QString TfmOnlineUpgradeCenter::EnginesVersion() const {
    const QString file = EnginesFolder + QStringLiteral("Engines.ini");
    if (!QFileInfo::exists(file)) return {};
    IniFile ini(file);
    return ini.ReadString(QStringLiteral("Engines"), QStringLiteral("Version"), QString());
}

// Prepares updMain for the stage and must come before RunCheck. Stage 2 matches neither branch and
// leaves the addresses of stage 1 in place.
void TfmOnlineUpgradeCenter::SetStage(int Stage) {
    FStage = Stage;
    QString host = FSettings.Host;
    while (host.endsWith(QLatin1Char('/'))) host.chop(1);
    FAskPageUrl = host + QLatin1String(AskPagePath);
    updMain.PublicKey = FSettings.PublicKey;
    updMain.CaFile = FSettings.CaFile;
    if (Stage == 0) {
        updMain.InfoFileURL = host + QLatin1String(ProgramInfoPath);
        updMain.VersionNumber = ProgramVersion;
        updMain.FetchFiles = false;  // a program is never downloaded
    } else if (Stage == 1) {
        updMain.InfoFileURL = host + QLatin1String(EnginesInfoPath);
        updMain.VersionNumber = EnginesVersion();
        updMain.FetchFiles = true;
        updMain.DownloadFolder = Folder(".download");
    }
}

// When offline, this and NextStage call each other until stage 2 is reached, which ends the
// recursion and restarts the timer.
void TfmOnlineUpgradeCenter::RunCheck() {
    if (fmUltraGlobalRes && fmUltraGlobalRes->IsOffline()) {
        NextStage();
        return;
    }
    if (!updMain.IsBusy()) updMain.CheckUpdate();
}

void TfmOnlineUpgradeCenter::NextStage() {
    SetStage(FStage + 1);
    if (FStage < 2) {
        RunCheck();
        return;
    }
    // Stage 2 means idle; pinning it keeps a further call from counting upward.
    FStage = 2;
    tmUpgradeCheck.start();
    // The next period counts from the end of the cycle, however long a download or the question to
    // the user took.
    FLastCheckTick = ProgramClock::Ticks();
}

bool TfmOnlineUpgradeCenter::AcceptUpgrade(const TKvoUpgradeManifest& Manifest) {
    if (FStage == 0) return AcceptProgramUpgrade(Manifest);
    if (FStage != 1) return false;
    // Engine files are taken without asking: staged in a copy of the set.
    DropStaging();
    const QString staging = Folder(".upgrade");
    const QString current = Folder("");
    // Starting from a copy keeps engine files that the manifest does not list. With no current
    // set, mkpath alone provides an empty staging folder.
    if ((QFileInfo::exists(current) && !CopyFolder(current, staging)) || !QDir().mkpath(staging)) {
        DropStaging();
        return false;
    }
    FStagedVersion = Manifest.Version;
    return true;
}

// Returns false on every path, even after consent, so the updater never proceeds with the program
// and the engines' stage follows.
bool TfmOnlineUpgradeCenter::AcceptProgramUpgrade(const TKvoUpgradeManifest& Manifest) {
    // Announced once per run; the files listed for the program are never
    // fetched, whatever they are: only the signed release page may open.
    if (FAnnounced) return false;
    // Set before asking, so a refusal or a run-out count-down also counts as announced.
    FAnnounced = true;
    bool accepted = false;
    if (AskUser) {
        accepted = AskUser(FAskPageUrl);
    } else {
        if (!FAsk) FAsk = std::make_unique<TfmAskUpgrade>();
        // Must be set before Execute, whose page load consults it for certificates.
        FAsk->CaFile = FSettings.CaFile;
        accepted = FAsk->Execute(FAskPageUrl);
    }
    if (!accepted) return false;
    FCanClose = false;
    if (UpgradeTrust::IsHttpsUrl(Manifest.ReleasePage)) DesktopShell::OpenWebAddress(Manifest.ReleasePage);
    return false;
}

void TfmOnlineUpgradeCenter::InstallEngineFile(const QString& FileName) {
    const QFileInfo info(FileName);
    if (!info.exists()) return;
    const QString target = UpgradeTrust::EngineTargetName(info.fileName());
    if (target.isEmpty()) {
        // One unusable name or failed copy spoils the whole set: SwapEngines then discards it
        // rather than installing a mixture.
        FStagingBroken = true;
        return;
    }
    const QString dest = Folder(".upgrade") + QLatin1Char('/') + target;
    // The staged copy usually holds the former file of this name, and QFile::copy would fail on
    // it.
    QFile::remove(dest);
    if (!QFile::copy(FileName, dest)) FStagingBroken = true;
}

void TfmOnlineUpgradeCenter::DropStaging() {
    QDir(Folder(".upgrade")).removeRecursively();
    QDir(Folder(".download")).removeRecursively();
}

// True only when the new set is in place and loaded. Everything up to the first rename leaves the
// live folder untouched.
bool TfmOnlineUpgradeCenter::SwapEngines() {
    const QString current = Folder("");
    const QString staging = Folder(".upgrade");
    const QString old = Folder(".old");
    if (FStagingBroken || !QFileInfo::exists(staging)) {
        DropStaging();
        return false;
    }
    // The staged set carries the new version, so the same manifest is not
    // taken again at the next cycle.
    {
        IniFile ini(staging + QStringLiteral("/Engines.ini"));
        bool ok = false;
        const QString have = ini.ReadString(QStringLiteral("Engines"), QStringLiteral("Version"), QString());
        // A higher version brought by the set's own file is kept. The call on the left fills ok,
        // so it has to be evaluated before !ok.
        if (UpgradeTrust::CompareVersions(have, FStagedVersion, &ok) < 0 || !ok)
            ini.WriteString(QStringLiteral("Engines"), QStringLiteral("Version"), FStagedVersion);
        if (!ini.UpdateFile()) {
            DropStaging();
            return false;
        }
    }
    // A leftover from an earlier swap would block the rename below.
    QDir(old).removeRecursively();
    const bool hadCurrent = QFileInfo::exists(current);
    if (hadCurrent && !Rename(current, old)) {
        DropStaging();
        return false;
    }
    // Usable only once the live folder has been moved aside. The name is cleared first, because
    // the old set cannot be renamed onto an existing folder; without a former set, nothing is put
    // back.
    auto restore = [&] {
        if (QFileInfo::exists(current)) QDir(current).removeRecursively();
        if (hadCurrent) Rename(old, current);
        DropStaging();
    };
    if (!Rename(staging, current)) {
        restore();
        return false;
    }
    // Without a callback the set counts as loaded. The old set stays on disk until this answer is
    // known.
    const bool loaded = !OnEnginesUpgraded || OnEnginesUpgraded(this);
    if (!loaded) {
        restore();
        // Called after the former files are back, and only here, since OnEnginesUpgraded has not
        // run on the earlier failures.
        if (OnEnginesRestored) OnEnginesRestored();
        return false;
    }
    QDir(old).removeRecursively();
    DropStaging();
    return true;
}
