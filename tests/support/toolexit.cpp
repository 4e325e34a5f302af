/*
 * Blocks the caller on a QProcess until the tool ends; after a timeout or failed start, out is
 * left untouched.
 */
#include "support/toolexit.h"

#include <QProcess>

namespace zyntest {

int ToolExitCode(const QString& program, const QStringList& args, QByteArray* out, int timeoutMs) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) return -1;
    if (out) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace zyntest
