// The tolerant date parser, date-time texts, integer parsing, escaping,
// property texts and HTML decoding.
#include "foundation/fmultraglobalres.h"
#include "foundation/ultraexception.h"
#include "foundation/ultratext.h"
#include "foundation/ultrathread.h"
#include "platform/htmlreporter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

// Answers the date questions from a script and records them.
class ScriptedAsker {
public:
    explicit ScriptedAsker(std::vector<bool> answers) : FAnswers(std::move(answers)) {
        TUltraText::DateOrderRemembered = false;
        TUltraText::DateOrderMonthFirst = false;
        TUltraText::SetYesNoAsker([this](TUltraYesNoQuestion id, const QString& title, const QString& text) {
            AskedIds.push_back(id);
            Questions.push_back(text);
            OnMainThread.push_back(QThread::currentThread() == qApp->thread());
            EXPECT_EQ(title, QStringLiteral("Question"));
            const bool a = Next < FAnswers.size() ? FAnswers[Next] : false;
            ++Next;
            return a;
        });
    }
    ~ScriptedAsker() {
        TUltraText::SetYesNoAsker(nullptr);
        TUltraText::DateOrderRemembered = false;
    }
    std::vector<TUltraYesNoQuestion> AskedIds;
    std::vector<QString> Questions;
    std::vector<bool> OnMainThread;

private:
    std::vector<bool> FAnswers;
    size_t Next = 0;
};

TEST(TextToDate, UnambiguousTexts) {
    ScriptedAsker asker({});
    struct Case {
        const char* text;
        QDate expected;
    };
    const Case cases[] = {
        {"2006-5-12", QDate(2006, 5, 12)},
        {"2006年5月12日", QDate(2006, 5, 12)},
        {"5/2006", QDate(2006, 5, 1)},
        {"2006", QDate(2006, 1, 1)},
        {"25/12/2006", QDate(2006, 12, 25)},
        {"12/25/2006", QDate(2006, 12, 25)},
        {"12/31/99", QDate(1900, 12, 31)},
        {"2/30/2006", QDate(1900, 1, 1)},
        {"", QDate(1900, 1, 1)},
        {"no digits", QDate(1900, 1, 1)},
        {"3001-1-1", QDate(1900, 1, 1)},
        {"2006-13-40", QDate(2006, 1, 1)},
        {"99/12/31", QDate(1900, 12, 31)},          // two-digit year first
        {"12345678901/1/2006", QDate(1900, 1, 1)},  // too long for an integer
        {"13/1/2006 10:00", QDate(2006, 1, 13)},    // extra groups ignored
        {"2006-05-12T00:00:00", QDate(2006, 5, 12)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TUltraText::TextToDate(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
    EXPECT_TRUE(asker.Questions.empty());
}

TEST(TextToDate, AmbiguousOrderAsksUntilTheAnswerIsRemembered) {
    ScriptedAsker asker({false, false, true, true});
    // Day first, not remembered.
    EXPECT_EQ(TUltraText::TextToDate(QStringLiteral("5/6/2006")), QDate(2006, 6, 5));
    ASSERT_EQ(asker.Questions.size(), 2u);
    EXPECT_TRUE(asker.Questions[0].startsWith(QStringLiteral("5/6/2006 Need select date format")));
    EXPECT_EQ(asker.Questions[1], QStringLiteral("You can use last selection always, are you sure?"));
    // An asker knows the questions apart by their id, whatever their words.
    EXPECT_EQ(asker.AskedIds, (std::vector{TUltraYesNoQuestion::DateOrder, TUltraYesNoQuestion::DateOrderAlways}));
    // Month first, remembered.
    EXPECT_EQ(TUltraText::TextToDate(QStringLiteral("5/6/2006")), QDate(2006, 5, 6));
    EXPECT_EQ(asker.Questions.size(), 4u);
    EXPECT_EQ(TUltraText::TextToDate(QStringLiteral("1/2/2007")), QDate(2007, 1, 2));
    EXPECT_EQ(asker.Questions.size(), 4u);
}

TEST(TextToDate, WithoutAnAskerAmbiguousDatesAreMonthFirst) {
    TUltraText::SetYesNoAsker(nullptr);
    TUltraText::DateOrderRemembered = false;
    EXPECT_EQ(TUltraText::TextToDate(QStringLiteral("5/6/2006")), QDate(2006, 5, 6));
    EXPECT_FALSE(TUltraText::DateOrderRemembered);
}

TEST(TextToDate, AQuestionFromAWorkerThreadIsAskedOnTheMainThread) {
    ScriptedAsker asker({true, false});
    QDate result;
    bool done = false;
    std::thread worker([&] {
        result = TUltraText::TextToDate(QStringLiteral("3/4/2006"));
        QMetaObject::invokeMethod(
            qApp, [&] { done = true; }, Qt::QueuedConnection);
    });
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done) loop.quit();
    });
    tick.start(5);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(result, QDate(2006, 3, 4));
    ASSERT_EQ(asker.OnMainThread.size(), 2u);
    EXPECT_TRUE(asker.OnMainThread[0]);
    EXPECT_TRUE(asker.OnMainThread[1]);
}

