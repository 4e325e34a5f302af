/*
 * Builds an engine's search URL from its template, splits a found title into artist, title and
 * album, and turns links found on a page into absolute ones. EngineLink is the entry for engine
 * links: it prefers the engine's root address and falls back on ResolveLink, which works from the
 * page's own URL. The functions keep no state; SplitTitle alone changes its arguments.
 */
#include "search/kvosearchtext.h"

#include "foundation/ultratext.h"
#include "platform/textcodec.h"

#include <QStringList>

namespace {

// Removes "." and ".." segments of an absolute path ("/a/./b/../c").
QString RemoveDotSegments(const QString& path) {
    // The leading "/" yields an empty first segment. "/a/./b/../c" splits into "", "a", ".", "b",
    // "..", "c" and leaves "", "a", "c", so "/a/c".
    const QStringList in = path.split(u'/');
    QStringList out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QString& seg = in.at(i);
        const bool last = i == in.size() - 1;
        if (seg == u".") {
            if (last) out.append(QString());
        } else if (seg == u"..") {
            // The empty first segment is kept, so ".." cannot climb above the root: "/../x"
            // becomes "/x".
            if (out.size() > 1) out.removeLast();
            // A final dot segment names a folder, and the empty piece keeps its closing slash:
            // "/a/b/.." becomes "/a/".
            if (last) out.append(QString());
        } else {
            out.append(seg);
        }
    }
    QString r = out.join(u'/');
    if (!r.startsWith(u'/')) r.prepend(u'/');
    return r;
}

}  // namespace

QString TKvoSearchText::EncodeKeyword(const QString& Keyword) {
    const QStringList words = Keyword.split(u' ');
    QStringList enc;
    enc.reserve(words.size());
    // The ANSI bytes are encoded, not the UTF-16 text. A "+" typed by the user turns into "%2B",
    // so it stays distinct from the "+" that joins the words.
    for (const QString& w : words) enc.append(QString::fromLatin1(TextCodec::ToAnsi(w).toPercentEncoding()));
    return enc.join(u'+');
}

QString TKvoSearchText::BuildSearchUrl(const QString& Keyword, const QString& FormatSearchSongUrl,
                                       const QString& FormatSearchSongTypeUrl, int TypeFilter,
                                       const QString MimeTypeValues[4]) {
    const QString word = EncodeKeyword(Keyword);
    if (TypeFilter == 0) {
        QString url = FormatSearchSongUrl;
        return url.replace(QStringLiteral("@@@WORD@@@"), word, Qt::CaseInsensitive);
    }
    // TypeFilter counts MP3, WMA, RM, SWF from 1, while the array runs mp3, rm, wma, swf from 0,
    // hence the crossing of 2 and 3. An unlisted value falls back to mp3.
    int mime = 0;  // mp3
    switch (TypeFilter) {
    case 2: mime = 2; break;  // wma
    case 3: mime = 1; break;  // rm
    case 4: mime = 3; break;  // swf
    default: mime = 0; break;
    }
    QString url = FormatSearchSongTypeUrl;
    url.replace(QStringLiteral("@@@WORD@@@"), word, Qt::CaseInsensitive);
    // Done after the keyword without risk of touching it, since encoding turns each "@" of the
    // keyword into "%40".
    url.replace(QStringLiteral("@@@MIMETYPE@@@"), MimeTypeValues[mime], Qt::CaseInsensitive);
    return url;
}

void TKvoSearchText::SplitTitle(QString& Title, QString& Artist, QString& Album) {
    if (!TUltraText::Trim(Artist).isEmpty() || !TUltraText::Trim(Album).isEmpty()) return;
    if (TUltraText::Trim(Title).isEmpty()) return;
    QString rest = Title;
    QString part1, part2, part3;
    qsizetype pos = -1;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest.at(i);
        if (c == u'-' || c == u'.' || c == u',') {
            pos = i;
            break;
        }
    }
    QChar sep;
    if (pos >= 0) {
        // The first separator found is the only one looked for again. "A-B.C-D" splits at "-" into
        // "A", "B.C" and "D"; the dot stays inside the second part.
        sep = rest.at(pos);
        part1 = TUltraText::Trim(rest.left(pos));
        rest = rest.mid(pos + 1);
        if (!rest.isEmpty()) {
            const qsizetype p2 = rest.indexOf(sep);
            if (p2 >= 0) {
                part2 = TUltraText::Trim(rest.left(p2));
                rest = rest.mid(p2 + 1);
            }
        }
    }
    if (!rest.isEmpty()) part3 = TUltraText::Trim(rest);
    if (pos < 0) return;  // no separator: the title is left alone
    if (part1.isEmpty() && part2.isEmpty() && part3.isEmpty()) return;
    Artist = part1;
    // The title is replaced only when there is a non-empty second part, and the album is set only
    // together with it.
    if (!part2.isEmpty()) {
        Title = part2;
        if (!part3.isEmpty()) Album = part3;
    }
}

