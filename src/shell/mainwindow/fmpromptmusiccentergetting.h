#pragma once
// The small prompt the main window shows while a portal playlist is
// fetched. Main thread only.
#include <QDialog>
#include <QLabel>
#include <QString>

// The small prompt shown while a portal playlist is fetched.
class TfmPromptMusicCenterGetting : public QDialog {
public:
    explicit TfmPromptMusicCenterGetting(QWidget* Parent = nullptr);
    QLabel* lbMessage = nullptr;
    // Shows the prompt (window-modal; the event loop keeps running).
    void ShowPrompt(const QString& Caption, const QString& Message);
};
