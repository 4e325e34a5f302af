/*
 * Checks how an engine's ini text becomes the settings of a song engine object and of the searcher
 * inside it. Each test writes a text into a temporary folder, with the {{BASE}} marker replaced by
 * a fixed local address, loads it through LoadFromFile and compares the fields or the raised
 * error. No search is started here, so nothing has to listen at that address.
 */
#include "foundation/ultraexception.h"
#include "search/kvosonglinksgetterobject.h"
#include "search/searchtestutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A fixture that cannot be opened gives a null string, so the failure shows up later, in the field
// comparisons of the test that asked for it.
QString ReadFixture(const QString& name) {
    QFile f(QStringLiteral(ZYN_FIXTURES_DIR "/search/engines/") + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The text is taken by value because the marker is replaced in place. The file is closed, and its
// data flushed, when f goes out of scope at the return, before the caller can pass the path to
// LoadFromFile.
QString WriteIni(QTemporaryDir& dir, const QString& name, QString text) {
    text.replace(QStringLiteral("{{BASE}}"), QStringLiteral("http://127.0.0.1:1"));
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    return dir.filePath(name);
}

}  // namespace

TEST(EngineFile, ReadsEveryKeyOfAHintEngine) {
    QTemporaryDir dir;
    TKvoSongLinksGetterObject e;
    e.LoadFromFile(WriteIni(dir, "HintEngine.ini", ReadFixture("HintEngine.ini")));
    TKvoOnlineSongSearcher* s = e.OnlineSearcher.get();
    EXPECT_EQ(e.EngineTitle, "HintEngine");
    EXPECT_EQ(s->NextPageTitle, "next");
    EXPECT_EQ(s->SearchRootUrl, "http://127.0.0.1:1/");
    EXPECT_EQ(s->FormatSearchSongUrl, "http://127.0.0.1:1/hint/search.html?key=@@@WORD@@@&go=1");
    EXPECT_EQ(s->FormatSearchSongTypeUrl, "http://127.0.0.1:1/hint/search.html?key=@@@WORD@@@&type=@@@MIMETYPE@@@");
    EXPECT_EQ(e.WebScanGetMethod, ugmHttp);
    EXPECT_EQ(e.GetSongDownloadUrlType, sdutHint);
    EXPECT_EQ(e.HintGetUrlMode, hgumInternal);
    EXPECT_EQ(e.HintUrlStartTag, "url=");
    EXPECT_EQ(e.HintUrlEndTag, "&");
    EXPECT_EQ(s->MimeTypeValues[0], "audio-mpeg");
    EXPECT_EQ(s->MimeTypeValues[1], "audio-rm");
    EXPECT_EQ(s->MimeTypeValues[2], "audio-wma");
    EXPECT_EQ(s->MimeTypeValues[3], "flash");
    EXPECT_EQ(s->LastResultFieldName, "AlbumTitle");
    // Row (with four children) and Pages; the page block's looped link rule.
    ASSERT_EQ(s->ResultScanner->Items->GetCount(), 2);
    EXPECT_EQ(s->ResultScanner->Items->GetItem(0)->GetCount(), 4);
    EXPECT_EQ(s->ResultScanner->Items->GetItem(1)->Title, "PageBlock");
    EXPECT_EQ(s->PageBlockScanner->Items->GetCount(), 1);

    // The filter value is not an index into MimeTypeValues: 3 gives audio-rm, which is slot 1. A
    // set filter also selects the type template, so the address has "type=" and lacks the "go=1"
    // of the plain one.
    s->TypeFilter = 3;
    s->Keyword = "a b";
    EXPECT_EQ(s->BuildSearchUrl(), "http://127.0.0.1:1/hint/search.html?key=a+b&type=audio-rm");
}

TEST(EngineFile, DefaultsAndKeysReadOnlyInTheirMode) {
    QTemporaryDir dir;
    TKvoSongLinksGetterObject e;
    EXPECT_EQ(e.HintGetUrlMode, hgumInternal);  // a new engine
    e.LoadFromFile(WriteIni(dir, "PageEngine.ini", ReadFixture("PageEngine.ini")));
    EXPECT_EQ(e.GetSongDownloadUrlType, sdutNewPage);
    EXPECT_EQ(e.HintGetUrlMode, hgumDirect);
    EXPECT_EQ(e.HtmlGetMode, hgmHttp);
    EXPECT_EQ(e.HtmlGetWebDoneCount, 1);
    EXPECT_EQ(e.ScanLinkExts, QStringList{"/getfile"});  // the empty entry is skipped
    EXPECT_EQ(e.OnlineSearcher->LastResultFieldName, "SongTitle");

    // Without the download-type key: sdutHint with hgumDirect; the hint tags
    // are not read without hgumInternal.
    TKvoSongLinksGetterObject bare;
    // HintUrlStartTag has a value here so that an empty field after the load shows the key was
    // passed over, not merely absent.
    bare.LoadFromFile(WriteIni(dir, "Bare.ini",
                               "[General]\r\nTitle=Bare\r\nHintUrlStartTag=x\r\n"
                               "[SongScanFields]\r\nFieldCount=0\r\n"));
    EXPECT_EQ(bare.EngineTitle, "Bare");
    EXPECT_EQ(bare.GetSongDownloadUrlType, sdutHint);
    EXPECT_EQ(bare.HintGetUrlMode, hgumDirect);
    EXPECT_TRUE(bare.HintUrlStartTag.isEmpty());
    EXPECT_EQ(bare.HtmlGetWebDoneCount, 1);
    EXPECT_EQ(bare.OnlineSearcher->LastResultFieldName, "AlbumTitle");
    EXPECT_EQ(bare.OnlineSearcher->ResultScanner->Items->GetCount(), 0);

    // A missing file loads nothing and raises nothing; the old URL template
    // is gone.
    EXPECT_NO_THROW(bare.LoadFromFile(dir.filePath("Missing.ini")));
    EXPECT_TRUE(bare.OnlineSearcher->FormatSearchSongUrl.isEmpty());
}

TEST(EngineFile, BadValuesRaiseNamingFileAndKey) {
    QTemporaryDir dir;
    // One bad value per text. The error must name mustName, which is the key, the bad option or
    // the section, depending on the case.
    struct Case {
        const char* text;
        const char* mustName;
    } cases[] = {
        {"[General]\r\nHtmlGetMode=hgmFast\r\n", "HtmlGetMode"},
        {"[General]\r\nWebScanGetMethod=ugmTelnet\r\n", "WebScanGetMethod"},
        {"[General]\r\nGetDownloadUrlType=sdutGuess\r\n", "GetDownloadUrlType"},
        {"[General]\r\nHintGetUrlMode=hgumMaybe\r\n", "HintGetUrlMode"},
        {"[General]\r\nNextPageGetMode=npgmSideways\r\n", "NextPageGetMode"},
        {"[SongScanFields]\r\nFieldCount=1\r\nItemTitle0=0,A\r\n[ScanItem_A]\r\n"
         "Options=[wsiLooped,wsiSideways]\r\n",
         "wsiSideways"},
        {"[PageBlockScanFields]\r\nWebGetMethod=ugmPigeon\r\n", "PageBlockScanFields"},
        {"[SongScanFields]\r\nFieldCount=1\r\nItemTitle0=0,A\r\n[ScanItem_A]\r\nOptions=wsiNever\r\n",
         "SongScanFields"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own file name (Broken0.ini, Broken1.ini and so on), so the path found
        // in the message must be that of the file just loaded.
        const QString file = WriteIni(dir, QString("Broken%1.ini").arg(n++), c.text);
        TKvoSongLinksGetterObject e;
        try {
            e.LoadFromFile(file);
            // This records the failure without leaving the loop, so the remaining cases are still
            // checked.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EUltraException& ex) {
            EXPECT_TRUE(ex.Message().contains(file)) << ex.Message().toStdString();
            EXPECT_TRUE(ex.Message().contains(QLatin1String(c.mustName))) << ex.Message().toStdString();
        }
    }
}
