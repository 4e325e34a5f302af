/*
 * Collects the entry numbers that a section's keys really hold, by looping over the keys and not
 * up to the stated count.
 */
#include "platform/numberedkeys.h"

#include <algorithm>

namespace NumberedKeys {

std::vector<int> Present(int Count, const QStringList& Keys, const QStringList& Prefixes) {
    std::vector<int> numbers;
    if (Count <= 0) return numbers;
    for (const QString& key : Keys) {
        for (const QString& prefix : Prefixes) {
            // At least one character must follow the prefix.
            if (key.size() <= prefix.size() || !key.startsWith(prefix, Qt::CaseInsensitive)) continue;
            const QStringView digits = QStringView(key).mid(prefix.size());
            bool ok = false;
            const int n = digits.toInt(&ok);
            // Only the spelling the readers ask for names an entry.
            if (ok && n >= 0 && n < Count && digits == QString::number(n)) numbers.push_back(n);
        }
    }
    // Sorting comes first because unique drops only neighbours: "Item2" and "item2" both give 2.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

}  // namespace NumberedKeys
