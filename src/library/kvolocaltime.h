#pragma once
// The dates of library items: the readers of the date fields of the data
// files, and the local date and time a song keeps, read and written without
// going through the time zone.
#include "foundation/ultratext.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdint>

class TUltraStream;

// Reads a date or date-time field: an empty text is "no date", a text that
// cannot be read gives Default instead of ending the load.
// Later: sets the field right when an ambiguous day and month order is
// settled after the read (see TUltraText::TextToDate).
QDate KvoReadDate(TUltraStream* Stream, const QDate& Default, const TUltraText::TDateSetter& Later = {});
QDateTime KvoReadDateTime(TUltraStream* Stream, const QDateTime& Default);
// 1900-01-01 00:00, the default of the library's dates.
QDateTime KvoDefaultDateTime();

// A local date and time as a song keeps it: the wall-clock date and time
// of the data file, made into a QDateTime (an instant in the system's time
// zone, with its daylight-saving rules) only when asked for. Making every
// stored date a local QDateTime at load asks the C library for the zone
// twice a date, a fifth of the time of loading a large library, for dates
// few views ever show.
class TKvoLocalTime {
public:
    TKvoLocalTime() = default;
    TKvoLocalTime(const QDate& Date, const QTime& Time);
    // Implicit: the fields take any QDateTime (kept as its local time).
    TKvoLocalTime(const QDateTime& Value);
    TKvoLocalTime& operator=(const QDateTime& Value) { return *this = TKvoLocalTime(Value); }
    // The time MsecsOfDay into the day of that Julian day number.
    static TKvoLocalTime FromDay(int64_t JulianDay, int MsecsOfDay) {
        TKvoLocalTime t;
        t.FMsecs = JulianDay * kDayMsecs + MsecsOfDay;
        return t;
    }
    // The local time now, as QDateTime::currentDateTime gives it. Finding
    // the zone's offset costs far more than reading the clock, and an import
    // adds songs by the thousand a second: the offset is found again only
    // when the clock's second or the C library's zone changes (offsets
    // change on whole seconds only).
    static TKvoLocalTime Now();

    bool isValid() const { return FMsecs != kNone; }
    QDateTime ToDateTime() const;
    operator QDateTime() const { return ToDateTime(); }
    // The wall-clock fields (invalid for no date).
    QDate Date() const;
    QTime Time() const;

    friend bool operator==(const TKvoLocalTime& A, const TKvoLocalTime& B);
    friend bool operator==(const TKvoLocalTime& A, const QDateTime& B) { return A.ToDateTime() == B; }

private:
    static constexpr int64_t kNone = INT64_MIN;
    static constexpr int64_t kDayMsecs = 86400000;
    int64_t FMsecs = kNone;  // Julian day * kDayMsecs + milliseconds of the day
};

// 1900-01-01 00:00 as a song's date.
TKvoLocalTime KvoDefaultLocalTime();
// Reads and writes a date-time field as KvoReadDateTime and
// TUltraStream::WriteDateTime do, without going through the time zone.
TKvoLocalTime KvoReadLocalTime(TUltraStream* Stream, const TKvoLocalTime& Default);
void KvoWriteLocalTime(TUltraStream* Stream, const TKvoLocalTime& Value);
