#pragma once
// Qt's own file dialog as a person meets it in the window tests: a command
// opens it modally, and the test looks at it and chooses from inside its
// event loop.
#include "support/eventwait.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace zyntest {

// What a test does with the dialog once it shows: looks at it and closes it.
using DialogHandler = std::function<void(QFileDialog*)>;

// Runs Open (a command that opens a modal file dialog) and hands the dialog
// to Handle from inside its own event loop. False when no file dialog came.
inline bool WithFileDialog(const std::function<void()>& Open, const DialogHandler& Handle) {
    bool seen = false;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || seen) return;
        seen = true;
        look.stop();
        Handle(dialog);
        if (dialog->isVisible()) dialog->reject();
    });
    look.start();
    Open();
    look.stop();
    return seen;
}

// Chooses the file Name of Folder as a person does: the name typed into the
// dialog's name box, then Open pressed once the box holds it and the dialog
// takes it. The dialog gives the box the focus when its window activates,
// which may come before or after the test looks: the choice is made once
// the box has it, the state a person meets. (The dialog's own selectFile
// leaves a focused box as it is, so a choice made that way was lost or not
// depending on when the window activated.) True when the dialog took the
// choice and closed.
inline bool ChooseInFileDialog(QFileDialog* Dialog, const QString& Folder, const QString& Name) {
    Dialog->setDirectory(Folder);
    auto* box = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = Dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!box || !buttons) return false;
    QAbstractButton* open = buttons->button(QDialogButtonBox::Open);
    if (!open) return false;
    Dialog->activateWindow();
    if (!WaitFor([&] { return box->hasFocus(); }, 5000)) return false;
    box->setText(Name);
    if (!WaitFor([&] { return box->text() == Name && open->isEnabled(); }, 5000)) return false;
    open->click();
    return WaitFor([&] { return !Dialog->isVisible(); }, 5000);
}

// Types Text into the dialog's name box as a person does, key by key, over
// whatever the box held; no completer list is left open to take the next
// key. True when the box had the focus and holds Text.
inline bool TypeIntoFileDialog(QFileDialog* Dialog, const QString& Text) {
    auto* box = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!box) return false;
    Dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(Dialog)) return false;
    box->setFocus(Qt::MouseFocusReason);
    if (!WaitFor([&] { return box->hasFocus(); }, 5000)) return false;
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    for (QChar c : Text) QTest::keyClick(box, c.toLatin1());
    if (box->completer() && box->completer()->popup()) box->completer()->popup()->hide();
    return box->text() == Text;
}

}  // namespace zyntest
