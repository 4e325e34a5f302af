// Scan rules: the rule language on small pages, the INI form, the fetch
// modes against nginx on loopback, and the reports the receiver gets.
#include <gtest/gtest.h>

#include "foundation/messagewindow.h"
#include "foundation/ultrastream.h"

#include "foundation/ultrareginifile.h"
#include "platform/netproxy.h"
#include "platform/textcodec.h"
#include "search/searchtestutil.h"
#include "search/ultrawebscandata.h"
#include "support/eventwait.h"
#include "support/testservers.h"
#include <QDir>
#include <QTemporaryDir>

using zyntest::WaitFor;

namespace {

// One message as the receiver saw it. The title is filled for values, the text for values and
// errors. Whole vectors are compared, so the order and number of reports count as much as their
// content.
struct Report {
    QString kind;  // "value", "error", "complete"
    QString title;
    QString text;
    bool operator==(const Report&) const = default;
};

// GoogleTest finds this by argument lookup and prints a failed comparison as kind(title, "text")
// instead of raw bytes.
void PrintTo(const Report& r, std::ostream* os) {
    *os << r.kind.toStdString() << '(' << r.title.toStdString() << ", \"" << r.text.toStdString() << "\")";
}

// A receiver window that records every report of its scanner.
struct Receiver {
    // The window's callback keeps this object's address and the scanner is held by reference, so a
    // Receiver has to stay where it was built, and the scanner is declared before it.
    explicit Receiver(TUltraWebScanData& s) : scanner(s) {
        window = std::make_unique<TUltraMessageWindow>("TestReceiver", [this](TMessage& m) {
            // WParam carries the address of the sending scanner; messages of another one are not
            // recorded.
            if (m.WParam != reinterpret_cast<quintptr>(&scanner)) return;
            // The message itself carries no text. Title and value are read from the scanner while
            // the message is handled, because they describe the value being reported at that
            // moment.
            if (m.Msg == scanner.NotifyScanDataMsgValue) {
                reports.push_back({"value", scanner.ScanItem->Title, scanner.ScanResult});
                stamps.push_back(scanner.ScanItem->VerifyId);
                // Runs after the report is stored, so a handler that counts values already sees
                // the current one, and a handler that throws does not lose it.
                if (onValue) onValue();
            } else if (m.Msg == scanner.NotifyScanErrorMsgValue) {
                reports.push_back({"error", {}, scanner.ErrorText});
            } else if (m.Msg == scanner.NotifyScanCompleteMsgValue) {
                reports.push_back({"complete", {}, {}});
            }
        });
        scanner.ReceiveWnd = window.get();
    }
    // Either an error or a completion ends a scan; values alone do not. The fetching tests wait on
    // this.
    bool Ended() const {
        return std::any_of(reports.begin(), reports.end(), [](const Report& r) { return r.kind != "value"; });
    }
    std::vector<Report> Values() const {
        std::vector<Report> v;
        for (const auto& r : reports)
            if (r.kind == "value") v.push_back(r);
        return v;
    }
    TUltraWebScanData& scanner;
    std::unique_ptr<TUltraMessageWindow> window;
    std::vector<Report> reports;
    std::vector<double> stamps;
    std::function<void()> onValue;
};

// V, E and C build expected reports with the same empty fields that the receiver leaves, so the
// default comparison matches.
Report V(const QString& title, const QString& text) { return {"value", title, text}; }
Report E(const QString& text) { return {"error", {}, text}; }
Report C() { return {"complete", {}, {}}; }

// Adds a rule under the given parent and returns it so that children can be hung below it.
// DataCalled is on unless switched off, which matters when a rule's ScanFrom is missing from the
// page.
TUltraWebScanItem* AddScanRule(TUltraWebScanItem* parent, const QString& title, const QString& first,
                               const QString& from, const QString& to, TUltraWebScanItemOptions options = 0,
                               bool dataCalled = true) {
    TUltraWebScanItem* r = parent->AddRule();
    r->Title = title;
    r->ScanFirst = first;
    r->ScanFrom = from;
    r->ScanTo = to;
    r->Options = options;
    r->DataCalled = dataCalled;
    return r;
}

// Options are a bit set indexed by the enum values, so they can be joined with |.
constexpr TUltraWebScanItemOptions kLooped = 1u << wsiLooped;
constexpr TUltraWebScanItemOptions kClear = 1u << wsiClearResultTags;
constexpr TUltraWebScanItemOptions kInclude = 1u << wsiIncludeScanFrom;

// Scans `html` with the rules already in `s` and lets posted reports arrive.
std::vector<Report> ScanText(TUltraWebScanData& s, const QString& html) {
    // The receiver has to be connected before Start, since values are delivered while Start is
    // still running.
    Receiver rec(s);
    // Without a URL, Start scans the text in HtmlResult instead of fetching a page.
    s.SetURL(QString());
    s.HtmlResult = html;
    s.Start();
    // The completion is posted, not sent, so without this wait the returned list would lack it.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(zyntest::WaitForPosted());
    return rec.reports;
}

// The row's value is the text between <tr and >, so the first row gives class=a with its leading
// blank trimmed, and a plain <tr> gives an empty value that is still reported. The child runs
// after each row and before the next one.
TEST(ScanRules, LoopedRowWithCellChildReportsInPageOrder) {
    TUltraWebScanData s;
    TUltraWebScanItem* row = AddScanRule(s.Items.get(), "Row", "<tr", "", ">", kLooped);
    AddScanRule(row, "Cell", "<td>", "", "</td>");
    const auto got = ScanText(s,
                              "<table><tr class=a><td>v</td></tr><TR><td>v</td></tr>"
                              "<tr><td>v</td></tr></table>");
    const std::vector<Report> want = {V("Row", "class=a"), V("Cell", "v"), V("Row", ""), V("Cell", "v"),
                                      V("Row", ""),        V("Cell", "v"), C()};
    EXPECT_EQ(got, want);
}

// The rule's <TITLE> matches <title> in the page, yet the reported text is not folded along with
// it.
TEST(ScanRules, DelimitersIgnoreCaseAndValuesKeepThePagesCase) {
    TUltraWebScanData s;
    AddScanRule(s.Items.get(), "T", "<TITLE>", "", "</Title>");
    EXPECT_EQ(ScanText(s, "<html><title>MiXeD Case</title>"), (std::vector<Report>{V("T", "MiXeD Case"), C()}));
}

// Delimiters are found without copying the page: only ASCII letters are
// matched in either case; every other character must be the same.
TEST(ScanRules, DelimitersFoldOnlyAsciiLetters) {
    const struct {
        const char* page;
        const char* from;
        const char* expected;  // nullptr: not found
    } cases[] = {
        {"xaAB|v;", "ab|", "v"},                                      // a false start just before the match
        {"<a HREF=x;>", "href=", "x"},                                // a letter first
        {"<TD>z;", "<td>", "z"},                                      // a sign first
        {"\u212Aey=1;key=2;", "KEY=", "2"},                           // the Kelvin sign is no K
        {"\u00c9T\u00c9=1;\u00e9t\u00e9=2;", "\u00e9T\u00e9=", "2"},  // é and É differ
        {"abc", "abcd", nullptr},                                     // longer than what is left
        {"ab", "", nullptr},
    };
    // Each page gets a new scanner with a single rule, so neither rules nor page text carry over
    // from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        TUltraWebScanData s;
        // The rule is made directly, so DataCalled keeps the scanner's own default. The check for
        // the not-found cases therefore accepts an error as well as an empty value.
        TUltraWebScanItem* r = s.Items->AddRule();
        r->Title = "T";
        r->ScanFrom = QString::fromUtf8(c.from);
        r->ScanTo = ";";
        // The two not-found pages have no semicolon. In abc the new end mark does exist, so a
        // missing value there comes from the start delimiter abcd being longer than the page.
        if (QString::fromUtf8(c.page) == "abc" || QString::fromUtf8(c.page) == "ab") r->ScanTo = "c";
        const auto got = ScanText(s, QString::fromUtf8(c.page));
        if (c.expected) {
            // Has to be an ASSERT: with no report at all, got[0] below would read past the end.
            ASSERT_GE(got.size(), 1u);
            EXPECT_EQ(got[0].text, QString::fromUtf8(c.expected));
        } else {
            const bool valueFound = !got.empty() && got[0].kind == "value" && !got[0].text.isEmpty();
            EXPECT_FALSE(valueFound);
        }
    }
}