TEST(TextToDate, StoppingAWorkerThatWaitsForTheAnswerDoesNotHang) {
    ScriptedAsker asker({false, false});
    QDate result;
    TUltraThread thread;
    std::atomic<bool> started{false};
    thread.OnExecute = [&](TUltraThread*) {
        started = true;
        result = TUltraText::TextToDate(QStringLiteral("5/6/2006"));
    };
    thread.Resume();
    // The main thread stops the worker instead of answering: the open
    // question is dropped and the worker reads month first.
    while (!started) QThread::yieldCurrentThread();
    thread.Terminate();
    thread.WaitFor();
    EXPECT_EQ(result, QDate(2006, 5, 6));
    EXPECT_TRUE(asker.Questions.empty());
    EXPECT_FALSE(TUltraText::DateOrderRemembered);  // a dropped question decides nothing
}

TEST(TextToDate, AFailingAskerReadsMonthFirstAndRemembersNothing) {
    TUltraText::DateOrderRemembered = false;
    int calls = 0;
    TUltraText::SetYesNoAsker([&](TUltraYesNoQuestion, const QString&, const QString&) -> bool {
        ++calls;
        throw EUltraException(QStringLiteral("no window"));
    });
    EXPECT_EQ(TUltraText::TextToDate(QStringLiteral("5/6/2006")), QDate(2006, 5, 6));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(TUltraText::DateOrderRemembered);
    TUltraText::SetYesNoAsker(nullptr);
}

TEST(DateTexts, WrittenFormsReadBackToTheSameValue) {
    EXPECT_EQ(TUltraText::DateToText(false, QDate(2006, 5, 2)), QStringLiteral("2006-5-2"));
    EXPECT_EQ(TUltraText::DateToText(true, QDate(2006, 5, 2)), QStringLiteral("2006-05-02"));
    for (const QDateTime& dt :
         {QDateTime(QDate(2006, 5, 2), QTime(0, 0)), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)),
          QDateTime(QDate(2024, 2, 29), QTime(0, 0, 1))}) {
        EXPECT_EQ(TUltraText::TextToDateTime(TUltraText::DateTimeToText(dt)), dt);
    }
    EXPECT_EQ(TUltraText::TextToDateTime(QStringLiteral("2006/5/2 7:05")), QDateTime(QDate(2006, 5, 2), QTime(7, 5)));
    EXPECT_FALSE(TUltraText::TextToDateTime(QString()).isValid());
    EXPECT_THROW(TUltraText::TextToDateTime(QStringLiteral("yesterday")), EUltraConvertError);
    EXPECT_THROW(TUltraText::TextToDateTime(QStringLiteral("2006-2-30")), EUltraConvertError);
}

