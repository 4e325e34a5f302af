#pragma once
// Text rules of the engines: the search URL of a keyword, the split of a
// "artist - title - album" title, and the resolution of links found on
// pages. Shared by the page scanner and the result validators.
#include <QString>

class TKvoSearchText {
public:
    // The search URL for Keyword. TypeFilter 0 fills FormatSearchSongUrl;
    // 1 MP3, 2 WMA, 3 RM, 4 SWF fill FormatSearchSongTypeUrl with
    // the matching MIME value (MimeTypeValues in the order mp3, rm, wma,
    // swf; any other filter takes the mp3 value). The keyword goes in
    // percent-encoded from its GB18030 bytes, blanks as "+"; "@@@WORD@@@" and
    // "@@@MIMETYPE@@@" are replaced literally and without regard to case.
    // An empty template gives an empty URL.
    static QString BuildSearchUrl(const QString& Keyword, const QString& FormatSearchSongUrl,
                                  const QString& FormatSearchSongTypeUrl, int TypeFilter,
                                  const QString MimeTypeValues[4]);

    // The keyword as it goes into a URL: GB18030 bytes percent-encoded, each
    // blank as "+".
    static QString EncodeKeyword(const QString& Keyword);

    // When Artist and Album are both blank, takes them from a title made
    // of parts joined by "-", "." or "," (the first of these found decides
    // which): artist from the first part, title from the second, album from
    // the third. Two parts set only the artist.
    static void SplitTitle(QString& Title, QString& Artist, QString& Album);

    // True for a link with a scheme of its own ("http:", "https:", "ftp:",
    // "mms:", ...) or one that starts with "www.": such links are kept.
    static bool IsAbsoluteLink(const QString& Link);

    // Link made absolute against the URL of the page it came from.
    // Empty stays empty; absolute links stay as they are; "//host/x" takes
    // the page's scheme; "/x" the page's origin; "?q" the page's path;
    // anything else the page's folder, with "." and ".." segments removed.
    // Text is kept as found (no re-encoding). Without a usable page URL the
    // link is returned unchanged.
    static QString ResolveLink(const QString& Link, const QString& PageUrl);

    // A link found by an engine made absolute the engine's way: an absolute
    // link stays; any other has its leading "/" removed and the engine's
    // root put in front, with one "/" between them. Engines write their
    // relative links against their root, wherever the page that holds them
    // lies. Without a root the link is taken relative to PageUrl instead.
    static QString EngineLink(const QString& Link, const QString& Root, const QString& PageUrl);
};
