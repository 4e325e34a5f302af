// The navigation filters without the browser engine: the search-address
// rules, keyword decoding, the chain's order, the site files of the
// music-center filter and its scans of playlist pages from nginx.
#include <gtest/gtest.h>

#include "browser/ieexternal.h"
#include "browser/musiccenterfilter.h"
#include "browser/webbrowsercenter.h"
#include "foundation/ultrareginifile.h"
#include "platform/textcodec.h"
#include "support/eventwait.h"
#include "support/testservers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using zyntest::WaitFor;

namespace {

// Creates the parent folder first, so a name such as "sub/b.ini" works in a fresh folder. A failed
// ASSERT_TRUE in a void helper returns from the helper alone, and the calling test runs on. The
// data reaches the disk when f is destroyed at the end, so a caller can read the file straight
// afterwards.
void WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Field order matters, because the tables below fill a Rule by position: prefix, key text,
// required text, excluded text. The tests write these in upper case, the form LoadFilters gives
// them.
struct Rule {
    const char *prefix, *key, *check, *uncheck;
};

// Appends to the rules the filter already has, so the order of the calls is the order in which
// MatchUrl tries them.
void AddRules(TKvoIEExtSearchSongUrlFilter& f, std::initializer_list<Rule> rules) {
    for (const Rule& r : rules) {
        TKvoIEExtSearchUrlTag* t = f.Tags->Add();
        t->UrlPrefix = r.prefix;
        t->KeyText = r.key;
        t->CheckText = r.check;
        t->UncheckText = r.uncheck;
    }
}

// ------------------------------------------------------------------ rules

TEST(SearchSongRules, MatchTable) {
    // The index is the position of the matching rule in the order it was added, and -1 stands for
    // no match.
    struct Case {
        std::vector<Rule> rules;
        const char* url;
        int index;
        const char* keyword;
    };
    const Case cases[] = {
        // prefix and texts ignore case; the keyword keeps it; cut at "&"
        {{{"SITE/", "Q=", "SEARCH", ""}}, "site/Search?q=Love%20Song&page=2", 0, "Love%20Song"},
        // an excluded text moves on to the next rule
        {{{"SITE/", "Q=", "SEARCH", "PAGE="}, {"SITE/", "PAGE=", "", ""}}, "site/Search?q=Love%20Song&page=2", 1, "2"},
        // the key text at the very end: an empty keyword, still a match
        {{{"SITE/", "Q=", "", ""}}, "SITE/find?q=", 0, ""},
        // two matching rules: the first in file order wins
        {{{"SITE/", "Q=", "", ""}, {"SITE/", "Q=", "", ""}}, "site/x?q=a", 0, "a"},
        // a key text only inside the prefix is not found
        {{{"HTTP://Q=HOST/", "Q=", "", ""}}, "http://q=host/search", -1, ""},
        // an empty key text never matches, an empty prefix matches all
        {{{"", "", "", ""}, {"", "K=", "", ""}}, "any/k=word", 1, "word"},
        // a required text that is missing
        {{{"SITE/", "Q=", "SEARCH", ""}}, "site/find?q=abc", -1, ""},
        // an address shorter than the prefix
        {{{"SITE/LONGER/", "Q=", "", ""}}, "site/", -1, ""},
    };
    // A fresh filter for each case keeps the rules of one row from matching the address of the
    // next.
    for (const Case& c : cases) {
        TKvoIEExtSearchSongUrlFilter f;
        for (const Rule& r : c.rules) AddRules(f, {r});
        // Starting from "junk" shows that MatchUrl sets the keyword itself even when nothing
        // matches: the rows with index -1 expect an empty string.
        QString keyword = "junk";
        EXPECT_EQ(f.MatchUrl(c.url, keyword), c.index) << c.url;
        EXPECT_EQ(keyword, QString::fromUtf8(c.keyword)) << c.url;
    }
}

// Run works on the address given to SetUrl before it. A match sets Handled and clears
// ContinueChain, and the callback gets the decoded keyword: "Love%20Song+1&page=2" is cut at "&"
// and becomes "Love Song+1", with the plus sign kept.
TEST(SearchSongRules, RunDecodesAndFiresAlsoForAnEmptyKeyword) {
    TKvoIEExtSearchSongUrlFilter f;
    AddRules(f, {{"SITE/", "Q=", "SEARCH", ""}});
    QStringList got;
    f.OnKeyword = [&](TKvoIEExtSearchSongUrlFilter*, const QString& k) { got << k; };
    f.SetUrl("site/Search?q=Love%20Song+1&page=2");
    f.Run();
    EXPECT_TRUE(f.Handled);
    EXPECT_FALSE(f.ContinueChain);
    // Handled is already true from the first run, so the check below does not prove this match by
    // itself. The empty second entry in got at the end does.
    f.SetUrl("site/Search?q=");
    f.Run();
    EXPECT_TRUE(f.Handled);
    // No rule has this prefix, so Handled must fall back to false and the callback must stay
    // silent, which is why got ends with two entries and not three.
    f.SetUrl("elsewhere/Search?q=x");
    f.Run();
    EXPECT_FALSE(f.Handled);
    EXPECT_TRUE(f.ContinueChain);
    EXPECT_EQ(got, (QStringList{"Love Song+1", ""}));
}

TEST(SearchSongRules, KeywordEscapesAreUtf8WhenValidElseGbk) {
    struct Case {
        const char* raw;
        const char* text;
    };
    // The same kind of text as in the first row of the table, but as GBK bytes. They do not form
    // valid UTF-8, so DecodeKeyword has to fall back to GBK to give the text back.
    const QByteArray gbk = TextCodec::Encode("GBK", QString::fromUtf8("爱情歌"));
    QString gbkEscaped;
    // In "%%1" the first percent sign stays and "%1" is replaced, so the byte 0xB0 becomes "%B0".
    // The cast to uchar keeps bytes above 0x7F from turning into negative numbers where char is
    // signed.
    for (char b : gbk) gbkEscaped += QString("%%1").arg(uchar(b), 2, 16, QChar('0')).toUpper();
    // Incomplete or malformed escapes such as "100%" and "%zz" stay as they are, a plus sign is
    // not turned into a space, and the HTML entity "&amp;" is resolved as well. Hex digits count
    // in both letter cases.
    const Case cases[] = {
        {"%E7%88%B1%E6%83%85", "爱情"},
        {"a%20b", "a b"},
        {"Tom+%26+Jerry", "Tom+&+Jerry"},
        {"R&amp;B", "R&B"},
        {"100%", "100%"},
        {"%zz", "%zz"},
        {"%e4%bd%a0%E5%A5%BD x", "你好 x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKvoIEExtSearchSongUrlFilter::DecodeKeyword(c.raw), QString::fromUtf8(c.text)) << c.raw;
    EXPECT_EQ(TKvoIEExtSearchSongUrlFilter::DecodeKeyword(gbkEscaped), QString::fromUtf8("爱情歌"));
    // An escape decoded once is not decoded again.
    EXPECT_EQ(TKvoIEExtSearchSongUrlFilter::DecodeKeyword("%2541"), "%41");
}

TEST(SearchSongRules, SettingsFileIsReadUpperCased) {
    QTemporaryDir dir;
    const QString path = dir.filePath("IEExternal.ini");
    // Item 1 has neither CheckItem1 nor UncheckItem1; a missing key must read as an empty text,
    // which sets no condition.
    WriteFile(path,
              "[SearchSongUrlTags]\r\nCount=2\r\nUrlItem0=http://music.example.test/s?\r\n"
              "KeyItem0=word=\r\nCheckItem0=\r\nUncheckItem0=type=video\r\n"
              "UrlItem1=http://other.test/\r\nKeyItem1=q=\r\n");
    TKvoIEExternal ext;
    ext.IniFileName = path;
    ext.LoadFilters();
    TKvoIEExtSearchSongUrlFilter* f = ext.Filters->SearchSongFilter;
    ASSERT_EQ(f->Tags->GetCount(), 2);
    EXPECT_EQ(f->Tags->GetTag(0)->UrlPrefix, "HTTP://MUSIC.EXAMPLE.TEST/S?");
    EXPECT_EQ(f->Tags->GetTag(0)->UncheckText, "TYPE=VIDEO");
    EXPECT_EQ(f->Tags->GetTag(1)->CheckText, "");
    QString k;
    // The rule is stored in upper case and the address is mixed, yet the keyword comes out as
    // "Abc": the comparison ignores case, while the keyword is taken from the address as given.
    EXPECT_EQ(f->MatchUrl("http://Music.Example.test/s?Word=Abc&x=1", k), 0);
    EXPECT_EQ(k, "Abc");
    // Rule 0 fits by prefix and key but is ruled out by "type=video", and the prefix of rule 1
    // names another host, so nothing is left.
    EXPECT_EQ(f->MatchUrl("http://music.example.test/s?word=Abc&type=video", k), -1);

    // A missing file leaves no rules; a huge count reads only what is there.
    TKvoIEExternal none;
    none.IniFileName = dir.filePath("missing.ini");
    none.LoadFilters();
    EXPECT_EQ(none.Filters->SearchSongFilter->Tags->GetCount(), 0);
    // Overwrites the file that ext was loaded from, which is possible because ext is not used
    // again. The count claims two billion items while just item 0 exists.
    WriteFile(path, "[SearchSongUrlTags]\r\nCount=2000000000\r\nUrlItem0=A\r\nKeyItem0=B\r\n");
    TKvoIEExternal huge;
    huge.IniFileName = path;
    huge.LoadFilters();
    // An upper bound rather than an exact number: the test asks that loading ends near the real
    // items and leaves open whether a blank entry behind them is counted.
    EXPECT_LE(huge.Filters->SearchSongFilter->Tags->GetCount(), 3);
}

// Of six links, three keywords remain. Link 3 fits no rule, link 5 has an empty keyword, and link
// 4 repeats link 2 in another letter case, so the spelling met first, "Love Song", stays.
TEST(KeywordCollection, SearchLinksOfAPageBecomeKeywordsOnceEach) {
    TKvoIEExternal ext;
    AddRules(*ext.Filters->SearchSongFilter, {{"HTTP://S.TEST/SEARCH?", "Q=", "", ""}});
    const QString html =
        "<a href='http://s.test/search?q=Hello'>1</a>"
        "<a href='http://s.test/search?q=Love%20Song&amp;x=1'>2</a>"
        "<a href='http://other.test/page?q=Nope'>3</a>"
        "<a href='http://s.test/search?q=LOVE%20SONG'>4</a>"
        "<a href='http://s.test/search?q='>5</a>"
        "<a href='http://s.test/search?q=Blue%20Sky'>6</a>";
    // Both passes read the same page with a new module, so the keywords of the first pass cannot
    // count as duplicates in the second.
    for (bool organize : {false, true}) {
        TKvoExpandBatchKeywordsModule m;
        // The module gets the address of a local object, so ext must outlive it and is not the
        // module's to free.
        m.IEExternal = &ext;
        m.OrganizeEnabled = organize;
        m.CollectKeywords(html);
        QStringList got;
        for (int i = 0; i < m.Keywords->GetCount(); ++i)
            got << static_cast<TKvoExpandBatchDownloadKeywordItem*>(m.Keywords->GetItem(i))->Keyword;
        // One-word keywords go behind the others when organising.
        EXPECT_EQ(got, organize ? (QStringList{"Love Song", "Blue Sky", "Hello"})
                                : (QStringList{"Hello", "Love Song", "Blue Sky"}));
    }
}

// ------------------------------------------------------------------ chain

class SitesFolder : public ::testing::Test {
protected:
    // Writes one site file. The prefixes are split at "|", so "a|b" gives PlaylistPartUrlCount=2
    // with PlaylistPartUrl0=a and PlaylistPartUrl1=b, and an empty string gives a count of 0. An
    // empty method leaves the DataGetMethod line out altogether, which is how the tests reach the
    // default method.
    void WriteSite(const QString& name, const QString& prefixes, const QString& method, bool withRules = true) {
        QString text = "[General]\r\n";
        const QStringList list = prefixes.split('|', Qt::SkipEmptyParts);
        text += QString("PlaylistPartUrlCount=%1\r\n").arg(list.size());
        // The address goes in with the last arg call, so a percent sign in it cannot be taken for
        // a placeholder.
        for (int i = 0; i < list.size(); ++i) text += QString("PlaylistPartUrl%1=%2\r\n").arg(i).arg(list[i]);
        if (!method.isEmpty()) text += "DataGetMethod=" + method + "\r\n";
        if (withRules)
            text +=
                "[PartnerParamsScanFields]\r\nFieldCount=1\r\nItemTitle0=0,Row\r\n"
                "[ScanItem_Row]\r\nTitle=Row\r\nScanFirst=<li\r\nScanFrom=>\r\nScanTo=</li>\r\n"
                "Options=[wsiLooped]\r\n";
        WriteFile(dir.filePath(name), text.toUtf8());
    }
    // Writes the list file that names the site files. The position in the list becomes the site's
    // order on loading, and a second call replaces the earlier list.
    void WriteList(const QStringList& sites) {
        QString text = QString("[Sites]\r\nCount=%1\r\n").arg(sites.size());
        for (int i = 0; i < sites.size(); ++i) text += QString("Site%1=%2\r\n").arg(i).arg(sites[i]);
        WriteFile(dir.filePath("MusicCenterParams.ini"), text.toUtf8());
    }
    // googletest builds a new fixture object for each test, so each test starts with an empty
    // folder, which is removed with the object.
    QTemporaryDir dir;
};

TEST_F(SitesFolder, SiteFilesAreReadFromInsideTheFolderOnly) {
    WriteSite("a.ini", "http://portal.test/list/|HTTP://PORTAL.TEST/album/", "ugmHttp");
    WriteSite("sub/b.ini", "", "");                            // no prefixes
    WriteSite("c.ini", "http://c.test/", "ugmNoSuch", false);  // unknown method, no rules
    WriteSite("../outside.ini", "http://evil.test/", "");
    // Seven names are listed and three sites come out. The blank name, the missing file, the path
    // that climbs out and the absolute path are skipped, and the rest close up: a.ini is site 0,
    // sub/b.ini site 1, c.ini site 2. The outside file does exist and a.ini is a valid site, so
    // those two are dropped for their names and not for their content.
    WriteList({"a.ini", "", "missing.ini", "sub/b.ini", "../outside.ini", QDir(dir.path()).absoluteFilePath("a.ini"),
               "c.ini"});
    TKvoIEExtMusicCenterPlayFilter f(nullptr, dir.path());
    ASSERT_EQ(f.ParamsItems->GetCount(), 3);
    TKvoIEExtMusicCenterParamsItem* a = f.ParamsItems->GetSite(0);
    EXPECT_EQ(a->PlaylistPartUrls, (QStringList{"http://portal.test/list/", "HTTP://PORTAL.TEST/album/"}));
    EXPECT_EQ(a->DataGetMethod, ugmHttp);
    // A site without prefixes is still loaded, with an empty list.
    EXPECT_EQ(f.ParamsItems->GetSite(1)->PlaylistPartUrls, QStringList());
    // An absent method and an unknown one both end as ugmWebBrowser.
    EXPECT_EQ(f.ParamsItems->GetSite(1)->DataGetMethod, ugmWebBrowser);
    EXPECT_EQ(f.ParamsItems->GetSite(2)->DataGetMethod, ugmWebBrowser);
    EXPECT_EQ(f.ParamsItems->GetSite(2)->ScanData->Items->GetCount(), 0);

    // A backslash counts as a separator just like a slash, whatever the platform, so the accepted
    // and refused names come in both spellings.
    for (const char* name : {"a.ini", "sub/b.ini", "sub\\b.ini"})
        EXPECT_TRUE(TKvoIEExtMusicCenterPlayFilter::IsSafeSiteName(name)) << name;
    // Refused are names that climb with "..", even after a subfolder as in "sub/../../x", names
    // that start at a root or a drive, and the empty name.
    for (const char* name : {"../x", "sub/../../x", "/etc/passwd", "\\x.ini", "C:\\x.ini", "..\\x", ""})
        EXPECT_FALSE(TKvoIEExtMusicCenterPlayFilter::IsSafeSiteName(name)) << name;

    // No list file: no sites.
    QTemporaryDir empty;
    TKvoIEExtMusicCenterPlayFilter none(nullptr, empty.path());
    EXPECT_EQ(none.ParamsItems->GetCount(), 0);
}

TEST_F(SitesFolder, TheChainStopsAtTheFirstFilterThatTakesTheAddress) {
    // The site has no scan rules, so a scan started by this test fails at once and nothing is
    // requested from the made-up host.
    WriteSite("a.ini", "http://portal.test/", "ugmHttp", false);
    WriteList({"a.ini"});
    TKvoIEExtFilters chain;
    chain.MusicCenterFilter->LoadSites(dir.path());
    AddRules(*chain.SearchSongFilter, {{"HTTP://PORTAL.TEST/SEARCH", "Q=", "", ""}});
    QStringList keywords, played;
    int starts = 0;
    // The callbacks just record, so the test can tell which filters ran and in what order of
    // addresses.
    chain.SearchSongFilter->OnKeyword = [&](auto*, const QString& k) { keywords << k; };
    chain.PlayUrlFilter->OnPlayUrl = [&](auto*, const QString& u) { played << u; };
    chain.MusicCenterFilter->OnStarting = [&](auto*) { ++starts; };

    // Both the search rule and the site's prefix fit: only the search runs.
    chain.FilterUrl("http://portal.test/search?q=abc");
    EXPECT_TRUE(chain.Handled);
    EXPECT_EQ(keywords, QStringList{"abc"});
    EXPECT_EQ(starts, 0);
    // The music-center filter was not asked at all, so it has no current site.
    EXPECT_EQ(chain.MusicCenterFilter->CurrentSite, nullptr);

    // A media file address is reported but never taken over.
    chain.FilterUrl("http://other.test/song.mp3");
    EXPECT_FALSE(chain.Handled);
    // Neither the media address with a query nor the HTML page is reported, so played keeps its
    // single entry from the call before.
    chain.FilterUrl("http://other.test/song.mp3?x=1");
    chain.FilterUrl("http://other.test/page.html");
    EXPECT_EQ(played, QStringList{"http://other.test/song.mp3"});

    // The site's prefix in another letter case is taken over.
    chain.FilterUrl("HTTP://Portal.Test/list1");
    EXPECT_TRUE(chain.Handled);
    EXPECT_EQ(starts, 1);
}

// ------------------------------------------------------------------ scans

class PlaylistScans : public SitesFolder {
protected:
    // The server is started once for the suite and shared by its tests, so the pages must not
    // depend on which test runs first. Both pages are added before the start.
    static void SetUpTestSuite() {
        web = new zyntest::NginxServer();
        web->AddFile("list/1.html",
                     "<html><body><ul>"
                     "<li class=t>First Song</li><li class=t>Second &amp; Song</li>"
                     "<li class=t>Third</li></ul><ul>"
                     "<li class=a>Artist One</li><li class=a>Artist Two</li></ul></body></html>");
        web->AddFile("titles/1.html", "<html><body><li class=t>Only Title</li></body></html>");
        ASSERT_TRUE(web->Start());
    }
    static void TearDownTestSuite() { delete web; }
    // Writes a site with two looped scans, one for titles and one for artists. In "<li
    // class=t>First Song</li>" ScanFirst finds the item, ScanFrom skips to the end of the tag and
    // ScanTo ends the text, which leaves "First Song"; the loop then goes on to the next item.
    void WriteScanSite(const QString& name, const QString& prefix) {
        WriteFile(dir.filePath(name),
                  QString("[General]\r\nPlaylistPartUrlCount=1\r\nPlaylistPartUrl0=%1\r\n"
                          "DataGetMethod=ugmHttp\r\n"
                          "[PartnerParamsScanFields]\r\nWebGetMethod=ugmWebBrowser\r\nFieldCount=2\r\n"
                          "ItemTitle0=0,T\r\nItemTitle1=0,A\r\n"
                          "[ScanItem_T]\r\nTitle=SongTitle\r\nScanFirst=<li class=t\r\nScanFrom=>\r\n"
                          "ScanTo=</li>\r\nOptions=[wsiLooped]\r\n"
                          "[ScanItem_A]\r\nTitle=ArtistTitle\r\nScanFirst=<li class=a\r\nScanFrom=>\r\n"
                          "ScanTo=</li>\r\nOptions=[wsiLooped]\r\n")
                      .arg(prefix)
                      .toUtf8());
    }
    static zyntest::NginxServer* web;
};
// A static member that is not inline needs this one definition outside the class. It stays null
// until SetUpTestSuite has run.
zyntest::NginxServer* PlaylistScans::web = nullptr;

// The two lists are kept apart as OnPlaylist hands them over, because their lengths may differ:
// the first test gets three titles and two artists.
struct Playlist {
    QStringList titles, artists;
};

TEST_F(PlaylistScans, APlaylistPageGivesItsTitlesAndArtistsInPageOrder) {
    // Each list keeps page order; the receiver pairs them by position.
    WriteScanSite("s.ini", web->Url("/LIST/"));
    // The site's prefix is written with "/LIST/" and the page is asked for under "/list/", so the
    // scan starts only if the prefix is compared without regard to case.
    WriteList({"s.ini"});
    TKvoIEExtFilters chain;
    chain.MusicCenterFilter->LoadSites(dir.path());
    std::vector<Playlist> got;
    chain.MusicCenterFilter->OnPlaylist = [&](auto*, const QStringList& t, const QStringList& a) {
        got.push_back({t, a});
    };
    chain.FilterUrl(web->Url("/list/1.html"));
    EXPECT_TRUE(chain.Handled);
    // FilterUrl returns before the page has arrived; the playlist is delivered while the wait lets
    // events run.
    ASSERT_TRUE(WaitFor([&] { return !got.empty(); }, 60000));
    // Waiting stops at the first delivery, so events run a little longer here to let a wrong
    // second one show up before the count is checked.
    zyntest::Pump(200);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].titles, (QStringList{"First Song", "Second & Song", "Third"}));
    EXPECT_EQ(got[0].artists, (QStringList{"Artist One", "Artist Two"}));
}

TEST_F(PlaylistScans, OnlyTheLastMatchingSiteIsScannedAndALaterAddressEndsTheCollection) {
    // Both sites have the same prefix, so their order in the list decides: two.ini comes last and
    // is the one that gets scanned.
    WriteScanSite("one.ini", web->Url("/titles/"));
    WriteSite("two.ini", web->Url("/titles/"), "ugmHttp", false);  // no rules: fails at once
    WriteList({"one.ini", "two.ini"});
    TKvoIEExtFilters chain;
    chain.MusicCenterFilter->LoadSites(dir.path());
    std::vector<Playlist> got;
    int starts = 0;
    chain.MusicCenterFilter->OnStarting = [&](auto*) { ++starts; };
    chain.MusicCenterFilter->OnPlaylist = [&](auto*, const QStringList& t, const QStringList& a) {
        got.push_back({t, a});
    };
    chain.FilterUrl(web->Url("/titles/1.html"));
    EXPECT_TRUE(chain.Handled);
    EXPECT_EQ(starts, 1);
    // The second site has no rules: its scan fails at once and hands over
    // nothing, once; the first site's page is never fetched.
    ASSERT_EQ(got.size(), 1u);
    // The single result was there without any wait, so a scan that cannot start reports inside
    // FilterUrl. Letting events run now would reveal a second report.
    zyntest::Pump(300);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(web->AccessLog().count("GET /titles/1.html"), 0);
    EXPECT_TRUE(got[0].titles.isEmpty());

    // Titles without artists; then an unrelated address ends the collection.
    WriteList({"one.ini"});
    // Loads the shortened list into the same filter. From here on one.ini is site 0 and the sole
    // match for the address.
    chain.MusicCenterFilter->LoadSites(dir.path());
    // The empty result of the first part must go, or the wait below would end at once on the old
    // entry.
    got.clear();
    chain.FilterUrl(web->Url("/titles/1.html"));
    ASSERT_TRUE(WaitFor([&] { return !got.empty(); }, 60000));
    EXPECT_EQ(got[0].titles, QStringList{"Only Title"});
    EXPECT_TRUE(got[0].artists.isEmpty());

    got.clear();
    chain.FilterUrl(web->Url("/titles/1.html"));
    // A borrowed pointer: the site keeps the scan data, so it must not be used after another
    // LoadSites.
    TUltraWebScanData* scan = chain.MusicCenterFilter->ParamsItems->GetSite(0)->ScanData.get();
    // No events are run between the two addresses, so the completion of the scan started above
    // cannot be delivered before this address ends the collection. It fits no site, and FilterUrl
    // itself does not fetch it.
    chain.FilterUrl("http://127.0.0.1:1/unrelated.html");
    EXPECT_FALSE(chain.Handled);
    // The page arrives and is scanned; its posted completion is ignored.
    ASSERT_TRUE(WaitFor([&] { return !scan->HtmlResult.isEmpty(); }, 60000));
    // The scan ran as the page arrived and posted its completion then.
    ASSERT_TRUE(zyntest::WaitForPosted());
    // Checked after the posted events have been delivered; any earlier, an empty list would merely
    // mean that the completion had not come yet.
    EXPECT_TRUE(got.empty());
}

}  // namespace
