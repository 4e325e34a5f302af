#pragma once
// A message shown inside a window, for the desktops where a tray balloon
// would reach nobody: a small framed note in the window's lower right
// corner, above everything else in it, with a title, the text and a close
// button. It takes no focus and blocks nothing, and it goes by itself after
// its time; a new message replaces the one shown.
#include <QFrame>
#include <QString>
#include <QTimer>

class QLabel;
class QToolButton;

class TUltraMessageToast : public QFrame {
public:
    // Parent: the widget it stands in (the window's central widget).
    explicit TUltraMessageToast(QWidget* Parent);

    void ShowMessage(const QString& Title, const QString& Text, int TimeoutSeconds);
    QString Title() const;
    QString Text() const;

    QLabel* lbTitle = nullptr;
    QLabel* lbText = nullptr;
    QToolButton* btnClose = nullptr;
    // Room kept free below it (a status line of the window's own).
    int BottomMargin = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Place();
    QTimer FTimer;
    QString FTitle, FText;
};
