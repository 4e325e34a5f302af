#pragma once
// Lists kept in INI files as a count and numbered keys ("Count=3", "Item0",
// "Item1", "Item2"). Such files come from outside the program (engine
// files, skins, image lists), and their count is only what the file says:
// a file of a few bytes may state two billion. Every reader of such a list
// steps only through the numbers whose keys the section really holds, so a
// list costs what its keys cost, and refuses a list holding more entries
// than it could sensibly use.
#include <QString>
#include <QStringList>
#include <vector>

namespace NumberedKeys {

// The numbers n, 0 <= n < Count, for which one of `Keys` is a prefix of
// `Prefixes` followed by n in decimal as the readers write it ("Item7", not
// "Item07"), prefixes compared without regard to case; ascending, each once.
// A missing number is a key that reads empty, which every such list skips.
std::vector<int> Present(int Count, const QStringList& Keys, const QStringList& Prefixes);

}  // namespace NumberedKeys
