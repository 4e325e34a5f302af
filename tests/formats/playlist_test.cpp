// Reading M3U and PLS playlists and writing PLS.
#include "formats/formats.h"
#include "formats/playlistformat.h"
#include "mediatools.h"
#include "platform/inifile.h"
#include "platform/platformpath.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mediatools;

namespace {

// A temporary folder with the files that the playlists name, removed together with the object. The
// files hold only the word "data", so an entry is accepted for its name and its existence, not for
// its content.
struct Lists {
    QTemporaryDir dir;
    Lists() {
        QDir(dir.path()).mkpath("sub");
        QDir(dir.path()).mkpath("other");
        for (const char* n : {"a.mp3", "b.wma", "sub/c.mp3", "other/d.mp3", "note.txt", "x.m3u"})
            WriteAll(dir.filePath(n), "data");
        WriteAll(dir.filePath(QString::fromUtf8("七里香.mp3")), "data");
    }
    // Writes the list before any name is set, then gives the path to f, which supplies the
    // playlist object, and to that object itself. The result can be null, so callers assert on it.
    // Each test finishes with one list before it loads the next through the same f.
    TKvoPlaylistFormat* Load(TKvoFormats& f, const QString& name, const QByteArray& text) {
        const QString p = dir.filePath(name);
        WriteAll(p, text);
        f.SetFileName(p);
        TKvoPlaylistFormat* pl = f.Playlist();
        if (!pl) return nullptr;
        pl->SetFileName(p);
        return pl;
    }
};

// Paths are made relative to root so that the expected names hold for any temporary folder. They
// also show the spelling that the loader settled on, such as sub/c.mp3 for SUB\C.MP3.
QStringList Names(const TKvoPlaylistFormat* p, const QString& root) {
    QStringList out;
    for (int i = 0; i < p->GetEntryCount(); ++i) out << QDir(root).relativeFilePath(p->GetEntry(i)->FileName);
    return out;
}

}  // namespace

TEST(Playlist, M3uEntriesAndInfoLines) {
    Lists l;
    TKvoFormats f;
    const QByteArray text =
        "#EXTM3U\r\n"
        "#EXTINF:215,Artist - Song\r\n"
        "a.mp3\r\n"
        "\r\n"
        "# a comment\r\n"
        "#EXTINF:abc,Title\r\n"
        "SUB\\C.MP3\r\n"
        "#EXTINF:300\r\n" +
        QFile::encodeName(l.dir.filePath("other/d.mp3")) +
        "\r\n"
        "missing.mp3\r\n"
        "note.txt\r\n"
        "x.m3u\r\n"
        "../../../../etc/passwd\r\n"
        "http://example.invalid/a.mp3\r\n" +
        TextCodec::ToAnsi(QString::fromUtf8("七里香.mp3")) +
        "\r\n"
        "#EXTINF:10,last has no path";
    TKvoPlaylistFormat* p = l.Load(f, "list.m3u", text);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->LoadEntries());
    // Four entries survive. The missing file, the text file, the nested playlist, the path outside
    // the folder and the web address are dropped, and the closing info line adds nothing because
    // no path follows it.
    EXPECT_EQ(Names(p, l.dir.path()),
              QStringList({"a.mp3", "sub/c.mp3", "other/d.mp3", QString::fromUtf8("七里香.mp3")}));
    EXPECT_EQ(p->GetEntry(0)->Length, 215);
    EXPECT_EQ(p->GetEntry(0)->Title, "Artist - Song");
    // A length that is not a number, here "abc", becomes 0 while the title after the comma is
    // kept.
    EXPECT_EQ(p->GetEntry(1)->Length, 0);
    EXPECT_EQ(p->GetEntry(1)->Title, "Title");
    // An info line without a comma still gives its length, and the title stays empty.
    EXPECT_EQ(p->GetEntry(2)->Length, 300);
    EXPECT_EQ(p->GetEntry(2)->Title, "");
    EXPECT_EQ(p->GetEntry(4), nullptr);
}

