#include "library/kvolocaltime.h"

#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "platform/textcodec.h"

#include <ctime>
#include <limits>
#include <string>

QDateTime KvoDefaultDateTime() {
    // Made once: a local date and time costs a time-zone lookup (a stat of
    // the zone file) every time it is made, and every song, file and habits
    // entry starts with this one.
    static const QDateTime value(QDate(1900, 1, 1), QTime(0, 0));
    return value;
}

QDate KvoReadDate(TUltraStream* Stream, const QDate& Default, const TUltraText::TDateSetter& Later) {
    const QString text = Stream->ReadString();
    if (text.trimmed().isEmpty()) return QDate();
    try {
        const QDate d = TUltraText::TextToDate(text, Later);
        return d.isValid() ? d : Default;
    } catch (const EUltraConvertError&) {
        return Default;
    }
}

QDateTime KvoReadDateTime(TUltraStream* Stream, const QDateTime& Default) {
    const QString text = Stream->ReadString();
    if (text.trimmed().isEmpty()) return QDateTime();
    try {
        return TUltraText::TextToDateTime(text);
    } catch (const EUltraConvertError&) {
        return Default;
    }
}

// ---- TKvoLocalTime

TKvoLocalTime::TKvoLocalTime(const QDate& Date, const QTime& Time) {
    if (Date.isValid() && Time.isValid()) FMsecs = Date.toJulianDay() * kDayMsecs + Time.msecsSinceStartOfDay();
}

TKvoLocalTime::TKvoLocalTime(const QDateTime& Value) {
    if (!Value.isValid()) return;
    // A local date-time gives its fields as they are; any other is taken
    // to the same instant in local time first.
    const QDateTime local = Value.timeSpec() == Qt::LocalTime ? Value : Value.toLocalTime();
    *this = TKvoLocalTime(local.date(), local.time());
}

TKvoLocalTime TKvoLocalTime::Now() {
    struct Offset {
        qint64 Second = std::numeric_limits<qint64>::min();
        long Zone = 0;
        std::string StandardName, DaylightName;
        qint64 Msecs = 0;
    };
    thread_local Offset cached;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    // The zone as the last tzset left it (Qt sets it again as it converts).
    const char* standard = tzname[0] ? tzname[0] : "";
    const char* daylight = tzname[1] ? tzname[1] : "";
    if (second != cached.Second || timezone != cached.Zone || cached.StandardName != standard ||
        cached.DaylightName != daylight) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(second * 1000);
        cached.Msecs = qint64(local.offsetFromUtc()) * 1000;
        // The conversion may have read the zone anew.
        cached.Second = second;
        cached.Zone = timezone;
        cached.StandardName = tzname[0] ? tzname[0] : "";
        cached.DaylightName = tzname[1] ? tzname[1] : "";
    }
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(ms + cached.Msecs, Qt::UTC);
    return TKvoLocalTime(wall.date(), wall.time());
}

QDate TKvoLocalTime::Date() const {
    if (!isValid()) return QDate();
    int64_t day = FMsecs / kDayMsecs;
    if (FMsecs % kDayMsecs < 0) --day;
    return QDate::fromJulianDay(day);
}

