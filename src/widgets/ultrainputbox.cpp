#include "widgets/ultrainputbox.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QWidget>

bool UltraInputBox::Ask(QWidget* Parent, const QString& Caption, const QString& Prompt, QString& Text) {
    QInputDialog box(Parent);
    box.setObjectName(QStringLiteral("InputBox"));
    box.setWindowTitle(Caption);
    box.setLabelText(Prompt);
    box.setInputMode(QInputDialog::TextInput);
    box.setTextValue(Text);
    if (auto* edit = box.findChild<QLineEdit*>()) {
        // The skin's sheet may change the box's font: measure as it will draw.
        edit->ensurePolished();
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        const QMargins margins = edit->textMargins();
        // The line edit keeps two pixels on either side of its text, and the
        // cursor after the last character needs one more.
        const int room = QFontMetrics(edit->font()).horizontalAdvance(Text) + 2 * frame + margins.left() +
                         margins.right() + 2 * 2 + 2;
        const QScreen* screen = Parent ? Parent->screen() : QGuiApplication::primaryScreen();
        const int most = screen ? screen->availableGeometry().width() * 3 / 4 : room;
        edit->setMinimumWidth(qMin(room, most));
    }
    if (box.exec() != QDialog::Accepted) return false;
    Text = box.textValue();
    return true;
}
