/*
 * Shows one song at a time in a small window whose children sit at fixed pixel positions. The
 * owner writes SongType, SongTitle and FileName and then calls UpdateDisplay, which copies them to
 * the widgets unless the throttle refuses. SetPopupVisible(true) clears those fields when it opens
 * the window, so it has to come before they are set. Dragging runs apart from this: an event
 * filter on the picture turns left-button moves into vertical window moves.
 */
#include "shell/pages/library/fmscaninfo.h"

#include "formats/mediacenterresource.h"
#include "widgets/glyphview.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>

namespace {
// Milliseconds since the first call, cut to 32 bits. The count wraps after about 49 days, which
// the throttle's unsigned subtraction survives.
uint32_t SteadyTicks() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<uint32_t>(clock.elapsed());
}
constexpr int kClientHeight = 70;
// The labels' left edge, their width and a right margin: 409 pixels.
constexpr int kClientWidth = 72 + 329 + 8;
}  // namespace

TfmScanInfo::TfmScanInfo(QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      TickCount(SteadyTicks) {
    setObjectName(QStringLiteral("fmScanInfo"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // close() therefore ends the object's life, and a pointer kept to it dangles once the pop-up
    // has been closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);
    setFixedSize(kClientWidth, kClientHeight);

    auto* pnlInfoCenter = new QWidget(this);
    pnlInfoCenter->setObjectName(QStringLiteral("pnlInfoCenter"));
    pnlInfoCenter->setGeometry(rect());
    auto* pnlSongType = new QWidget(pnlInfoCenter);
    pnlSongType->setObjectName(QStringLiteral("pnlSongType"));
    pnlSongType->setGeometry(8, 8, 54, 54);
    gvSongType = new TGlyphView(pnlSongType);
    gvSongType->setObjectName(QStringLiteral("gvSongType"));
    gvSongType->SetAutoSize(false);
    gvSongType->setGeometry(3, 3, 48, 48);
    gvSongType->installEventFilter(this);
    lbSongTitle = new QLabel(pnlInfoCenter);
    lbSongTitle->setObjectName(QStringLiteral("lbSongTitle"));
    lbSongTitle->setGeometry(72, 13, 329, 18);
    QFont bold = lbSongTitle->font();
    bold.setBold(true);
    lbSongTitle->setFont(bold);
    lbFileName = new QLabel(pnlInfoCenter);
    lbFileName->setObjectName(QStringLiteral("lbFileName"));
    lbFileName->setGeometry(72, 37, 329, 18);
    ClearTexts();
}

void TfmScanInfo::ClearTexts() {
    SongType = 0;
    SongTitle.clear();
    FileName.clear();
    lbSongTitle->clear();
    lbFileName->clear();
    gvSongType->SetGlyph(QImage());
}

QRect TfmScanInfo::ScreenRect() const {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 800, 600);
}

void TfmScanInfo::RaiseWithoutActivating() {
    // WA_ShowWithoutActivating and WindowDoesNotAcceptFocus keep the focus
    // where the user is typing; raise() only restacks.
    if (!isVisible()) show();
    raise();
}

void TfmScanInfo::SetPopupVisible(bool Value) {
    if (!Value) {
        close();
        return;
    }
    // A pop-up already open keeps its texts and the height the user dragged it to.
    if (isVisible()) return;
    ClearTexts();
    const QRect s = ScreenRect();
    // On a 1920 by 1080 screen at the origin this gives x = 1920 - 409 = 1511 and y = (1080 - 70)
    // / 2 = 505.
    move(s.left() + s.width() - width(), s.top() + (s.height() - height()) / 2);
    RaiseWithoutActivating();
}

void TfmScanInfo::UpdateDisplay() {
    const uint32_t now = TickCount();
    // A refused update is dropped, not postponed; the next accepted one shows whatever the fields
    // hold by then. With the last refresh at 1000, a call at 1150 returns and one at 1200 draws.
    if (FHaveRefreshed && now - FLastRefreshTick < RefreshInterval) return;
    TfmMediaCenterResource* res = Pictures ? Pictures : fmMediaCenterResource();
    TBitmap32* picture = res->GetFormatBitmap(static_cast<TKvoSongType>(SongType));
    // The glyph view blends straight alpha; the bitmap holds it premultiplied.
    gvSongType->SetGlyph(picture ? picture->Image().convertToFormat(QImage::Format_ARGB32) : QImage());
    lbSongTitle->setText(SongTitle);
    lbFileName->setText(lbFileName->fontMetrics().elidedText(FileName, Qt::ElideMiddle, lbFileName->width()));
    lbFileName->setToolTip(FileName);
    // A window opened meanwhile may cover it: bring it back on top.
    RaiseWithoutActivating();
    FHaveRefreshed = true;
    FLastRefreshTick = now;
}

bool TfmScanInfo::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched != gvSongType) return QWidget::eventFilter(Watched, Event);
    switch (Event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(Event);
        if (e->button() != Qt::LeftButton) break;
        FDragging = true;
        // The grab keeps the moves coming here when the pointer leaves the small picture during a
        // fast drag.
        gvSongType->grabMouse();
        // Pressed at y 520 with the window at 505, the offset is 15; a move to y 600 then puts the
        // top at 585.
        FDragOffset = e->globalPosition().toPoint() - pos();
        return true;
    }
    case QEvent::MouseMove: {
        if (!FDragging) break;
        auto* e = static_cast<QMouseEvent*>(Event);
        const QRect s = ScreenRect();
        // Only up and down, and never off the screen.
        const int top = std::clamp(e->globalPosition().toPoint().y() - FDragOffset.y(), s.top(),
                                   std::max(s.top(), s.top() + s.height() - height()));
        move(x(), top);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(Event);
        if (!FDragging || e->button() != Qt::LeftButton) break;
        FDragging = false;
        gvSongType->releaseMouse();
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(Watched, Event);
}