// The value is what stands between the square brackets of the page. The rule's title is part of
// the case because it affects decoding: percent escapes stay as they are under SongLink.
struct ValueCase {
    const char* title;
    const char* page;
    TUltraWebScanItemOptions options;
    const char* expected;
};

// Follow the first row: the line breaks and runs of blanks each shrink to one blank, the ends are
// trimmed and &amp; becomes &, giving "a b & c". Tabs are not shrunk. Tags are removed only with
// the clear option, and a lone < that opens no tag survives it.
TEST(ScanRules, ValuePostProcessingTable) {
    // A percent sign is decoded when two hex digits follow. In %%41 the first sign has none and
    // stays, then %41 gives A. Neighbouring escapes are gathered as UTF-8 bytes, so three of them
    // make one Chinese character. A value that starts like a URL or a path keeps its escapes.
    const ValueCase cases[] = {
        // blanks, line breaks and entities
        {"Text", "[  a\r\n\r\n b  &amp; c ]", 0, "a b & c"},
        {"Text", "[a\t\tb]", 0, "a\t\tb"},
        {"Text", "[<b>x</b>y]", kClear, "xy"},
        {"Text", "[a<b]", kClear, "a<b"},
        {"Text", "[<b>x</b>y]", 0, "<b>x</b>y"},
        {"Text", "[&QUOT;q&quot; &lt;&GT; a&nbsp;b]", 0, "\"q\" <> a b"},
        {"Text", "[R&B; x]", 0, "R&B; x"},
        {"Text", "[tail &amp no semicolon]", 0, "tail &amp no semicolon"},
        // numeric references give the real character, not its low byte
        {"Text", "[&#65;&#20013;&#x6587;]", 0, "A\u4e2d\u6587"},
        {"Text", "[&#abc;]", 0, " "},
        // percent escapes for texts, not for links
        {"Text", "[%41%%x%4]", 0, "A%%x%4"},
        {"Text", "[%%41]", 0, "%A"},
        {"Text", "[%E4%B8%AD%E6%96%87]", 0, "\u4e2d\u6587"},
        {"Text", "[http://h/a%20b?q=%41]", 0, "http://h/a%20b?q=%41"},
        {"SongLink", "[song.php?q=%E4%B8%AD&amp;x=1]", 0, "song.php?q=%E4%B8%AD&x=1"},
        {"Text", "[/play/%41.mp3]", 0, "/play/%41.mp3"},
        // the delimiter as written goes in front with wsiIncludeScanFrom
        {"Text", "[value]", kInclude, "[value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        TUltraWebScanData s;
        AddScanRule(s.Items.get(), c.title, "", "[", "]", c.options);
        const auto got = ScanText(s, QString::fromUtf8(c.page));
        // One value and the completion; a second value would mean that text after the closing
        // bracket was scanned again.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].text, QString::fromUtf8(c.expected));
    }
}

// A missing ScanFrom gives an empty value or nothing, as DataCalled says, while a missing
// ScanFirst gives nothing either way. A scan that reported no value ends with the collect error in
// place of a completion.
TEST(ScanRules, MissingDelimitersAndDataCalled) {
    {
        TUltraWebScanData s;  // ScanFrom missing, DataCalled: an empty value
        AddScanRule(s.Items.get(), "R", "", "<nothere>", "x", 0, true);
        EXPECT_EQ(ScanText(s, "abc"), (std::vector<Report>{V("R", ""), C()}));
    }
    {
        TUltraWebScanData s;  // without DataCalled: nothing
        AddScanRule(s.Items.get(), "R", "", "<nothere>", "x", 0, false);
        EXPECT_EQ(ScanText(s, "abc"), (std::vector<Report>{E("Cannot do collect!")}));
    }
    for (bool dataCalled : {true, false}) {
        TUltraWebScanData s;  // ScanFirst missing: nothing either way
        // The other two delimiters do match abc and would give b, so the missing ScanFirst alone
        // silences the rule.
        AddScanRule(s.Items.get(), "R", "<nothere>", "a", "c", 0, dataCalled);
        EXPECT_EQ(ScanText(s, "abc"), (std::vector<Report>{E("Cannot do collect!")}));
    }
}

TEST(ScanRules, AnEmptyDelimiterIsNeverFound) {
    {
        // ScanTo empty: the value never ends, nothing is reported and the
        // remaining siblings do not run.
        TUltraWebScanData s;
        AddScanRule(s.Items.get(), "R", "a", "", "");
        // This rule would report a value on abc, if only an empty one, so the bare error shows
        // that it did not run.
        AddScanRule(s.Items.get(), "S", "", "b", "c");
        EXPECT_EQ(ScanText(s, "abc"), (std::vector<Report>{E("Cannot do collect!")}));
    }
    {
        // All three empty: the rule is missing (DataCalled gives an empty
        // value) and the next sibling runs.
        TUltraWebScanData s;
        AddScanRule(s.Items.get(), "R", "", "", "");
        // The result b shows that the rule with three empty delimiters left the cursor at the
        // start of the page.
        AddScanRule(s.Items.get(), "S", "", "a", "c");
        EXPECT_EQ(ScanText(s, "abc"), (std::vector<Report>{V("R", ""), V("S", "b"), C()}));
    }
    {
        // A trailing backslash makes a delimiter that is never found.
        TUltraWebScanData s;
        AddScanRule(s.Items.get(), "R", "", "a\\", "c");
        // With DataCalled off this rule leaves no trace when it is not found. The empty value of
        // the rule before it is enough for the scan to complete.
        AddScanRule(s.Items.get(), "S", "", "x", "y", 0, false);
        EXPECT_EQ(ScanText(s, QString("abc") + QChar(0) + "c"), (std::vector<Report>{V("R", ""), C()}));
    }
}

// The rule language has its own escapes on top of those of C++. The first delimiter reads \\x= as
// a rule and means one backslash, then x=; the end mark \r\n means a real line break. The second
// rule takes its value from where the first one stopped, so it gives "second", up to the tab.
TEST(ScanRules, EscapesAndSkipFirst) {
    TUltraWebScanData s;
    AddScanRule(s.Items.get(), "Line", "", "\\\\x=", "\\r\\n");
    AddScanRule(s.Items.get(), "Tab", "", "@@@skipfirst@@@", "\\t");
    EXPECT_EQ(ScanText(s, "\\x=first line\r\nsecond\tthird"),
              (std::vector<Report>{V("Line", "first line"), V("Tab", "second"), C()}));
}

TEST(ScanRules, AMissingEndStopsSiblingsButALoopedAncestorGoesOn) {
    {
        TUltraWebScanData s;
        AddScanRule(s.Items.get(), "A", "", "<a>", "</a>");
        // The start <b> is found but the end is not, so no value is reported even with DataCalled
        // on. The rule for <c> is skipped, and the scan still completes because 1 was reported.
        AddScanRule(s.Items.get(), "B", "", "<b>", "</nothere>");
        AddScanRule(s.Items.get(), "C", "", "<c>", "</c>");
        EXPECT_EQ(ScanText(s, "<a>1</a><b>2</b><c>3</c>"), (std::vector<Report>{V("A", "1"), C()}));
    }
    {
        TUltraWebScanData s;
        // The first child never finds its end: its sibling is skipped, and the
        // looped parent goes on with its next pass.
        TUltraWebScanItem* item = AddScanRule(s.Items.get(), "Item", "<li>", "@@@SKIPFIRST@@@", ":", kLooped);
        // With no start delimiter but an end delimiter, the value begins at the cursor. This
        // differs from a rule with all three empty, which counts as missing.
        AddScanRule(item, "Opt", "", "", "</nothere>");
        AddScanRule(item, "Sib", "", "", "<");
        // Runs once no further <li> is found, since the broken child stops its own sibling but not
        // the rules above it.
        AddScanRule(s.Items.get(), "After", "", "<p>", "</p>");
        EXPECT_EQ(ScanText(s, "<li>one: a<li>two: b<li>three: c</ul><p>end</p>"),
                  (std::vector<Report>{V("Item", "one"), V("Item", "two"), V("Item", "three"), V("After", "end"),
                                       C()}));
    }
}

TEST(ScanRules, TheCursorOnlyMovesForward) {
    struct Case {
        const char* page;
        std::vector<Report> want;
    };
    // R1 finds its ScanFirst but not its ScanFrom: the text up to ScanFirst
    // is used up all the same, so R2 starts after it.
    const Case cases[] = {
        {"<b>1</b><a><b>2</b>", {V("R2", "2"), C()}},
        {"<b>1</b>", {V("R2", "1"), C()}},
        {"<a><b>2</b>", {V("R2", "2"), C()}},
        {"<a>", {V("R2", ""), C()}},  // R2 is missing: DataCalled gives an empty value
    };
    // On the first page the cursor passes <a>, so the earlier <b>1</b> is lost and the value is 2.
    // On the second there is no <a>, the cursor stays at the start and the value is 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        TUltraWebScanData s;
        // DataCalled is off so that this rule shows itself solely through the cursor it moves.
        AddScanRule(s.Items.get(), "R1", "<a>", "<nothere>", "x", 0, false);
        AddScanRule(s.Items.get(), "R2", "", "<b>", "</b>");
        EXPECT_EQ(ScanText(s, c.page), c.want);
    }
    // With wsiIncludeScanFrom and no ScanFrom, ScanFirst as written leads.
    TUltraWebScanData s;
    // The page has <b> and the rule <B>; the value starts with the rule's spelling, not the
    // page's.
    AddScanRule(s.Items.get(), "R", "<B>", "", "</b>", kInclude);
    EXPECT_EQ(ScanText(s, "<b>x</b>"), (std::vector<Report>{V("R", "<B>x"), C()}));
}

