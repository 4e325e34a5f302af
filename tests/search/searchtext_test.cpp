/*
 * Runs tables of inputs through the three text steps of a song search: building the request URL
 * from a keyword, splitting a combined title into artist, title and album, and resolving a found
 * link against its page. The functions are static and the cases share no state, so rows can be
 * added or moved freely. A row holds the input with the exact expected output, and a failure
 * prints the input that caused it.
 */
#include "search/kvosearchtext.h"
#include "search/searchtestutil.h"

#include <gtest/gtest.h>

namespace {
// The order here is not the filter order: filter 1 takes entry 0, filter 2 entry 2, filter 3 entry
// 1 and filter 4 entry 3. An unknown filter such as 9 falls back to entry 0.
const QString kMimes[4] = {"audio/mp3", "audio/rm", "audio/wma", "app/swf"};
}

// Filter 0 uses the first template, other filters the second. Placeholders match in either case,
// and a keyword that looks like a placeholder comes out escaped instead of being replaced by the
// type.
TEST(SearchUrl, KeywordIsPercentEncodedFromGb18030Bytes) {
    struct Case {
        const char* keyword;
        int filter;
        const char* url;
    } cases[] = {
        {"one two three", 0, "http://s/q?w=one+two+three&x=1"},
        {"rock&roll", 0, "http://s/q?w=rock%26roll&x=1"},
        {"a+b", 0, "http://s/q?w=a%2Bb&x=1"},
        {"\"<x>\"", 0, "http://s/q?w=%22%3Cx%3E%22&x=1"},
        // 中 is D6 D0 in GB18030
        {"中 a", 0, "http://s/q?w=%D6%D0+a&x=1"},
        {"@@@MIMETYPE@@@", 3, "http://s/t?w=%40%40%40MIMETYPE%40%40%40&m=audio/rm"},
        {"x", 1, "http://s/t?w=x&m=audio/mp3"},
        {"x", 2, "http://s/t?w=x&m=audio/wma"},
        {"x", 3, "http://s/t?w=x&m=audio/rm"},
        {"x", 4, "http://s/t?w=x&m=app/swf"},
        {"x", 9, "http://s/t?w=x&m=audio/mp3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TKvoSearchText::BuildSearchUrl(QString::fromUtf8(c.keyword), "http://s/q?w=@@@word@@@&x=1",
                                                 "http://s/t?w=@@@WORD@@@&m=@@@MimeType@@@", c.filter, kMimes),
                  QString::fromUtf8(c.url))
            << c.keyword << " filter " << c.filter;
    }
}

// An empty template is not replaced by the other one: filter 0 ignores the filled second template,
// filter 2 the filled first.
TEST(SearchUrl, EmptyTemplateGivesEmptyUrl) {
    EXPECT_TRUE(TKvoSearchText::BuildSearchUrl("x", "", "http://t/@@@WORD@@@", 0, kMimes).isEmpty());
    EXPECT_TRUE(TKvoSearchText::BuildSearchUrl("x", "http://s/@@@WORD@@@", "", 2, kMimes).isEmpty());
}

// Three parts fill all three fields, and further parts stay in the album, so a,b,c,d gives c,d
// there. With two parts the artist is set but the title stays whole. A given artist or album
// blocks the split.
TEST(TitleSplit, SplitsOnlyBlankArtistAndAlbum) {
    struct Case {
        const char *title, *artist, *album;
        const char *outTitle, *outArtist, *outAlbum;
    } cases[] = {
        {"Singer - Song - Record", "", "", "Song", "Singer", "Record"},
        {"Singer - Song", "", "", "Singer - Song", "Singer", ""},
        {"Just A Title", "", "", "Just A Title", "", ""},
        {"Singer - Song - Record", "Someone", "", "Singer - Song - Record", "Someone", ""},
        {"Singer - Song - Record", " ", "Rec", "Singer - Song - Record", " ", "Rec"},
        {"a,b,c,d", "", "", "b", "a", "c,d"},
        {"a.b-c", "", "", "a.b-c", "a", ""},
        {"   ", "", "", "   ", "", ""},
        {"x--y", "", "", "x--y", "x", ""},
    };
    for (const Case& c : cases) {
        QString t = c.title, a = c.artist, al = c.album;
        TKvoSearchText::SplitTitle(t, a, al);
        EXPECT_EQ(t, QString(c.outTitle)) << c.title;
        EXPECT_EQ(a, QString(c.outArtist)) << c.title;
        EXPECT_EQ(al, QString(c.outAlbum)) << c.title;
    }
}

// The base keeps its port and loses its file name, query and fragment. Extra ../ steps stop at the
// root, and dots inside a link's own query are left alone.
TEST(LinkResolution, AgainstThePageItCameFrom) {
    const QString page = "http://127.0.0.1:8080/music/search.php?q=a+b#top";
    struct Case {
        const char *link, *page, *out;
    } cases[] = {
        {"", nullptr, ""},
        {"http://other/x.mp3", nullptr, "http://other/x.mp3"},
        {"https://secure/x.mp3", nullptr, "https://secure/x.mp3"},
        {"ftp://files/x.mp3", nullptr, "ftp://files/x.mp3"},
        {"HTTPS://Secure/X.mp3", nullptr, "HTTPS://Secure/X.mp3"},
        {"mms://media/x.wma", nullptr, "mms://media/x.wma"},
        {"www.host.com/x.mp3", nullptr, "www.host.com/x.mp3"},
        {"/songs/1.mp3", nullptr, "http://127.0.0.1:8080/songs/1.mp3"},
        {"songs/1.html", nullptr, "http://127.0.0.1:8080/music/songs/1.html"},
        {"../top.html", nullptr, "http://127.0.0.1:8080/top.html"},
        {"../../../top.html", nullptr, "http://127.0.0.1:8080/top.html"},
        {"./a/./b/../c.mp3?x=1/../y", nullptr, "http://127.0.0.1:8080/music/a/c.mp3?x=1/../y"},
        {"?page=2", nullptr, "http://127.0.0.1:8080/music/search.php?page=2"},
        {"//cdn.host/x.mp3", nullptr, "http://cdn.host/x.mp3"},
        {"  /a b.mp3 ", nullptr, "http://127.0.0.1:8080/a b.mp3"},
        {"x.mp3", "https://h", "https://h/x.mp3"},
        {"x.mp3", "http://h/dir/", "http://h/dir/x.mp3"},
        {"/x.mp3", "http://h/", "http://h/x.mp3"},
        {"x.mp3", "", "x.mp3"},
        {"x.mp3", "not a url", "x.mp3"},
    };
    // A null page stands for the default above; an empty string is a real case, where the link
    // comes back unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(TKvoSearchText::ResolveLink(QString::fromUtf8(c.link), c.page ? QString(c.page) : page),
                  QString::fromUtf8(c.out))
            << c.link;
    }
}
