#include "widgets/standardicons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>

namespace {

QHash<int, QIcon>& Decoded() {
    static QHash<int, QIcon> decoded;
    return decoded;
}

// The pixmaps go with the application object, not after it.
void ForgetDecoded() { Decoded().clear(); }

const QIcon& DecodedIcon(QStyle::StandardPixmap Which) {
    // Keyed by the picture alone: the program keeps one base style for its
    // life (skins change the sheet, never the style).
    QHash<int, QIcon>& decoded = Decoded();
    if (decoded.isEmpty()) qAddPostRoutine(ForgetDecoded);
    auto it = decoded.find(int(Which));
    if (it == decoded.end()) it = decoded.insert(int(Which), QApplication::style()->standardIcon(Which));
    return *it;
}

class TLazyStandardIconEngine final : public QIconEngine {
public:
    explicit TLazyStandardIconEngine(QStyle::StandardPixmap Which) : FWhich(Which) {}

    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State State) override {
        // QIcon::paint has already fitted and aligned the rectangle.
        Real().paint(Painter, Rect, Qt::AlignCenter, Mode, State);
    }
    QSize actualSize(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return Real().actualSize(Size, Mode, State);
    }
    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return Real().pixmap(Size, 1.0, Mode, State);
    }
    QPixmap scaledPixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State, qreal Scale) override {
        // Size is in device pixels here, as QIcon passes it.
        return Real().pixmap(Scale > 0 ? Size / Scale : Size, Scale, Mode, State);
    }
    QList<QSize> availableSizes(QIcon::Mode Mode, QIcon::State State) override {
        return Real().availableSizes(Mode, State);
    }
    QIconEngine* clone() const override { return new TLazyStandardIconEngine(FWhich); }
    QString key() const override { return QStringLiteral("TLazyStandardIconEngine"); }
    // Standard pictures are built into the style: never null, and asking
    // must not decode them.
    bool isNull() override { return false; }

private:
    const QIcon& Real() const { return DecodedIcon(FWhich); }
    QStyle::StandardPixmap FWhich;
};

}  // namespace

QIcon LazyStandardIcon(QStyle::StandardPixmap Which) { return QIcon(new TLazyStandardIconEngine(Which)); }
