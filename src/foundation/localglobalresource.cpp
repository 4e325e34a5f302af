/*
 * Serves the library's texts and star pictures from one object that is created on demand. Its
 * constructor draws the six pictures and looks up one text up front, so RatingImage just hands out
 * copies, while captions go to the language table at each call. The free functions at the end
 * reach the object through g_resource, which is set on first use and cleared when the object is
 * destroyed.
 */
#include "foundation/localglobalresource.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

TKvoOrgGlobalStates::TKvoOrgGlobalStates(TUltraComponent* Owner)
    : TUltraItemObject(Owner), FormState(std::make_unique<TUltraFormState>(this)) {}

TfmLocalGlobalResource::TfmLocalGlobalResource(QObject* Parent)
    : QObject(Parent),
      FLang(QStringLiteral("LocalGlobal")),
      FFirstRun(std::make_unique<TKvoFirstRunParams>()),
      FStates(std::make_unique<TKvoOrgGlobalStates>()) {
    setObjectName(QStringLiteral("fmLocalGlobalResource"));
    for (int i = 0; i < 6; ++i) FRating[static_cast<size_t>(i)] = DrawRatingPicture(i);
    HelperHeader = FLang.GetText(QStringLiteral("HelperHeader"));
}

TfmLocalGlobalResource::~TfmLocalGlobalResource() = default;

QImage TfmLocalGlobalResource::RatingImage(int Stars) const {
    if (Stars < 0 || Stars > 5) return QImage();
    return FRating[static_cast<size_t>(Stars)];
}

QString TfmLocalGlobalResource::GetRatingCaption(int Rating) const {
    // A rating of 7 gives 3 and the key "Rate3". Division toward zero lets -1 count as 0 stars and
    // 11 as 5, while -2 and 12 get no caption.
    const int stars = Rating / 2;  // toward zero
    if (stars < 0 || stars > 5) return QString();
    return FLang.GetText(QStringLiteral("Rate%1").arg(stars));
}

QImage TfmLocalGlobalResource::DrawRatingPicture(int Stars) {
    QImage image(RatingPictureWidth, RatingPictureHeight, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const int slot = RatingPictureWidth / 5;
    for (int i = 0; i < 5; ++i) {
        // A five-pointed star centred in its 16 px slot.
        const QPointF c(i * slot + slot / 2.0, RatingPictureHeight / 2.0 + 0.5);
        QPainterPath path;
        for (int k = 0; k < 10; ++k) {
            const double r = (k % 2 == 0) ? 7.5 : 3.2;
            // Starts straight up, as y grows downward, and turns 36 degrees per point, alternating
            // outer tips and inner notches.
            const double a = -M_PI / 2 + k * M_PI / 5;
            const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
            if (k == 0) path.moveTo(pt);
            else path.lineTo(pt);
        }
        path.closeSubpath();
        // With Stars = 3, slots 0 to 2 are filled and slots 3 and 4 are only outlined.
        if (i < Stars) {
            p.setPen(QPen(QColor(0xB8, 0x86, 0x0B), 1.0));
            p.setBrush(QColor(0xFF, 0xC8, 0x1E));
        } else {
            p.setPen(QPen(QColor(0x9A, 0x9A, 0x9A), 1.0));
            p.setBrush(Qt::NoBrush);
        }
        p.drawPath(path);
    }
    p.end();
    return image;
}

namespace {
TfmLocalGlobalResource* g_resource = nullptr;
}

void CreateLocalGlobalResource() {
    if (g_resource) return;
    // Owned by the application when there is one; it lives to the end of
    // the process either way.
    g_resource = new TfmLocalGlobalResource(QCoreApplication::instance());
    // Without this reset the pointer would dangle after the application deletes its child.
    QObject::connect(g_resource, &QObject::destroyed, [] { g_resource = nullptr; });
}

TfmLocalGlobalResource* fmLocalGlobalResource() {
    CreateLocalGlobalResource();
    return g_resource;
}

QString LocalGlobalText(const QString& Key) { return fmLocalGlobalResource()->GetText(Key); }

#include "moc_localglobalresource.cpp"
