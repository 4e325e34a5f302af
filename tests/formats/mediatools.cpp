/*
 * Makes small audio files from a generated 440 Hz tone and reads them back with outside programs,
 * so the code under test is measured against independent tools. Each program is started through
 * Run, which returns exit code and output as a value; the helpers keep no state between calls. A
 * tool that fails is recorded as a non-fatal test failure, and the helper still returns its path
 * or an empty result, so the calling test goes on.
 */
#include "mediatools.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

namespace mediatools {

// A program that does not start, crashes or runs too long gives exitCode -1, so callers need to
// compare only that one value with 0.
ToolResult Run(const QString& program, const QStringList& args, const QByteArray& input) {
    ToolResult r;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        r.err = "could not start " + program.toUtf8();
        return r;
    }
    if (!input.isEmpty()) p.write(input);
    // Sends end of file once the input is written. A tool that reads its standard input to the end
    // would otherwise wait until the time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(2000);
        r.err = "timed out";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QString MakeWav(const QString& folder, const QString& name, double seconds, int rate, int channels) {
    const QString out = folder + "/" + name;
    const ToolResult r = Run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                        QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds),
                                        "-ac", QString::number(channels), out});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return out;
}

QString MakeMp3(const QString& folder, const QString& name, const QStringList& lameArgs, double seconds, int rate,
                int channels) {
    // The tone goes through a temporary WAV named after the output, such as vbr.mp3.wav, which is
    // removed after encoding.
    const QString wav = MakeWav(folder, name + ".wav", seconds, rate, channels);
    const QString out = folder + "/" + name;
    QStringList args = {"--quiet"};
    args << lameArgs << wav << out;
    const ToolResult r = Run("lame", args);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QFile::remove(wav);
    return out;
}

QString MakeWithFfmpeg(const QString& folder, const QString& name, const QStringList& args, double seconds) {
    const QString out = folder + "/" + name;
    QStringList a = {"-v",
                     "error",
                     "-y",
                     "-f",
                     "lavfi",
                     "-i",
                     QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)};
    a << args << out;
    const ToolResult r = Run("ffmpeg", a);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return out;
}

QJsonObject Probe(const QString& file) {
    const ToolResult r =
        Run("ffprobe", {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", file});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
}

double ProbeDuration(const QString& file) {
    return Probe(file).value("format").toObject().value("duration").toString().toDouble();
}

QString ProbeTag(const QString& file, const QString& key) {
    const QJsonObject tags = Probe(file).value("format").toObject().value("tags").toObject();
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0) return it.value().toString();
    return {};
}

bool DecodesCleanly(const QString& file) {
    const ToolResult r = Run("ffmpeg", {"-v", "error", "-xerror", "-i", file, "-map", "0:a", "-f", "null", "-"});
    // An error message counts as a failure even when the exit code is 0.
    const bool ok = r.exitCode == 0 && r.err.trimmed().isEmpty();
    if (!ok) ADD_FAILURE() << "ffmpeg: " << r.err.constData();
    return ok;
}

QString Mutagen(const QString& script, const QStringList& args) {
    QStringList a = {"-c", script};
    a << args;
    const ToolResult r = Run("/usr/bin/python3", a);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QString::fromUtf8(r.out);
}

QByteArray ReadAll(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Returns void because the ASSERT macros need it. A failure leaves this helper but does not stop
// the calling test.
void WriteAll(const QString& file, const QByteArray& data) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

}  // namespace mediatools
