#include "foundation/ultratext.h"

#include "foundation/ultraexception.h"
#include "foundation/ultrathread.h"
#include "platform/htmlreporter.h"
#include "platform/textcodec.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QMetaObject>
#include <QMetaProperty>
#include <QMutex>
#include <QObject>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

std::atomic<bool> TUltraText::DateOrderRemembered{false};
std::atomic<bool> TUltraText::DateOrderMonthFirst{false};

namespace {

QMutex g_askerLock;
TUltraYesNoAsker g_asker;

// The user's answer; none when there is no asker, it failed, or the
// question was dropped because the asking thread is being stopped.
std::optional<bool> AskYesNo(TUltraYesNoQuestion Question, const QString& Title, const QString& Text) {
    TUltraYesNoAsker asker;
    {
        QMutexLocker lock(&g_askerLock);
        asker = g_asker;
    }
    if (!asker) return std::nullopt;
    // A failing asker must not stop the parse.
    auto ask = [&]() -> std::optional<bool> {
        try {
            return asker(Question, Title, Text);
        } catch (...) {
            return std::nullopt;
        }
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return ask();
    std::optional<bool> answer;
    if (TUltraThread* worker = TUltraThread::Current()) {
        // Through the worker's own synchronised call, which stopping the
        // thread cancels: a main thread that waits for this worker to end
        // never deadlocks against an open question.
        if (!worker->Synchronize([&] { answer = ask(); })) return std::nullopt;
        return answer;
    }
    QMetaObject::invokeMethod(
        app, [&] { answer = ask(); }, Qt::BlockingQueuedConnection);
    return answer;
}

// Month first (true) or day first (false) for an ambiguous date text. A
// question nobody answered reads month first and remembers nothing.
bool MonthFirst(const QString& Text) {
    if (TUltraText::DateOrderRemembered) return TUltraText::DateOrderMonthFirst;
    const std::optional<bool> monthFirst =
        AskYesNo(TUltraYesNoQuestion::DateOrder, QStringLiteral("Question"),
                 QStringLiteral("%1 Need select date format, if format is mm/dd/yy, click yes, else is "
                                "dd/mm/yy click no? ")
                     .arg(Text));
    if (!monthFirst) return true;
    const std::optional<bool> always = AskYesNo(TUltraYesNoQuestion::DateOrderAlways, QStringLiteral("Question"),
                                                QStringLiteral("You can use last selection always, are you sure?"));
    if (always.value_or(false)) {
        TUltraText::DateOrderMonthFirst = *monthFirst;
        TUltraText::DateOrderRemembered = true;
    }
    return *monthFirst;
}

}  // namespace

void TUltraText::SetYesNoAsker(TUltraYesNoAsker Asker) {
    QMutexLocker lock(&g_askerLock);
    g_asker = std::move(Asker);
}

int TUltraText::DateToChars(bool IsoFormat, const QDate& Date, char* buf) {
    if (!Date.isValid()) return -1;
    if (!IsoFormat && LongDateFormat() != QLatin1String("yyyy-M-d")) return -1;
    int y, m, d;
    Date.getDate(&y, &m, &d);
    if (y < 0 || y > 9999) return -1;
    // The two pictures ("yyyy-MM-dd", "yyyy-M-d") written directly: data
    // files hold one date per item, and QDate::toString parses its picture
    // every time.
    int n = 0;
    buf[n++] = char('0' + y / 1000);
    buf[n++] = char('0' + y / 100 % 10);
    buf[n++] = char('0' + y / 10 % 10);
    buf[n++] = char('0' + y % 10);
    for (const int part : {m, d}) {
        buf[n++] = '-';
        if (part >= 10 || IsoFormat) buf[n++] = char('0' + part / 10);
        buf[n++] = char('0' + part % 10);
    }
    return n;
}

QString TUltraText::DateToText(bool IsoFormat, const QDate& Date) {
    if (!Date.isValid()) return {};
    char buf[16];
    const int n = DateToChars(IsoFormat, Date, buf);
    if (n >= 0) return QString::fromLatin1(buf, n);
    return Date.toString(IsoFormat ? QStringLiteral("yyyy-MM-dd") : LongDateFormat());
}

namespace {

// A year, month and day as TextToDate settles them.
QDate SettleDate(int y, int m, int d) {
    if (y < 1900) y = 1900;
    if (y > 3000) y = 1900;
    if (m < 1 || m > 12) m = 1;
    if (d < 1 || d > 31) d = 1;
    const QDate date(y, m, d);
    return date.isValid() ? date : QDate(1900, 1, 1);
}

// "yyyy-M-d" (or with two-digit month and day), the form the program
// writes: read without splitting the text. False for any other form.
bool ReadWrittenDate(const QString& Text, QDate* out) {
    const qsizetype n = Text.size();
    if (n < 8 || n > 10) return false;
    const char16_t* p = reinterpret_cast<const char16_t*>(Text.constData());
    auto digit = [&](qsizetype i) { return p[i] >= u'0' && p[i] <= u'9'; };
    for (qsizetype i = 0; i < 4; ++i)
        if (!digit(i)) return false;
    if (p[4] != u'-') return false;
    qsizetype i = 5;
    int part[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const qsizetype start = i;
        while (i < n && digit(i) && i - start < 2) part[k] = part[k] * 10 + (p[i++] - u'0');
        if (i == start) return false;
        if (k == 0) {
            if (i >= n || p[i] != u'-') return false;
            ++i;
        }
    }
    if (i != n) return false;
    const int y = (p[0] - u'0') * 1000 + (p[1] - u'0') * 100 + (p[2] - u'0') * 10 + (p[3] - u'0');
    *out = SettleDate(y, part[0], part[1]);
    return true;
}

}  // namespace

QDate TUltraText::TextToDate(const QString& Text) { return TextToDate(Text, TDateSetter()); }

QDate TUltraText::TextToDate(const QString& Text, const TDateSetter& Later) {
    const QDate fallback(1900, 1, 1);
    QDate written;
    if (ReadWrittenDate(Text, &written)) return written;
    QStringList groups;
    QString cur;
    for (QChar c : Text) {
        if (c.unicode() == 0) break;
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            cur += c;
        } else if (!cur.isEmpty()) {
            groups << cur;
            cur.clear();
        }
    }
    if (!cur.isEmpty()) groups << cur;

