#include "foundation/ultraexception.h"
#include "foundation/ultraversion.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString TitleFor(const QString& fileVersion, unsigned options) {
    TUltraVersion v;
    v.Options = options;
    v.SetVersionReader(TUltraFileVersion::FromStrings({"FileVersion=" + fileVersion}));
    return v.VersionTitle();
}

constexpr unsigned kBuild = 1u << voBuildNumber;
constexpr unsigned kIndex = 1u << voSubVersionIndex;

}  // namespace

TEST(Version, VersionTextsFollowTheOptions) {
    struct {
        const char* fileVersion;
        unsigned options;
        const char* title;
    } cases[] = {
        {"2.1.0.356", kBuild, "2.1 Build 356"},
        {"2.1.0.356", kBuild | kIndex, "2.1.0 Build 356"},
        {"2.1.0.356", 0, "2.1"},
        {"2, 1, 0, 356", kBuild | kIndex, "2.1.0 Build 356"},
        {"2.1", kBuild | kIndex, "2.1.-1 Build -1"},
        {"3.4.5.6 (beta)", kBuild | kIndex, "3.4.5 Build 6"},
        {"", kBuild, "-1.-1 Build -1"},
    };
    for (auto& c : cases) EXPECT_EQ(TitleFor(c.fileVersion, c.options), c.title) << c.fileVersion;
}

TEST(Version, ParsesNumbersWithTheFirstNonDigitAsSeparator) {
    TUltraVersion v;
    v.ParseVersionText("2, 1, 0, 356");
    EXPECT_EQ(v.MainVersion(), 2);
    EXPECT_EQ(v.SubVersion(), 1);
    EXPECT_EQ(v.SubVersionIndex(), 0);
    EXPECT_EQ(v.BuildNumber(), 356);
    v.ParseVersionText("2.1");
    EXPECT_EQ(v.SubVersionIndex(), -1);
    EXPECT_EQ(v.BuildNumber(), -1);
}

TEST(Version, RunningProgramHasTheBuildVersion) {
    TUltraVersion v;
    v.ProgramName = "Zyn";
    EXPECT_EQ(TUltraFileVersion::ForRunningProgram()->GetKeyValue(TUltraFileVersion::vkFileVersion),
              QStringLiteral(ZYN_VERSION_TEXT));
    v.Options = kBuild | kIndex;
    v.ParseVersionText(ZYN_VERSION_TEXT);
    const QString expected = QStringLiteral("Zyn v%1.%2.%3 Build %4")
                                 .arg(v.MainVersion())
                                 .arg(v.SubVersion())
                                 .arg(v.SubVersionIndex())
                                 .arg(v.BuildNumber());
    EXPECT_EQ(v.Title(), expected);
    EXPECT_GE(v.MainVersion(), 0);
    EXPECT_GE(v.BuildNumber(), 0);
}

TEST(Version, AFileWithoutVersionStringsFails) {
    QTemporaryDir dir;
    const QString name = dir.filePath("other.exe");
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a program");
    f.close();
    EXPECT_THROW(TUltraFileVersion{name}, EUltraException);
    TUltraVersion v;
    EXPECT_THROW(v.SetFileName(name), EUltraException);
    // A missing file is simply remembered.
    EXPECT_NO_THROW(v.SetFileName(dir.filePath("missing.exe")));
    // The running program is readable.
    EXPECT_NO_THROW(v.SetFileName(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(v.VersionTitle().isEmpty(), false);
}