// Both errors reach the receiver during Start, hence no wait. The rules are checked first: without
// rules, the missing URL is not mentioned.
TEST(ScanRules, StartErrors) {
    TUltraWebScanData s;
    Receiver rec(s);
    s.Start();
    EXPECT_EQ(rec.reports, (std::vector<Report>{E("scan items not found!")}));
    AddScanRule(s.Items.get(), "R", "", "a", "b");
    rec.reports.clear();
    // There is a rule now, but neither a URL nor page text to work on.
    s.Start();
    EXPECT_EQ(rec.reports, (std::vector<Report>{E("url is invalid!")}));
}

TEST(ScanRules, StopFromAValueHandlerEndsTheScan) {
    TUltraWebScanData s;
    AddScanRule(s.Items.get(), "R", "", "<i>", "</i>", kLooped);
    Receiver rec(s);
    // Stop is called from inside the scan, while the second value is being delivered. That value
    // is already recorded, and the third is not reported.
    rec.onValue = [&] {
        if (rec.Values().size() == 2) s.Stop();
    };
    s.HtmlResult = "<i>1</i><i>2</i><i>3</i>";
    s.Start();
    ASSERT_TRUE(zyntest::WaitForPosted());
    // Two values; the completion is posted by the scan and once more after it;
    // nothing was fetching, so no "Scan Stoped!".
    EXPECT_EQ(rec.reports, (std::vector<Report>{V("R", "1"), V("R", "2"), C(), C()}));
    EXPECT_FALSE(s.Scanning);
}