    bool failed = false;
    // A group as the unsigned 16-bit value it is held in; one too long for a
    // 32-bit integer spoils the whole parse.
    auto num = [&](int i) -> int {
        bool ok = false;
        const qlonglong v = groups.at(i).toLongLong(&ok);
        if (!ok || v > std::numeric_limits<int32_t>::max()) {
            failed = true;
            return 0;
        }
        return static_cast<int>(static_cast<uint16_t>(v & 0xFFFF));
    };

    int y = 1900, m = 1, d = 1;
    if (groups.isEmpty()) {
        // 1900-01-01
    } else if (groups.at(0).size() == 4) {
        y = num(0);
        m = groups.size() > 1 ? num(1) : 1;
        d = groups.size() > 2 ? num(2) : 1;
    } else if (groups.size() == 1) {
        y = num(0);
    } else if (groups.size() == 2) {
        m = num(0);
        y = num(1);
    } else {
        m = num(0);
        d = num(1);
        y = num(2);
        if (failed) return fallback;
        if (m > 31) {
            // A two-digit year first: year, month, day.
            y = num(0);
            m = num(1);
            d = num(2);
        } else if (m >= 13) {
            std::swap(m, d);
        } else if (d <= 12) {
            TUltraDateOrderDeferral* deferral = TUltraDateOrderDeferral::Current();
            if (deferral && !DateOrderRemembered) {
                // Not asked on a thread another may be waiting for: read
                // month first until the question is settled.
                deferral->Add(TUltraDateOrderDeferral::CurrentKey(), Text, SettleDate(y, d, m), Later);
            } else if (!MonthFirst(Text)) {
                std::swap(m, d);
            }
        }
    }
    if (failed) return fallback;
    return SettleDate(y, m, d);
}

QString TUltraText::DateTimeToText(const QDateTime& DateTime) {
    if (!DateTime.isValid()) return {};
    QString s = DateTime.date().toString(ShortDateFormat());
    const QTime t = DateTime.time();
    if (t.hour() != 0 || t.minute() != 0 || t.second() != 0) s += QLatin1Char(' ') + t.toString(LongTimeFormat());
    return s;
}

