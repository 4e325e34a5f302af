#pragma once
// A save killed half-way, as a crash or a kill -9 leaves it: a child process
// (this test program again) begins replacing a file through SafeSaveFile,
// writes part of it and is killed. The old file stays; the temporary file
// the save had made is left behind.
#include <QString>

namespace zyntest {

// Runs the killed save of `FileName` (whose folder must exist); returns the
// name (without folder) of the temporary file it left, or an empty text
// when the child did not get that far.
QString KilledSave(const QString& FileName);

}  // namespace zyntest
