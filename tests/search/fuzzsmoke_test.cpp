// The scan rules run over damaged page text without crashing or hanging.
#include "fuzzentry.h"

#include "support/fuzzsmoke.h"

#include <gtest/gtest.h>

TEST(FuzzSmoke, MutatedPagesDoNotCrashTheScanRules) {
    const std::vector<zyntest::FuzzSeed> seeds = {
        {'<',
         "title>a<b>x</b></title><table><tr><a href=\"u1\">x</a><td class=a>c1</td></tr>"
         "<tr><td>c2</td></tr></table>\nk=v\tw\r\nz=y\r\n<b>q</b>"},
    };
    // The entry reads the whole input as the page, the first byte included.
    zyntest::RunMutatedSeeds(seeds, 20000, SearchFuzzOne);
    SUCCEED();
}