// The stamp is set on the scanner but read from the rule being reported, which is how a receiver
// can tell the values of one search from those of another.
TEST(ScanRules, ValuesCarryTheScannersStamp) {
    TUltraWebScanData s;
    AddScanRule(s.Items.get(), "R", "", "<i>", "</i>");
    s.SetVerifyId(45123.5);
    Receiver rec(s);
    s.HtmlResult = "<i>1</i>";
    s.Start();
    // No wait comes before this check: values arrive during Start, unlike the completion.
    ASSERT_EQ(rec.stamps.size(), 1u);
    EXPECT_EQ(rec.stamps[0], 45123.5);
}

// The handler throws at a value. Start still returns normally, the rule tree keeps its rule, and
// the same scanner can run again.
TEST(ScanRules, AFaultInAReceiverLeavesTheRulesForTheNextScan) {
    TUltraWebScanData s;
    AddScanRule(s.Items.get(), "R", "", "<i>", "</i>", kLooped, false);
    Receiver rec(s);
    rec.onValue = [] { throw std::runtime_error("receiver fault"); };
    s.HtmlResult = "<i>1</i><i>2</i>";
    s.Start();
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(s.Items->GetCount(), 1);
    // Handler and reports are cleared so that the second scan is compared on its own, without what
    // the first one left.
    rec.onValue = nullptr;
    rec.reports.clear();
    s.HtmlResult = "<i>3</i>";
    s.Start();
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(rec.reports, (std::vector<Report>{V("R", "3"), C()}));
}

