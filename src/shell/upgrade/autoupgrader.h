#pragma once
// The upgrade checker of one stage: fetches the stage's manifest and its
// minisign signature over https, takes them only when the signature holds
// for the configured key and the version is above the installed one, and,
// when asked to, downloads the listed files into a folder, each checked
// against its size and sha256 before it is reported. It never runs or
// installs anything itself.
//
// Exactly one of OnNoUpdateAvailable, OnNoInfoFile (also for a manifest that
// is not trustworthy), OnHostUnreachable or OnBeginUpgrade answers a check;
// after an accepted OnBeginUpgrade come OnFileDone per file and OnEndUpgrade,
// or OnUpgradeFailed. Every event comes from the event loop (main thread).
#include "platform/nettransfer.h"
#include "shell/upgrade/upgrademanifest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class TKvoAutoUpgrader {
public:
    TKvoAutoUpgrader();
    ~TKvoAutoUpgrader();

    QString InfoFileURL;    // https only
    QString VersionNumber;  // the installed version
    QString PublicKey;      // minisign public key (base64 key line)
    // CA certificates trusted in place of the system's by this checker's own
    // requests to the server of InfoFileURL; empty: the system's.
    QString CaFile;
    // Download the files after an accepted OnBeginUpgrade (into
    // DownloadFolder); false: the files are only reported.
    bool FetchFiles = false;
    QString DownloadFolder;
    // Files to be fetched must pass this too (besides an https address).
    std::function<bool(const TKvoUpgradeFile&)> FileAllowed;

    std::function<void()> OnNoUpdateAvailable;
    std::function<void()> OnNoInfoFile;
    std::function<void()> OnHostUnreachable;
    std::function<void(const TKvoUpgradeManifest& Manifest, bool& CanUpgrade)> OnBeginUpgrade;
    std::function<void(const QString& FileName)> OnFileDone;
    std::function<void()> OnEndUpgrade;
    std::function<void()> OnUpgradeFailed;
    std::function<void(qint64 Done, qint64 Total)> OnProgress;

    void CheckUpdate();  // nothing while busy
    bool IsBusy() const { return FBusy; }
    void Abort();
    const TKvoUpgradeManifest& Manifest() const { return FManifest; }

private:
    enum Step { GetInfo, GetSignature, GetFile };
    void Fetch(const QString& Url, Step S);
    void FetchDone();
    void InfoArrived();
    void NextFile();
    void Finish(const std::function<void()>& Event);
    void Prepare(NetTransfer& T, const QString& Url);

    std::unique_ptr<NetTransfer> FNet;
    Step FStep = GetInfo;
    bool FBusy = false;
    QByteArray FInfo;
    TKvoUpgradeManifest FManifest;
    int FFileIndex = 0;
    qint64 FDone = 0, FTotal = 0;
    std::unique_ptr<QFile> FPart;
    QCryptographicHash FHash{QCryptographicHash::Sha256};
    bool FFileBroken = false;
    // Owner of the queued answers: none fires after Abort or destruction.
    std::unique_ptr<QObject> FContext = std::make_unique<QObject>();
};
