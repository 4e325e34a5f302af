#pragma once
// Pictures made at test time by independent tools (ImageMagick, ffmpeg), and
// hand-made files that no tool would write (a PNG header declaring a huge
// picture).
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <zlib.h>

namespace picturetools {

// ImageMagick's convert; the distribution's copy when present.
inline QString ConvertProgram() {
    const QString system = QStandardPaths::findExecutable(QStringLiteral("convert"), {QStringLiteral("/usr/bin")});
    return system.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("convert")) : system;
}

// Runs a tool and answers whether it exited with 0.
inline bool Run(const QString& program, const QStringList& args, int timeoutMs = 60000) {
    if (program.isEmpty()) return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool Convert(const QStringList& args) { return Run(ConvertProgram(), args); }

// A PNG whose header declares Width x Height RGB pixels, followed by one
// small compressed row and an end chunk: decoders that trust the header
// would try to allocate the whole picture.
inline QByteArray HugePngHeader(quint32 Width, quint32 Height) {
    auto be32 = [](quint32 v) {
        QByteArray b(4, 0);
        b[0] = char(v >> 24);
        b[1] = char(v >> 16);
        b[2] = char(v >> 8);
        b[3] = char(v);
        return b;
    };
    auto chunk = [&](const char* type, const QByteArray& data) {
        QByteArray body = QByteArray(type, 4) + data;
        const quint32 crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), body.size());
        return be32(data.size()) + body + be32(crc);
    };
    QByteArray ihdr = be32(Width) + be32(Height);
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    QByteArray raw(1 + 3 * 16, 0);
    QByteArray z(256, 0);
    uLongf zlen = z.size();
    compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.constData()), raw.size());
    z.resize(int(zlen));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", QByteArray());
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

// Mean absolute difference of the colour channels of two same-sized
// pictures, 0..255; -1 when their sizes differ.
inline double MeanDifference(const QImage& A, const QImage& B) {
    if (A.size() != B.size() || A.isNull()) return -1;
    const QImage a = A.convertToFormat(QImage::Format_RGB32);
    const QImage b = B.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

}  // namespace picturetools
