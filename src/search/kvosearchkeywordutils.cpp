#include "search/kvosearchkeywordutils.h"

namespace {

bool IsSeparator(QChar c) {
    return c == u' ' || c == u'(' || c == u'+' || c == u'-';
}

// Blanks and control characters, as a classic trim sees them.
QString TrimLow(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 32) ++b;
    while (e > b && s.at(e - 1).unicode() <= 32) --e;
    return s.mid(b, e - b);
}

}  // namespace

QString TKvoSearchKeywordUtils::CleanWord(const QString& Text) {
    QString s = TrimLow(Text);
    if (s.isEmpty()) return s;
    if (s.startsWith(u'.')) s.remove(0, 1);
    if (s.endsWith(u'.')) s.chop(1);
    return TrimLow(s);
}

void TKvoSearchKeywordUtils::SplitKeyword(const QString& Keyword, QStringList& Words) {
    // QString holds UTF-16, so a double-byte character is never cut; a
    // surrogate half is never a separator either.
    QString rest = Keyword;
    if (rest.isEmpty()) return;
    for (;;) {
        qsizetype sep = -1;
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
