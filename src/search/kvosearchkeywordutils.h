#pragma once
// Splitting of a search keyword into its words. The search caches match
// found songs against these words, the automatic-download test compares
// result titles with them, and the browser and the search page split
// keywords with it too.
#include <QString>
#include <QStringList>

class TKvoSearchKeywordUtils {
public:
    // Appends the words of Keyword to Words, in order; Words is not cleared.
    // Space, "(", "+" and "-" end a word, except as the keyword's last
    // character. Empty words between two separators are kept.
    static void SplitKeyword(const QString& Keyword, QStringList& Words);

    // Trims blanks and control characters, then drops one leading and one
    // trailing "." and trims again.
    static QString CleanWord(const QString& Text);
};
