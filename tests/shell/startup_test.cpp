// The built program's start-up, run from a private program folder.
#include "platform/instanceguard.h"
#include "support/eventwait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString dest = to + '/' + QDir(from).relativeFilePath(f);
        QDir().mkpath(QFileInfo(dest).path());
        QFile::copy(f, dest);
    }
}

// Every file below `dir` with a hash of its bytes.
QMap<QString, QByteArray> Snapshot(const QString& dir) {
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        out[QDir(dir).relativeFilePath(f)] =
            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
    }
    return out;
}

class ProgramStart : public ::testing::Test {
protected:
    QTemporaryDir program, runtime, home;
    QByteArray oldRuntime;
    void SetUp() override {
        const QString exe = QStringLiteral(ZYN_PROGRAM_DIR "/ZynPlayer");
        ASSERT_TRUE(QFile::exists(exe));
        ASSERT_TRUE(QFile::copy(exe, program.filePath("ZynPlayer")));
        QFile::setPermissions(program.filePath("ZynPlayer"), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        CopyTree(ZYN_SOURCE_DIR "/resources", program.path());
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    void TearDown() override {
        if (oldRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
        else qputenv("XDG_RUNTIME_DIR", oldRuntime);
    }
    // Runs the program while the event loop goes on; its standard output.
    QString Run(int& exitCode) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program.filePath("ZynPlayer"), {});
        EXPECT_TRUE(p.waitForStarted(10000));
        EXPECT_TRUE(zyntest::WaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000));
        exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

TEST_F(ProgramStart, ASecondCopyAsksTheFirstToShowAndWritesOnlyTheLanguage) {
    InstanceGuard held(QStringLiteral("Zyn Media Player"));
    ASSERT_TRUE(held.TryAcquire());
    held.SetAcceptedCommands({"show", "quit"});
    QList<QByteArray> got;
    held.OnCommand = [&](const QByteArray& c) { got << c; };
    ASSERT_TRUE(held.Listen());
    const auto before = Snapshot(program.path());
    int code = -2;
    const QString out = Run(code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(got, (QList<QByteArray>{"show"}));
    EXPECT_FALSE(out.contains("ZynPlayer ")) << out.toStdString();
    auto after = Snapshot(program.path());
    ASSERT_TRUE(after.contains("ZynPlayer.ini"));
    after.remove("ZynPlayer.ini");
    EXPECT_EQ(after, before);
    QFile ini(program.filePath("ZynPlayer.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QByteArray& l : ini.readAll().split('\n'))
        if (!l.trimmed().isEmpty()) lines << QString::fromLatin1(l.trimmed());
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], "[Languages]");
    EXPECT_TRUE(lines[1].startsWith("ActiveLanguage=")) << lines[1].toStdString();
    EXPECT_FALSE(QDir(home.path()).exists("config/autostart"));
}

TEST_F(ProgramStart, AFirstCopyReachesTheMainWindowStepAndFreesTheGuard) {
    int code = -2;
    const QString out = Run(code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(out.startsWith("ZynPlayer " ZYN_VERSION_TEXT)) << out.toStdString();
    // The copy has ended: the next one is first.
    InstanceGuard next(QStringLiteral("Zyn Media Player"));
    EXPECT_TRUE(next.TryAcquire());
}

}  // namespace
