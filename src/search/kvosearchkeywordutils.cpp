/*
 * Cuts a keyword at its separators and cleans each piece.
 */
#include "search/kvosearchkeywordutils.h"

#include "foundation/ultratext.h"

namespace {

bool IsSeparator(QChar c) { return c == u' ' || c == u'(' || c == u'+' || c == u'-'; }

}  // namespace

QString TKvoSearchKeywordUtils::CleanWord(const QString& Text) {
    QString s = TUltraText::Trim(Text);
    if (s.isEmpty()) return s;
    // One dot goes from each end, not all: "..a" becomes ".a", and a lone "." becomes empty.
    if (s.startsWith(u'.')) s.remove(0, 1);
    if (s.endsWith(u'.')) s.chop(1);
    return TUltraText::Trim(s);
}

void TKvoSearchKeywordUtils::SplitKeyword(const QString& Keyword, QStringList& Words) {
    // QString holds UTF-16, so a double-byte character is never cut; a
    // surrogate half is never a separator either.
    QString rest = Keyword;
    if (rest.isEmpty()) return;
    for (;;) {
        qsizetype sep = -1;
        // The last character is left out of the search, so "a b-" gives "a" and "b-", while "a  b"
        // with two blanks gives "a", "" and "b".
        for (qsizetype i = 0; i + 1 < rest.size(); ++i) {
            if (IsSeparator(rest.at(i))) {
                sep = i;
                break;
            }
        }
        if (sep < 0) {
            Words.append(CleanWord(rest));
            return;
        }
        Words.append(CleanWord(rest.left(sep)));
        rest.remove(0, sep + 1);
    }
}
