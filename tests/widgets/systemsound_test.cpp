// The sound hooks: what installing and removing answer, and the program's
// sound entry kept silent while they are installed.
#include "foundation/soundhooks.h"
#include "widgets/systemsound.h"

#include <gtest/gtest.h>

namespace {

// The table is a single walk: each row starts from the state the row before it left, so the rows
// cannot be reordered freely. A repeated install or remove answers false and changes nothing. The
// last row removes the hooks, leaving them off as the next test's first assertion requires.
TEST(SoundHooks, InstallAndRemoveAnswerAsTheStateAllows) {
    ASSERT_FALSE(SoundHooksInstalled());
    struct Step {
        bool install;
        bool answer;
        bool installedAfter;
    };
    const Step steps[] = {
        {false, false, false},                       // nothing to remove
        {true, true, true},    {true, false, true},  // already installed
        {false, true, false},  {false, false, false}, {true, true, true}, {false, true, false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.install ? InstallSystemSoundHooks() : RemoveSystemSoundHooks(), s.answer);
        EXPECT_EQ(SoundHooksInstalled(), s.installedAfter);
    }
}

TEST(SoundHooks, SoundsAreSilentWhileInstalledAndAlwaysSucceed) {
    ASSERT_FALSE(SoundHooksInstalled());
    // The count may already be above zero, so the checks are relative: two sounds give before + 2,
    // the two made under the hooks add nothing, and one after removal gives before + 3.
    const int before = SystemSoundsPlayed();
    EXPECT_TRUE(MessageBeep());
    EXPECT_TRUE(PlaySystemSound(QStringLiteral("SystemAsterisk")));
    EXPECT_EQ(SystemSoundsPlayed(), before + 2);

    ASSERT_TRUE(InstallSystemSoundHooks());
    EXPECT_TRUE(MessageBeep(0x40));
    EXPECT_TRUE(PlaySystemSound(QStringLiteral("SystemAsterisk")));
    EXPECT_EQ(SystemSoundsPlayed(), before + 2);

    ASSERT_TRUE(RemoveSystemSoundHooks());
    EXPECT_TRUE(MessageBeep());
    EXPECT_EQ(SystemSoundsPlayed(), before + 3);
}

}  // namespace
