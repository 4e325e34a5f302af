#pragma once
// A generated music tree for the library benchmarks: each file an ID3v2.3
// tag (title, artist, album), a few real MPEG frames from lame with the
// Xing frame first, then made sparse up to 4 MB (about 8 KB on disk).
// Files go to <root>/tree/a<n>/b<m>/"song <i>.mp3"; ffmpeg and lame make
// the frames once.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <cstdint>

#include "id3tag.h"

namespace {

QByteArray Id3v2(int i) {
    return Id3v23TextTag({{"TIT2", "Song " + QByteArray::number(i)},
                          {"TPE1", "Artist " + QByteArray::number(i % 500)},
                          {"TALB", "Album " + QByteArray::number(i % 2000)}},
                         256);
}

bool MakeTree(const QString& root, int files, int folders) {
    const QString wav = root + QStringLiteral("/tone.wav"), mp3 = root + QStringLiteral("/tone.mp3");
    if (QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                     "sine=frequency=440:duration=0.2", "-ac", "2", wav}) != 0)
        return false;
    if (QProcess::execute(QStringLiteral("lame"), {"--quiet", "-V", "4", wav, mp3}) != 0) return false;
    QFile s(mp3);
    if (!s.open(QIODevice::ReadOnly)) return false;
    const QByteArray audio = s.readAll();
    QFile::remove(wav);
    QFile::remove(mp3);
    for (int i = 0; i < files; ++i) {
        const QString dir = root + QStringLiteral("/tree/a%1/b%2").arg(i % folders % 40).arg(i % folders);
        if (i < folders) QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/song %1.mp3").arg(i));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(Id3v2(i) + audio);
        f.resize(4 * 1024 * 1024);
    }
    return true;
}

}  // namespace
