#pragma once
// Runs a command-line tool (ffmpeg, lame, eyeD3...) that makes or checks a
// test's files, and tells how it ended.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zyntest {

// The tool's exit code; -1 when it did not start, crashed or outran
// `timeoutMs`. Its standard output goes to `out` when given.
int ToolExitCode(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 60000);

}  // namespace zyntest
