// File masks as the program's folder helpers read them.
#include <gtest/gtest.h>

#include "platform/folderops.h"

TEST(FileMask, OnlyStarAndQuestionMarkAreSpecial) {
    struct {
        const char* mask;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.mp3", "Song.MP3", true},
        {"*.mp3", "Song.mp3.part", false},
        {"*.*", "README", true},
        {"", "anything", true},
        {"*", ".hidden", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"Song [Live].mp3", "Song [Live].mp3", true},
        {"Song [Live].mp3", "Song L.mp3", false},
        {"[ab].mp3", "a.mp3", false},
        {"a{1,2}.mp3", "a{1,2}.mp3", true},
        {"a+b (1).mp3", "A+B (1).MP3", true},
        {"*$^.mp3", "x$^.mp3", true},
        {"\xe4\xb8\xad*.mp3", "\xe4\xb8\xad\xe6\x96\x87.mp3", true},
        {"?.mp3", "\xf0\x9f\x8e\xb5.mp3", true},  // one character, two UTF-16 units
        {"\xf0\x9f\x8e\xb5*", "\xf0\x9f\x8e\xb5 x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " / " + c.name);
        const QRegularExpression re = FolderOps::MaskPattern(QString::fromUtf8(c.mask));
        ASSERT_TRUE(re.isValid()) << re.errorString().toStdString();
        EXPECT_EQ(re.match(QString::fromUtf8(c.name)).hasMatch(), c.matches);
    }
}
