/*
 * Runs an upgrade check as a chain of single transfers: manifest, signature, then the listed files
 * one after another. Fetch starts a transfer and records its step, and FetchDone uses that step to
 * choose what follows. Follow-ups are queued on FContext, so the finished transfer's callback
 * returns before Fetch replaces FNet, and Abort can drop them by replacing FContext. FBusy spans
 * the whole chain and is cleared just before the closing event.
 */
#include "shell/upgrade/autoupgrader.h"

#include "platform/nettrust.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {
// The manifests are small; anything larger is not one of ours.
constexpr qint64 kMaxManifest = 1024 * 1024;

// Separates failures to reach or keep talking to the server, answered by OnHostUnreachable, from
// other errors, which end in OnNoInfoFile.
bool Unreachable(NetError e) {
    switch (e) {
    case NetError::Resolve:
    case NetError::Connect:
    case NetError::ConnectTimeout:
    case NetError::Proxy:
    case NetError::Tls:
    case NetError::Stalled:
    case NetError::Timeout: return true;
    default: return false;
    }
}
}  // namespace

TKvoAutoUpgrader::TKvoAutoUpgrader() = default;
TKvoAutoUpgrader::~TKvoAutoUpgrader() { Abort(); }

// The transfer is stopped before the partial file is removed, so no chunk arrives for a file that
// is gone. No event is fired.
void TKvoAutoUpgrader::Abort() {
    if (FNet) FNet->Abort();
    if (FPart) {
        FPart->remove();
        FPart.reset();
    }
    FBusy = false;
    FContext = std::make_unique<QObject>();  // drops the answers still queued
}

// FBusy is cleared first so that the handler may start a new check at once.
void TKvoAutoUpgrader::Finish(const std::function<void()>& Event) {
    FBusy = false;
    if (Event) Event();
}

void TKvoAutoUpgrader::Prepare(NetTransfer& T, const QString& Url) {
    T.Url = Url;
    // No redirects: an answer from anywhere but the asked https address is
    // no answer.
    T.MaxRedirects = 0;
    // The settings' authority vouches for the upgrade's own server alone:
    // files the manifest names elsewhere come with the system's trust.
    T.CaFile = NetTrust::SameServer(Url, InfoFileURL) ? CaFile : QString();
    T.ConnectTimeoutMs = 15000;
    T.StallTimeoutMs = 30000;
}

void TKvoAutoUpgrader::CheckUpdate() {
    if (FBusy) return;
    FBusy = true;
    FInfo.clear();
    FManifest = {};
    if (!UpgradeTrust::IsHttpsUrl(InfoFileURL)) {
        // Answer from the event loop, as a network answer would come.
        QTimer::singleShot(0, FContext.get(), [this] { Finish(OnHostUnreachable); });
        return;
    }
    Fetch(InfoFileURL, GetInfo);
}

// Replaces FNet, destroying the previous transfer, so it must not be called from within that
// transfer's own callbacks. File data is streamed to FPart and hashed on the way; the manifest and
// signature are kept in memory up to kMaxManifest.
void TKvoAutoUpgrader::Fetch(const QString& Url, Step S) {
    FStep = S;
    FNet = std::make_unique<NetTransfer>();
    Prepare(*FNet, Url);
    if (S == GetFile) {
        FNet->OnData = [this](NetTransfer&, QByteArrayView chunk) {
            // Chunks that still come in after a failure are dropped.
            if (FFileBroken || !FPart) return;
            const TKvoUpgradeFile& f = FManifest.Files[FFileIndex];
            // The size is tested before writing: with 900 of 1000 bytes stored, a chunk of 200
            // fails the download.
            if (FPart->size() + chunk.size() > f.Size || FPart->write(chunk.data(), chunk.size()) != chunk.size()) {
                // Longer than announced, or the disk refused: no OnDone after
                // the abort, so the failure is reported from here.
                FFileBroken = true;
                FNet->Abort();
                FPart->remove();
                FPart.reset();
                QTimer::singleShot(0, FContext.get(), [this] { Finish(OnUpgradeFailed); });
                return;
            }
            FHash.addData(chunk);
            FDone += chunk.size();
            if (OnProgress) OnProgress(FDone, FTotal);
        };
    } else {
        FNet->KeepBody = true;
        FNet->MaxKeepBody = kMaxManifest;
    }
    FNet->OnDone = [this](NetTransfer&) { FetchDone(); };
    FNet->Start();
}

