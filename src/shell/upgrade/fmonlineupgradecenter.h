#pragma once
// The online upgrade center: in the background, once per check cycle, it
// asks the upgrade server first about the program, then about the search
// engine files.
//
//  - Nothing is checked while no upgrade server is set (the default), while
//    automatic upgrades are off, or when the server is not an https address.
//  - A stage's manifest counts only with a valid signature of the configured
//    key and a version above the installed one (TKvoAutoUpgrader).
//  - Program stage: a newer program is announced once per run; its https
//    release page opens in the desktop's browser only when the user accepts.
//    Nothing is downloaded, installed or run.
//  - Engine stage: the files (names "<engine>.ini.<ext>") are downloaded and
//    checked, staged in a copy of "Engines/" beside it, and swapped in by
//    renames; the old set is kept until the new engines loaded, and any
//    failure puts it back.
// Main thread only. Tests replace the clock (ProgramClock), the question,
// the settings and the renames.
#include "foundation/ultralangtable.h"
#include "shell/upgrade/autoupgrader.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class TfmAskUpgrade;

struct TKvoUpgradeSettings {
    bool Automatic = true;  // the General setting UpgradeAutomatically
    QString Host;           // "https://host[:port]"; empty: off
    QString PublicKey;
    QString CaFile;
};

class TfmOnlineUpgradeCenter : public QWidget {
public:
    // `Debug`: the program was started with "DEBUG" (a 10 s period).
    explicit TfmOnlineUpgradeCenter(bool Debug, QWidget* Parent = nullptr);
    ~TfmOnlineUpgradeCenter() override;

    static constexpr const char* ProgramInfoPath = "/upgrade/lurka/lurka_upgrade.inf";
    static constexpr const char* EnginesInfoPath = "/upgrade/lurka/lurka_searchengines_upgrade.inf";
    static constexpr const char* AskPagePath = "/upgrade/lurka/upgrademaininfo.html";

    // 10000 ms with "DEBUG"; else 60000 + Random(180000). `Random(n)` gives
    // 0..n-1.
    static uint32_t CheckPeriodFor(bool Debug, const std::function<int(int)>& Random);

    QWidget* pnlInfo = nullptr;
    QLabel* lbInfo = nullptr;
    QProgressBar* pbDownProgress = nullptr;
    QTimer tmUpgradeCheck;
    TKvoAutoUpgrader updMain;
    TUltraLangTable Lang{QStringLiteral("OnlineUpgrade")};

    // ---- hooks (set by the main window; tests replace them)
    // After new engine files were swapped in: reload the engines; true when
    // they loaded (false puts the old set back).
    std::function<bool(TfmOnlineUpgradeCenter* Sender)> OnEnginesUpgraded;
    // Reloads the engines after the old set was put back.
    std::function<void()> OnEnginesRestored;
    // The question about a new program (default: the ask dialog with the
    // server's information page); true: the user accepted.
    std::function<bool(const QString& AskPageUrl)> AskUser;
    // Read at each cycle (default: the player's General settings).
    std::function<TKvoUpgradeSettings()> SettingsSource;
    // The renames of the swap (default: QDir::rename).
    std::function<bool(const QString& From, const QString& To)> Rename;
    // The installed program's version (default: the running program's file version).
    QString ProgramVersion;
    // The engines folder (default: AppPath() + "Engines/").
    QString EnginesFolder;

    // ---- state
    uint32_t CheckPeriod() const { return FCheckPeriod; }
    uint32_t LastCheckTick() const { return FLastCheckTick; }
    int Stage() const { return FStage; }
    bool CanClose() const { return FCanClose; }
    QString AskPageUrl() const { return FAskPageUrl; }
    bool ProgramAnnounced() const { return FAnnounced; }

    void Start();
    void Stop();
    void CheckTimer();
    void SetStage(int Stage);
    void RunCheck();
    void NextStage();
    bool AcceptUpgrade(const TKvoUpgradeManifest& Manifest);
    bool AcceptProgramUpgrade(const TKvoUpgradeManifest& Manifest);
    void InstallEngineFile(const QString& FileName);
    // Swaps the staged engines in; false when it failed (the old set is back).
    bool SwapEngines();
    QString EnginesVersion() const;
    void LayoutWindow();

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    QString Folder(const char* Suffix) const;  // "Engines<Suffix>", no trailing "/"
    void DropStaging();
    TKvoUpgradeSettings FSettings;
    uint32_t FCheckPeriod = 60000;
    uint32_t FLastCheckTick = 0;
    int FStage = 2;
    bool FCanClose = false;
    bool FAnnounced = false;
    bool FStagingBroken = false;
    QString FAskPageUrl;
    QString FStagedVersion;
    std::unique_ptr<TfmAskUpgrade> FAsk;
};