namespace {

// "yyyy-M-d", "yyyy-M-d H:m" or "yyyy-M-d H:m:s" (one or two digits each
// but the year), which covers what DateTimeToText writes: read in place, as
// Qt's format parser (microseconds a call; a library holds two dates a song)
// reads them. False for any other form or an invalid date or time, which then
// take the general way.
bool ReadWrittenDateTime(QStringView Text, QDateTime* out) {
    const qsizetype n = Text.size();
    qsizetype i = 0;
    auto number = [&](int minDigits, int maxDigits, int* value) {
        const qsizetype start = i;
        *value = 0;
        while (i < n && i - start < maxDigits && Text[i].unicode() >= '0' && Text[i].unicode() <= '9')
            *value = *value * 10 + (Text[i++].unicode() - '0');
        return i - start >= minDigits && (i == n || Text[i].unicode() < '0' || Text[i].unicode() > '9');
    };
    auto sign = [&](char16_t c) { return i < n && Text[i] == c ? (++i, true) : false; };
    int y, m, d;
    if (!number(4, 4, &y) || !sign(u'-') || !number(1, 2, &m) || !sign(u'-') || !number(1, 2, &d)) return false;
    const QDate date(y, m, d);
    if (!date.isValid()) return false;
    int h = 0, mi = 0, sec = 0;
    if (i < n) {
        if (!sign(u' ') || !number(1, 2, &h) || !sign(u':') || !number(1, 2, &mi)) return false;
        if (i < n && (!sign(u':') || !number(1, 2, &sec))) return false;
        if (i != n || !QTime::isValid(h, mi, sec)) return false;
    }
    *out = QDateTime(date, QTime(h, mi, sec));
    return true;
}

}  // namespace

QDateTime TUltraText::TextToDateTime(const QString& Text) {
    const QString text = Text.trimmed();
    if (text.isEmpty()) return {};
    QDateTime written;
    if (ReadWrittenDateTime(text, &written)) return written;
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    const QString datePart = blank < 0 ? text : text.left(blank);
    const QString timePart = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
    QDate date;
    for (const char* f : {"yyyy-M-d", "yyyy/M/d", "yyyy.M.d"}) {
        date = QDate::fromString(datePart, QLatin1String(f));
        if (date.isValid()) break;
    }
    QTime time(0, 0, 0);
    if (!timePart.isEmpty()) {
        time = QTime();
        for (const char* f : {"H:m:s", "H:m"}) {
            time = QTime::fromString(timePart, QLatin1String(f));
            if (time.isValid()) break;
        }
    }
    if (!date.isValid() || !time.isValid())
        throw EUltraConvertError(QStringLiteral("'%1' is not a valid date and time").arg(Text));
    return QDateTime(date, time);
}

int TUltraText::TextToIntDef(const QString& Text, int Default) {
    if (Text.isEmpty() || Text.at(0).unicode() == 0) return Default;
    qsizetype i = 0;
    const qsizetype n = Text.size();
    while (i < n && Text.at(i) == QLatin1Char(' ')) ++i;
    bool negative = false;
    if (i < n && (Text.at(i) == QLatin1Char('-') || Text.at(i) == QLatin1Char('+'))) {
        negative = Text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && Text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && Text.at(i) == QLatin1Char('0') &&
               (Text.at(i + 1) == QLatin1Char('x') || Text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= n) return Default;
    uint64_t v = 0;
    for (; i < n; ++i) {
        const ushort c = Text.at(i).unicode();
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return Default;
        v = v * base + digit;
        if (v > 0xFFFFFFFFull) return Default;
    }
    if (base == 16) {
        // Hexadecimal covers the whole 32-bit pattern.
        const auto bits = static_cast<int32_t>(static_cast<uint32_t>(v));
        return negative ? -bits : bits;
    }
    if (negative) {
        if (v > 2147483648ull) return Default;
        return static_cast<int>(-static_cast<int64_t>(v));
    }
    if (v > 2147483647ull) return Default;
    return static_cast<int>(v);
}

QString TUltraText::EscapeAmpersands(const QString& Text) {
    QString out;
    out.reserve(Text.size() + 4);
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        out += c;
        if (c == QLatin1Char('&') && !(i + 1 < Text.size() && Text.at(i + 1) == QLatin1Char('&'))) out += c;
    }
    return out;
}

