#pragma once
// URL helpers shared by the search, download and browser code: a test
// whether a text is a link, the split of a URL into its parts (with "./" and
// "../" resolved against a current path), the split of a query string and a
// test whether the computer has a network address.
//
// Positions are 1-based character positions, 0 meaning "not found", as the
// callers compute with them.
#include "foundation/ultracomponent.h"

#include <QString>
#include <QStringList>

class TUltraWebUtils : public TUltraComponent {
public:
    explicit TUltraWebUtils(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}

    // True for a text starting (ignoring case) with "http://", "https://",
    // "www.", "mms://" or "rtsp://". An FTP link is not a link here.
    static bool IsUrl(const QString& Text);

    // Splits Url. Path is read on entry as the current path that "./" and
    // "../" are resolved against; all six outputs are emptied first. Port is
    // the text of the URL's port, empty when it has none.
    static void ParseUrl(const QString& Url, QString& Proto, QString& User, QString& Pass, QString& Host, QString& Port,
                         QString& Path);

    // N > 0: start of the N-th (possibly overlapping) occurrence of Sub in
    // Text; with fewer occurrences, Text's length plus one per missing one.
    // N = -1: start of the last occurrence, 0 when none. Otherwise 0.
    static int PosOfNth(const QString& Sub, const QString& Text, int N);

    // Base is emptied. Without "?" in Url answers 0 and leaves the lists.
    // Otherwise Base is the text before the first "?", every "&"-separated
    // pair after it is appended (name before its first "=", value after it;
    // undecoded) and the answer is 1. The lists are not cleared first.
    static int SplitQuery(const QString& Url, QString& Base, QStringList& Names, QStringList& Values);

    // True when the computer has an address other than the loopback one on
    // an interface that is up.
    static bool IsOnline();
    static bool CheckOnline() { return IsOnline(); }
    static bool HasNonLoopbackAddress();
};
