// Command line and application paths.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include "foundation/apppaths.h"
#include "foundation/ultracommandline.h"

namespace {

// A leading dash opens a parameter and the bare words after it become its values. A first word
// without a dash is itself a name, so "a b c" gives "a:b,c". One dash is stripped, which leaves
// "-long" from "--long" and an empty name from a lone "-". Empty arguments add neither a name nor
// a value.
TEST(CommandLine, SwitchesAndTheirValues) {
    struct {
        QStringList args;
        QStringList expected;  // "name:v1,v2"
    } cases[] = {
        {{"s", "-x", "1", "2"}, {"s:", "x:1,2"}},
        {{"-DEBUG", "-debug"}, {"DEBUG:", "debug:"}},
        {{"a", "b", "c"}, {"a:b,c"}},
        {{"", "-", "v", ""}, {":v"}},
        {{"--long", "-s"}, {"-long:", "s:"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        TUltraCommandLine cl;
        cl.Parse(c.args);
        QStringList got;
        for (int i = 0; i < cl.Params()->GetCount(); ++i) {
            const TUltraCmdLineParam* p = cl.Params()->GetParam(i);
            got << p->ParamName + QLatin1Char(':') + p->ParamValues.join(QLatin1Char(','));
        }
        EXPECT_EQ(got, c.expected);
    }
    TUltraCommandLine cl;
    cl.Parse({"-DEBUG", "-debug", "x"});
    ASSERT_NE(cl.FindParam("debug"), nullptr);
    // Names differing only in case stay separate parameters, but lookup ignores case and returns
    // the first, so "debug" finds DEBUG at index 0.
    EXPECT_EQ(cl.FindParam("debug"), cl.Params()->GetParam(0));
    EXPECT_EQ(cl.FindParam("MUSICCENTER_DEBUG"), nullptr);
    EXPECT_EQ(cl.Params()->IndexOfName("DeBuG"), 0);
    EXPECT_EQ(cl.Params()->GetParam(5), nullptr);
    EXPECT_EQ(cl.Params()->AddParam(nullptr), -1);

    // Swapping the data of two parameters.
    cl.Params()->GetParam(0)->ExchangeData(cl.Params()->GetParam(1));
    // The two objects keep their places in the list and only their contents trade, so index 0 now
    // reads debug with the value x.
    EXPECT_EQ(cl.Params()->GetParam(0)->ParamName, "debug");
    EXPECT_EQ(cl.Params()->GetParam(0)->ParamValues, QStringList{"x"});
    EXPECT_EQ(cl.Params()->GetParam(1)->ParamName, "DEBUG");
    EXPECT_TRUE(cl.Params()->GetParam(1)->ParamValues.isEmpty());
}

TEST(ApplicationPaths, NamesFromTheProgramFile) {
    QTemporaryDir dir;
    // Player is never created on disk: the names come from the path alone. The folder is writable,
    // so AppPath stays beside the program.
    SetApplicationFile(dir.filePath(QStringLiteral("Player")));
    EXPECT_EQ(AppPath(), dir.path() + "/");
    EXPECT_EQ(AppName(), "Player");
    EXPECT_EQ(AppIniFileName(), "Player.ini");
    EXPECT_EQ(AppImagesPath(), dir.path() + "/Images/");
    EXPECT_EQ(SettingsIniFileName(), "Settings.ini");
    EXPECT_EQ(LanguageIniFileName(), "Languages/Language.ini");
    ASSERT_NE(AppCommandLine(), nullptr);
    EXPECT_EQ(AppCommandLine(), AppCommandLine());
}

TEST(ApplicationPaths, ReadOnlyProgramFolderMovesToTheUsersDataFolder) {
    QTemporaryDir dir, data;
    QString program = dir.filePath(QStringLiteral("prog"));
    QDir().mkpath(program + "/Languages");
    QFile f(program + "/Languages/Language.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Languages]\r\n");
    f.close();
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Tells whether the program folder holds a Language.ini whose copy can be expected in the data
    // folder; the /proc/sys fallback has none.
    bool seeded = true;
    if (::access(QFile::encodeName(program).constData(), W_OK) == 0) {
        // Permissions do not bind root; a read-only system folder still does.
        seeded = false;
        program = QStringLiteral("/proc/sys");
        if (::access("/proc/sys", W_OK) == 0) GTEST_SKIP() << "no read-only folder here";
    }
    // The environment belongs to the whole process, so the old value is put back for later tests.
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    SetApplicationFile(program + "/ZynPlayer");
    EXPECT_EQ(AppPath(), data.path() + "/ZynPlayer/");
    EXPECT_TRUE(QFileInfo(AppPath()).isDir());
    if (seeded) {
        EXPECT_TRUE(QFileInfo::exists(AppPath() + "Languages/Language.ini"));
    }
    // Without write permission the temporary folder could not be emptied on destruction. The path
    // is built anew because program may point to /proc/sys by now.
    QFile::setPermissions(dir.filePath(QStringLiteral("prog")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_DATA_HOME", old);
    // qgetenv returns an empty array for an unset variable too, so an empty old value is restored
    // by unsetting.
    if (old.isEmpty()) qunsetenv("XDG_DATA_HOME");
}

}  // namespace