namespace {
QMetaProperty FindProperty(const QObject* Instance, const QString& PropName) {
    const QMetaObject* mo = Instance->metaObject();
    const int idx = mo->indexOfProperty(PropName.toLatin1().constData());
    return idx < 0 ? QMetaProperty() : mo->property(idx);
}

[[noreturn]] void NoPropInfo(const QObject* Instance, const QString& PropName) {
    throw EUltraConvertError(QStringLiteral("Cannot get %1 PropInfo of Class: %2")
                                 .arg(PropName, QLatin1String(Instance->metaObject()->className())));
}
}  // namespace

QString TUltraText::GetSetPropText(const QObject* Instance, const QString& PropName) {
    if (!Instance) return {};
    const QMetaProperty prop = FindProperty(Instance, PropName);
    if (!prop.isValid() || !prop.isFlagType()) return {};
    const QMetaEnum me = prop.enumerator();
    const uint32_t value = static_cast<uint32_t>(prop.read(Instance).toInt());
    QStringList names;
    for (int bit = 0; bit < 32; ++bit) {
        const uint32_t mask = 1u << bit;
        if (!(value & mask)) continue;
        const char* key = me.valueToKey(static_cast<int>(mask));
        if (key) names << QLatin1String(key);
    }
    if (names.size() >= 2) return QStringLiteral("[%1]").arg(names.join(QLatin1Char(',')));
    return names.isEmpty() ? QString() : names.first();
}

bool TUltraText::SetSetPropText(QObject* Instance, const QString& PropName, const QString& Text) {
    if (!Instance) return false;
    const QMetaProperty prop = FindProperty(Instance, PropName);
    if (!prop.isValid() || !prop.isFlagType()) NoPropInfo(Instance, PropName);
    const QMetaEnum me = prop.enumerator();
    QString s = Text;
    if (s.size() > 1 && s.startsWith(QLatin1Char('['))) s = s.mid(1, s.size() - 2);
    uint32_t value = 0;
    for (const QString& piece : s.split(QLatin1Char(','))) {
        const QString name = piece.trimmed();
        if (name.isEmpty()) continue;
        bool ok = false;
        const int v = me.keyToValue(name.toLatin1().constData(), &ok);
        if (ok) value |= static_cast<uint32_t>(v);
    }
    QVariant var(static_cast<int>(value));
    return prop.write(Instance, var);
}

bool TUltraText::SetOrdPropValue(QObject* Instance, const QString& PropName, int Value) {
    if (!Instance) return false;
    const QMetaProperty prop = FindProperty(Instance, PropName);
    if (!prop.isValid()) NoPropInfo(Instance, PropName);
    if (prop.metaType().id() == QMetaType::Bool) return prop.write(Instance, QVariant(Value != 0));
    return prop.write(Instance, QVariant(Value));
}

QString TUltraText::RemoveControlChars(const QString& Text) {
    QString out;
    out.reserve(Text.size());
    for (QChar c : Text) {
        if (c.unicode() >= 32) out += c;
    }
    return out;
}

QString TUltraXMLUtils::HtmlEncode(const QString& Text) {
    QString out;
    out.reserve(Text.size() + 16);
    for (QChar c : Text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("&quot;"); break;
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case ' ': out += QLatin1String("&nbsp;"); break;
        default: out += c;
        }
    }
    return out;
}

QString TUltraText::Trim(const QString& Text) {
    qsizetype b = 0, e = Text.size();
    while (b < e && Text.at(b).unicode() <= 32) ++b;
    while (e > b && Text.at(e - 1).unicode() <= 32) --e;
    return Text.mid(b, e - b);
}

