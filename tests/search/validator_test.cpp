#include "search/kvosonglinksgetterobject.h"
#include "search/searchtestutil.h"

#include <gtest/gtest.h>

namespace {

struct ReportedLink {
    QString title, artist, url, direct;
    int links = 0;
    int format = -1;
    QString engines;
};

// An engine set up in code, whose reports are collected.
struct ValidatorEngine {
    TKvoSongLinksGetterObject e;
    std::vector<ReportedLink> got;
    ValidatorEngine(TKvoGetSongDownloadUrlType type, TKvoHintGetUrlMode mode) {
        e.EngineTitle = "Test";
        e.GetSongDownloadUrlType = type;
        e.HintGetUrlMode = mode;
        e.HintUrlStartTag = "url=";
        e.HintUrlEndTag = "&";
        e.OnlineSearcher->SearchRootUrl = "http://root.example/";
        e.OnGetData = [this](TKvoSongLinksValidItem*, TKvoOnlineSongLinkDataItem* r) {
            ReportedLink x;
            x.title = r->Title;
            x.artist = r->Artist;
            x.links = r->Urls->GetCount();
            if (auto* f = r->FirstUrl()) {
                x.url = f->Url;
                x.direct = f->DirectUrl;
            }
            x.format = r->FormatType;
            x.engines = r->EngineTitles;
            got.push_back(x);
        };
    }
    // Validates a scanned result as the engine does for every row.
    void Validate(const QString& link, const QString& direct, const QString& page = QString(),
                  const QString& title = "T") {
        TKvoOnlineSongLinkDataItem r;
        r.Title = title;
        r.AddUrl(link, direct, 0, 0);
        TKvoSongLinksValidItem* v = e.HintValidator();
        v->SetResult(&r);
        v->ResultPageUrl = page;
        v->ValidateResult();
    }
};

}  // namespace

TEST(ResultValidation, HintEngineLinks) {
    struct Case {
        TKvoHintGetUrlMode mode;
        const char *link, *direct, *page;
        const char *url, *directOut;
        int format;
    } cases[] = {
        // A direct link to a known format: reported at once, both fields.
        {hgumInternal, "", "http://h/a/song.mp3", "", "http://h/a/song.mp3", "http://h/a/song.mp3", 0},
        {hgumDirect, "http://h/a/song.WMA", "", "", "http://h/a/song.WMA", "http://h/a/song.WMA", 1},
        // https and ftp links are kept as they are.
        {hgumDirect, "", "https://s/x.mp3", "", "https://s/x.mp3", "https://s/x.mp3", 0},
        {hgumDirect, "", "ftp://f/x.rm", "", "ftp://f/x.rm", "ftp://f/x.rm", 3},
        // A hint cut between "url=" and "&" becomes the link.
        {hgumInternal, "", "/player/play.php?url=http://h/b.mp3&x=1", "", "http://h/b.mp3", "http://h/b.mp3", 0},
        // ... whatever page it came from.
        {hgumInternal, "", "play.php?url=http://h/b.wma&x=1", "http://site/hint/list.html", "http://h/b.wma",
         "http://h/b.wma", 1},
        // ... and a link cut out of it may itself be relative: to the
        // engine's root, not to the page.
        {hgumInternal, "", "play.php?url=/music/c.mp3&x=1", "http://site/hint/list.html",
         "http://root.example/music/c.mp3", "http://root.example/music/c.mp3", 0},
        // With hgumDirect the hint stays; the song link is not a file.
        {hgumDirect, "song/7.html", "play.php?id=7", "http://site/list/", "http://root.example/song/7.html",
         "http://root.example/play.php?id=7", 0},
        // Relative links without a page go on the root.
        {hgumDirect, "/songs/1.html", "", "", "http://root.example/songs/1.html", "", 0},
        // A row without a link is reported without one.
        {hgumInternal, "", "", "", "", "", 0},
    };
    for (const Case& c : cases) {
        ValidatorEngine eng(sdutHint, c.mode);
        eng.Validate(c.link, c.direct, c.page);
        ASSERT_EQ(eng.got.size(), 1u) << c.direct;
        EXPECT_EQ(eng.got[0].url, QString(c.url)) << c.direct;
        EXPECT_EQ(eng.got[0].direct, QString(c.directOut)) << c.direct;
        EXPECT_EQ(eng.got[0].format, c.format) << c.direct;
        EXPECT_EQ(eng.got[0].engines, "Test");
    }
}

TEST(ResultValidation, EntitiesInTitlesAreDecoded) {
    ValidatorEngine eng(sdutHint, hgumDirect);
    eng.Validate("", "http://h/x.mp3", "", "Rock &amp; Roll &quot;Live&quot;");
    ASSERT_EQ(eng.got.size(), 1u);
    EXPECT_EQ(eng.got[0].title, "Rock & Roll \"Live\"");
    EXPECT_EQ(eng.e.SearchCount, 1);
}

TEST(ResultValidation, SongPageLinksInFormatTableOrder) {
    ValidatorEngine eng(sdutNewPage, hgumDirect);
    eng.e.ScanLinkExts = QStringList{"/getfile"};
    TKvoSongLinksValidItem* v = eng.e.ValidItems()->NewValidator();
    TKvoOnlineSongLinkDataItem r;
    r.AddUrl("http://site/songs/1.html", "", 0, 0);
    v->SetResult(&r);
    v->SongPageUrl = "http://site/songs/1.html";
    v->PageHtml =
        "<a href=\"/f/one.wma\">w</a><img src=\"c.jpg\"><a href=\"/f/one.mp3\">m</a>"
        "<a href=\"two.MP3\">m2</a><a href=\"/f/ONE.mp3\">dup</a>"
        "<a href=\"http://mirror/x/getfile\">g</a><a href=\"a.mp3?x=1\">q</a>";
    v->CollectPageLinks();
    QStringList urls;
    for (int i = 0; i < v->Result->Urls->GetCount(); ++i) urls << v->Result->Urls->GetUrlItem(i)->Url;
    // Relative links of the song page go on the engine's root too.
    EXPECT_EQ(urls, (QStringList{"http://root.example/f/one.mp3", "http://root.example/two.MP3",
                                 "http://root.example/f/one.wma", "http://mirror/x/getfile"}));
    EXPECT_EQ(v->Result->FirstUrl()->DirectUrl, "http://root.example/f/one.mp3");

    // A page without a song link leaves the result without a link; an empty
    // page leaves its song-page link.
    TKvoSongLinksValidItem* none = eng.e.ValidItems()->NewValidator();
    none->SetResult(&r);
    none->PageHtml = "<a href=\"lyrics.html\">words</a>";
    none->CollectPageLinks();
    EXPECT_TRUE(none->Result->FirstUrl()->Url.isEmpty());
    EXPECT_TRUE(none->Result->FirstUrl()->DirectUrl.isEmpty());
    TKvoSongLinksValidItem* empty = eng.e.ValidItems()->NewValidator();
    empty->SetResult(&r);
    empty->CollectPageLinks();
    EXPECT_EQ(empty->Result->FirstUrl()->Url, "http://site/songs/1.html");
}
