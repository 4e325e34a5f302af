#include "foundation/ultrawebutils.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    const char* url;
    const char* curPath;
    const char* proto;
    const char* user;
    const char* pass;
    const char* host;
    const char* port;
    const char* path;
};

template <size_t N>
void ExpectSplits(const UrlCase (&cases)[N]) {
    for (const UrlCase& c : cases) {
        QString proto = "x", user = "x", pass = "x", host = "x", port = "x";
        QString path = QString::fromUtf8(c.curPath);
        TUltraWebUtils::ParseUrl(QString::fromUtf8(c.url), proto, user, pass, host, port, path);
        SCOPED_TRACE(c.url);
        EXPECT_EQ(proto, c.proto);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(pass, c.pass);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(path, c.path);
    }
}

}  // namespace

TEST(WebUtilsParseUrl, SplitsUrlsIncludingTheirQuirks) {
    const UrlCase cases[] = {
        // user information, capitals in the host, port, path and query
        {"http://joe:secret@Music.Example.COM:8080/dir/get.php?id=7&x=1", "", "http", "joe", "secret",
         "Music.Example.COM", "8080", "/dir/get.php?id=7&x=1"},
        // a query straight after the host
        {"http://example.com?q=1/2", "", "http", "", "", "example.com", "", "?q=1/2"},
        {"http://example.com", "", "http", "", "", "example.com", "", ""},
        {"https://example.com/a", "", "https", "", "", "example.com", "", "/a"},
        {"ftp://user@ftp.example.com/pub/a.mp3", "", "ftp", "user", "", "ftp.example.com", "", "/pub/a.mp3"},
        // a path alone, and a network-path reference
        {"/music/list.htm", "", "http", "", "", "", "", "/music/list.htm"},
        {"//cdn.example.com/a/b.mp3", "", "http", "", "", "cdn.example.com", "", "/a/b.mp3"},
        // http in capitals is caught by the "http:" rule
        {"HTTP://Host.com/x/y", "", "http", "", "", "Host.com", "", "/x/y"},
        // another scheme in capitals is not recognised
        {"FTP://host.com/pub/a.mp3", "", "http", "", "", "FTP", "", "//host.com/pub/a.mp3"},
        // no scheme at all
        {"www.example.com/a/b.htm", "", "", "", "", "www.example.com", "", "/a/b.htm"},
        {"mailto:someone@example.com", "", "mailto", "someone", "", "example.com", "", ""},
        // "http:" without slashes
        {"http:page.htm", "", "http", "", "", "", "", "page.htm"},
        // relative to the current path
        {"./b.mp3", "/dir/page.htm", "", "", "", "", "", "/dir/b.mp3"},
        {"./b.mp3", "", "", "", "", "", "", "/b.mp3"},
        {"../b.mp3", "/one/two/page.htm", "", "", "", "", "", "/one/b.mp3"},
        {"../../../b.mp3", "/one/two/page.htm", "", "", "", "", "", "/b.mp3"},
        {"", "/keep/me", "", "", "", "", "", ""},
        // user and password without a port
        {"http://a:b@host/p", "", "http", "a", "b", "host", "", "/p"},
    };
    ExpectSplits(cases);
}

// Corners of the split, each worked through the steps by hand.
TEST(WebUtilsParseUrl, CornerCasesFollowTheSteps) {
    const UrlCase cases[] = {
        // a scheme word with a character outside the scheme set: no scheme
        {"ht_tp://x/y", "", "http", "", "", "ht_tp", "", "//x/y"},
        // "http:" with one slash, and with too little after it
        {"http:/x", "", "http", "", "", "", "", "/x"},
        {"HTTP:page", "", "http", "", "", "", "", "page"},
        {"http:x", "", "http", "", "", "", "", ""},
        {"http://", "", "http", "", "", "", "", ""},
        {"/", "", "http", "", "", "", "", ""},
        // a port without a scheme, and user information without one
        {"host:8080", "", "", "", "", "host", "8080", ""},
        {"user:pw@host", "", "", "user", "pw", "host", "", ""},
        // the last "@" and the last ":" decide
        {"a@b@host:1", "", "", "a@b", "", "host", "1", ""},
        {"http://u@h:81", "", "http", "u", "", "h", "81", ""},
        {"http://host:/x", "", "http", "", "", "host", "", "/x"},
        {"http://[::1]:8080/x", "", "http", "", "", "[::1]", "8080", "/x"},
        {"rtsp://h:554/a.rm", "", "rtsp", "", "", "h", "554", "/a.rm"},
        // a mail link in capitals, with a query
        {"MAILTO:joe@h?subject=x", "", "mailto", "joe", "", "h", "", "?subject=x"},
        // relative paths: only the leading "../" climb
        {"./a.mp3", "page.htm", "", "", "", "", "", "/a.mp3"},
        {"../a", "/", "", "", "", "", "", "/a"},
        {"../a/../b", "/one/two/p", "", "", "", "", "", "/one/a/../b"},
    };
    ExpectSplits(cases);
}

TEST(WebUtilsPosOfNth, FindsOverlappingAndLastOccurrences) {
    struct {
        const char* sub;
        const char* text;
        int n;
        int pos;
    } cases[] = {
        {"/", "/a/b/c", 1, 1}, {"/", "/a/b/c", 3, 5}, {"/", "/a/b/c", -1, 5}, {"aa", "aaaa", 2, 2},
        {"aa", "aaaa", 3, 3},  {"/", "abc", -1, 0},   {"/", "a/b", 0, 0},     {"/", "a/b", 2, 4},
        {"/", "a/b", 4, 6},    {"x", "", 1, 1},
    };
    for (auto& c : cases) {
        EXPECT_EQ(TUltraWebUtils::PosOfNth(c.sub, c.text, c.n), c.pos) << c.sub << " in " << c.text << " #" << c.n;
    }
}

TEST(WebUtilsSplitQuery, AppendsPairsUndecoded) {
    QString base = "old";
    QStringList names{"keep"}, values{"kept"};
    EXPECT_EQ(TUltraWebUtils::SplitQuery("http://h/p.asp?a=1%20b&&last&", base, names, values), 1);
    EXPECT_EQ(base, "http://h/p.asp");
    EXPECT_EQ(names, (QStringList{"keep", "a", "", "last"}));
    EXPECT_EQ(values, (QStringList{"kept", "1%20b", "", ""}));

    base = "old";
    EXPECT_EQ(TUltraWebUtils::SplitQuery("http://h/p.asp", base, names, values), 0);
    EXPECT_TRUE(base.isEmpty());
    EXPECT_EQ(names.size(), 4);

    names.clear();
    values.clear();
    EXPECT_EQ(TUltraWebUtils::SplitQuery("p?x=a=b+c", base, names, values), 1);
    EXPECT_EQ(names, QStringList{"x"});
    EXPECT_EQ(values, QStringList{"a=b+c"});
}

TEST(WebUtilsIsUrl, KnowsTheLinkPrefixes) {
    struct {
        const char* text;
        bool url;
    } cases[] = {
        {"WWW.EXAMPLE.COM", true}, {"http://a", true},       {"HTTPS://a", true}, {"mms://a/b.wma", true},
        {"rtsp://a/b.rm", true},   {"ftp://a/b.mp3", false}, {"", false},         {"example.com", false},
        {"file:///etc", false},
    };
    for (auto& c : cases) EXPECT_EQ(TUltraWebUtils::IsUrl(c.text), c.url) << c.text;
}