QTime TKvoLocalTime::Time() const {
    if (!isValid()) return QTime();
    int64_t ms = FMsecs % kDayMsecs;
    if (ms < 0) ms += kDayMsecs;
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

QDateTime TKvoLocalTime::ToDateTime() const { return isValid() ? QDateTime(Date(), Time()) : QDateTime(); }

bool operator==(const TKvoLocalTime& A, const TKvoLocalTime& B) {
    if (A.FMsecs == B.FMsecs) return true;
    if (!A.isValid() || !B.isValid()) return false;
    // Two different wall-clock times can still be one instant (a time in a
    // daylight-saving gap is moved on by the zone).
    return A.ToDateTime() == B.ToDateTime();
}

TKvoLocalTime KvoDefaultLocalTime() {
    static const TKvoLocalTime value(QDate(1900, 1, 1), QTime(0, 0));
    return value;
}

namespace {
// "yyyy-M-d", "yyyy-M-d H:m" or "yyyy-M-d H:m:s" (one or two digits each
// but the year), the forms the program writes, read from the stored bytes;
// false for any other form or an invalid date or time, which then take the
// general reader.
bool ReadWrittenLocalTime(QByteArrayView Text, TKvoLocalTime* Out) {
    const char* p = Text.data();
    const qsizetype n = Text.size();
    qsizetype i = 0;
    auto digit = [&](qsizetype k) { return k < n && p[k] >= '0' && p[k] <= '9'; };
    auto number = [&](int minDigits, int maxDigits, int* value) {
        const qsizetype start = i;
        *value = 0;
        while (i - start < maxDigits && digit(i)) *value = *value * 10 + (p[i++] - '0');
        return i - start >= minDigits && !digit(i);
    };
    auto sign = [&](char c) { return i < n && p[i] == c ? (++i, true) : false; };
    int y, m, d;
    if (!number(4, 4, &y) || !sign('-') || !number(1, 2, &m) || !sign('-') || !number(1, 2, &d)) return false;
    // The Gregorian calendar QDate keeps, which has no year 0.
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && leap)) return false;
    int h = 0, mi = 0, sec = 0;
    if (i < n) {
        if (!sign(' ') || !number(1, 2, &h) || !sign(':') || !number(1, 2, &mi)) return false;
        if (i < n && (!sign(':') || !number(1, 2, &sec))) return false;
        if (i != n || h > 23 || mi > 59 || sec > 59) return false;
    }
    // The day's number from the fields (days from civil), as QDate counts
    // it: a song's three dates are read for every song of the library.
    const int ys = m <= 2 ? y - 1 : y;
    const int era = ys / 400;
    const int yoe = ys - era * 400;
    const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t julianDay = int64_t(era) * 146097 + doe - 719468 + 2440588;
    *Out = TKvoLocalTime::FromDay(julianDay, ((h * 60 + mi) * 60 + sec) * 1000);
    return true;
}
}  // namespace

TKvoLocalTime KvoReadLocalTime(TUltraStream* Stream, const TKvoLocalTime& Default) {
    // Most dates are read where they lie, without a copy of their text.
    QByteArray spare;
    const QByteArrayView bytes = Stream->ReadAnsiView(spare);
    if (bytes.isEmpty()) return {};
    TKvoLocalTime value;
    if (ReadWrittenLocalTime(bytes, &value)) return value;
    const QString text = TextCodec::FromAnsi(bytes.data(), bytes.size());
    if (text.trimmed().isEmpty()) return {};
    try {
        return TUltraText::TextToDateTime(text);
    } catch (const EUltraConvertError&) {
        return Default;
    }
}

void KvoWriteLocalTime(TUltraStream* Stream, const TKvoLocalTime& Value) {
    if (!Value.isValid()) {
        Stream->WriteString(QString());
        return;
    }
    // As TUltraText::DateTimeToText writes it: the date, and the time when
    // it is not midnight (seconds at most).
    char buf[32];
    int n = TUltraText::DateToChars(false, Value.Date(), buf);
    if (n < 0) {
        Stream->WriteDateTime(Value.ToDateTime());
        return;
    }
    const QTime t = Value.Time();
    if (t.hour() != 0 || t.minute() != 0 || t.second() != 0) {
        buf[n++] = ' ';
        if (t.hour() >= 10) buf[n++] = char('0' + t.hour() / 10);
        buf[n++] = char('0' + t.hour() % 10);
        for (const int v : {t.minute(), t.second()}) {
            buf[n++] = ':';
            buf[n++] = char('0' + v / 10);
            buf[n++] = char('0' + v % 10);
        }
    }
    Stream->WriteInteger(n);
    Stream->WriteBuffer(buf, n);
}
