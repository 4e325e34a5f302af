#pragma once
// A balloon tip: a small frameless window with an icon, a bold heading and
// a text, placed at a control or at a point of a window, that closes itself
// after its visible time or on a click. One balloon at a time; showing a new
// one replaces the old. It stays on the screen of its anchor, its texts cut
// to what a person reads and wrapped within its width.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

class QWidget;
class QTimer;

enum TUltraBalloonPosition { bpLeftDown, bpRightDown, bpLeftUp, bpRightUp };
enum TUltraBalloonIcon { ikNone, ikInformation, ikWarning, ikError };

class TUltraBalloonHint : public QObject {
public:
    explicit TUltraBalloonHint(QObject* Owner = nullptr);
    ~TUltraBalloonHint() override;

    TUltraBalloonPosition DefaultBalloonPosition = bpLeftDown;

    // At the centre of Control (nothing without one).
    void ActivateHint(QWidget* Control, const QString& Text, TUltraBalloonIcon Icon, const QString& Header,
                      int VisibleTimeMs);
    // At Pos, in Window's coordinates (screen coordinates without a window).
    void ActivateHintPos(QWidget* Window, const QPoint& Pos, const QString& Text, TUltraBalloonIcon Icon,
                         const QString& Header, int VisibleTimeMs);
    void CancelHint();

    // The balloon window while one is shown, else nil.
    QWidget* HintWindow() const { return FWindow; }
    // Where the balloon is anchored, in screen coordinates.
    static QPoint PlaceAt(const QPoint& Anchor, const QSize& Size, TUltraBalloonPosition Position);
    // Balloon's top left moved as little as keeps it within Room (a
    // screen's available geometry).
    static QPoint KeptOn(const QRect& Room, const QRect& Balloon);

private:
    QPointer<QWidget> FWindow;
    QTimer* FTimer;
};