// ------------------------------------------------------------------ INI form

class ScanRulesIni : public ::testing::Test {
protected:
    // The fixture file is shared; each test names the section that it loads from it.
    void SetUp() override { ini.SetPath(QString(ZYN_FIXTURES_DIR) + "/search/scanrules/rules.ini"); }
    TUltraRegIniFile ini;
};

// Levels turn a flat list into a tree: two rules stand below the first, and TitleD returns to the
// top level.
TEST_F(ScanRulesIni, LevelsBuildTheTree) {
    TUltraWebScanData s;
    ASSERT_TRUE(s.LoadFromIni(&ini, "Levels"));
    EXPECT_EQ(s.GetMethod, ugmWebCopy);
    ASSERT_EQ(s.Items->GetCount(), 2);
    TUltraWebScanItem* a = s.Items->GetItem(0);
    EXPECT_EQ(a->Title, "TitleA");
    EXPECT_EQ(a->ScanFirst, "<a");
    EXPECT_EQ(a->ScanFrom, "href=\"");
    EXPECT_EQ(a->ScanTo, "\"");
    EXPECT_EQ(a->Options, kClear | kLooped);
    EXPECT_FALSE(a->DataCalled);
    ASSERT_EQ(a->GetCount(), 2);
    EXPECT_EQ(a->GetItem(0)->Title, "TitleB");
    // The delimiter is kept as written, a backslash and an n; escapes are resolved when scanning,
    // not when loading.
    EXPECT_EQ(a->GetItem(0)->ScanTo, "\\n");
    EXPECT_TRUE(a->GetItem(0)->DataCalled);  // the INI default
    EXPECT_EQ(a->GetItem(1)->Options, kInclude);
    EXPECT_EQ(s.Items->GetItem(1)->Title, "TitleD");
    EXPECT_EQ(s.Items->GetItem(1)->GetCount(), 0);

    TUltraWebScanData skip;
    ASSERT_TRUE(skip.LoadFromIni(&ini, "Skip"));
    ASSERT_EQ(skip.Items->GetCount(), 1);
    ASSERT_EQ(skip.Items->GetItem(0)->GetCount(), 1);
    EXPECT_EQ(skip.Items->GetItem(0)->GetItem(0)->Title, "TitleB");
}

TEST_F(ScanRulesIni, MissingPiecesAndBadNames) {
    TUltraWebScanData broken;  // a rule without its section stops loading
    // Loading still returns true. The rule whose section is missing has already been added, so it
    // stays as a last entry with an empty title.
    EXPECT_TRUE(broken.LoadFromIni(&ini, "Broken"));
    ASSERT_EQ(broken.Items->GetCount(), 2);
    EXPECT_EQ(broken.Items->GetItem(1)->Title, "");

    TUltraWebScanData none;
    // A section without a count is a valid, empty rule set. The false results below are for a
    // section that does not exist, an empty name and a null INI file.
    EXPECT_TRUE(none.LoadFromIni(&ini, "NoCount"));
    EXPECT_EQ(none.Items->GetCount(), 0);
    EXPECT_FALSE(none.LoadFromIni(&ini, "NoSuchSection"));
    EXPECT_FALSE(none.LoadFromIni(&ini, ""));
    EXPECT_FALSE(none.LoadFromIni(nullptr, "Levels"));

    TUltraWebScanData bad;
    // A wrong option or method name is an exception, not a false result, so callers that test the
    // return value alone do not catch it.
    EXPECT_THROW(bad.LoadFromIni(&ini, "BadOption"), EScanRuleError);
    EXPECT_THROW(bad.LoadFromIni(&ini, "BadMethod"), EScanRuleError);
}

