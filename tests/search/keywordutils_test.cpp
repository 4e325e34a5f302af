/*
 * Pins how a keyword is cut into words and how each word is trimmed. Empty words are kept, so the
 * expected lists show each cut.
 */
#include "search/kvosearchkeywordutils.h"
#include "search/searchtestutil.h"

#include <gtest/gtest.h>

// In "Beyond - Sea" the space, hyphen and space each cut, which leaves two empty words. A closing
// ")" or "-" stays in its word, while a dot does not cut but is dropped from the word's ends:
// "...x" gives "..x".
TEST(KeywordSplitter, SplitsAtSeparatorsButNeverAtTheLastCharacter) {
    struct Case {
        const char* keyword;
        QStringList words;
    } cases[] = {
        {"Beyond - Sea", {"Beyond", "", "", "Sea"}},
        {"a+b(c)", {"a", "b", "c)"}},
        {"abc-", {"abc-"}},
        {"Song.", {"Song"}},
        {"...x", {"..x"}},
        {"a . b", {"a", "", "b"}},
        {"周杰伦 七里香", {QString::fromUtf8("周杰伦"), QString::fromUtf8("七里香")}},
        {"周杰伦七里香", {QString::fromUtf8("周杰伦七里香")}},
        {"  x  ", {"", "", "x", ""}},
    };
    for (const Case& c : cases) {
        QStringList words;
        TKvoSearchKeywordUtils::SplitKeyword(QString::fromUtf8(c.keyword), words);
        EXPECT_EQ(words, c.words) << c.keyword;
    }
}

TEST(KeywordSplitter, AppendsWithoutClearingAndIgnoresEmptyKeyword) {
    QStringList words{"old"};
    TKvoSearchKeywordUtils::SplitKeyword(QString(), words);
    EXPECT_EQ(words, QStringList{"old"});
    TKvoSearchKeywordUtils::SplitKeyword("new word", words);
    EXPECT_EQ(words, (QStringList{"old", "new", "word"}));
}

// White space goes first, then one dot at each end, then white space again: ". a ." becomes " a "
// and then "a".
TEST(KeywordSplitter, CleanWordDropsOneDotAtEachEnd) {
    EXPECT_EQ(TKvoSearchKeywordUtils::CleanWord("."), "");
    EXPECT_EQ(TKvoSearchKeywordUtils::CleanWord(".."), "");
    EXPECT_EQ(TKvoSearchKeywordUtils::CleanWord(" .a. "), "a");
    EXPECT_EQ(TKvoSearchKeywordUtils::CleanWord("\t..a..\n"), ".a.");
    EXPECT_EQ(TKvoSearchKeywordUtils::CleanWord(". a ."), "a");
}
