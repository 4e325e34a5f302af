// Shell services: what is handed to the desktop, the autostart entry and
// deleting to the trash.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "foundation/ultrashell.h"
#include "platform/desktopshell.h"

namespace {

// Records what would have been handed to the desktop.
class ShellRequests : public ::testing::Test {
protected:
    // Each entry is the kind and the target joined by one space, in call order, so comparing the
    // whole list also catches an extra or a repeated request.
    QStringList requests;
    void SetUp() override {
        // No session bus: the desktop is only ever reached through the recorder.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zyn-test-bus");
        // The launcher outlives a single test and captures this fixture, which is why TearDown
        // must clear it before the fixture is destroyed. Returning true reports that the desktop
        // accepted the request.
        DesktopShell::SetLauncher([this](const QString& kind, const QString& target) {
            requests << kind + QLatin1Char(' ') + target;
            return true;
        });
    }
    void TearDown() override { DesktopShell::SetLauncher(nullptr); }
};

TEST_F(ShellRequests, OnlyWebAddressesAndLocalFoldersAreOpened) {
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("run.sh"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\ntouch pwned\n");
    f.close();
    // With the owner's execute bit set, the script is a file a desktop could really run, so its
    // refusal below does not merely come from missing permissions.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);

    struct {
        QString target;
        QString verb;
        QString expected;  // empty: refused
    } cases[] = {
        {"http://example.com/a?b=1", "", "url http://example.com/a?b=1"},
        {"HTTPS://Example.com/", "open", "url HTTPS://Example.com/"},
        {dir.path(), "explore", "folder " + dir.path()},
        {"javascript:alert(1)", "", ""},
        {"ftp://example.com/a.mp3", "", ""},
        {"file://" + dir.path(), "", ""},
        {script, "", ""},
        {"/bin/sh", "open", ""},
        {"$HOME", "", ""},
        {"http://example.com/", "print", ""},
        {"http:///nohost", "", ""},
        {"", "", ""},
    };
    // Both the result and the recorded list are checked: a refused target must return false and
    // also leave the launcher untouched. Clearing the list first keeps a request of the previous
    // row from counting for this one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        requests.clear();
        EXPECT_EQ(ShellExecuteFile(c.target, QString(), c.verb), !c.expected.isEmpty());
        EXPECT_EQ(requests, c.expected.isEmpty() ? QStringList() : QStringList{c.expected});
    }
    requests.clear();
    OpenUrlInBrowser(QStringLiteral("https://example.org/x%20y"));
    OpenUrlInBrowser(script);
    EXPECT_EQ(requests, QStringList{"url https://example.org/x%20y"});
    // The script's touch uses a relative path, so a run of it that inherited this process's
    // working directory would leave the file there.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pwned")));
}

TEST_F(ShellRequests, ExploreAndSelect) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("song.mp3"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_TRUE(TUltraShell::ExploreFolder(dir.path()));
    EXPECT_FALSE(TUltraShell::ExploreFolder(file));
    EXPECT_TRUE(TUltraShell::SelectInExplorer(file));
    EXPECT_FALSE(TUltraShell::SelectInExplorer(dir.filePath(QStringLiteral("missing.mp3"))));
    // Four calls but two entries: the file given as a folder and the missing file are turned down
    // before the launcher is reached.
    EXPECT_EQ(requests, QStringList({"folder " + dir.path(), "select " + file}));

    // When the file manager cannot select, its folder is opened.
    DesktopShell::SetLauncher([this](const QString& kind, const QString& target) {
        requests << kind + QLatin1Char(' ') + target;
        return kind != QLatin1String("select");
    });
    requests.clear();
    EXPECT_TRUE(TUltraShell::SelectInExplorer(file));
    // The order matters: selecting is tried first, and the folder request follows when the
    // launcher answers false. The call still reports success because the second request was
    // accepted.
    EXPECT_EQ(requests, QStringList({"select " + file, "folder " + dir.path()}));
}

// Splits an Exec value the way a desktop reads it: string escapes first,
// then quoted arguments with their backslash escapes.
QStringList ParseExec(const QString& value) {
    // First pass, string escapes: a doubled backslash becomes one, which the second pass then
    // reads as a quoting escape. For example, "a\\$b" in the file becomes "a\$b" here and the
    // argument a$b at the end.
    QString v;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value[++i];
            v += n == QLatin1Char('s')   ? QChar(' ')
                 : n == QLatin1Char('n') ? QChar('\n')
                 : n == QLatin1Char('t') ? QChar('\t')
                 : n == QLatin1Char('r') ? QChar('\r')
                                         : n;
        } else {
            v += value[i];
        }
    }
    QStringList args;
    QString cur;
    // The flag any records that an argument has begun, even with no characters in it. It tells an
    // empty quoted argument, which must be kept, from a run of spaces, which adds nothing.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        // Tested ahead of the quote handling, so a doubled percent sign collapses to one inside
        // and outside quotes: 100%% gives 100%.
        if (c == QLatin1Char('%') && i + 1 < v.size() && v[i + 1] == QLatin1Char('%')) {
            cur += c;
            ++i;
            any = true;
        } else if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < v.size()) cur += v[++i];
            else if (c == QLatin1Char('"')) quoted = false;
            else cur += c;
        } else if (c == QLatin1Char('"')) {
            quoted = any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any) args << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) args << cur;
    return args;
}

