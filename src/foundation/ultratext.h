#pragma once
// Text helpers used across the program: dates as the data files store them
// (with a tolerant parser for dates typed by people or found in song tags),
// integer parsing with a default, menu-caption escaping, the text form of
// set-typed and ordinal properties of QObjects, control-character removal,
// and HTML entity / URL-escape handling for texts taken from web pages.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

// The yes/no questions asked through the asker: an asker tells them apart
// by this, never by their text.
enum class TUltraYesNoQuestion : uint8_t {
    DateOrder,        // an ambiguous date: month first (yes) or day first (no)
    DateOrderAlways,  // keep the date-order answer from now on
};

// Asks the user a yes/no question; true for yes.
using TUltraYesNoAsker = std::function<bool(TUltraYesNoQuestion Question, const QString& Title, const QString& Text)>;

class TUltraText {
public:
    TUltraText() = delete;

    // Pictures used for dates in data files; the tolerant parser reads them
    // back to the same value.
    static QString LongDateFormat() { return QStringLiteral("yyyy-M-d"); }
    static QString ShortDateFormat() { return QStringLiteral("yyyy-M-d"); }
    static QString LongTimeFormat() { return QStringLiteral("H:mm:ss"); }

    // "yyyy-MM-dd" when IsoFormat, else the long date picture. A null date
    // gives the empty text.
    static QString DateToText(bool IsoFormat, const QDate& Date);
    // The same text as ASCII bytes in buf (room for 16); -1 when only
    // DateToText can write it.
    static int DateToChars(bool IsoFormat, const QDate& Date, char* buf);
    // Never fails: 1900-01-01 for anything it cannot read. Ambiguous day and
    // month orders are settled by the remembered answer or by asking.
    static QDate TextToDate(const QString& Text);
    // Short date, a blank and the long time; the time is left out at
    // midnight. A null date-time gives the empty text.
    static QString DateTimeToText(const QDateTime& DateTime);
    // Reads what DateTimeToText writes (also with "/" or "." between the
    // date's numbers and with or without seconds). The empty text gives a
    // null date-time; other unreadable text raises EUltraConvertError.
    static QDateTime TextToDateTime(const QString& Text);

    // Installs the function that asks the date-order question. It is called
    // on the application's main thread (a parse on another thread waits for
    // the answer; stopping a TUltraThread drops its open question). Without
    // an answer (no asker, a failing one, a dropped question) ambiguous dates
    // are read month first and nothing is remembered.
    static void SetYesNoAsker(TUltraYesNoAsker Asker);

    // Settles an ambiguous date later: called with the day-first reading
    // when the answer is day first (the date was first read month first).
    using TDateSetter = std::function<void(const QDate& DayFirst)>;
    // TextToDate; where the calling thread's date-order deferral collects
    // (TUltraDateOrderDeferral) and no answer is remembered, an ambiguous
    // order is not asked here: the date is read month first and Later is
    // kept to set it right once the deferral is settled.
    static QDate TextToDate(const QString& Text, const TDateSetter& Later);

    // Remembered answer of the date-order question, for this process only.
    static std::atomic<bool> DateOrderRemembered;
    static std::atomic<bool> DateOrderMonthFirst;

    // Default for an empty text or one that is not an integer (decimal, or
    // hexadecimal after "$" or "0x"; an optional sign; leading blanks).
    static int TextToIntDef(const QString& Text, int Default);
    // Doubles every "&" that is not followed by another "&".
    static QString EscapeAmpersands(const QString& Text);
    // The set-typed (Q_FLAG) property as "Name" or "[A,B]"; "" for none.
    static QString GetSetPropText(const QObject* Instance, const QString& PropName);
    // Sets a set-typed property from such a text; unknown names are ignored.
    // False for a null instance; raises EUltraConvertError when there is no
    // such property.
    static bool SetSetPropText(QObject* Instance, const QString& PropName, const QString& Text);
    // Sets an integer, enumeration or boolean property by name; false for a
    // null instance; raises EUltraConvertError when there is no such property.
    static bool SetOrdPropValue(QObject* Instance, const QString& PropName, int Value);
    // The text without its characters below 32.
    static QString RemoveControlChars(const QString& Text);
    // Text without the spaces and control characters (code <= 32) at its
    // ends.
    static QString Trim(const QString& Text);

