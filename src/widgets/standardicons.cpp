#include "widgets/standardicons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

QHash<int, QIcon>& Decoded() {
    static QHash<int, QIcon> decoded;
    return decoded;
}

// The pixmaps go with the application object, not after it.
void ForgetDecoded() { Decoded().clear(); }

const QIcon& KeepDecoded(int Which, const QIcon& Icon) {
    QHash<int, QIcon>& decoded = Decoded();
    if (decoded.isEmpty()) qAddPostRoutine(ForgetDecoded);
    return *decoded.insert(Which, Icon);
}

// The helper's state, shared with the main thread under Lock.
struct TDecoding {
    std::mutex Lock;
    std::condition_variable Changed;
    QString StyleName;
    QList<int> Queue;         // asked for, not started
    int Current = -1;         // being decoded
    QHash<int, QIcon> Ready;  // decoded, not yet taken by the main thread
    bool Open = true;         // takes requests
    int Delivered = 0;        // handed to the main thread
    std::thread Helper;
};
TDecoding* gDecoding = nullptr;

void DecodeLoop(TDecoding* D) {
    // A style of the application's own kind, for this thread alone: its
    // icons come from the same files as the application style's.
    std::unique_ptr<QStyle> style(QStyleFactory::create(D->StyleName));
    // Pictures off the main thread are not to be had on every platform.
    const bool usable = style && !QPixmap(1, 1).isNull();
    std::unique_lock<std::mutex> lock(D->Lock);
    if (!usable) {
        D->Open = false;
        D->Queue.clear();
        D->Changed.notify_all();
        return;
    }
    for (;;) {
        D->Changed.wait(lock, [D] { return !D->Queue.isEmpty() || !D->Open; });
        if (D->Queue.isEmpty()) break;
        const int which = D->Current = D->Queue.takeFirst();
        lock.unlock();
        QIcon icon = style->standardIcon(QStyle::StandardPixmap(which));
        lock.lock();
        D->Ready.insert(which, icon);
        D->Current = -1;
        D->Changed.notify_all();
    }
    lock.unlock();
    style.reset();
}

// Asked for on the main thread: queued when the helper can make it.
void Request(QStyle::StandardPixmap Which) {
    TDecoding* d = gDecoding;
    if (!d || Decoded().contains(int(Which))) return;
    std::lock_guard<std::mutex> lock(d->Lock);
    if (!d->Open || d->Queue.contains(int(Which)) || d->Current == int(Which) || d->Ready.contains(int(Which))) return;
    d->Queue.append(int(Which));
    d->Changed.notify_all();
}

// The helper's icon, waiting while it is being made; null when it was not
// asked for or was given up.
QIcon TakeFromHelper(QStyle::StandardPixmap Which) {
    TDecoding* d = gDecoding;
    if (!d) return {};
    std::unique_lock<std::mutex> lock(d->Lock);
    d->Changed.wait(lock, [d, Which] { return !d->Queue.contains(int(Which)) && d->Current != int(Which); });
    QIcon icon = d->Ready.take(int(Which));
    if (!icon.isNull()) ++d->Delivered;
    return icon;
}

const QIcon& DecodedIcon(QStyle::StandardPixmap Which) {
    // Keyed by the picture alone: the program keeps one base style for its
    // life (skins change the sheet, never the style).
    auto it = Decoded().constFind(int(Which));
    if (it != Decoded().constEnd()) return *it;
    QIcon icon = TakeFromHelper(Which);
    if (icon.isNull()) icon = QApplication::style()->standardIcon(Which);
    return KeepDecoded(int(Which), icon);
}

class TLazyStandardIconEngine final : public QIconEngine {
public:
    explicit TLazyStandardIconEngine(QStyle::StandardPixmap Which) : FWhich(Which) {}

    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State State) override {
        // QIcon::paint has already fitted and aligned the rectangle: the
        // picture fills it, as the style's own icons draw theirs (fitting a
        // picture that is not square again would move it by a pixel).
        const QPaintDevice* device = Painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        Painter->drawPixmap(Rect, Real().pixmap(Rect.size(), ratio, Mode, State));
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

QIcon LazyStandardIcon(QStyle::StandardPixmap Which) {
    Request(Which);
    return QIcon(new TLazyStandardIconEngine(Which));
}

TStandardIconDecoder::TStandardIconDecoder() {
    if (gDecoding || !qApp) return;
    // Icons from a desktop theme are read lazily already, and the theme's
    // loader is the main thread's alone.
    if (!QIcon::themeName().isEmpty()) return;
    const QString name = QApplication::style()->name();
    if (name.isEmpty()) return;
    auto d = std::make_unique<TDecoding>();
    d->StyleName = name;
    try {
        d->Helper = std::thread(DecodeLoop, d.get());
    } catch (const std::system_error&) {
        return;
    }
    gDecoding = d.release();
    FStarted = true;
}

TStandardIconDecoder::~TStandardIconDecoder() { Stop(); }

int TStandardIconDecoder::Delivered() const { return FStarted && gDecoding ? gDecoding->Delivered : FDelivered; }

void TStandardIconDecoder::Stop() {
    TDecoding* d = FStarted ? gDecoding : nullptr;
    if (!d) return;
    FStarted = false;
    {
        std::lock_guard<std::mutex> lock(d->Lock);
        d->Open = false;
        d->Queue.clear();
        d->Changed.notify_all();
    }
    d->Helper.join();
    // What was made and not yet drawn is kept for when it is.
    for (auto it = d->Ready.cbegin(); it != d->Ready.cend(); ++it)
        if (!Decoded().contains(it.key())) {
            KeepDecoded(it.key(), it.value());
            ++d->Delivered;
        }
    FDelivered = d->Delivered;
    gDecoding = nullptr;
    delete d;
}
