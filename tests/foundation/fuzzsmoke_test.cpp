// Outside text (settings files, URLs, dates, HTML) never crashes the
// framework's readers.
#include "fuzzentry.h"

#include "support/fuzzsmoke.h"

#include <gtest/gtest.h>

// The number of each seed matches a case of FoundationFuzzOne, from 0 for INI text to 4 for HTML,
// so all five are reached. No result is compared: getting as far as SUCCEED is the pass.
TEST(FuzzSmoke, MutatedOutsideTextDoesNotCrashTheReaders) {
    const std::vector<zyntest::FuzzSeed> seeds = {
        {0, "[S]\nA=1\nB=true\nF=1.5\nD=2001-2-3\n[T]\n;c\nk = v\n"},
        {1, "http://user:pw@host:8080/a/../b/./c?x=1&y=2#f"},
        {1, "../x/./y/../../z"},
        {2, "2020-12-31 23:59:59"},
        {2, "12/31/2020"},
        {3, "&amp;&#65;&#x41;&lt;&nbsp;&#99999999;&#x110000;&"},
        {4, "<a href=\"a.mp3\">x</a><A HREF=b.wma><frame src='c'><!-- <a href=d> -->"},
    };
    zyntest::RunMutatedSeeds(seeds, 4000, FoundationFuzzOne);
    SUCCEED();
}
