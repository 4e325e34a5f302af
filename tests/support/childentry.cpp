/*
 * Keeps a table of named functions and, when the environment names one, runs it in place of the
 * tests.
 */
#include "support/childentry.h"

#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace zyntest {

namespace {
// Entries register from static initialisers, whose order across source files is not fixed, so the
// map is built on first use.
std::map<std::string, ChildEntry>& Entries() {
    static std::map<std::string, ChildEntry> entries;
    return entries;
}
}  // namespace

bool RegisterChildEntry(const char* Name, ChildEntry Entry) {
    Entries()[Name] = Entry;
    return true;
}

bool RunChildEntryIfAsked(int argc, char** argv, int& ExitCode) {
    const char* name = std::getenv("ZYN_TEST_CHILD");
    if (!name || !*name) return false;
    const auto it = Entries().find(name);
    if (it == Entries().end()) {
        // An unknown name still counts as handled, so the child fails with 127 and does not run
        // the tests.
        std::fprintf(stderr, "no child entry named %s\n", name);
        ExitCode = 127;
        return true;
    }
    ExitCode = it->second(argc, argv);
    return true;
}

QString SelfPath() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

}  // namespace zyntest
