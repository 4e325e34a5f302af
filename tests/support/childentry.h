#pragma once
// A test program can run itself again as a child process that runs one
// registered entry in place of the tests: the child is started with the
// environment variable ZYN_TEST_CHILD set to the entry's name, and the test
// main hands over to it before anything else (the entry makes its own
// application object).
#include <QString>
#include <QStringList>

namespace zyntest {

using ChildEntry = int (*)(int argc, char** argv);

bool RegisterChildEntry(const char* Name, ChildEntry Entry);
// Runs the entry named by ZYN_TEST_CHILD; false when the variable is unset.
bool RunChildEntryIfAsked(int argc, char** argv, int& ExitCode);
// The running test program's own file.
QString SelfPath();

}  // namespace zyntest

#define ZYN_CHILD_ENTRY(Name, Function) \
    static const bool zynChildEntry_##Name = zyntest::RegisterChildEntry(#Name, Function)