// Date and time texts read as Qt's own parser reads the written pictures
// ("yyyy-M-d", then "H:m:s" or "H:m"): the quick reading of the program's
// own form must agree with it on every near miss too.
TEST(DateTexts, ReadAsQtsParserReadsThem) {
    auto qtReads = [](const QString& text) -> std::optional<QDateTime> {
        const QString t = text.trimmed();
        const qsizetype blank = t.indexOf(QLatin1Char(' '));
        QDate date;
        for (const char* f : {"yyyy-M-d", "yyyy/M/d", "yyyy.M.d"}) {
            date = QDate::fromString(blank < 0 ? t : t.left(blank), QLatin1String(f));
            if (date.isValid()) break;
        }
        QTime time(0, 0);
        if (blank >= 0) {
            const QString part = t.mid(blank + 1).trimmed();
            time = QTime::fromString(part, QStringLiteral("H:m:s"));
            if (!time.isValid()) time = QTime::fromString(part, QStringLiteral("H:m"));
        }
        if (!date.isValid() || !time.isValid()) return std::nullopt;
        return QDateTime(date, time);
    };
    QStringList texts;
    for (const char* date :
         {"2024-2-29", "2023-2-29", "2024-02-09", "2024-12-31", "2024-13-1", "2024-0-1", "2024-1-0", "2024-001-1",
          "0999-1-1", "0000-1-1", "99999-1-1", "2024-1-1-", "2024-1", "2024--1-1", "1900-1-1"}) {
        for (const char* time : {"", " 0:00:00", " 7:05", " 07:5:9", " 23:59:59", " 24:00:00", " 12:60:00", " 12:00:60",
                                 " 1:2:3:4", " 12:", "  7:05", " 7:05 ", " 123:00:00", " 7"}) {
            texts << QString::fromLatin1(date) + QString::fromLatin1(time);
        }
    }
    texts << QStringLiteral("2006/5/2 7:05") << QStringLiteral(" 2006-5-2 ") << QStringLiteral("2006.5.2");
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const std::optional<QDateTime> expected = qtReads(text);
        if (expected) {
            EXPECT_EQ(TUltraText::TextToDateTime(text), *expected);
        } else {
            EXPECT_THROW(TUltraText::TextToDateTime(text), EUltraConvertError);
        }
    }
}

