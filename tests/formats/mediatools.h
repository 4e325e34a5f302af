#pragma once
// Test helpers that make media files with independent tools (ffmpeg, lame,
// mutagen) and read them back with ffprobe and mutagen.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace mediatools {

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program with a bound on its run time (30 s).
ToolResult Run(const QString& program, const QStringList& args, const QByteArray& input = {});

// A sine tone of `seconds` as a WAV file (ffmpeg), `rate` Hz, `channels`.
QString MakeWav(const QString& folder, const QString& name, double seconds, int rate = 44100, int channels = 2);
// An MP3 made by lame from a tone; `lameArgs` as given to lame.
QString MakeMp3(const QString& folder, const QString& name, const QStringList& lameArgs, double seconds = 3.0,
                int rate = 44100, int channels = 2);
// Any file through ffmpeg from a tone: `args` go between input and output.
QString MakeWithFfmpeg(const QString& folder, const QString& name, const QStringList& args, double seconds = 3.0);

// ffprobe -show_format -show_streams as JSON.
QJsonObject Probe(const QString& file);
double ProbeDuration(const QString& file);
// A tag of the format section (case-insensitive key); empty when missing.
QString ProbeTag(const QString& file, const QString& key);
// True when ffmpeg decodes the whole file without an error.
bool DecodesCleanly(const QString& file);

// Runs a Python snippet with mutagen available; `args` are sys.argv[1:].
// Returns stdout (UTF-8). Fails the test on a non-zero exit.
QString Mutagen(const QString& script, const QStringList& args);

QByteArray ReadAll(const QString& file);
void WriteAll(const QString& file, const QByteArray& data);

}  // namespace mediatools