QString TUltraText::ReadableCut(const QString& Text, qsizetype Length) {
    if (Text.size() <= Length) return Text;
    static const QChar kEllipsis(0x2026);
    const qsizetype keep = std::max<qsizetype>(Length - 1, 1);
    // Only the characters around the cut are read: a cluster of a letter and
    // its marks is looked at within a window of the text, never the whole.
    const qsizetype window = std::min<qsizetype>(Text.size(), keep + 32);
    const QString head = Text.left(window);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    finder.setPosition(keep);
    qsizetype cut = keep;
    if (!finder.isAtBoundary()) {
        const qsizetype before = finder.toPreviousBoundary();
        cut = before > 0 ? before : keep;
    }
    // A text of marks only has no boundary to cut at: at least never inside
    // a character of two code units.
    if (cut == keep && Text[cut - 1].isHighSurrogate() && Text[cut].isLowSurrogate()) --cut;
    QString out = Text.left(cut);
    while (!out.isEmpty() && out.back().unicode() <= 32) out.chop(1);
    out += kEllipsis;
    return out;
}

QString TUltraText::LineBreakable(const QString& Text, qsizetype LongestRun) {
    if (Text.size() <= LongestRun) return Text;
    static const QChar kZeroWidthSpace(0x200B);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, Text);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, Text);
    QString out;
    out.reserve(Text.size() + Text.size() / std::max<qsizetype>(LongestRun, 1) + 1);
    qsizetype start = 0, run = 0;
    for (qsizetype end = characters.toNextBoundary(); end != -1; end = characters.toNextBoundary()) {
        lines.setPosition(start);
        if (start > 0 && lines.isAtBoundary()) run = 0;
        if (run >= LongestRun) {
            out += kZeroWidthSpace;
            run = 0;
        }
        out += QStringView(Text).mid(start, end - start);
        run += end - start;
        start = end;
    }
    return out;
}

