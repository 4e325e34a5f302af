#pragma once
// Turns the bytes of a fetched web page into text. The charset comes from
// the Content-Type header when it names one, else from the page's own
// <meta charset> or http-equiv declaration near its start, else the page is
// UTF-8 when it is well-formed UTF-8 and GB18030 (a superset of GBK)
// otherwise. The text ends at the first character 0, as the scanners expect.
#include <QByteArray>
#include <QString>

class WebText {
public:
    static QString DecodePage(const QByteArray& bytes, const QByteArray& contentType = {});
    // The charset named by a Content-Type value or a page's meta
    // declaration (lower case), empty when none.
    static QByteArray CharsetOf(const QByteArray& contentType);
    static QByteArray MetaCharset(const QByteArray& bytes);
};
