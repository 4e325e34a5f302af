/*
 * Starts this program again as a child that halts in the middle of a save, waits for its word,
 * then kills it and finds the leftover temporary file by comparing the folder's names before and
 * during the save.
 */
#include "support/killedsave.h"

#include "platform/safesavefile.h"
#include "support/childentry.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace zyntest {

namespace {

QSet<QString> Temporaries(const QString& Folder) {
    QSet<QString> out;
    for (const QString& n : QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (SafeSaveFile::IsTemporaryName(n)) out.insert(n);
    return out;
}

// The child: a save that stops half-way and waits to be killed.
int HalfSaveThenWait(int, char**) {
    SafeSaveFile f(qEnvironmentVariable("ZYN_HALF_SAVE_FILE"));
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(1000, 'h')) != 1000) return 2;
    std::printf("saving\n");
    // Stdout is a pipe here and so fully buffered; without the flush the parent would wait for a
    // line that never leaves the child.
    std::fflush(stdout);
    for (;;) ::pause();
}

}  // namespace

ZYN_CHILD_ENTRY(HalfSaveThenWait, HalfSaveThenWait);

QString KilledSave(const QString& FileName) {
    const QString folder = QFileInfo(FileName).absolutePath();
    const QSet<QString> before = Temporaries(folder);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZYN_TEST_CHILD"), QStringLiteral("HalfSaveThenWait"));
    env.insert(QStringLiteral("ZYN_HALF_SAVE_FILE"), FileName);
    child.setProcessEnvironment(env);
    child.start(SelfPath(), {});
    QByteArray said;
    while (!said.contains('\n') && child.waitForReadyRead(20000)) said += child.readAllStandardOutput();
    QString left;
    if (said == "saving\n") {
        const QSet<QString> now = Temporaries(folder) - before;
        // Exactly one new name is accepted; with none or several the result stays empty.
        if (now.size() == 1) left = *now.begin();
    }
    // SIGKILL cannot be caught, so no destructor in the child gets to clean up.
    if (child.state() != QProcess::NotRunning) ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(20000);
    return left;
}

}  // namespace zyntest
