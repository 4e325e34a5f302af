#pragma once
// The two small windows of the online upgrade.
//
// TfmAskUpgrade shows the upgrade server's page about a new version and asks
// whether to open its release page. Left alone it closes after 30 s as
// "later": silence is never taken as consent. A link of the page the user
// clicks, and a page such a click opens in a new window, goes to the
// desktop's browser (http and https only), once per click, never into the
// dialog; whatever the page does by itself (script navigations, windows,
// clicks made by script) opens nothing. No context menu, no script error
// dialogs.
//
// TfmPromptMsg shows a one-line message with an OK button that counts down
// and closes the window by itself (ShowCountDownPrompt).
//
// Both read ProgramClock::Ticks(), so tests can drive the count-downs.
#include "foundation/ultralangtable.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdint>

namespace webengine {
class Profile;
class View;
}  // namespace webengine

class TfmAskUpgrade : public QDialog {
public:
    explicit TfmAskUpgrade(QWidget* Parent = nullptr);
    ~TfmAskUpgrade() override;

    static constexpr uint32_t CountDownMs = 30000;

    QLabel* sLabelFX1 = nullptr;
    QWidget* pnlVerInfo = nullptr;
    webengine::View* wbInfo = nullptr;  // null without the browser engine
    QLabel* lbNoEngine = nullptr;       // says so in its place
    QLabel* lbNoPage = nullptr;         // in the page's place when it cannot be shown
    QPushButton* btnYes = nullptr;
    QPushButton* btnNo = nullptr;
    QTimer tmAutoUpgraded;
    TUltraLangTable Lang{QStringLiteral("OnlineUpgrade")};

    // CA certificates trusted, besides the engine's own, for the server of
    // the page Execute shows and nothing else (the upgrade's UpgradeCaFile).
    // On that server's host the dialog asks nothing of any other port or
    // scheme: the engine would take a certificate it accepted there for
    // the whole host.
    QString CaFile;

    // True when the user chose OK; false for an empty address, Cancel or the
    // end of the count-down.
    bool Execute(const QString& Url);
    QString PageUrl() const { return FPageUrl; }
    // Writes the count-down into the Cancel button; true once it ran out
    // (the window is then closed as "later").
    bool UpdateCountDown();
    void LayoutWindow();

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void WatchInput(QObject* Target);
    // True once for the user's last click, when it was just now.
    bool TakeClick();
    void tmAutoUpgradedTimer();
    void Retranslate();
    // Puts the text that the page cannot be shown in the page's place, or
    // the page back.
    void ShowPageMissing(bool Missing);
    webengine::Profile* FProfile = nullptr;  // the dialog's own, off the record
    QString FPageUrl;
    uint32_t FStartTick = 0;
    // Until the page asked for is in, the upgrade server's redirects within
    // itself stay inside.
    bool FInfoLoading = false;
    int FInfoLoad = 0;         // counts the pages asked for: a late answer about an earlier one is dropped
    QElapsedTimer FLastClick;  // since the release of the user's last click
    bool FClickPending = false;
};

class TfmPromptMsg : public QDialog {
public:
    explicit TfmPromptMsg(QWidget* Parent = nullptr);

    QLabel* lbPrompt = nullptr;
    QPushButton* btnOk = nullptr;
    QTimer tmAutoDone;
    TUltraLangTable Lang{QStringLiteral("OnlineUpgrade")};

    uint32_t TimeLimit() const { return FTimeLimit; }
    void Execute(const QString& Text, bool AtLowerRight, uint32_t Limit);
    void PlaceWindow(bool AtLowerRight);
    bool UpdateCountDown();

private:
    void tmAutoDoneTimer();
    uint32_t FTimeLimit = 15000;
    uint32_t FStartTick = 0;
};

// Creates the one prompt window on first use and runs it modally; a Limit of
// 0 means 15000 ms.
void ShowCountDownPrompt(const QString& Text, bool AtLowerRight, uint32_t Limit);
// The prompt window once created (tests look at it while it runs).
TfmPromptMsg* CountDownPromptWindow();
