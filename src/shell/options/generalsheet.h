#pragma once
// The General sheet: start with the system, upgrades, the cursor, the
// proxy (all of the General page) and the greeting box (the Messages
// page). The autostart entry is written only when the General page is
// saved.
#include "shell/options/optionsheet.h"

class QGroupBox;

class TGeneralSheet : public TOptionSheet {
public:
    explicit TGeneralSheet(TfmOptions* Dialog);

    void LoadPage(int Page) override;
    void SavePage(int Page) override;

    QCheckBox *cbAutoStartWhenSystemStartup, *cbProxyUsed, *cbUpgradeAutomatically, *cbCursorAutoJumpToButtonEnabled,
        *cbAutoUpgradeNoAsk, *cbGreetMessageVisibled;
    QGroupBox* gbProxy;
    QLineEdit *edProxyAddress, *edProxyUserName, *edProxyPassword;
    QSpinBox* edProxyPort;

private:
    void LoadGeneralPage();
    void SaveGeneralPage();
    void LoadMessagesPage();
    void SaveMessagesPage();
};
