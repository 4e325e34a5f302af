/*
 * Builds a dialog around one word-wrapped label, made once in the constructor and refilled with
 * new text at each prompt.
 */
#include "shell/mainwindow/fmpromptmusiccentergetting.h"

#include <QVBoxLayout>

TfmPromptMusicCenterGetting::TfmPromptMusicCenterGetting(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("fmPromptMusicCenterGetting"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(400, 100);
    setStyleSheet(QStringLiteral("QDialog { background: silver; }"));
    auto* box = new QVBoxLayout(this);
    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setWordWrap(true);
    lbMessage->setMinimumSize(349, 49);
    lbMessage->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 20px; color: rgb(91,91,91);"));
    box->addWidget(lbMessage);
}

void TfmPromptMusicCenterGetting::ShowPrompt(const QString& Caption, const QString& Message) {
    setWindowTitle(Caption);
    lbMessage->setText(Message);
    lbMessage->setToolTip(Message);
    // Set before show(), since modality does not change on a visible window; show() returns at
    // once, so the caller runs on while the application's other windows take no input.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
}