bool TKvoSearchText::IsAbsoluteLink(const QString& Link) {
    // Counts as absolute although it has no scheme, and is returned by the callers without one.
    if (Link.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) return true;
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (Link.isEmpty() || !Link.at(0).isLetter() || Link.at(0).unicode() > 127) return false;
    for (qsizetype i = 1; i < Link.size(); ++i) {
        const char16_t c = Link.at(i).unicode();
        if (c == u':') return i >= 2;  // one letter would be a drive ("C:")
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
                        c == u'-' || c == u'.';
        // A character no scheme may hold ends the test, so the colon in "a/b:c" does not make that
        // link absolute.
        if (!ok) return false;
    }
    return false;
}

QString TKvoSearchText::EngineLink(const QString& Link, const QString& Root, const QString& PageUrl) {
    const QString link = TUltraText::Trim(Link);
    if (link.isEmpty()) return QString();
    if (IsAbsoluteLink(link)) return link;
    const QString root = TUltraText::Trim(Root);
    if (root.isEmpty()) return ResolveLink(link, PageUrl);
    qsizetype from = 0;
    while (from < link.size() && link.at(from) == u'/') ++from;
    // Leading slashes of the link are dropped and one is supplied where the root lacks it: "root"
    // and "root/" both turn "/list?p=2" into "root/list?p=2".
    return root.endsWith(u'/') ? root + link.mid(from) : root + u'/' + link.mid(from);
}

QString TKvoSearchText::ResolveLink(const QString& Link, const QString& PageUrl) {
    const QString link = TUltraText::Trim(Link);
    if (link.isEmpty()) return QString();
    if (IsAbsoluteLink(link)) return link;
    // Split the page URL into scheme, authority, path and query by hand, so
    // that the found text keeps its own spelling.
    const qsizetype schemeEnd = PageUrl.indexOf(QStringLiteral("://"));
    // Without a scheme in the page URL there is no base to resolve against, and the link comes
    // back trimmed but otherwise unchanged.
    if (schemeEnd <= 0) return link;
    const QString scheme = PageUrl.left(schemeEnd);
    const qsizetype authStart = schemeEnd + 3;
    qsizetype authEnd = authStart;
    while (authEnd < PageUrl.size()) {
        const QChar c = PageUrl.at(authEnd);
        if (c == u'/' || c == u'?' || c == u'#') break;
        ++authEnd;
    }
    const QString origin = PageUrl.left(authEnd);
    QString pathAndQuery = PageUrl.mid(authEnd);
    const qsizetype hash = pathAndQuery.indexOf(u'#');
    if (hash >= 0) pathAndQuery.truncate(hash);
    // Two forms are kept because the link kinds need different bases. On a page "/a/b?c=1", the
    // link "#t" keeps the query and gives "/a/b?c=1#t", while "?d=2" replaces it and gives
    // "/a/b?d=2".
    QString path = pathAndQuery;
    const qsizetype q = path.indexOf(u'?');
    if (q >= 0) path.truncate(q);
    if (path.isEmpty()) path = QStringLiteral("/");

    // Must be tested before the single slash below, which would take the host name after "//" for
    // a path segment.
    if (link.startsWith(QStringLiteral("//"))) return scheme + u':' + link;
    if (link.startsWith(u'#')) return origin + pathAndQuery + link;
    if (link.startsWith(u'?')) return origin + path + link;

    // Split off the link's query and fragment; only its path is normalised.
    qsizetype tail = link.size();
    // Dots inside a query are data: in "x?u=../y" they must survive, so that part is set aside
    // before RemoveDotSegments runs.
    for (qsizetype i = 0; i < link.size(); ++i) {
        if (link.at(i) == u'?' || link.at(i) == u'#') {
            tail = i;
            break;
        }
    }
    const QString linkPath = link.left(tail);
    const QString linkTail = link.mid(tail);
    QString merged;
    if (linkPath.startsWith(u'/')) {
        merged = linkPath;
    } else {
        // The page's last segment is dropped and its folder kept: page path "/a/b" with link
        // "../c" merges to "/a/../c", which is then reduced to "/c".
        merged = path.left(path.lastIndexOf(u'/') + 1) + linkPath;
    }
    return origin + RemoveDotSegments(merged) + linkTail;
}
