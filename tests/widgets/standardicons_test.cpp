// Standard icons decoded when first drawn, or ahead on another core: they
// must draw exactly as the application's style draws them, through pixmap()
// and paint() (which once drew pictures that are not square a pixel off),
// whether they were ready, still being decoded, or given up.
#include "widgets/standardicons.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

const QStyle::StandardPixmap kIcons[] = {QStyle::SP_MediaSkipBackward, QStyle::SP_MediaPlay,
                                         QStyle::SP_MediaSkipForward,  QStyle::SP_ArrowRight,
                                         QStyle::SP_BrowserReload,     QStyle::SP_FileDialogContentsView,
                                         QStyle::SP_DialogYesButton,   QStyle::SP_ArrowDown,
                                         QStyle::SP_ArrowLeft,         QStyle::SP_ArrowBack,
                                         QStyle::SP_ArrowForward,      QStyle::SP_BrowserStop,
                                         QStyle::SP_DirHomeIcon,       QStyle::SP_TitleBarCloseButton,
                                         QStyle::SP_DriveHDIcon,       QStyle::SP_MediaVolume,
                                         QStyle::SP_MediaVolumeMuted,  QStyle::SP_TrashIcon};

// Every size the program draws at and a few around them, in the normal and
// the disabled look, through pixmap() and through paint().
void ExpectDrawnAsTheStyleDoes(const QIcon& Icon, QStyle::StandardPixmap Which) {
    const QIcon style = QApplication::style()->standardIcon(Which);
    for (int side : {8, 11, 16, 22, 24, 32, 48}) {
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
            EXPECT_EQ(Icon.pixmap(side, mode).toImage(), style.pixmap(side, mode).toImage())
                << "icon " << int(Which) << " at " << side << " mode " << int(mode);
        }
        QImage painted(side, side, QImage::Format_ARGB32_Premultiplied), expected = painted;
        painted.fill(Qt::transparent);
        expected.fill(Qt::transparent);
        {
            QPainter p(&painted);
            Icon.paint(&p, painted.rect());
        }
        {
            QPainter p(&expected);
            style.paint(&p, expected.rect());
        }
        EXPECT_EQ(painted, expected) << "icon " << int(Which) << " painted at " << side;
    }
}

class StandardIcons : public ::testing::Test {
protected:
    // The decoder is made before any sheet, as at start-up.
    void SetUp() override { qApp->setStyleSheet(QString()); }
    void TearDown() override { qApp->setStyleSheet(QString()); }
};

TEST_F(StandardIcons, DecodedAheadTheyDrawAsTheStyleDrawsThem) {
    TStandardIconDecoder decoder;
    std::vector<QIcon> icons;
    for (QStyle::StandardPixmap which : kIcons) icons.push_back(LazyStandardIcon(which));
    // Half drawn while the decoder runs (ready or still being decoded), the
    // rest after it stopped (kept, or left to the main thread).
    const size_t half = icons.size() / 2;
    for (size_t i = 0; i < half; ++i) ExpectDrawnAsTheStyleDoes(icons[i], kIcons[i]);
    // Icons stay decoded for the process' life: only the first run in a
    // process (a repeated run finds them decoded) sees them handed over.
    static bool firstRun = true;
    if (firstRun) {
        EXPECT_GT(decoder.Delivered(), 0);
    }
    firstRun = false;
    decoder.Stop();
    for (size_t i = half; i < icons.size(); ++i) ExpectDrawnAsTheStyleDoes(icons[i], kIcons[i]);
    // Asked for after the stop: decoded by the main thread.
    ExpectDrawnAsTheStyleDoes(LazyStandardIcon(QStyle::SP_ComputerIcon), QStyle::SP_ComputerIcon);
}

TEST_F(StandardIcons, StoppedWhileDecodingTheRestIsDrawnAsUsual) {
    for (int round = 0; round < 5; ++round) {
        TStandardIconDecoder decoder;
        std::vector<QIcon> icons;
        for (QStyle::StandardPixmap which : {QStyle::SP_DirOpenIcon, QStyle::SP_DirClosedIcon, QStyle::SP_FileIcon,
                                             QStyle::SP_DesktopIcon, QStyle::SP_DriveNetIcon, QStyle::SP_DriveCDIcon})
            icons.push_back(LazyStandardIcon(which));
        decoder.Stop();
        EXPECT_FALSE(icons.front().pixmap(16).isNull());
    }
    ExpectDrawnAsTheStyleDoes(LazyStandardIcon(QStyle::SP_DriveNetIcon), QStyle::SP_DriveNetIcon);
}

}  // namespace
