#pragma once
// Small pure helpers of the main window and its pop-ups: the library size
// and total download speed texts, the day period of an hour, the greeting's
// count-down text, the logon user's name and the placement of the main
// window on the screens. No state; any thread.
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

namespace MainFormats {

// Up to 1073741824 bytes: MFormat filled with Bytes / 1048576 ("%1", two
// decimals); above it GFormat with Bytes / 1073741824. Empty for Bytes <= 0
// when EmptyForZero.
QString LibrarySpaceText(int64_t Bytes, const QString& MFormat, const QString& GFormat, bool EmptyForZero = false);
// Bytes per second: from 1048576 "%dMB/s", below it "%dKB/s" (rounded);
// empty for 0 or less.
QString DownloadSpeedText(double BytesPerSecond);

// The day period of a local hour: 1 morning (5..13), 2 noon (14..16),
// 3 afternoon (17..19), 4 night (20..23 and 0..4). The hour 20 belongs to
// the night so that every hour has a greeting.
int DayPeriodOfHour(int Hour);

// Remaining ms 0: empty; up to 60 s: SecondFormat with the seconds; else
// MinuteFormat with the minutes and the seconds past them.
QString HidePromptText(uint32_t RemainingMs, const QString& SecondFormat, const QString& MinuteFormat);

// The full name of the account running the program (the first field of its
// GECOS entry), else its login name; empty when neither is known.
QString LogonUserName();

// Where the main window goes: Saved (a normal-state rectangle) when its
// title bar can be reached on one of the screens' available areas, moved and
// shrunk to lie inside that screen and at least MinSize; otherwise the
// default size centred on the primary screen.
QRect PlaceMainWindow(const QRect& Saved, const QList<QRect>& Screens, const QRect& Primary,
                      const QSize& MinSize = QSize(750, 550), const QSize& DefaultSize = QSize(960, 700));
// The default rectangle centred on Primary (division towards zero), cut to
// the area where the area is smaller (a netbook's 1024 x 600) but never
// below MinSize; a window larger than the area keeps its top-left corner,
// and with it the title bar, inside the area.
QRect CentredDefault(const QRect& Primary, const QSize& DefaultSize = QSize(960, 700),
                     const QSize& MinSize = QSize(750, 550));

}  // namespace MainFormats
