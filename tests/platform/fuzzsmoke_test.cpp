// Outside data (INI files, web pages) never crashes the platform readers.
#include "fuzzentry.h"

#include "support/fuzzsmoke.h"

#include <gtest/gtest.h>

TEST(FuzzSmoke, MutatedOutsideDataDoesNotCrashTheReaders) {
    const std::vector<zyntest::FuzzSeed> seeds = {
        {0, "[Main]\nA=1\nB=2.5\nD=2020-1-2\n[x]\n;c\nk = v\n"},
        {1, "<html><a href=\"x.mp3?a=1&amp;b\">t</a><img src='y' alt=z><!-- c --><script>x<y</script>"},
        {2, "text/html; charset=gbk\n<meta charset=\"utf-8\"><p>\xe4\xb8\xad</p>"},
    };
    zyntest::RunMutatedSeeds(seeds, 6000, PlatformFuzzOne);
    SUCCEED();
}