TEST(TextHelpers, TextToIntDef) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {{"12", 12},         {"-5", -5},
                          {"+7", 7},          {"  42", 42},
                          {"12a", -1},        {"", -1},
                          {"a", -1},          {"$FF", 255},
                          {"0x10", 16},       {"2147483647", INT_MAX},
                          {"2147483648", -1}, {"-2147483648", INT_MIN},
                          {"12 ", -1},        {"-", -1},
                          {"$", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(TUltraText::TextToIntDef(QString::fromLatin1(c.text), -1), c.expected) << c.text;
}

TEST(TextHelpers, EscapingAndControlCharacters) {
    EXPECT_EQ(TUltraText::EscapeAmpersands(QStringLiteral("Rock & Roll")), QStringLiteral("Rock && Roll"));
    EXPECT_EQ(TUltraText::EscapeAmpersands(QStringLiteral("a&&b")), QStringLiteral("a&&&b"));
    EXPECT_EQ(TUltraText::EscapeAmpersands(QStringLiteral("&")), QStringLiteral("&&"));
    EXPECT_EQ(TUltraText::RemoveControlChars(QStringLiteral("a\tb\r\nc 中")), QStringLiteral("abc 中"));
}

// A title from the web or a tag is shown cut to what a person reads: whole
// characters (a letter with its accent, a character of two code units, a
// Chinese one), the spaces before the cut dropped, "…" at the end, within
// the length asked; a shorter text is shown as it is.
TEST(TextHelpers, ReadableCutEndsOnAWholeCharacter) {
    const QString ellipsis(QChar(0x2026));
    const QString e = QStringLiteral("e\u0301");                 // e and its accent: one character to a reader
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // two code units
    struct Case {
        const char* name;
        QString in;
        qsizetype length;
        QString out;
    };
    const QList<Case> cases = {
        {"short", QStringLiteral("Sea"), 10, QStringLiteral("Sea")},
        {"exactly the length", QStringLiteral("abcdefghij"), 10, QStringLiteral("abcdefghij")},
        {"one more", QStringLiteral("abcdefghijk"), 10, QStringLiteral("abcdefghi") + ellipsis},
        {"an accent at the cut", QStringLiteral("abcdefgh") + e + QStringLiteral("xyz"), 10,
         QStringLiteral("abcdefgh") + ellipsis},
        {"two code units at the cut", QStringLiteral("abcdefgh") + face + QStringLiteral("xyz"), 10,
         QStringLiteral("abcdefgh") + ellipsis},
        {"spaces before the cut", QStringLiteral("abcdef     xyz"), 10, QStringLiteral("abcdef") + ellipsis},
        {"Chinese", QString::fromUtf8("海阔天空海阔天空海阔天空"), 5, QString::fromUtf8("海阔天空") + ellipsis},
        {"a megabyte", QString(1 << 20, u'x'), TUltraText::ReadableLength,
         QString(TUltraText::ReadableLength - 1, u'x') + ellipsis},
    };
    for (const Case& c : cases) {
        const QString out = TUltraText::ReadableCut(c.in, c.length);
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_LE(out.size(), c.length) << c.name;
    }
    // The default is a few hundred characters.
    EXPECT_EQ(TUltraText::ReadableCut(QString(5000, u'y')).size(), TUltraText::ReadableLength);
}

// A name without spaces gets places where a label may break its line, every
// so many characters, between whole characters; text that breaks anyway
// (words, Chinese, a line end) is left as it is.
TEST(TextHelpers, LineBreakableBreaksOnlyLongRunsBetweenWholeCharacters) {
    const QString zw(QChar(0x200B));
    const QString e = QStringLiteral("e\u0301");
    const QString script = QString::fromUtf8("\xF0\x9D\x92\x9C");  // a letter of two code units
    struct Case {
        const char* name;
        QString in;
        QString out;
    };
    const QList<Case> cases = {
        {"short", QStringLiteral("abcd"), QStringLiteral("abcd")},
        {"words", QStringLiteral("abc def ghi jkl"), QStringLiteral("abc def ghi jkl")},
        {"a long name", QStringLiteral("abcdefghij"),
         QStringLiteral("abcd") + zw + QStringLiteral("efgh") + zw + QStringLiteral("ij")},
        {"a word then a long name", QStringLiteral("ab cdefghij"),
         QStringLiteral("ab cdef") + zw + QStringLiteral("ghij")},
        {"a line end", QStringLiteral("abc\ndefg"), QStringLiteral("abc\ndefg")},
        {"an accent at the break", QStringLiteral("abc") + e + QStringLiteral("fg"),
         QStringLiteral("abc") + e + zw + QStringLiteral("fg")},
        {"two code units at the break", QStringLiteral("abc") + script + QStringLiteral("fg"),
         QStringLiteral("abc") + script + zw + QStringLiteral("fg")},
        {"Chinese", QString::fromUtf8("海阔天空海阔天空"), QString::fromUtf8("海阔天空海阔天空")},
    };
    for (const Case& c : cases) EXPECT_EQ(TUltraText::LineBreakable(c.in, 4), c.out) << c.name;
}

TEST(Html, EncodeAndDecode) {
    const QString plain = QStringLiteral("say \"a & b\" <x>");
    const QString encoded = TUltraXMLUtils::HtmlEncode(plain);
    EXPECT_EQ(encoded, QStringLiteral("say&nbsp;&quot;a&nbsp;&amp;&nbsp;b&quot;&nbsp;&lt;x&gt;"));
    EXPECT_EQ(TUltraXMLUtils::HtmlDecode(encoded), plain);

    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a&b c;d", "a&b c;d"},  // not an entity
        {"&AMP;&Lt;", "&<"},     // any case
        {"&#65;", "A"},
        {"&#x41;&#X42;", "AB"},
        {"&#20013;&#x6587;", "中文"},  // the real characters
        {"&#128512;", "\xF0\x9F\x98\x80"},
        {"&#abc;x", " x"},  // not a number
        {"%41", "A"},
        {"%D6%D0%CE%C4", "中文"},  // GB18030 bytes
        {"100%%", "100%%"},
        {"%zz%4", "%zz%4"},
        {"tail &amp", "tail &amp"},  // no semicolon
        {"&amp; then &nbsp", "& then &nbsp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TUltraXMLUtils::HtmlDecode(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

// Every reference reads the same wherever it stands among stray "&" and
// ";": at the end of the text, after an "&" that starts none, cut off by the
// end, the longest named ones, and a "%" escape before or after a stray "&".
TEST(Html, ReferencesAmongStrayAmpersandsDecodeAsAlone) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"title&amp;", "title&"},        // at the end
        {"&&&&amp;", "&&&&"},            // after ampersands that start none
        {"&x&amp;&&lt;", "&x&&<"},       // a later semicolon ends the first piece
        {"&NBSP;&Quot;&nbsp;", " \" "},  // the longest named ones, any case
        {"&nbsp;;&quot", " ;&quot"},     // the last one cut off by the end
        {"&amp", "&amp"},                // unterminated
        {"&;&", "&;&"},                  // nothing between
        {"&&#65;&#x42;&", "&AB&"},       // numeric after a stray one, one left at the end
        {"&#65&amp;", " "},              // not a number up to the semicolon
        {"&#;&#x;", "  "},               // no digits
        {"a&b;c&amp;d&e", "a&b;c&d&e"},  // the tail after the last semicolon
        {"%41&x;%42", "A&x;B"},          // escapes on both sides of a stray one
        {"&x %41", "&x %41"},            // no semicolon after it: the rest as it is
        {"&#0000000000000065;", "A"},    // leading zeros
        {"&amp;amp;", "&amp;"},          // decoded once
        {";;&gt;;", ";;>;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TUltraXMLUtils::HtmlDecode(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// A text of many "&" (a page's value or a tag's title of nothing else) costs
// the decoder work in proportion to its length: the ";" after them is looked
// for once, not once for every "&". Counted, never timed: ten times the text,
// about ten times the characters read.
TEST(Html, DecodingTextOfManyAmpersandsReadsItInProportion) {
    struct Road {
        const char* name;
        std::function<QString(const QString&)> decode;
    };
    const Road roads[] = {
        {"a value of a page",
         [](const QString& t) { return TUltraXMLUtils::HtmlDecode(t, THtmlPercentRule::Utf8OrAnsi); }},
        {"a tag's title", [](const QString& t) { return TfmUltraGlobalRes::CleanTitle(t); }},
    };
    const std::function<QString(qsizetype)> texts[] = {
        [](qsizetype n) { return QString(n, u'&') + u';'; },
        [](qsizetype n) { return QString(n, u'&'); },
        [](qsizetype n) { return QStringLiteral("&x").repeated(n / 2) + u';'; },
        [](qsizetype n) { return QStringLiteral("&a&#").repeated(n / 4) + u';'; },
    };
    for (const Road& road : roads) {
        for (size_t t = 0; t < std::size(texts); ++t) {
            const quint64 small = [&] {
                const quint64 before = UltraReferenceScanSteps();
                road.decode(texts[t](10000));
                return UltraReferenceScanSteps() - before;
            }();
            const quint64 before = UltraReferenceScanSteps();
            road.decode(texts[t](100000));
            const quint64 big = UltraReferenceScanSteps() - before;
            EXPECT_LE(big, 3 * 100000u) << road.name << ", text " << t;
            EXPECT_LE(big, 12 * std::max<quint64>(small, 1)) << road.name << ", text " << t;
        }
    }
}

// A numeric reference never puts a control character into a text taken
// from a page (a NUL cut a stored title short): the browsers' replacement
// character where they give one, windows-1252's characters for 128 to 159,
// a space for the white-space controls. The tag reader's attribute values
// read them alike.
TEST(Html, NumericReferencesNeverGiveAControlCharacter) {
    struct Case {
        const char* in;
        const char16_t* out;
    };
    const Case cases[] = {
        {"a&#0;b", u"a\uFFFDb"},
        {"&#x0;&#00000;", u"\uFFFD\uFFFD"},
        {"&#1;&#8;&#11;&#x1F;", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"&#9;&#10;&#12;&#13;", u"    "},
        {"&#127;", u"\uFFFD"},
        {"&#128;&#x92;&#150;&#159;", u"\u20AC\u2019\u2013\u0178"},
        {"&#x81;&#x8D;&#x8F;&#x90;&#x9D;", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"&#xD800;&#57343;", u"\uFFFD\uFFFD"},  // surrogates
        {"&#x10FFFF;", u"\U0010FFFF"},
        {"&#1114112;&#x110000;", u"\uFFFD\uFFFD"},  // past the last character
        {"&#99999999999999999999999;&#xFFFFFFFFFFFFFFFFFFFF;", u"\uFFFD\uFFFD"},
        {"&#32;&#160;&#65;", u" \u00A0A"},
    };
    for (const auto& c : cases) {
        const QString in = QString::fromUtf8(c.in), expected = QString::fromUtf16(c.out);
        for (const QString& out : {TUltraXMLUtils::HtmlDecode(in), HtmlReporter::DecodeReferences(in)}) {
            EXPECT_EQ(out, expected) << c.in;
            for (QChar ch : out) EXPECT_FALSE(ch.category() == QChar::Other_Control) << c.in;
        }
    }
}

class TTestProps : public QObject {
    Q_OBJECT
    Q_PROPERTY(Options Opts READ GetOpts WRITE SetOpts)
    Q_PROPERTY(Mode Kind READ GetKind WRITE SetKind)
    Q_PROPERTY(bool Enabled READ GetEnabled WRITE SetEnabled)
    Q_PROPERTY(int Count READ GetCount WRITE SetCount)
public:
    enum Option { optFirst = 1, optSecond = 2, optThird = 4 };
    Q_DECLARE_FLAGS(Options, Option)
    Q_FLAG(Options)
    enum Mode { mdA, mdB, mdC };
    Q_ENUM(Mode)

    Options GetOpts() const { return FOpts; }
    void SetOpts(Options v) { FOpts = v; }
    Mode GetKind() const { return FKind; }
    void SetKind(Mode v) { FKind = v; }
    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool v) { FEnabled = v; }
    int GetCount() const { return FCount; }
    void SetCount(int v) { FCount = v; }

    Options FOpts;
    Mode FKind = mdA;
    bool FEnabled = false;
    int FCount = 0;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TTestProps::Options)

TEST(PropertyTexts, SetTextsBothWays) {
    TTestProps p;
    const QString name = QStringLiteral("Opts");
    p.FOpts = TTestProps::optSecond;
    EXPECT_EQ(TUltraText::GetSetPropText(&p, name), QStringLiteral("optSecond"));
    p.FOpts = TTestProps::optFirst | TTestProps::optThird;
    EXPECT_EQ(TUltraText::GetSetPropText(&p, name), QStringLiteral("[optFirst,optThird]"));
    p.FOpts = {};
    EXPECT_EQ(TUltraText::GetSetPropText(&p, name), QString());
    EXPECT_EQ(TUltraText::GetSetPropText(nullptr, name), QString());
    EXPECT_EQ(TUltraText::GetSetPropText(&p, QStringLiteral("Missing")), QString());

    EXPECT_TRUE(TUltraText::SetSetPropText(&p, name, QStringLiteral("[,optFirst,optThird]")));
    EXPECT_EQ(p.FOpts, TTestProps::optFirst | TTestProps::optThird);
    EXPECT_TRUE(TUltraText::SetSetPropText(&p, name, QStringLiteral("optSecond,bogus")));
    EXPECT_EQ(p.FOpts, TTestProps::Options(TTestProps::optSecond));
    EXPECT_TRUE(TUltraText::SetSetPropText(&p, name, QString()));
    EXPECT_EQ(p.FOpts, TTestProps::Options());
    EXPECT_FALSE(TUltraText::SetSetPropText(nullptr, name, QString()));
    try {
        TUltraText::SetSetPropText(&p, QStringLiteral("Missing"), QString());
        ADD_FAILURE();
    } catch (const EUltraConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot get Missing PropInfo of Class: TTestProps"));
    }
}

TEST(PropertyTexts, OrdinalPropertiesByName) {
    TTestProps p;
    EXPECT_TRUE(TUltraText::SetOrdPropValue(&p, QStringLiteral("Kind"), 2));
    EXPECT_EQ(p.FKind, TTestProps::mdC);
    EXPECT_TRUE(TUltraText::SetOrdPropValue(&p, QStringLiteral("Enabled"), 1));
    EXPECT_TRUE(p.FEnabled);
    EXPECT_TRUE(TUltraText::SetOrdPropValue(&p, QStringLiteral("Count"), -3));
    EXPECT_EQ(p.FCount, -3);
    EXPECT_FALSE(TUltraText::SetOrdPropValue(nullptr, QStringLiteral("Count"), 1));
    EXPECT_THROW(TUltraText::SetOrdPropValue(&p, QStringLiteral("Nope"), 1), EUltraConvertError);
}

}  // namespace

#include "ultratext_test.moc"
