// Metafile entries are read by our own code and only network streaming
// addresses come out of them.
#include "platform/mediametafile.h"
#include "platform/soundstream.h"

#include <gtest/gtest.h>

TEST(MediaMetafile, KindsByName) {
    EXPECT_EQ(MediaMetafile::KindOfName("list.ASX"), MediaMetafile::Kind::Asx);
    EXPECT_EQ(MediaMetafile::KindOfName("http://h/p/list.wvx?x=1"), MediaMetafile::Kind::Asx);
    EXPECT_EQ(MediaMetafile::KindOfName("C:/music/clip.ram"), MediaMetafile::Kind::Ram);
    EXPECT_EQ(MediaMetafile::KindOfName("rtsp://h/show.smil"), MediaMetafile::Kind::Smil);
    EXPECT_EQ(MediaMetafile::KindOfName("song.mp3"), MediaMetafile::Kind::None);
    // The engine never opens them itself.
    EXPECT_TRUE(SoundStream::IsMetafileName("http://h/p/list.asx"));
    EXPECT_TRUE(SoundStream::IsMetafileName("/music/clip.RAM"));
    EXPECT_FALSE(SoundStream::IsMetafileName("/music/clip.mp3"));
}

TEST(MediaMetafile, OnlyNetworkStreamingEntriesComeOut) {
    struct Case {
        MediaMetafile::Kind kind;
        const char* content;
        QStringList expected;
    } const cases[] = {
        {MediaMetafile::Kind::Asx,
         "<ASX version=\"3.0\"><Entry><Ref HREF=\"mms://media.example/a.wma\"/></Entry>"
         "<entry><ref href='http://example.com/b.wma'></entry>"
         "<entry><ref href=\"file:///etc/passwd\"/></entry>"
         "<entry><ref href=\"C:\\Windows\\x.wma\"/></entry>"
         "<entry><ref href=\"javascript:alert(1)\"/></entry>"
         "<entry><ref href=\"relative.wma\"/></entry>"
         "<entryref href=\"https://example.com/more.asx\"/></ASX>",
         {"mms://media.example/a.wma", "http://example.com/b.wma", "https://example.com/more.asx"}},
        {MediaMetafile::Kind::Ram,
         "rtsp://real.example/clip.rm\r\n# comment\r\n\r\nfile:///home/u/.ssh/id_rsa\r\n"
         "smb://host/share/a.rm\nhttp://real.example/b.ra\n--stop--\nhttp://after.stop/c.rm\n",
         {"rtsp://real.example/clip.rm", "http://real.example/b.ra"}},
        {MediaMetafile::Kind::Smil,
         "<smil><body><par><audio src=\"rtsp://s.example/a.rm\"/>"
         "<video src='file:///tmp/x.rm'/><ref src=\"http://s.example/b.rm\"/></par></body></smil>",
         {"rtsp://s.example/a.rm", "http://s.example/b.rm"}},
        {MediaMetafile::Kind::None, "http://example.com/a.mp3", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(MediaMetafile::ReadEntries(c.kind, c.content), c.expected) << c.content;
}