// Saves a small tree and loads it into a second scanner, then compares fields, depth and scan
// results.
TEST(ScanRuleRecords, TheTreeSurvivesASaveAndALoad) {
    TUltraWebScanData s;
    TUltraWebScanItem* row = AddScanRule(s.Items.get(), "Row", "<tr", "", ">", kLooped | kClear, false);
    // GroupItemCount and ItemNo play no part in the other tests; the odd values 3 and 7 show that
    // they are stored and not just left at a default.
    row->GroupItemCount = 3;
    row->ItemNo = 7;
    // A child with other options and DataCalled on, against a parent with it off, shows that flags
    // are kept per rule and not taken from the parent.
    AddScanRule(row, "Cell", "<td>", "@@@SKIPFIRST@@@", "</td>", kInclude);
    AddScanRule(s.Items.get(), "Next", "", "next=", "\"");
    QTemporaryDir dir;
    const QString file = dir.filePath("rules.dat");
    s.SaveToFile(file);

    TUltraWebScanData t;
    t.LoadFromFile(file);
    ASSERT_EQ(t.Items->GetCount(), 2);
    TUltraWebScanItem* r = t.Items->GetItem(0);
    EXPECT_EQ(r->Title, "Row");
    EXPECT_EQ(r->ScanFirst, "<tr");
    EXPECT_EQ(r->ScanTo, ">");
    EXPECT_EQ(r->Options, kLooped | kClear);
    EXPECT_EQ(r->GroupItemCount, 3);
    EXPECT_EQ(r->ItemNo, 7);
    EXPECT_FALSE(r->DataCalled);
    ASSERT_EQ(r->GetCount(), 1);
    EXPECT_EQ(r->GetItem(0)->ScanFrom, "@@@SKIPFIRST@@@");
    EXPECT_EQ(r->GetItem(0)->Options, kInclude);
    EXPECT_TRUE(r->GetItem(0)->DataCalled);
    EXPECT_EQ(t.Items->GetItem(1)->ScanTo, "\"");

    // The loaded rules scan like the originals.
    EXPECT_EQ(ScanText(t, "<tr><td>a</td></tr>"), ScanText(s, "<tr><td>a</td></tr>"));

    // Assign copies the fields, not the children.
    TUltraWebScanItem copy;
    copy.Assign(r);
    EXPECT_EQ(copy.Title, "Row");
    EXPECT_EQ(copy.GetCount(), 0);
}

// No option gives an empty text, one gives the bare name, several a bracketed list. Reading also
// accepts an empty entry, as after the opening bracket in the [, form.
TEST(ScanRuleOptions, TextForm) {
    EXPECT_EQ(TUltraWebScanItem::OptionsToText(0), "");
    EXPECT_EQ(TUltraWebScanItem::OptionsToText(kLooped), "wsiLooped");
    EXPECT_EQ(TUltraWebScanItem::OptionsToText(kClear | kInclude), "[wsiClearResultTags,wsiIncludeScanFrom]");
    EXPECT_EQ(TUltraWebScanItem::OptionsFromText("[,wsiLooped,wsiClearResultTags]"), kLooped | kClear);
    EXPECT_EQ(TUltraWebScanItem::OptionsFromText(""), 0);
}

// ------------------------------------------------------------------ fetching

class ScanRulesHttp : public ::testing::Test {
protected:
    // One web server serves the whole suite. The extra locations are added before Start, because
    // nginx reads its configuration when it starts.
    static void SetUpTestSuite() {
        web = new zyntest::NginxServer();
        const QString rows = QString::fromUtf8(
            "<table><tr><td>\u4e2d\u6587\u6b4c</td></tr>"
            "<tr><td>Song Two</td></tr></table>");
        // The bytes are GBK while the page declares gb2312, which GBK extends. The expected
        // Chinese text comes out only if the scanner decodes the page by its own declaration.
        web->AddFile("gbk.html",
                     "<html><head><meta http-equiv=\"Content-Type\" "
                     "content=\"text/html; charset=gb2312\"></head><body>" +
                         TextCodec::Encode("GBK", rows) + "</body></html>");
        web->AddFile("utf8.html",
                     "<html><head><meta charset=\"utf-8\"></head><body>" + rows.toUtf8() + "</body></html>");
        // At 2 KB per second these 200000 bytes take about 98 seconds, so the tests can count on
        // the page still being fetched when they stop it or time it out.
        web->AddFile("slow.html", QByteArray(200000, 'x'));
        // The source holds no <tr at all; both rows are created by script once the page has
        // loaded.
        web->AddFile("script.html",
                     "<html><head><script>window.onload = function() {"
                     " var t = document.getElementById('r');"
                     " ['One', 'Two'].forEach(function(s) {"
                     "  t.insertRow(-1).insertCell(0).textContent = s; }); };"
                     "</script></head><body><table id=r></table></body></html>");
        web->AddLocation("location = /moved { return 302 /utf8.html; }");
        web->AddLocation("location = /slow.html { limit_rate 2k; }");
        // The error body contains a row and a cell that the table rules would match, so a scanner
        // that ignored the status would report values.
        web->AddLocation("location = /gone { return 404 '<tr><td>not a page</td></tr>'; }");
        ASSERT_TRUE(web->Start());
    }
    static void TearDownTestSuite() {
        delete web;
        web = nullptr;
    }
    // DataCalled is off for the row, so a page without rows reports nothing and ends in the
    // collect error. A plain <tr> that is found still gives an empty Row value.
    static void AddTableRules(TUltraWebScanData& s) {
        TUltraWebScanItem* row = AddScanRule(s.Items.get(), "Row", "<tr", "", ">", kLooped, false);
        AddScanRule(row, "Cell", "<td>", "", "</td>");
    }
    static zyntest::NginxServer* web;
};
zyntest::NginxServer* ScanRulesHttp::web = nullptr;