TEST(Playlist, PlainM3uAndPathLineAfterInfo) {
    Lists l;
    TKvoFormats f;
    // No #EXTM3U line, UTF-8 names; the line after #EXTINF is its path even
    // when blank (and then names nothing).
    TKvoPlaylistFormat* p =
        l.Load(f, "plain.m3u", "a.mp3\n#EXTINF:1,x\n\nb.wma\n" + QString::fromUtf8("七里香.mp3").toUtf8() + "\n");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->LoadEntries());
    EXPECT_EQ(Names(p, l.dir.path()), QStringList({"a.mp3", "b.wma", QString::fromUtf8("七里香.mp3")}));
    // UTF-16 with a byte-order mark.
    QByteArray wide("\xFF\xFE", 2);
    // Writes each UTF-16 unit low byte first, to match the FF FE mark. The first Chinese
    // character, U+4E03, becomes the bytes 03 4E.
    for (QChar c : QString::fromUtf8("#EXTM3U\r\n七里香.mp3\r\n"))
        wide.append(char(c.unicode())).append(char(c.unicode() >> 8));
    TKvoPlaylistFormat* w = l.Load(f, "wide.m3u", wide);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->LoadEntries());
    EXPECT_EQ(Names(w, l.dir.path()), QStringList({QString::fromUtf8("七里香.mp3")}));
    TKvoPlaylistFormat* e = l.Load(f, "empty.m3u", "#EXTM3U\n# nothing\n");
    ASSERT_NE(e, nullptr);
    // A list without a usable entry makes LoadEntries return false, even though the file itself
    // was readable.
    EXPECT_FALSE(e->LoadEntries());
    EXPECT_EQ(e->GetEntryCount(), 0);
}

TEST(Playlist, PlsEntriesAreBoundedByTheFile) {
    Lists l;
    TKvoFormats f;
    TKvoPlaylistFormat* p = l.Load(f, "list.pls",
                                   "[playlist]\r\nNumberOfEntries=2000000000\r\n"
                                   "File1=a.mp3\r\nTitle1=First\r\nLength1=12\r\n"
                                   "file2=" +
                                       QFile::encodeName(l.dir.filePath("sub/c.mp3")) +
                                       "\r\n"
                                       "File3=missing.mp3\r\nFile4=..\\a.mp3\r\nFile5=other\\d.mp3\r\n");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->LoadEntries());
    // The declared count of two billion neither fails the load nor adds entries. The lower-case
    // key file2 is accepted and backslashes work as separators, while File3 and File4 name files
    // that do not exist and are skipped.
    EXPECT_EQ(Names(p, l.dir.path()), QStringList({"a.mp3", "sub/c.mp3", "other/d.mp3"}));
    EXPECT_EQ(p->GetEntry(0)->Title, "First");
    EXPECT_EQ(p->GetEntry(0)->Length, 12);
    // Names in UTF-8 (as most players write them) and in GBK.
    TKvoPlaylistFormat* u = l.Load(f, "utf8.pls",
                                   "[playlist]\nFile1=" + QString::fromUtf8("七里香.mp3").toUtf8() +
                                       "\nTitle1=" + QString::fromUtf8("周杰伦").toUtf8() + "\nNumberOfEntries=1\n");
    ASSERT_NE(u, nullptr);
    ASSERT_TRUE(u->LoadEntries());
    EXPECT_EQ(Names(u, l.dir.path()), QStringList({QString::fromUtf8("七里香.mp3")}));
    EXPECT_EQ(u->GetEntry(0)->Title, QString::fromUtf8("周杰伦"));
    TKvoPlaylistFormat* g =
        l.Load(f, "gbk.pls",
               "[playlist]\r\nNumberOfEntries=1\r\nFile1=" + TextCodec::ToAnsi(QString::fromUtf8("七里香.mp3")) +
                   "\r\n");
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->LoadEntries());
    EXPECT_EQ(Names(g, l.dir.path()), QStringList({QString::fromUtf8("七里香.mp3")}));

    const QString pipe = l.dir.filePath("pipe.pls");
    // Opening a named pipe for reading blocks until a writer appears, so a loader that tried it
    // would hang the test. SetFileName has to refuse the pipe, which leaves the name empty and
    // lets LoadEntries fail at once.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    TKvoPlaylistFormat fifo;
    fifo.SongType = mafPLS;
    fifo.SetFileName(pipe);
    EXPECT_EQ(fifo.FileName(), "");
    EXPECT_FALSE(fifo.LoadEntries());

    // A .wpl file does get a playlist object, but its entries are not read.
    TKvoPlaylistFormat* w = l.Load(f, "x.wpl", "<smil/>");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->LoadEntries());
}

