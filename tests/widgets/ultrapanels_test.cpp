// The flat panel: children's enabled states across disable and enable, the
// caption's place and embossed look, docking with far edges kept, and the
// parent's picture behind a transparent panel.
#include "widgets/ultraalignlayout.h"
#include "widgets/ultrapanels.h"

#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using UltraPanels::TUltraPanel;

TEST(UltraPanel, EnablingBringsBackOnlyTheChildrenThatWereEnabled) {
    QWidget host;
    auto* panel = new TUltraPanel(&host);
    auto* wasOff = new QPushButton(panel);
    auto* wasOn = new QCheckBox(panel);
    wasOff->setEnabled(false);

    panel->setEnabled(false);
    EXPECT_FALSE(wasOff->isEnabled());
    EXPECT_FALSE(wasOn->isEnabled());
    ASSERT_EQ(panel->ChildEnabledStates().size(), 2u);

    // A child made while the panel was disabled has no record: enabled.
    auto* late = new QPushButton(panel);
    panel->setEnabled(true);
    EXPECT_FALSE(wasOff->isEnabled());
    EXPECT_TRUE(wasOn->isEnabled());
    EXPECT_TRUE(late->isEnabled());

    // A second round replaces the record.
    wasOff->setEnabled(true);
    wasOn->setEnabled(false);
    panel->setEnabled(false);
    panel->setEnabled(true);
    EXPECT_TRUE(wasOff->isEnabled());
    EXPECT_FALSE(wasOn->isEnabled());

    // The parent disabling the panel is not the panel's own switch.
    host.setEnabled(false);
    host.setEnabled(true);
    EXPECT_TRUE(wasOff->isEnabled());
    EXPECT_FALSE(wasOn->isEnabled());
}

QFont SharpFont() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(20);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// The bounding box of the pixels that differ from Background.
QRect InkBox(const QImage& img, QRgb Background) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) | 0xFF000000u) != (Background | 0xFF000000u)) box |= QRect(x, y, 1, 1);
    return box;
}

int CountColour(const QImage& img, QRgb c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) | 0xFF000000u) == c;
    return n;
}

TEST(UltraPanel, CaptionSitsInsideTheMarginAndEmbossesWhenDisabled) {
    TUltraPanel panel;
    panel.resize(200, 80);
    panel.SetTransparent(false);
    panel.SetColor(qRgb(0, 0, 128));
    panel.setFont(SharpFont());
    panel.SetTextMargin(12);
    panel.SetCaption(QStringLiteral("Wide caption text that wraps"));

    const QImage on = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect ink = InkBox(on, qRgb(0, 0, 128));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(QRect(12, 12, 176, 56).contains(ink))
        << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    EXPECT_GT(ink.height(), 30);  // wrapped onto a second line

    panel.SetAlignment(Qt::AlignLeft);
    panel.SetWordWrap(false);
    panel.SetCaption(QStringLiteral("Left"));
    const QRect left = InkBox(panel.grab().toImage().convertToFormat(QImage::Format_RGB32), qRgb(0, 0, 128));
    EXPECT_GE(left.left(), 12);
    EXPECT_LT(left.left(), 16);

    panel.setEnabled(false);
    const QImage off = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(CountColour(off, qRgb(255, 255, 255)), 10);  // the light copy
    EXPECT_GT(CountColour(off, qRgb(160, 160, 160)), 10);  // the shadow on top
    // The light copy lies one pixel right of and below the shadow.
    const QRect light = InkBox(off, qRgb(0, 0, 128));
    EXPECT_EQ(light, left.adjusted(0, 0, 1, 1));
}

TEST(UltraPanel, DockedPanelsKeepTheirFarEdgeWhenResized) {
    QWidget host;
    host.resize(300, 200);
    auto* bottom = new TUltraPanel(&host);
    bottom->resize(10, 50);
    bottom->SetAlign(alBottom);
    auto* right = new TUltraPanel(&host);
    right->resize(60, 10);
    right->SetAlign(alRight);
    auto* client = new TUltraPanel(&host);
    client->SetAlign(alClient);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    EXPECT_EQ(bottom->geometry(), QRect(0, 150, 300, 50));
    EXPECT_EQ(right->geometry(), QRect(240, 0, 60, 150));
    EXPECT_EQ(client->geometry(), QRect(0, 0, 240, 150));

    bottom->SetHeight(80);
    EXPECT_EQ(bottom->geometry(), QRect(0, 120, 300, 80));
    EXPECT_EQ(right->geometry(), QRect(240, 0, 60, 120));
    right->SetWidth(100);
    EXPECT_EQ(right->geometry(), QRect(200, 0, 100, 120));
    EXPECT_EQ(client->geometry(), QRect(0, 0, 200, 120));

    // The window growing moves the far edges with it.
    host.resize(400, 300);
    QTest::qWait(0);
    EXPECT_EQ(bottom->geometry(), QRect(0, 220, 400, 80));
    EXPECT_EQ(right->geometry().right(), 399);
}

class PictureHost : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int y = 0; y < height(); y += 4) p.fillRect(0, y, width(), 2, QColor(250, 120, 0));
    }
};

TEST(UltraPanel, TransparentPanelShowsTheParentsPicture) {
    PictureHost host;
    host.resize(120, 80);
    auto* panel = new TUltraPanel(&host);
    panel->setGeometry(10, 10, 100, 60);
    panel->SetCaption(QStringLiteral("Hi"));
    auto* child = new QWidget(panel);
    child->setGeometry(60, 30, 20, 20);  // a child that paints nothing
    int paints = 0;
    bool hadCanvas = false;
    panel->OnPaint = [&](TUltraCustomPanel* p) {
        ++paints;
        hadCanvas = p->Canvas() != nullptr;
    };
    EXPECT_TRUE(panel->Transparent());

    QImage shot = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(20, 60), qRgb(250, 120, 0));  // stripe at y 60
    EXPECT_EQ(shot.pixel(75, 44), qRgb(250, 120, 0));  // under the child, y 44
    EXPECT_NE(shot.pixel(20, 62), qRgb(250, 120, 0));  // the gap between stripes
    EXPECT_GE(paints, 1);
    EXPECT_TRUE(hadCanvas);
    EXPECT_EQ(panel->Canvas(), nullptr);

    panel->SetTransparent(false);
    panel->SetColor(qRgb(10, 20, 30));
    shot = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(20, 60), qRgb(10, 20, 30));
}

TEST(UltraPanel, MouseEnterAndLeaveFire) {
    QWidget host;
    host.resize(200, 100);
    auto* panel = new TUltraPanel(&host);
    panel->setGeometry(0, 0, 100, 100);
    int enters = 0, leaves = 0;
    panel->OnMouseEnter = [&](TUltraCustomPanel*) { ++enters; };
    panel->OnMouseLeave = [&](TUltraCustomPanel*) { ++leaves; };
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QTest::mouseMove(&host, QPoint(150, 50));
    enters = leaves = 0;  // wherever the cursor was when the window came up
    QTest::mouseMove(&host, QPoint(50, 50));
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 0);
    QTest::mouseMove(&host, QPoint(150, 50));
    EXPECT_EQ(leaves, 1);
}

}  // namespace