// The redirect is followed without a word to the receiver, so all three paths give the same five
// reports.
TEST_F(ScanRulesHttp, PagesInGbkAndUtf8AreScannedAsText) {
    for (const char* path : {"/gbk.html", "/utf8.html", "/moved"}) {
        SCOPED_TRACE(path);
        TUltraWebScanData s;
        AddTableRules(s);
        Receiver rec(s);
        s.SetURL(web->Url(path));
        s.Start();
        ASSERT_TRUE(WaitFor([&] { return rec.Ended(); }, 60000));
        // The end has been seen already; this lets any report still queued arrive, so the
        // comparison also catches a surplus one.
        ASSERT_TRUE(zyntest::WaitForPosted());
        EXPECT_EQ(rec.reports, (std::vector<Report>{V("Row", ""), V("Cell", QString::fromUtf8("\u4e2d\u6587\u6b4c")),
                                                    V("Row", ""), V("Cell", "Song Two"), C()}));
    }
}

// The status is judged before the text: the receiver gets the fetch error and no value from the
// error page.
TEST_F(ScanRulesHttp, AnErrorStatusIsAFailureNotContent) {
    TUltraWebScanData s;
    AddTableRules(s);
    Receiver rec(s);
    s.SetURL(web->Url("/gone"));
    s.Start();
    ASSERT_TRUE(WaitFor([&] { return rec.Ended(); }, 60000));
    EXPECT_EQ(rec.reports, (std::vector<Report>{E("Cannot get html content of url!")}));
}

TEST_F(ScanRulesHttp, TheTimeOutAbortsTheRequest) {
    TUltraWebScanData s;
    // The page is nothing but x, so this rule would match as soon as any content was scanned. The
    // lone error therefore shows that the part received was dropped.
    AddScanRule(s.Items.get(), "X", "", "x", "x");
    s.FetchTimeoutMs = 300;
    Receiver rec(s);
    s.SetURL(web->Url("/slow.html"));
    s.Start();
    ASSERT_TRUE(WaitFor([&] { return rec.Ended(); }, 60000));
    EXPECT_EQ(rec.reports, (std::vector<Report>{E("Cannot get html content of url!")}));
    zyntest::Pump(300);
    EXPECT_EQ(rec.reports.size(), 1u);  // nothing arrives after the failure
}

// Covers Stop in both states: during a fetch it reports at once, and after the end it stays
// silent.
TEST_F(ScanRulesHttp, StopReportsOnlyAScanThatWasRunning) {
    TUltraWebScanData s;
    AddTableRules(s);
    Receiver rec(s);
    s.SetURL(web->Url("/slow.html"));
    s.Start();
    s.Stop();
    // No events are processed between Stop and this check, so the report comes from within Stop
    // itself.
    EXPECT_EQ(rec.reports, (std::vector<Report>{E("Scan Stoped!")}));

    rec.reports.clear();
    s.SetURL(web->Url("/utf8.html"));
    s.Start();
    ASSERT_TRUE(WaitFor([&] { return rec.Ended(); }, 60000));
    ASSERT_TRUE(zyntest::WaitForPosted());
    // The reports of the finished scan go first, so an empty list afterwards means that Stop added
    // nothing.
    rec.reports.clear();
    s.Stop();  // the scan is over: nothing to report
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_TRUE(rec.reports.empty());
}

// The scanner exists before the proxy is set and keeps running after it is reset, so the setting
// has to be read for each fetch and not kept from construction.
TEST_F(ScanRulesHttp, BothFetchModesUseTheProcessProxyOfTheMoment) {
    zyntest::ProxyServer proxy("suser", "spass");
    ASSERT_TRUE(proxy.Start());
    NetProxySettings p;
    p.Used = true;
    p.Host = "127.0.0.1";
    p.Port = proxy.Port();
    p.UserName = "suser";
    p.Password = "spass";
    for (TWebScanGetMethod method : {ugmHttp, ugmWebCopy}) {
        SCOPED_TRACE(int(method));
        // The tag goes into the query, which nginx ignores for a static file. The same page is
        // served each time, while the proxy log can tell mode and direction apart.
        const QString tag = QString("m%1").arg(int(method));
        TUltraWebScanData s;
        AddTableRules(s);
        s.GetMethod = method;
        Receiver rec(s);
        NetProxy::SetCurrent(p);
        s.SetURL(web->Url("/utf8.html?proxied" + tag));
        s.Start();
        ASSERT_TRUE(WaitFor([&] { return rec.Ended(); }, 60000));
        ASSERT_TRUE(zyntest::WaitForPosted());
        // Two rows with one cell each give two Row and two Cell values.
        EXPECT_EQ(rec.Values().size(), 4u);
        EXPECT_TRUE(proxy.Log().contains("proxied" + tag));

        // Switched off between two scans: the next page goes out directly.
        NetProxy::SetCurrent({});
        rec.reports.clear();
        s.SetURL(web->Url("/utf8.html?direct" + tag));
        s.Start();
        ASSERT_TRUE(WaitFor([&] { return rec.Ended(); }, 60000));
        ASSERT_TRUE(zyntest::WaitForPosted());
        EXPECT_EQ(rec.Values().size(), 4u);
        EXPECT_FALSE(proxy.Log().contains("direct" + tag));
    }
    // The proxy login is meant for the proxy alone, so it is looked for in the web server's log
    // both as plain text and in its Base64 form. The latter is written without its padding and
    // matches with or without it.
    EXPECT_FALSE(web->AccessLog().contains("suser"));
    EXPECT_FALSE(web->AccessLog().contains("c3VzZXI6c3Bhc3M"));  // base64 of suser:spass
}