TEST(Playlist, WritesPlsWithBareNamesForItsOwnFolder) {
    Lists l;
    TKvoPlaylistFormat p;
    p.SongType = mafPLS;
    const QString file = l.dir.filePath("out.pls");
    WriteAll(file, "");
    p.SetFileName(file);
    for (const char* n : {"a.mp3", "other/d.mp3"}) {
        auto e = std::make_unique<TKvoPlaylistFormatItem>();
        e->FileName = l.dir.filePath(n);
        e->Title = n;
        e->Length = 5;
        // Entries takes ownership of the item, and e is null afterwards.
        p.Entries.push_back(std::move(e));
    }
    ASSERT_TRUE(p.WritePLS());
    IniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("playlist", "NumberOfEntries", 0), 2);
    EXPECT_EQ(ini.ReadString("playlist", "File1", ""), "a.mp3");
    // Only files directly beside the playlist are written as bare names. A file in a subfolder
    // keeps its full path.
    EXPECT_EQ(ini.ReadString("playlist", "File2", ""), l.dir.filePath("other/d.mp3"));
    // A second object reads the file back, which proves that bare names and full paths in one list
    // both resolve.
    TKvoPlaylistFormat back;
    back.SongType = mafPLS;
    back.SetFileName(file);
    ASSERT_TRUE(back.LoadEntries());
    EXPECT_EQ(Names(&back, l.dir.path()), QStringList({"a.mp3", "other/d.mp3"}));
}

// Lists of any size are read whole: the entries after 16 MiB are there too,
// in M3U as in PLS.
TEST(Playlist, ListsAbove16MiBAreReadWhole) {
    Lists l;
    TKvoFormats f;
    // Each filler line is 1003 bytes. After the 14 bytes of the opening lines it takes 16,728 of
    // them to pass 16,777,216 bytes, so b.wma starts at byte 16,778,198.
    const QByteArray filler = "# " + QByteArray(1000, 'x') + "\n";
    QByteArray m3u = "#EXTM3U\na.mp3\n";
    while (m3u.size() <= (16 << 20)) m3u += filler;
    m3u += "b.wma\n";
    TKvoPlaylistFormat* p = l.Load(f, "big.m3u", m3u);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->LoadEntries());
    EXPECT_EQ(Names(p, l.dir.path()), QStringList({"a.mp3", "b.wma"}));

    QByteArray pls = "[playlist]\nNumberOfEntries=2\nFile1=a.mp3\n";
    // The same key is repeated thousands of times between File1 and File2, so the reader also has
    // to get past the duplicates to reach the last entry.
    const QByteArray junk = "Comment=" + QByteArray(1000, 'y') + "\n";
    while (pls.size() <= (16 << 20)) pls += junk;
    pls += "File2=b.wma\n";
    TKvoPlaylistFormat* q = l.Load(f, "big.pls", pls);
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(q->LoadEntries());
    EXPECT_EQ(Names(q, l.dir.path()), QStringList({"a.mp3", "b.wma"}));
}

// A list naming many missing files lists each folder once, not once per name.
TEST(Playlist, MissingEntriesListTheirFolderOnce) {
    Lists l;
    for (int i = 0; i < 50; ++i) WriteAll(l.dir.filePath(QStringLiteral("sub/song%1.mp3").arg(i)), "data");
    QByteArray m3u = "#EXTM3U\n";
    // These 400 names differ from the real files, so none can be found by an exact match. The last
    // line names an existing file in the wrong letter case and must still be found among them.
    for (int i = 0; i < 400; ++i) m3u += "sub/Missing" + QByteArray::number(i) + ".mp3\n";
    m3u += "SUB/SONG7.MP3\n";
    TKvoFormats f;
    TKvoPlaylistFormat* p = l.Load(f, "missing.m3u", m3u);
    ASSERT_NE(p, nullptr);
    // The counter runs on across calls, so only the difference around LoadEntries is meaningful.
    const qint64 before = PlatformPath::FolderListings();
    ASSERT_TRUE(p->LoadEntries());
    EXPECT_EQ(Names(p, l.dir.path()), QStringList({"sub/song7.mp3"}));
    // A listing for each name would give about 400. The limit of 3 leaves room for the playlist's
    // own folder and for the two spellings, sub and SUB.
    EXPECT_LE(PlatformPath::FolderListings() - before, 3);
}
