#pragma once
// A search engine site whose result page lists songs made at test time:
// the hint engine of the fixtures on nginx, its result page rewritten to
// one row per song, each a link to the song's bytes on the same server.
// Every search asks the same page, so each keyword picks its own rows.
//
//   zyntest::Song song;   song.Make(folder, "sea", 41, 6);       // lame MP3
//   zyntest::SongSite site;
//   site.Start({{"Sea", "Beyond", "sea.mp3", zyntest::Padded(song.bytes, 1100000)}}, "");
//   site.InstallEngine(programFolder);   // Engines/ with the one engine
//
// And one tagged song on nginx, where a search result's link points at it:
//
//   zyntest::ServedSong song;
//   ASSERT_TRUE(song.Make(folder, "tone", "Tone", "Band")) << "lame or ffmpeg failed";
//   ASSERT_TRUE(song.Serve());
//   result.AddUrl(song.Url(), song.Url(), 10, 1.0f);   // .../songs/tone.mp3
#include "support/audiocapture.h"
#include "support/filebytes.h"
#include "support/searchsite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace zyntest {

// A song made by lame; at 320 kbit/s 10 s are more than the play cache's
// pre-buffer (307200 bytes), so it plays before its download ends.
struct Song {
    QString path;
    QByteArray bytes;
    bool Make(const QString& folder, const QString& name, int seed, int seconds = 10) {
        const QString wav = folder + "/" + name + ".wav";
        path = folder + "/" + name + ".mp3";
        if (!audiotest::MakeWithFfmpeg(
                {"-f", "lavfi", "-i",
                 QStringLiteral("anoisesrc=d=%1:c=pink:r=44100:a=0.4:seed=%2").arg(seconds).arg(seed), "-ac", "2",
                 "-c:a", "pcm_s16le"},
                wav))
            return false;
        if (!audiotest::RunTool("lame", {"--quiet", "--cbr", "-b", "320", wav, path})) return false;
        bytes = FileBytes(path);
        return !bytes.isEmpty();
    }
};

// The song behind an ID3v2 tag of padding, `total` bytes in all: the link
// search takes no song below 1 MB, and the tag costs no playing time.
inline QByteArray Padded(const QByteArray& mp3, int total) {
    const int body = std::max(0, total - int(mp3.size()) - 10);
    QByteArray tag("ID3\x03\x00\x00", 6);
    for (int shift : {21, 14, 7, 0}) tag.append(char((body >> shift) & 0x7f));
    tag.append(QByteArray(body, '\0'));
    return tag + mp3;
}

// Another copy of the same song, one ID3v1 tag longer (another size, so
// another link group).
inline QByteArray Tagged(const QByteArray& mp3) { return mp3 + "TAG" + QByteArray(125, ' '); }

// An MP3 made by lame from a tone ffmpeg made, tagged with title and
// artist; its path, empty when a tool is missing.
inline QString MakeTaggedSong(const QString& Folder, const QString& Name, const QString& Title, const QString& Artist,
                              int Seconds = 1) {
    QDir().mkpath(Folder);
    const QString wav = Folder + "/" + Name + ".wav";
    const QString mp3 = Folder + "/" + Name + ".mp3";
    if (!audiotest::MakeWithFfmpeg({"-f", "lavfi", "-i", QString("sine=frequency=523:duration=%1").arg(Seconds), "-ac",
                                    "2", "-ar", "44100"},
                                   wav))
        return {};
    if (!audiotest::RunTool("lame", {"--quiet", "-b", "128", "--tt", Title, "--ta", Artist, wav, mp3})) return {};
    QFile::remove(wav);
    return mp3;
}

// A tagged song (MakeTaggedSong) that nginx on loopback serves at
// /songs/<name>.mp3. Extra locations go into `web` before Serve.
struct ServedSong {
    QString path;
    QByteArray bytes;
    NginxServer web;
    bool Make(const QString& folder, const QString& name, const QString& title, const QString& artist,
              int seconds = 1) {
        path = MakeTaggedSong(folder, name, title, artist, seconds);
        bytes = path.isEmpty() ? QByteArray() : FileBytes(path);
        return !bytes.isEmpty();
    }
    bool Serve() {
        web.AddFile("songs/" + QFileInfo(path).fileName(), bytes);
        return web.Start();
    }
    QString Url() const { return web.Url("/songs/" + QFileInfo(path).fileName()); }
};

struct SongSite {
    struct Row {
        QString title, artist, file;
        QByteArray bytes;
    };
    SearchSite site;

    // Extra nginx locations go in before Start.
    bool Start(const std::vector<Row>& rows, const QString& locations) {
        site.web.AddLocation(locations);
        if (!site.Start()) return false;
        QString page = "<html><head><meta charset=\"gb18030\"></head><body><table>\n";
        for (const Row& r : rows) {
            site.web.AddFile("files/" + r.file, r.bytes);
            page += QStringLiteral(
                        "<tr class=\"song\"><td class=\"link\"><a href=\"/files/%1\">play</a></td>"
                        "<td class=\"title\">%2</td><td class=\"artist\">%3</td>"
                        "<td class=\"album\">Album</td></tr>\n")
                        .arg(r.file, r.title, r.artist);
        }
        page += "</table></body></html>\n";
        site.web.AddFile("hint/search.html", page.toUtf8());
        return true;
    }
    // The engine list of a program folder: this site's engine only.
    bool InstallEngine(const QString& programFolder) const {
        QDir().mkpath(programFolder + "/Engines");
        QFile::remove(programFolder + "/Engines/HintEngine.ini");
        QFile::copy(site.EngineFile("HintEngine.ini"), programFolder + "/Engines/HintEngine.ini");
        QFile f(programFolder + "/Engines/Engines.ini");
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write("[Engines]\r\nCount=1\r\nItem0=HintEngine.ini\r\n");
        return true;
    }
    // Searches the engine made for a keyword ("Sea+Beyond").
    int Searches(const QString& key) const { return site.Requests("key=" + key + "&").size(); }
};

}  // namespace zyntest