// The same page and rules give an error in the default mode and four values in browser mode,
// because the rows exist only after the script has run.
TEST_F(ScanRulesHttp, ScriptBuiltRowsNeedTheBrowserMode) {
    {
        TUltraWebScanData s;  // plain HTTP sees no rows
        AddTableRules(s);
        Receiver rec(s);
        s.SetURL(web->Url("/script.html"));
        s.Start();
        ASSERT_TRUE(WaitFor([&] { return rec.Ended(); }, 60000));
        EXPECT_EQ(rec.reports, (std::vector<Report>{E("Cannot do collect!")}));
    }
    {
        TUltraWebScanData s;
        AddTableRules(s);
        s.GetMethod = ugmWebBrowser;
        Receiver rec(s);
        s.SetURL(web->Url("/script.html"));
        s.Start();
        ASSERT_TRUE(WaitFor([&] { return rec.Ended(); }, 60000));
        ASSERT_TRUE(zyntest::WaitForPosted());
        EXPECT_EQ(rec.Values(), (std::vector<Report>{V("Row", ""), V("Cell", "One"), V("Row", ""), V("Cell", "Two")}));
        EXPECT_EQ(rec.reports.back(), C());

        // Stopped while the browser fetches: reported once.
        rec.reports.clear();
        s.SetURL(web->Url("/script.html?again"));
        s.Start();
        s.Stop();
        // Stop has already reported; the pause gives a page that finishes late the chance to add a
        // second report, which the comparison would show.
        zyntest::Pump(200);
        EXPECT_EQ(rec.reports, (std::vector<Report>{E("Scan Stoped!")}));
    }
}

// The copier gives the same reports as a plain fetch, including decoding by the declared charset
// and refusing an error status.
TEST_F(ScanRulesHttp, WebCopyModeFetchesThroughTheCopier) {
    TUltraWebScanData s;
    AddTableRules(s);
    s.GetMethod = ugmWebCopy;
    Receiver rec(s);
    s.SetURL(web->Url("/gbk.html"));
    s.Start();
    ASSERT_TRUE(WaitFor([&] { return rec.Ended(); }, 60000));
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(rec.reports, (std::vector<Report>{V("Row", ""), V("Cell", QString::fromUtf8("\u4e2d\u6587\u6b4c")),
                                                V("Row", ""), V("Cell", "Song Two"), C()}));

    rec.reports.clear();
    // The same scanner is used again, so the text of the page before must not be scanned in place
    // of the one that failed.
    s.SetURL(web->Url("/gone"));
    s.Start();
    ASSERT_TRUE(WaitFor([&] { return rec.Ended(); }, 60000));
    EXPECT_EQ(rec.reports, (std::vector<Report>{E("Cannot get html content of url!")}));
}

// Takes the copier through a timeout, a replaced copy and a finished one, then looks for leftovers
// in a temporary directory of its own.
TEST_F(ScanRulesHttp, WebCopyLeavesNoTemporaryFileOnAnyPath) {
    QTemporaryDir tmp;
    // TMPDIR belongs to the whole process, so the old value is kept for the end of the test. It is
    // changed before the scanner exists, so that the copier's files land in the watched directory.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    {
        TUltraWebScanData s;
        AddTableRules(s);
        s.GetMethod = ugmWebCopy;
        Receiver rec(s);
        // Timed out while the copier still fetches.
        s.FetchTimeoutMs = 300;
        s.SetURL(web->Url("/slow.html"));
        s.Start();
        ASSERT_TRUE(WaitFor([&] { return rec.Ended(); }, 60000));
        EXPECT_EQ(rec.reports, (std::vector<Report>{E("Cannot get html content of url!")}));
        // A new page asked for while a copy runs replaces it.
        rec.reports.clear();
        // The long limit makes sure that the first page ends by being replaced, not by running out
        // of time.
        s.FetchTimeoutMs = 30000;
        s.SetURL(web->Url("/slow.html?first"));
        s.Start();
        // Lets the first copy get under way; without it there might be no running copy to replace.
        zyntest::Pump(100);
        s.SetURL(web->Url("/utf8.html"));
        s.Start();
        ASSERT_TRUE(WaitFor([&] { return rec.Ended(); }, 60000));
        ASSERT_TRUE(zyntest::WaitForPosted());
        // Four values and a final completion belong to the second page. The replaced copy adds no
        // values of its own.
        EXPECT_EQ(rec.Values().size(), 4u);
        EXPECT_EQ(rec.reports.back(), C());
    }
    // The copier's file goes as the scanner does.
    EXPECT_TRUE(WaitFor([&] { return QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty(); }, 60000));
    // Looks once more, this time naming the files that are left if the wait ran out.
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();
    // qgetenv gives an empty result for an unset variable, so an empty old value is restored by
    // removing the variable.
    if (oldTmp.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", oldTmp);
}

}  // namespace
