// Where a downloaded song goes: every outside text cleaned into one file
// name, and the path kept inside the download folder.
#include "download/downloadtargetpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Table rows run through BuildDownloadTargetPath and compared as whole paths. The title names the
// file, the link's last segment stands in when the title is empty, and the artist becomes a
// subfolder unless it is empty or an untitled name.
TEST(DownloadTargetNames, EveryPartIsCleanedAndThePathStaysInsideTheFolder) {
    QTemporaryDir dir;
    // The builder returns canonical paths, so the expected base is made canonical too; a temporary
    // folder reached through a link would otherwise not match.
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString longTitle = QString(100, QChar(0x6B4C));  // 300 bytes in UTF-8
    const struct {
        QString Artist, Title, Link;
        int Type;
        QString Expected;  // relative to the folder
    } cases[] = {
        {"Artist", "Song", "http://h/x.mp3", 0, "Artist/Song.MP3"},
        {"", "Song", "http://h/x.mp3", 1, "Song.WMA"},
        {"Untitled Artist", "Song", "http://h/x.mp3", 0, "Song.MP3"},
        {"untitled artist", "Song", "http://h/x.mp3", 0, "Song.MP3"},
        {"..", "..", "http://h/x.mp3", 0, "_/_.MP3"},
        {"../../.config/autostart", "../../.config/autostart", "", 0, "config autostart/config autostart.MP3"},
        // Leading dots would hide the folder and the file.
        {"../etc", "../../var/escape", "", 0, "etc/var escape.MP3"},
        {".Band", ".song", "", 0, "Band/song.MP3"},
        {"...", "...", "", 0, "_/_.MP3"},
        {"", "", "http://h/dir/.hidden.mp3", 0, "hidden.MP3"},
        {"a/b\\c", "Song?:*", "", 0, "a b c/Song.MP3"},
        {"Art\x01ist\x1f", "Ti\ntle", "", 0, "Artist/Title.MP3"},
        {"", "", "http://h/dir/x.mp3?k=1", 0, "x.MP3"},
        {"", "", "http://h/dir/", 0, "_.MP3"},
        {"", "", "http://h/dir/..", 0, "_.MP3"},
    };
    for (const auto& c : cases) {
        TKvoTargetNameParts parts;
        parts.Folder = dir.path();
        parts.Artist = c.Artist;
        parts.Title = c.Title;
        parts.LinkPath = c.Link;
        // The type picks the extension and the link's own is ignored: type 1 with a link to x.mp3
        // gives Song.WMA.
        parts.SongType = c.Type;
        parts.UntitledArtist = "Untitled Artist\n未命名歌手\n";
        const QString path = BuildDownloadTargetPath(parts);
        EXPECT_EQ(path, base + '/' + c.Expected) << c.Artist.toStdString() << " | " << c.Title.toStdString();
        EXPECT_TRUE(path.startsWith(base + '/'));
        // The temporary folder starts empty, so this holds only if the call itself creates the
        // artist folder.
        EXPECT_TRUE(QFileInfo(QFileInfo(path).path()).isDir());
    }
    // A long Chinese title is cut on a character boundary and keeps its extension.
    TKvoTargetNameParts parts;
    parts.Folder = dir.path();
    parts.Title = longTitle;
    const QString path = BuildDownloadTargetPath(parts);
    const QString name = QFileInfo(path).fileName();
    // With ".MP3" taking 4 of 255 bytes, at most 83 of the three-byte characters fit, 249 bytes.
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(".MP3"));
    EXPECT_TRUE(name.startsWith(QString(QChar(0x6B4C))));
    // A cut inside a character would decode to the replacement character.
    EXPECT_FALSE(name.contains(QChar::ReplacementCharacter));
    // No folder: refused.
    parts.Folder.clear();
    EXPECT_TRUE(BuildDownloadTargetPath(parts).isEmpty());
}

// Dir/Evil/Song.MP3 begins with the folder's path as text, yet the link leads elsewhere, so a
// plain prefix check would accept it.
TEST(DownloadTargetNames, AnArtistFolderLinkedOutsideIsRefused) {
    QTemporaryDir dir, outside;
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath("Evil")));
    TKvoTargetNameParts parts;
    parts.Folder = dir.path();
    parts.Artist = "Evil";
    parts.Title = "Song";
    EXPECT_TRUE(BuildDownloadTargetPath(parts).isEmpty());
}
}  // namespace