void TKvoAutoUpgrader::FetchDone() {
    NetTransfer& t = *FNet;
    if (FStep == GetFile) {
        const TKvoUpgradeFile& f = FManifest.Files[FFileIndex];
        // flush comes before the size and hash comparison, so a write error that only shows up
        // then also counts as failure.
        const bool good = !FFileBroken && t.HttpOk() && FPart && FPart->flush() && FPart->size() == f.Size &&
                          FHash.result() == f.Sha256;
        if (!good) {
            if (FPart) FPart->remove();
            FPart.reset();
            QTimer::singleShot(0, FContext.get(), [this] { Finish(OnUpgradeFailed); });
            return;
        }
        FPart->close();
        const QString target = QDir(DownloadFolder).filePath(f.Name);
        // QFile::rename does not overwrite, so a file left from an earlier download has to go
        // first. The final name appears only after the checks passed.
        QFile::remove(target);
        if (!FPart->rename(target)) {
            FPart->remove();
            FPart.reset();
            QTimer::singleShot(0, FContext.get(), [this] { Finish(OnUpgradeFailed); });
            return;
        }
        FPart.reset();
        if (OnFileDone) OnFileDone(target);
        ++FFileIndex;
        QTimer::singleShot(0, FContext.get(), [this] { NextFile(); });
        return;
    }
    if (Unreachable(t.Error())) {
        QTimer::singleShot(0, FContext.get(), [this] { Finish(OnHostUnreachable); });
        return;
    }
    if (!t.HttpOk()) {  // 404, a refused scheme, a cut transfer: no usable information
        QTimer::singleShot(0, FContext.get(), [this] { Finish(OnNoInfoFile); });
        return;
    }
    if (FStep == GetInfo) {
        // The raw bytes are kept because the signature covers them exactly; parsing waits until it
        // has been verified.
        FInfo = t.Body();
        const QString sigUrl = InfoFileURL + QStringLiteral(".minisig");
        QTimer::singleShot(0, FContext.get(), [this, sigUrl] {
            if (FBusy) Fetch(sigUrl, GetSignature);
        });
        return;
    }
    const QByteArray signature = t.Body();
    QTimer::singleShot(0, FContext.get(), [this, signature] {
        if (!FBusy) return;
        // The order matters: ParseManifest is reached only when the signature holds.
        if (!UpgradeTrust::VerifyMinisign(FInfo, signature, PublicKey) ||
            !UpgradeTrust::ParseManifest(FInfo, FManifest)) {
            Finish(OnNoInfoFile);
            return;
        }
        InfoArrived();
    });
}

void TKvoAutoUpgrader::InfoArrived() {
    bool ok = false;
    // An equal or older version, or one that cannot be compared, counts as no update.
    if (UpgradeTrust::CompareVersions(FManifest.Version, VersionNumber, &ok) <= 0 || !ok) {
        Finish(OnNoUpdateAvailable);
        return;
    }
    if (FetchFiles) {
        for (const TKvoUpgradeFile& f : FManifest.Files) {
            // Name is joined to DownloadFolder later, so names with a path separator are refused.
            // This runs before OnBeginUpgrade, so no upgrade is offered from a refused manifest.
            if (!UpgradeTrust::IsHttpsUrl(f.Url) || f.Name.contains(QLatin1Char('/')) ||
                f.Name.contains(QLatin1Char('\\')) || (FileAllowed && !FileAllowed(f))) {
                Finish(OnNoInfoFile);  // one bad entry makes the whole manifest suspect
                return;
            }
        }
    }
    // Starts as false, so without a handler, or with one that leaves it alone, the check ends here
    // without a further event.
    bool can = false;
    if (OnBeginUpgrade) OnBeginUpgrade(FManifest, can);
    if (!FBusy) return;  // aborted from the event
    if (!can) {
        FBusy = false;
        return;
    }
    if (!FetchFiles) {
        Finish(OnEndUpgrade);
        return;
    }
    // Progress runs over all files together: with sizes 300 and 700, 200 bytes into the second
    // file reports 500 of 1000.
    FFileIndex = 0;
    FDone = 0;
    FTotal = 0;
    for (const TKvoUpgradeFile& f : FManifest.Files) FTotal += f.Size;
    QDir().mkpath(DownloadFolder);
    NextFile();
}

// Called once per file and once more past the end, where the upgrade finishes; an empty file list
// therefore ends at once in OnEndUpgrade.
void TKvoAutoUpgrader::NextFile() {
    if (!FBusy) return;
    if (FFileIndex >= FManifest.Files.size()) {
        Finish(OnEndUpgrade);
        return;
    }
    const TKvoUpgradeFile& f = FManifest.Files[FFileIndex];
    // Data goes to a ".part" name, truncating any leftover, and FetchDone renames it once it is
    // verified.
    FPart = std::make_unique<QFile>(QDir(DownloadFolder).filePath(f.Name + QStringLiteral(".part")));
    if (!FPart->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        FPart.reset();
        Finish(OnUpgradeFailed);
        return;
    }
    // Hash and failure flag belong to a single file and are cleared before its transfer starts.
    FHash.reset();
    FFileBroken = false;
    Fetch(f.Url, GetFile);
}