namespace {
std::atomic<uint64_t> g_referenceScanSteps{0};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

uint64_t UltraReferenceScanSteps() { return g_referenceScanSteps.load(std::memory_order_relaxed); }

QString TUltraXMLUtils::HtmlDecode(const QString& Text, THtmlPercentRule Percent) {
    const bool percent = Percent != THtmlPercentRule::Keep;
    // Most texts have nothing to decode: tag texts are cleaned several times
    // per song, and scanned values are mostly plain.
    if (!Text.contains(u'&') && (!percent || !Text.contains(u'%'))) return Text;
    static const struct {
        const char* entity;
        QChar ch;
    } kEntities[] = {{"&quot;", u'"'}, {"&amp;", u'&'}, {"&lt;", u'<'}, {"&gt;", u'>'}, {"&nbsp;", u' '}};
    const auto isEscape = [&](qsizetype at) {
        return at + 2 < Text.size() && Text[at] == u'%' && Text[at + 1] != u'%' && Text[at + 1].unicode() < 0x80 &&
               HexValue(char(Text[at + 1].unicode())) >= 0 && Text[at + 2].unicode() < 0x80 &&
               HexValue(char(Text[at + 2].unicode())) >= 0;
    };
    const QStringView v(Text);
    const qsizetype n = v.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    // The next ";" after the "&" being read. An "&" that starts no reference
    // is copied alone and the walk goes on with the next character, so the
    // semicolon found for it is also the next one for every "&" the walk
    // meets before reaching it: it is looked for again only once the walk
    // has passed it, and a text of many "&" and one late ";" is searched
    // once, not once for each "&".
    qsizetype semi = -1;
    while (i < n) {
        const QChar c = v[i];
        if (c == u'&') {
            if (semi <= i) {
                semi = v.indexOf(u';', i + 1);
                g_referenceScanSteps.fetch_add(uint64_t((semi < 0 ? n : semi) - i), std::memory_order_relaxed);
            }
            if (semi < 0) {
                out += v.mid(i);
                break;
            }
            const QStringView piece = v.mid(i, semi - i + 1);
            bool matched = false;
            for (const auto& e : kEntities) {
                const QLatin1String entity(e.entity);
                if (piece.size() == entity.size() && piece.compare(entity, Qt::CaseInsensitive) == 0) {
                    out += e.ch;
                    matched = true;
                    break;
                }
            }
            if (matched) {
                i = semi + 1;
                continue;
            }
            if (i + 1 < n && v[i + 1] == u'#') {
                // The character of that code (not its low byte only), so
                // that references to any character come out whole, and
                // never a control character (a NUL would end the title in
                // the data file).
                QStringView digits = v.mid(i + 2, semi - i - 2);
                const bool hex = digits.startsWith(u'x') || digits.startsWith(u'X');
                if (hex) digits = digits.mid(1);
                bool ok = false;
                quint64 code = digits.toULongLong(&ok, hex ? 16 : 10);
                if (!ok && !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [hex](QChar d) {
                        return d.unicode() < 0x80 && (hex ? HexValue(char(d.unicode())) >= 0 : d.isDigit());
                    })) {
                    // Digits too many for any number: past every character.
                    code = ~quint64(0);
                    ok = true;
                }
                if (ok) out += HtmlReporter::ReferencedCharacter(code);
                else out += u' ';
                i = semi + 1;
                continue;
            }
            out += c;
            ++i;
            continue;
        }
        if (percent && isEscape(i)) {
            // A run of escaped bytes is one piece of text, so the bytes of a
            // double-byte character come together again.
            QByteArray bytes;
            while (isEscape(i)) {
                bytes +=
                    static_cast<char>(HexValue(char(v[i + 1].unicode())) * 16 + HexValue(char(v[i + 2].unicode())));
                i += 3;
            }
            if (Percent == THtmlPercentRule::Utf8OrAnsi) {
                const QString utf8 = QString::fromUtf8(bytes);
                out += utf8.contains(QChar(0xFFFD)) ? TextCodec::FromAnsi(bytes) : utf8;
            } else {
                out += TextCodec::FromAnsi(bytes);
            }
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// ---- TUltraDateOrderDeferral

struct TUltraDateOrderDeferral::TEntry {
    int Key;
    QString Text;
    QDate DayFirst;
    TUltraText::TDateSetter Later;
};

struct TUltraDateOrderDeferral::TData {
    mutable QMutex Lock;
    std::vector<TEntry> Entries;
};

namespace {
thread_local TUltraDateOrderDeferral* tl_dateDeferral = nullptr;
thread_local int tl_dateDeferralKey = 0;
}  // namespace

TUltraDateOrderDeferral::TUltraDateOrderDeferral() : FData(std::make_unique<TData>()) {}
TUltraDateOrderDeferral::~TUltraDateOrderDeferral() = default;

TUltraDateOrderDeferral::TScope::TScope(TUltraDateOrderDeferral* Deferral, int Key)
    : FSavedDeferral(tl_dateDeferral), FSavedKey(tl_dateDeferralKey) {
    tl_dateDeferral = Deferral;
    tl_dateDeferralKey = Key;
}

TUltraDateOrderDeferral::TScope::~TScope() {
    tl_dateDeferral = FSavedDeferral;
    tl_dateDeferralKey = FSavedKey;
}

TUltraDateOrderDeferral* TUltraDateOrderDeferral::Current() { return tl_dateDeferral; }
int TUltraDateOrderDeferral::CurrentKey() { return tl_dateDeferralKey; }

void TUltraDateOrderDeferral::Add(int Key, const QString& Text, const QDate& DayFirst, TUltraText::TDateSetter Later) {
    QMutexLocker lock(&FData->Lock);
    FData->Entries.push_back(TEntry{Key, Text, DayFirst, std::move(Later)});
}

void TUltraDateOrderDeferral::Discard(int Key) {
    QMutexLocker lock(&FData->Lock);
    std::vector<TEntry>& e = FData->Entries;
    e.erase(std::remove_if(e.begin(), e.end(), [Key](const TEntry& x) { return x.Key == Key; }), e.end());
}

void TUltraDateOrderDeferral::Clear() {
    QMutexLocker lock(&FData->Lock);
    FData->Entries.clear();
}

bool TUltraDateOrderDeferral::IsEmpty() const {
    QMutexLocker lock(&FData->Lock);
    return FData->Entries.empty();
}

void TUltraDateOrderDeferral::Settle() {
    std::vector<TEntry> entries;
    {
        QMutexLocker lock(&FData->Lock);
        entries.swap(FData->Entries);
    }
    if (entries.empty()) return;
    // One question for all of them, with the first text read.
    if (MonthFirst(entries.front().Text)) return;
    for (const TEntry& e : entries)
        if (e.Later) e.Later(e.DayFirst);
}