    // The most characters a window shows of one title, artist, album or
    // address taken from the web or from tags.
    static constexpr qsizetype ReadableLength = 300;
    // The most characters a menu item shows of one of them: a menu is as
    // wide as its longest item.
    static constexpr qsizetype ReadableMenuLength = 80;
    // The most characters a balloon shows of one of them: a balloon holds a
    // few lines (the tray takes 255 characters), and the sentence around up
    // to three names must still end whole in it.
    static constexpr qsizetype ReadableNoteLength = 60;
    // The text as a window shows it (a cell, a tip, a menu, a balloon): a
    // text longer than Length is cut between two characters as a reader
    // sees them (never inside a character or before its accents), within
    // Length characters with the "…" that ends it. Shorter text comes back
    // as it is. Its cost does not grow with the text's length, so a page or
    // a tag with a title of a megabyte costs a window no more than a
    // readable one.
    static QString ReadableCut(const QString& Text, qsizetype Length = ReadableLength);
    // The text with a zero-width space in every run of more than LongestRun
    // characters that offers no place to break a line (a name without
    // spaces), between two characters as a reader sees them: a label that
    // wraps at words wraps it within its width instead of running past its
    // edge. Text that breaks anyway (words, Chinese) comes back as it is.
    // For display only, on a text already cut to what a person reads.
    static QString LineBreakable(const QString& Text, qsizetype LongestRun = 20);
};

// How many characters HtmlDecode has read looking for the ";" that ends a
// reference, since the program started, over all threads: the tests that
// check decoding costs work in proportion to the text read it.
uint64_t UltraReferenceScanSteps();

enum class THtmlPercentRule { Ansi, Utf8OrAnsi, Keep };

class TUltraXMLUtils {
public:
    TUltraXMLUtils() = delete;
    // " & < > and space become &quot; &amp; &lt; &gt; &nbsp;.
    static QString HtmlEncode(const QString& Text);
    // The five entities (any case), &#NNN; and &#xHH; character references,
    // and %HH byte escapes as Percent says: each run of them taken as
    // GB18030 bytes (the default), as UTF-8 when the run is well formed UTF-8
    // and GB18030 otherwise (values scanned from web pages), or left as they
    // are (links, whose escapes belong to the address).
    static QString HtmlDecode(const QString& Text, THtmlPercentRule Percent = THtmlPercentRule::Ansi);
};

// Collects the date texts whose day and month order only the user can
// settle, met while the thread that would have to answer may be waiting for
// the reading thread (the library is read on threads the main thread
// joins): the question is asked once, by Settle, on the main thread, after
// the reading, and the answer is applied to every date collected.
class TUltraDateOrderDeferral {
public:
    TUltraDateOrderDeferral();
    ~TUltraDateOrderDeferral();
    TUltraDateOrderDeferral(const TUltraDateOrderDeferral&) = delete;
    TUltraDateOrderDeferral& operator=(const TUltraDateOrderDeferral&) = delete;

    // While one lives, the ambiguous dates parsed on its thread go to
    // Deferral under Key (the part of the reading they belong to).
    class TScope {
    public:
        TScope(TUltraDateOrderDeferral* Deferral, int Key);
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TUltraDateOrderDeferral* FSavedDeferral;
        int FSavedKey;
    };

    // Any thread.
    void Add(int Key, const QString& Text, const QDate& DayFirst, TUltraText::TDateSetter Later);
    // The dates of Key were thrown away (their items are gone).
    void Discard(int Key);
    void Clear();
    bool IsEmpty() const;
    // On the thread that may ask (the main thread): asks the question once
    // for all the dates collected, unless an answer is remembered, and sets
    // the dates read month first to day first when that is the answer.
    // Collects nothing afterwards of what it settled.
    void Settle();

    // The deferral collecting on the calling thread, or nullptr.
    static TUltraDateOrderDeferral* Current();
    static int CurrentKey();

private:
    struct TEntry;
    struct TData;
    std::unique_ptr<TData> FData;
};
