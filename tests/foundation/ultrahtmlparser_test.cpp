// The HTML link collector: the values it takes, their order, and agreement
// with an independent extraction (python3's html.parser) on real HTML.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "foundation/ultrahtmlparser.h"
#include "search/searchtestutil.h"
#include "support/testservers.h"

namespace {

// Checks which link values the HTML collector takes from a page, and in what order. Collect runs
// the whole path for one page: SetHtml loads the text, CollectLinks fills Links on the parser's
// own LinkParser, and a copy of that list is returned before the parser goes away. A table of
// small snippets fixes the rules, and a Python script applies the same tag and attribute pairs to
// larger pages, so the two lists can be compared file by file.
QStringList Collect(const QString& html) {
    TUltraHtmlParser p;
    p.SetHtml(html);
    p.LinkParser()->CollectLinks();
    return p.LinkParser()->Links;
}

struct ParserCase {
    const char* html;
    QStringList expected;
};

TEST(HtmlLinkCollector, TakesTheTableValuesInSourceOrder) {
    const ParserCase cases[] = {
        {"<p>no links here</p><script src='x.js'></script><embed src=e.swf>", {}},
        {"<a name=top>anchor</a>", {}},
        {"<a href=\"\">empty</a>", {""}},
        {"<body background=bg.gif><a href=a.html>a</a><img src=i.gif lowsrc=l.gif></body>",
         {"bg.gif", "a.html", "i.gif", "l.gif"}},
        // Order of the page, not of the table.
        {"<img lowsrc=l.gif src=i.gif><link href=s.css><a href=z>", {"i.gif", "l.gif", "s.css", "z"}},
        {"<TABLE BACKGROUND='t.png'><TR><TH background=h.png><TD Background=d.png>", {"t.png", "h.png", "d.png"}},
        {"<frameset><frame src=f1.html><iframe src=\"f2.html\"></iframe>"
         "<area href=m.html><applet code=A.class><input type=image src=b.png>",
         {"f1.html", "f2.html", "m.html", "A.class", "b.png"}},
        // Tags of other kinds add nothing whatever they carry.
        {"<object data=o.swf><form action=f.cgi><embed src=e.mp3><script>"
         "document.write('<a href=inscript.html>')</script><a href=after.html>",
         {"after.html"}},
        // Comments hide tags; references in values are decoded.
        {"<!-- <a href=hidden.html> --><a href='q.php?a=1&amp;b=2'>", {"q.php?a=1&b=2"}},
        // Title text is text, as browsers read it.
        {"<title>a <a href=intitle.html> b</title><a href=out.html>", {"out.html"}},
        // The first attribute of a name counts.
        {"<a href=one.html href=two.html>", {"one.html"}},
    };
    for (const auto& c : cases) {
        // The snippet is added to each failure message, since the loop reports one source line for
        // all cases.
        SCOPED_TRACE(c.html);
        EXPECT_EQ(Collect(QString::fromUtf8(c.html)), c.expected);
    }
}

TEST(HtmlLinkCollector, CollectingTwiceGivesTheSameList) {
    TUltraHtmlParser p;
    p.SetHtml("<a href=1><img src=2>");
    p.LinkParser()->CollectLinks();
    // A second run must start from an empty list; appending to the first result would give 1, 2,
    // 1, 2.
    p.LinkParser()->CollectLinks();
    EXPECT_EQ(p.LinkParser()->Links, QStringList({"1", "2"}));
}

// For each page it stores the list under the path it was given, which is how the test finds it
// again. The break takes the first attribute of a name, and an attribute without a value counts as
// an empty string, so both rules are demanded of the collector too.
const char* kPythonCollector = R"PY(
import sys, json
from html.parser import HTMLParser
PAIRS = [("a","href"),("applet","code"),("area","href"),("body","background"),("frame","src"),
         ("iframe","src"),("input","src"),("img","src"),("img","lowsrc"),("link","href"),
         ("table","background"),("td","background"),("th","background")]
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out = []
    def handle_starttag(self, tag, attrs):
        for t, a in PAIRS:
            if t != tag: continue
            for name, value in attrs:
                if name == a:
                    self.out.append(value if value is not None else "")
                    break
    handle_startendtag = handle_starttag
result = {}
for path in sys.argv[1:]:
    p = P()
    p.feed(open(path, encoding="utf-8", errors="replace").read())
    p.close()
    result[path] = p.out
print(json.dumps(result))
)PY";

TEST(HtmlLinkCollector, AgreesWithPythonHtmlParserOnDebianDocumentation) {
    // A page of awkward markup of our own, then real documentation pages.
    QStringList files = {QString(ZYN_FIXTURES_DIR) + "/foundation/links.html"};
    // The fixture page comes first, so the test still has something to compare where the
    // documentation folder is missing; at most 39 found pages join it.
    QDirIterator it("/usr/share/doc", {"*.html", "*.htm"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext() && files.size() < 40) files << it.next();
    const QString py = zyntest::FtpServer::Python().isEmpty() ? "python3" : "/usr/bin/python3";
    QProcess proc;
    proc.start(py, QStringList{"-c", kPythonCollector} + files);
    ASSERT_TRUE(proc.waitForFinished(30000));
    const QJsonObject expected = QJsonDocument::fromJson(proc.readAllStandardOutput()).object();
    // A script that fails prints no JSON and leaves an empty object. Comparing sizes here reports
    // that once, instead of as a mismatch for each file.
    ASSERT_EQ(expected.size(), files.size());
    int links = 0;
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList ours = Collect(QString::fromUtf8(file.readAll()));
        QStringList theirs;
        for (const auto& v : expected.value(f).toArray()) theirs << v.toString();
        EXPECT_EQ(ours, theirs);
        links += ours.size();
    }
    // Two empty lists agree as well, so without this check the test could pass having compared no
    // link at all.
    EXPECT_GT(links, 0);
}

}  // namespace
