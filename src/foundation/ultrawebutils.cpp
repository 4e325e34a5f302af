/*
 * Takes URLs and query strings apart and tells whether the computer has a network address.
 * ParseUrl first settles relative paths, then finds the scheme and the start of the authority,
 * cuts the path off at the first slash or question mark, and splits the rest from its right end
 * into port, host, user and password. The local helpers turn 1-based positions into Qt's 0-based
 * ones and clamp those out of range, so the splitting code needs few checks of its own.
 */
#include "foundation/ultrawebutils.h"

#include <QNetworkInterface>

namespace {

bool StartsWithNoCase(const QString& text, const char* prefix) {
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// 1-based position of the first occurrence at or after `from` (1-based).
int PosFrom(const QString& sub, const QString& text, int from = 1) {
    if (sub.isEmpty() || from < 1) return 0;
    const qsizetype i = text.indexOf(sub, from - 1);
    return i < 0 ? 0 : int(i) + 1;
}

// Characters `first` (1-based) to the end; empty past the end.
QString CopyFrom(const QString& text, int first) {
    if (first < 1) first = 1;
    return first > text.size() ? QString() : text.mid(first - 1);
}

// The first `count` characters; empty for a count of 0 or less.
QString CopyLeft(const QString& text, int count) { return count <= 0 ? QString() : text.left(count); }

bool IsSchemeChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

// Cuts CurPath after its last "/", or makes it "/" when it has none.
QString CutAfterLastSlash(const QString& curPath, int& p) {
    // The slash position goes back to the caller, whose "../" loop needs it to drop that slash.
    // "/a/b/c.htm" gives "/a/b/" with p 5; "c.htm" gives "/" with p 0.
    p = TUltraWebUtils::PosOfNth(QStringLiteral("/"), curPath, -1);
    if (p > curPath.size()) p = 0;
    return p == 0 ? QStringLiteral("/") : CopyLeft(curPath, p);
}

}  // namespace

bool TUltraWebUtils::IsUrl(const QString& Text) {
    if (Text.isEmpty()) return false;
    return StartsWithNoCase(Text, "http://") || StartsWithNoCase(Text, "https://") || StartsWithNoCase(Text, "www.") ||
           StartsWithNoCase(Text, "mms://") || StartsWithNoCase(Text, "rtsp://");
}

int TUltraWebUtils::PosOfNth(const QString& Sub, const QString& Text, int N) {
    if (N == -1) {
        if (Sub.isEmpty()) return 0;
        const qsizetype i = Text.lastIndexOf(Sub);
        return i < 0 ? 0 : int(i) + 1;
    }
    if (N <= 0) return 0;
    int result = 0;
    int missing = 0;
    // Each search starts one character after the last hit, so "aa" in "aaaa" is found at 1, 2 and
    // 3. A miss leaves the start where it was, so later rounds miss too: N = 5 ends with two
    // missing and answers 4 + 2 = 6.
    for (int k = 0; k < N; ++k) {
        const int p = PosFrom(Sub, Text, result + 1);
        if (p == 0) {
            ++missing;
        } else {
            result = p;
        }
    }
    return missing == 0 ? result : int(Text.size()) + missing;
}

void TUltraWebUtils::ParseUrl(const QString& Url, QString& Proto, QString& User, QString& Pass, QString& Host,
                              QString& Port, QString& Path) {
    // Path is both input and output, so it is copied before the outputs are emptied.
    const QString curPathIn = Path;
    Proto.clear();
    User.clear();
    Pass.clear();
    Host.clear();
    Port.clear();
    Path.clear();
    if (Url.isEmpty()) return;

    // Relative to the current path.
    if (Url.startsWith(QLatin1String("./"))) {
        int p = 0;
        const QString cur = CutAfterLastSlash(curPathIn, p);
        Path = cur + CopyFrom(Url, 3);
        return;
    }
    if (Url.startsWith(QLatin1String("../"))) {
        int p = 0;
        QString cur = CutAfterLastSlash(curPathIn, p);
        QString s = CopyFrom(Url, 4);
        // Each round drops the last slash and cuts back to the one before. "../x.htm" against
        // "/a/b/c.htm" goes from "/a/b/" to "/a/" and gives "/a/x.htm". At the root the cut
        // answers "/" again, so surplus "../" steps stay there.
        for (;;) {
            cur = CopyLeft(cur, p - 1);
            cur = CutAfterLastSlash(cur, p);
            if (!s.startsWith(QLatin1String("../"))) break;
            s = CopyFrom(s, 4);
        }
        Path = cur + s;
        return;
    }

    int p = PosFrom(QStringLiteral("://"), Url);
    if (p > 0) {
        for (int i = 0; i < p - 1; ++i) {
            if (!IsSchemeChar(Url.at(i))) {
                p = 0;
                Proto = QStringLiteral("http");
                break;
            }
        }
    }

    int start = 1;  // first character of the authority
    if (p > 0) {
        Proto = CopyLeft(Url, p - 1);
        start = p + 3;
    } else if (Url.startsWith(QLatin1Char('/'))) {
        Proto = QStringLiteral("http");
        // "/dir/x" is a path on an unnamed host; "//host/x" names one, which begins at the third
        // character.
        if (Url.size() > 1 && Url.at(1) != QLatin1Char('/')) {
            Path = Url;
            return;
        }
        start = 3;
    } else if (StartsWithNoCase(Url, "http:")) {
        Proto = QStringLiteral("http");
        if (Url.size() > 6 && Url.at(6) != QLatin1Char('/')) {
            Path = CopyFrom(Url, 6);
            return;
        }
        start = 8;
    } else if (StartsWithNoCase(Url, "mailto:")) {
        Proto = QStringLiteral("mailto");
        start = PosFrom(QStringLiteral(":"), Url) + 1;
    }

    QString s = CopyFrom(Url, start);
    int q = PosFrom(QStringLiteral("/"), s);
    const int question = PosFrom(QStringLiteral("?"), s);
    // A query may follow the host directly and hold slashes itself: "host?u=/x" splits into "host"
    // and "?u=/x".
    if (question > 0 && (q == 0 || question < q)) q = question;
    if (q == 0) q = int(s.size()) + 1;
    Path = CopyFrom(s, q);
    s = CopyLeft(s, q - 1);

    // Searching from the right lets the password hold "@". "me:a@b@host:81" has its last "@" at 7
    // and its last colon at 12, giving Host "host", Port "81" and "me:a@b" for the user part.
    const int c = PosOfNth(QStringLiteral(":"), s, -1);
    const int a = PosOfNth(QStringLiteral("@"), s, -1);
    if (c == 0 && a == 0) {
        Host = s;
        return;
    }
    if (a < c) {
        Port = CopyFrom(s, c + 1);
        Host = s.mid(a, c - a - 1);
        if (a == 0) return;
        s = CopyLeft(s, a - 1);
    } else {
        // The last colon stands before the "@", so it belongs to the user part and there is no
        // port.
        Host = CopyFrom(s, a + 1);
        s = CopyLeft(s, a - 1);
    }

    // The first colon ends the user name, so the password may contain more of them.
    const int colon = PosFrom(QStringLiteral(":"), s);
    if (colon > 0) {
        User = CopyLeft(s, colon - 1);
        Pass = CopyFrom(s, colon + 1);
    } else {
        User = s;
    }
}

int TUltraWebUtils::SplitQuery(const QString& Url, QString& Base, QStringList& Names, QStringList& Values) {
    Base.clear();
    const qsizetype q = Url.indexOf(QLatin1Char('?'));
    if (q < 0) return 0;
    Base = Url.left(q);
    QString rest = Url.mid(q + 1);
    // Both lists grow together, which keeps names and values at the same index. "a=1&&b" appends
    // three pairs, the middle one with an empty name; a trailing "&" adds none.
    while (!rest.isEmpty()) {
        const qsizetype amp = rest.indexOf(QLatin1Char('&'));
        const QString pair = amp < 0 ? rest : rest.left(amp);
        rest = amp < 0 ? QString() : rest.mid(amp + 1);
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0) {
            Names.append(pair);
            Values.append(QString());
        } else {
            Names.append(pair.left(eq));
            Values.append(pair.mid(eq + 1));
        }
    }
    return 1;
}

bool TUltraWebUtils::HasNonLoopbackAddress() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& itf : interfaces) {
        const auto flags = itf.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack)) continue;
        for (const QNetworkAddressEntry& e : itf.addressEntries()) {
            if (!e.ip().isNull() && !e.ip().isLoopback()) return true;
        }
    }
    return false;
}

// This looks at local addresses only and tries no connection, so a private network without
// internet access counts as online.
bool TUltraWebUtils::IsOnline() { return HasNonLoopbackAddress(); }
