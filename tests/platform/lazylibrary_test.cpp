// The libraries opened on first use (FFmpeg, SDL, libcurl) go into the
// process one library at a time, each after the ones it needs: a single
// dlopen of the whole tree would hold the loader's lock, which every
// thread start waits for, until the last of its hundred libraries is
// mapped and relocated. A library that is not there is reported by name.
#include <gtest/gtest.h>

#include "platform/lazylibrary.h"

#include <QString>

namespace {

using TAsk = int (*)();

}  // namespace

// A small tree (top needs mid, mid needs leaf, each found in the folder its
// requester names): the leaf starts before the top is in the process, and
// the top then answers through the libraries it needs.
TEST(LazyLibrary, ATreeGoesInOneLibraryAtATimeTheNeededFirst) {
    void* handle = nullptr;
    QString error;
    ASSERT_TRUE(lazylib::OpenAll({ZYN_LIBRARY_TREE_TOP}, &handle, &error)) << error.toStdString();
    auto ask = reinterpret_cast<TAsk>(lazylib::Find(&handle, 1, "ZynTreeTopAsksLeaf", &error));
    ASSERT_NE(ask, nullptr) << error.toStdString();
    EXPECT_EQ(ask(), 0) << "the leaf started with the top already mapped: the tree went in as one load";
}

TEST(LazyLibrary, AMissingLibraryIsReportedByName) {
    void* handles[2] = {};
    QString error;
    EXPECT_FALSE(lazylib::OpenAll({"libc.so.6", "libzyn-not-installed.so.7"}, handles, &error));
    EXPECT_NE(handles[0], nullptr);
    EXPECT_EQ(handles[1], nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("libzyn-not-installed.so.7"))) << error.toStdString();
}