TEST(AutoRun, DesktopEntryWithAQuotedExecLine) {
    QTemporaryDir config;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    // Points the autostart folder into the temporary directory, so the test neither reads nor
    // changes the user's own entries. It has to happen before the first AutoRunExists call.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString name = QStringLiteral("Zyn Media Player");
    const QString exe = QStringLiteral("/opt/my dir/a$b\"c'd%e`f;g/ZynPlayer");

    EXPECT_FALSE(TUltraShell::AutoRunExists(name));
    EXPECT_TRUE(TUltraShell::SetAutoRun(name, exe, false, QStringLiteral("-s")));  // absent: fine
    EXPECT_TRUE(TUltraShell::SetAutoRun(name, exe, true, QStringLiteral("-s")));
    EXPECT_TRUE(TUltraShell::AutoRunExists(name));

    QFile f(config.path() + QStringLiteral("/autostart/Zyn Media Player.desktop"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Zyn Media Player")));
    QString exec;
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String("Exec="))) exec = l.mid(5);
    // The path holds a space, a dollar sign, both kinds of quote, a percent sign, a backtick and a
    // semicolon. Comparing the parsed arguments checks that they survive as one argument, without
    // fixing which escapes are used.
    EXPECT_EQ(ParseExec(exec), QStringList({exe, QStringLiteral("-s")}));
    EXPECT_EQ(DesktopShell::DesktopExecLine(QStringLiteral("/usr/bin/zyn"), {QStringLiteral("-s")}),
              QStringLiteral("\"/usr/bin/zyn\" -s"));
    // The last argument is empty and has to come back as a fifth element, which works only if it
    // is written as a pair of quotes.
    const QStringList odd{QStringLiteral("/a\\b/p"), QStringLiteral("x y"), QStringLiteral("100%"),
                          QStringLiteral("$(id)"), QString()};
    EXPECT_EQ(ParseExec(DesktopShell::DesktopExecLine(odd[0], odd.mid(1))), odd);

    EXPECT_TRUE(TUltraShell::SetAutoRun(name, exe, false, QString()));
    EXPECT_FALSE(TUltraShell::AutoRunExists(name));
    // A name cannot place the entry elsewhere.
    EXPECT_TRUE(TUltraShell::SetAutoRun(QStringLiteral("../../evil"), exe, true, QString()));
    // QFileInfo::path does not resolve "..", so a name that kept its separators would give a
    // different folder text and fail here.
    EXPECT_TRUE(QFileInfo(DesktopShell::AutostartFile(QStringLiteral("../../evil"))).path() ==
                config.path() + QStringLiteral("/autostart"));
    qputenv("XDG_CONFIG_HOME", old);
    // qgetenv returns an empty array for an unset variable, so the line above may have set it to
    // an empty value. Unsetting it then restores the earlier state for later tests.
    if (old.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
}

TEST(DeleteFiles, ToTheTrashOrDeleted) {
    QTemporaryDir tmp;
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    // The trash is looked up below this folder, so deleted files land in data/Trash inside the
    // temporary directory and can be inspected there.
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("data"))));
    QDir().mkpath(tmp.filePath(QStringLiteral("data")));
    const QString a = tmp.filePath(QStringLiteral("a.mp3"));
    const QString b = tmp.filePath(QStringLiteral("b.mp3"));
    const QString c = tmp.filePath(QStringLiteral("c.mp3"));
    for (const QString& p : {a, b, c}) QFile(p).open(QIODevice::WriteOnly);

    // Several paths travel in one string, each ended by a zero character, with one more zero
    // closing the list. Both files must go, so reading cannot stop at the first zero.
    EXPECT_TRUE(TUltraShell::DeleteFiles(nullptr, a + QChar(0) + b + QChar(0) + QChar(0),
                                         TUltraShell::foAllowUndo | TUltraShell::foSilent));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath(QStringLiteral("data/Trash/files/a.mp3"))));

    // A single path needs no closing zero. Without foAllowUndo the file is deleted outright, which
    // the missing copy in the trash confirms.
    EXPECT_TRUE(TUltraShell::DeleteFiles(nullptr, c, TUltraShell::foSilent));
    EXPECT_FALSE(QFileInfo::exists(c));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("data/Trash/files/c.mp3"))));
    EXPECT_FALSE(TUltraShell::DeleteFiles(nullptr, c, TUltraShell::foSilent));  // gone already

    // A folder outside the program folder is not removed without the trash.
    const QString folder = tmp.filePath(QStringLiteral("album"));
    QDir().mkpath(folder);
    // With foFilesOnly a folder is passed over and the call still succeeds; without that flag the
    // same folder makes it fail. The isDir check after both calls shows that neither removed it.
    EXPECT_TRUE(TUltraShell::DeleteFiles(nullptr, folder, TUltraShell::foFilesOnly));
    EXPECT_FALSE(TUltraShell::DeleteFiles(nullptr, folder, 0));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    qputenv("XDG_DATA_HOME", old);
    if (old.isEmpty()) qunsetenv("XDG_DATA_HOME");
}

}  // namespace
