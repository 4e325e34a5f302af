/*
 * Serves two settings pages from one sheet: the greeting box belongs to opMessages and the library
 * settings, the other controls to opGeneral and the player's general settings. The constructor
 * ties each control to its page, so a change marks just that page dirty, and LoadPage and SavePage
 * hand over to the methods of the page asked for. Saving the general page also brings the system's
 * autostart entry into line with its box.
 */
#include "shell/options/generalsheet.h"

#include "foundation/kvolocalsettings.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultratext.h"
#include "widgets/fmglobalresource.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

TGeneralSheet::TGeneralSheet(TfmOptions* Dialog) : TOptionSheet(Dialog, "tsGeneral") {
    auto* l = new QVBoxLayout(this);
    // Name is both the text key and the object name, and the order of the calls is the order of
    // the boxes on the sheet.
    auto check = [&](const char* Name, int Page) {
        auto* c = new QCheckBox(Text(Name), this);
        c->setObjectName(QLatin1String(Name));
        Track(c, Page);
        l->addWidget(c);
        return c;
    };
    cbAutoStartWhenSystemStartup = check("cbAutoStartWhenSystemStartup", opGeneral);
    cbUpgradeAutomatically = check("cbUpgradeAutomatically", opGeneral);
    cbAutoUpgradeNoAsk = check("cbAutoUpgradeNoAsk", opGeneral);
    // The program installs no new programs, only engine files: the choice
    // is kept but can have no effect, and the box says so.
    cbAutoUpgradeNoAsk->setEnabled(false);
    cbAutoUpgradeNoAsk->setToolTip(Text("Hint_AutoUpgradeNoAsk"));
    cbCursorAutoJumpToButtonEnabled = check("cbCursorAutoJumpToButtonEnabled", opGeneral);
    cbGreetMessageVisibled = check("cbGreetMessageVisibled", opMessages);
    cbProxyUsed = check("cbProxyUsed", opGeneral);
    gbProxy = new QGroupBox(Text("gbProxy"), this);
    gbProxy->setObjectName(QStringLiteral("gbProxy"));
    auto* form = new QFormLayout(gbProxy);
    edProxyAddress = new QLineEdit(gbProxy);
    edProxyAddress->setObjectName(QStringLiteral("edProxyAddress"));
    edProxyPort = Spin(gbProxy, "edProxyPort", 0, 65535);
    edProxyUserName = new QLineEdit(gbProxy);
    edProxyUserName->setObjectName(QStringLiteral("edProxyUserName"));
    edProxyPassword = new QLineEdit(gbProxy);
    edProxyPassword->setObjectName(QStringLiteral("edProxyPassword"));
    // The password never shows on screen.
    edProxyPassword->setEchoMode(QLineEdit::Password);
    form->addRow(Text("lbProxyAddress"), edProxyAddress);
    form->addRow(Text("lbProxyPort"), edProxyPort);
    form->addRow(Text("lbProxyUserName"), edProxyUserName);
    form->addRow(Text("lbProxyPassword"), edProxyPassword);
    for (QLineEdit* e : {edProxyAddress, edProxyUserName, edProxyPassword}) Track(e, opGeneral);
    Track(edProxyPort, opGeneral);
    l->addWidget(gbProxy);
    connect(cbProxyUsed, &QCheckBox::toggled, gbProxy, &QWidget::setEnabled);
    l->addStretch(1);
}

void TGeneralSheet::LoadPage(int Page) {
    // The dialog offers every page to every sheet; a page that is neither of these two is ignored.
    if (Page == opGeneral) LoadGeneralPage();
    else if (Page == opMessages) LoadMessagesPage();
}

void TGeneralSheet::SavePage(int Page) {
    if (Page == opGeneral) SaveGeneralPage();
    else if (Page == opMessages) SaveMessagesPage();
}

void TGeneralSheet::LoadGeneralPage() {
    TKvoMediaPlayerSetGeneral* g = Player()->General;
    // The box shows whether the program does start with the system (its
    // autostart entry is there), whatever the setting says; only the save
    // touches the entry, making it what the box shows.
    cbAutoStartWhenSystemStartup->setChecked(fmGlobalResource ? fmGlobalResource->IsAutoRunRegistered()
                                                              : g->RunMeWhenStartup);
    cbProxyUsed->setChecked(g->Proxy->Used);
    // Set directly because toggled is sent only on a change: a new box is unchecked, so loading
    // Used as false sends nothing and the group would stay enabled.
    gbProxy->setEnabled(g->Proxy->Used);
    edProxyAddress->setText(g->Proxy->Address);
    edProxyPort->setValue(g->Proxy->Port);
    edProxyUserName->setText(g->Proxy->UserName);
    edProxyPassword->setText(g->Proxy->Password);
    cbUpgradeAutomatically->setChecked(g->UpgradeAutomatically);
    cbCursorAutoJumpToButtonEnabled->setChecked(g->CursorAutoJumpToButtonEnabled);
    cbAutoUpgradeNoAsk->setChecked(g->AutoUpgradeNoAsk);
}

void TGeneralSheet::SaveGeneralPage() {
    TKvoMediaPlayerSetGeneral* g = Player()->General;
    // Written before ApplyAutoRun, which is handed only a place for the error and not the choice
    // itself.
    g->RunMeWhenStartup = cbAutoStartWhenSystemStartup->isChecked();
    QString error;
    // A failure does not stop the save: the setting keeps the ticked choice, while the next load
    // asks whether the entry is really there. The user is told only when an error text came back.
    if (fmGlobalResource && !fmGlobalResource->ApplyAutoRun(&error) && !error.isEmpty()) {
        // The entry could not be written (a full disk): the old one, if
        // any, stays, and the user learns the choice did not take.
        const QString text = Text("PromptAutoRunNotSaved").arg(TUltraText::ReadableCut(error));
        if (Dialog()->Inform) Dialog()->Inform(text);
        else fmGlobalResource->ShowMessageDlg(text, mtWarning, mbOK);
    }
    g->Proxy->Used = cbProxyUsed->isChecked();
    // Spaces around the address are dropped, but the user name and password are kept as typed,
    // since a space can be part of them. The fields are saved with the proxy off too, so switching
    // it on later finds them filled.
    g->Proxy->Address = edProxyAddress->text().trimmed();
    g->Proxy->Port = edProxyPort->value();
    g->Proxy->UserName = edProxyUserName->text();
    g->Proxy->Password = edProxyPassword->text();
    g->UpgradeAutomatically = cbUpgradeAutomatically->isChecked();
    g->CursorAutoJumpToButtonEnabled = cbCursorAutoJumpToButtonEnabled->isChecked();
    // The box is disabled, so this puts back the value LoadGeneralPage read.
    g->AutoUpgradeNoAsk = cbAutoUpgradeNoAsk->isChecked();
}

void TGeneralSheet::LoadMessagesPage() {
    // Library() is not tested here or in SaveMessagesPage; the dialog's LoadPage and
    // SaveOptionPages return early without it.
    cbGreetMessageVisibled->setChecked(Library()->MessagesSetting()->GreetMessageGroupVisibled);
}

void TGeneralSheet::SaveMessagesPage() {
    Library()->MessagesSetting()->GreetMessageGroupVisibled = cbGreetMessageVisibled->isChecked();
}
