/*
 * Builds a small fixed-size dialog that shows a name, a version and a web address, each widget
 * placed by hand. The constructor makes the widgets but leaves these three texts empty. FillTexts
 * sets them, and Execute calls it before each modal run, so the box shows the current values. A
 * click on the address label comes back through a callback to lbUrlClick, which passes the shown
 * text to the desktop shell.
 */
#include "shell/messages/fmabout.h"

#include "foundation/apppaths.h"
#include "foundation/ultraversion.h"
#include "platform/desktopshell.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <functional>

namespace {

// A label that reports a left click (the address label).
class TClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A plain callback, since a class without Q_OBJECT can declare no signal of its own; it may
    // stay empty.
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override {
        // The release must fall inside the label, so pressing on it and dragging off before
        // letting go does nothing. OnClick runs before QLabel's own handling, so it must leave the
        // label alive.
        if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick) OnClick();
        QLabel::mouseReleaseEvent(Event);
    }
};

}  // namespace

TfmAbout::TfmAbout(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(Lang.GetText(QStringLiteral("TfmAbout")));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(388, 201);

    lbProgramName = new QLabel(this);
    lbProgramName->setObjectName(QStringLiteral("lbProgramName"));
    lbProgramName->setGeometry(30, 24, 330, 29);
    lbProgramName->setAlignment(Qt::AlignCenter);
    QFont nf = lbProgramName->font();
    nf.setPixelSize(19);
    nf.setBold(true);
    lbProgramName->setFont(nf);

    lbVersion = new QLabel(this);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    lbVersion->setGeometry(30, 62, 330, 20);
    lbVersion->setAlignment(Qt::AlignCenter);

    auto* url = new TClickLabel(this);
    url->setObjectName(QStringLiteral("lbUrl"));
    url->setGeometry(30, 98, 330, 20);
    url->setAlignment(Qt::AlignCenter);
    url->setCursor(Qt::PointingHandCursor);
    // Drawn as a link: underlined, in the link colour (the skins give one
    // that reads on their background; blue without a skin).
    QFont uf = url->font();
    uf.setUnderline(true);
    url->setFont(uf);
    QPalette up = url->palette();
    up.setColor(QPalette::WindowText, Qt::blue);
    url->setPalette(up);
    url->OnClick = [this] { lbUrlClick(); };
    lbUrl = url;

    btnOk = new QPushButton(Lang.GetText(QStringLiteral("btnOk")), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    // Centred by hand: 154 + 80 / 2 = 194, half of the dialog's width of 388.
    btnOk->setGeometry(154, 150, 80, 28);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

TfmAbout::~TfmAbout() = default;

// ProgramName is read here, so a name set after this call shows only after the next one.
void TfmAbout::FillTexts() {
    lbProgramName->setText(ProgramName.isEmpty() ? AppTitle() : ProgramName);
    TUltraVersion version;
    version.SetVersionReader(TUltraFileVersion::ForRunningProgram());
    lbVersion->setText(version.VersionTitle());
    // No address is shown rather than one that leads nowhere.
    const QString address = Lang.GetText(QStringLiteral("HomeUrl")).trimmed();
    lbUrl->setText(address);
    lbUrl->setVisible(!address.isEmpty());
}

int TfmAbout::Execute() {
    FillTexts();
    return exec();
}

// The address is read back from the label, so what opens is what the user sees.
void TfmAbout::lbUrlClick() {
    // Only a web address opens; a failure is not reported.
    const QString url = lbUrl->text().trimmed();
    if (DesktopShell::IsWebAddress(url)) DesktopShell::OpenWebAddress(url);
}
