/*
 * Turns byte counts, speeds, hours, remaining times and screen rectangles into what the main
 * window shows. LogonUserName alone asks the system, through the account database. PlaceMainWindow
 * tries the saved rectangle against the screens in list order and falls back on CentredDefault
 * when none takes it. In both, the minimum size wins over the size of the screen.
 */
#include "shell/common/mainformats.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace MainFormats {

QString LibrarySpaceText(int64_t Bytes, const QString& MFormat, const QString& GFormat, bool EmptyForZero) {
    if (EmptyForZero && Bytes <= 0) return QString();
    // The limit itself stays in the smaller unit: 1073741824 bytes fill MFormat with 1024.00, and
    // one byte more fills GFormat with 1.00.
    if (Bytes <= 1073741824LL) return MFormat.arg(double(Bytes) / 1048576.0, 0, 'f', 2);
    return GFormat.arg(double(Bytes) / 1073741824.0, 0, 'f', 2);
}

QString DownloadSpeedText(double BytesPerSecond) {
    // Written as a negation so that NaN, for which every comparison is false, ends here too and
    // never reaches llround.
    if (!(BytesPerSecond > 0)) return QString();
    if (BytesPerSecond >= 1048576.0)
        return QStringLiteral("%1MB/s").arg(qlonglong(std::llround(BytesPerSecond / 1048576.0)));
    // Rounding comes after the unit is chosen: 1048575 bytes per second shows as 1024KB/s, and 400
    // as 0KB/s.
    return QStringLiteral("%1KB/s").arg(qlonglong(std::llround(BytesPerSecond / 1024.0)));
}

int DayPeriodOfHour(int Hour) {
    if (Hour >= 5 && Hour < 14) return 1;
    if (Hour >= 14 && Hour < 17) return 2;
    if (Hour >= 17 && Hour < 20) return 3;
    return 4;
}

QString HidePromptText(uint32_t RemainingMs, const QString& SecondFormat, const QString& MinuteFormat) {
    if (RemainingMs == 0) return QString();
    const uint32_t seconds = RemainingMs / 1000;
    // The fraction of a second is already cut off: 60999 ms still counts as 60 seconds, while
    // 61000 ms gives 1 minute and 1 second.
    if (seconds <= 60) return SecondFormat.arg(seconds);
    return MinuteFormat.arg(RemainingMs / 60000).arg(seconds % 60);
}

QString LogonUserName() {
    // getpwuid_r puts the strings of the entry into this buffer, so it must live until they are
    // copied into a QString.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return QString();
    QString full = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "");
    full = full.section(QLatin1Char(','), 0, 0).trimmed();
    if (!full.isEmpty()) return full;
    return QString::fromLocal8Bit(found->pw_name ? found->pw_name : "");
}

QRect CentredDefault(const QRect& Primary, const QSize& DefaultSize, const QSize& MinSize) {
    // The cut to the area comes first and the minimum last, so the minimum wins. On a 1024 x 600
    // area the sizes 960 x 700 and 750 x 550 give 960 x 600, placed 32 pixels from the left and 0
    // from the top.
    const QSize size(std::max(std::min(DefaultSize.width(), Primary.width()), MinSize.width()),
                     std::max(std::min(DefaultSize.height(), Primary.height()), MinSize.height()));
    // Integer division rounds towards zero, as the window's own rule says.
    const int left = Primary.left() + std::max(0, (Primary.width() - size.width()) / 2);
    const int top = Primary.top() + std::max(0, (Primary.height() - size.height()) / 2);
    return QRect(QPoint(left, top), size);
}

QRect PlaceMainWindow(const QRect& Saved, const QList<QRect>& Screens, const QRect& Primary, const QSize& MinSize,
                      const QSize& DefaultSize) {
    // The title bar: the top 24 pixels; reachable when at least 100 pixels
    // of it (or all of a narrower window) lie on one screen.
    constexpr int kTitleHeight = 24;
    constexpr int kReachable = 100;
    if (Saved.width() > 0 && Saved.height() > 0) {
        for (const QRect& screen : Screens) {
            const QRect title(Saved.left(), Saved.top(), Saved.width(), kTitleHeight);
            const QRect onScreen = title.intersected(screen);
            if (onScreen.isEmpty() || Saved.top() < screen.top()) continue;
            if (onScreen.width() < std::min(kReachable, Saved.width())) continue;
            if (onScreen.height() < std::min(kTitleHeight, screen.height())) continue;
            QRect r = Saved;
            // The upper bound is raised to the minimum on a smaller screen, because std::clamp
            // needs a low bound that is not above the high one.
            r.setWidth(std::clamp(r.width(), MinSize.width(), std::max(MinSize.width(), screen.width())));
            r.setHeight(std::clamp(r.height(), MinSize.height(), std::max(MinSize.height(), screen.height())));
            // Inside the screen where it fits; the top-left corner wins.
            if (r.right() > screen.right()) r.moveRight(screen.right());
            if (r.bottom() > screen.bottom()) r.moveBottom(screen.bottom());
            // Left and top are corrected after right and bottom: a window larger than the screen
            // then overhangs on the right and below.
            if (r.left() < screen.left()) r.moveLeft(screen.left());
            if (r.top() < screen.top()) r.moveTop(screen.top());
            return r;
        }
    }
    return CentredDefault(Primary, DefaultSize, MinSize);
}

}  // namespace MainFormats
