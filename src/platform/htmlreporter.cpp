/*
 * Walks an HTML text with a cursor and hands out its start tags one at a time. SetSource puts the
 * cursor at the start, and each call of Next moves it past comments, end tags and text until a
 * start tag passes the filter. Bare and quoted attribute values go through DecodeReferences, which
 * turns numeric references into text with ReferencedCharacter and looks named ones up in a fixed
 * table. The found tag lives in one member that the next search overwrites.
 */
#include "platform/htmlreporter.h"

#include <QHash>

#include <algorithm>

std::optional<QString> HtmlTag::Attribute(const QString& lowerName) const {
    for (const auto& a : Attributes)
        if (a.first == lowerName) return a.second;
    // An empty optional means the name is absent; an attribute written without a value, such as
    // "disabled", gives an empty string instead.
    return std::nullopt;
}

// The filter stays in force, so one reporter can go through several texts.
void HtmlReporter::SetSource(const QString& html) {
    src_ = html;
    pos_ = 0;
}

namespace {

// Narrower than QChar::isSpace: a no-break space, for one, does not end a name or a bare value.
bool IsSpace(QChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsAsciiLetter(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Built on first use. The lookup is case-sensitive, so "&AMP;" is not found and stays as written.
const QHash<QString, QChar>& NamedEntities() {
    static const QHash<QString, QChar> table = {
        {"amp", '&'},
        {"lt", '<'},
        {"gt", '>'},
        {"quot", '"'},
        {"apos", '\''},
        {"nbsp", QChar(0xA0)},
        {"copy", QChar(0xA9)},
        {"reg", QChar(0xAE)},
        {"middot", QChar(0xB7)},
        {"laquo", QChar(0xAB)},
        {"raquo", QChar(0xBB)},
        {"ndash", QChar(0x2013)},
        {"mdash", QChar(0x2014)},
        {"hellip", QChar(0x2026)},
        {"lsquo", QChar(0x2018)},
        {"rsquo", QChar(0x2019)},
        {"ldquo", QChar(0x201C)},
        {"rdquo", QChar(0x201D)},
        {"times", QChar(0xD7)},
        {"para", QChar(0xB6)},
        {"sect", QChar(0xA7)},
        {"deg", QChar(0xB0)},
    };
    return table;
}

}  // namespace

QString HtmlReporter::ReferencedCharacter(quint64 code) {
    // Where windows-1252 puts its printable characters between 128 and
    // 159; 0 where it has none.
    static const char16_t kCp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    char32_t cp = 0xFFFD;
    // The order of the tests matters: the four white-space codes must be taken out before the test
    // below 0x20 turns them into U+FFFD. In the table branch 0x80 reads entry 0 and gives U+20AC,
    // while 0x81 meets a 0 and gives U+FFFD.
    if (code == 9 || code == 10 || code == 12 || code == 13) cp = U' ';
    else if (code >= 0x80 && code <= 0x9F) cp = kCp1252[code - 0x80] ? kCp1252[code - 0x80] : 0xFFFD;
    else if (code < 0x20 || code == 0x7F || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) cp = 0xFFFD;
    else cp = char32_t(code);
    // A code above U+FFFF comes back as a surrogate pair, so the result may be two QChars long.
    return QString::fromUcs4(&cp, 1);
}

// One pass, and what was decoded is not read again: "&amp;lt;" becomes "&lt;", not "<".
QString HtmlReporter::DecodeReferences(const QString& text) {
    if (!text.contains('&')) return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != '&') {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (j < n && text[j] == '#') {
            ++j;
            const bool hex = j < n && (text[j] == 'x' || text[j] == 'X');
            if (hex) ++j;
            const qsizetype start = j;
            // The cap in the loop keeps the value from overflowing however many digits follow:
            // before it is applied, a round yields at most 0x110000 * 16 + 15.
            quint64 code = 0;
            for (; j < n; ++j) {
                const char16_t u = text[j].unicode();
                int digit = -1;
                if (u >= '0' && u <= '9') digit = u - '0';
                else if (hex && u >= 'a' && u <= 'f') digit = u - 'a' + 10;
                else if (hex && u >= 'A' && u <= 'F') digit = u - 'A' + 10;
                if (digit < 0) break;
                // Past U+10FFFF every value reads the same.
                code = std::min<quint64>(code * (hex ? 16 : 10) + quint64(digit), 0x110000);
            }
            // Without a digit, as in "&#;" or "&#x;", only the "&" is copied here and the
            // following rounds copy the rest.
            if (j > start) {
                out += ReferencedCharacter(code);
                if (j < n && text[j] == ';') ++j;
                // The loop's own ++i then lands on j, the first character after the reference.
                i = j - 1;
                continue;
            }
            out += c;
            continue;
        }
        const qsizetype start = j;
        while (j < n && (text[j].isLetterOrNumber()) && j - start < 10) ++j;
        if (j < n && text[j] == ';' && j > start) {
            const auto it = NamedEntities().constFind(text.mid(start, j - start));
            if (it != NamedEntities().constEnd()) {
                out += *it;
                i = j;
                continue;
            }
        } else if (j > start) {
            // The five basic references are also understood without ";".
            const QString name = text.mid(start, j - start);
            // The whole run of letters and digits must match: "&lt=3" becomes "<=3", but "&ltx"
            // stays. So does "&copy=2" in a link's query.
            if (name == "amp" || name == "lt" || name == "gt" || name == "quot") {
                out += NamedEntities().value(name);
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The pointer leads to tag_, so the caller must take what it needs before calling again.
const HtmlTag* HtmlReporter::Next() {
    const qsizetype n = src_.size();
    while (pos_ < n) {
        const qsizetype lt = src_.indexOf('<', pos_);
        // A "<" as the last character opens nothing; stopping here also keeps the read of
        // src_[pos_] below within the text.
        if (lt < 0 || lt + 1 >= n) {
            pos_ = n;
            return nullptr;
        }
        pos_ = lt + 1;
        const QChar c = src_[pos_];
        if (c == '!') {
            if (src_.mid(pos_, 3) == "!--") {
                const qsizetype end = src_.indexOf("-->", pos_ + 3);
                pos_ = end < 0 ? n : end + 3;
            } else {
                const qsizetype end = src_.indexOf('>', pos_);
                pos_ = end < 0 ? n : end + 1;
            }
            continue;
        }
        if (c == '?' || c == '/') {
            const qsizetype end = src_.indexOf('>', pos_);
            pos_ = end < 0 ? n : end + 1;
            continue;
        }
        if (!IsAsciiLetter(c)) continue;  // a lone "<" in text

        // Start tag: name, then attributes up to ">".
        qsizetype i = pos_;
        while (i < n && !IsSpace(src_[i]) && src_[i] != '>' && src_[i] != '/') ++i;
        // A slash ends the name as a space does: "<IMG/SRC=x>" gives "img" with the attribute
        // "src".
        tag_.Name = src_.mid(pos_, i - pos_).toLower();
        tag_.Attributes.clear();
        bool closed = false;
        while (i < n) {
            while (i < n && (IsSpace(src_[i]) || src_[i] == '/')) ++i;
            if (i >= n) break;
            if (src_[i] == '>') {
                ++i;
                closed = true;
                break;
            }
            const qsizetype ns = i;
            ++i;  // the first character may be anything, "=" included
            while (i < n && !IsSpace(src_[i]) && src_[i] != '>' && src_[i] != '/' && src_[i] != '=') ++i;
            QString name = src_.mid(ns, i - ns).toLower();
            // Looks ahead for "=" with k and leaves i in place, so in "<input disabled name=x>"
            // the blank after "disabled" does not tie it to "name".
            qsizetype k = i;
            while (k < n && IsSpace(src_[k])) ++k;
            QString value;
            if (k < n && src_[k] == '=') {
                ++k;
                while (k < n && IsSpace(src_[k])) ++k;
                if (k < n && (src_[k] == '"' || src_[k] == '\'')) {
                    const QChar q = src_[k];
                    const qsizetype end = src_.indexOf(q, k + 1);
                    const qsizetype stop = end < 0 ? n : end;
                    value = src_.mid(k + 1, stop - k - 1);
                    i = end < 0 ? n : end + 1;
                } else {
                    // A slash belongs to a bare value, so "href=/a/b" keeps its whole path.
                    const qsizetype vs = k;
                    while (k < n && !IsSpace(src_[k]) && src_[k] != '>') ++k;
                    value = src_.mid(vs, k - vs);
                    i = k;
                }
                // Decoded only once the value's end is known, so a "&quot;" or "&gt;" inside
                // cannot end it early.
                value = DecodeReferences(value);
            }
            tag_.Attributes.append({name, value});
        }
        pos_ = i;
        if (!closed) {
            pos_ = n;
            return nullptr;  // a tag cut off by the end of the text is not reported
        }
        // Raw-text elements: their content holds no tags.
        static const QSet<QString> rawText = {"script", "style", "textarea", "title", "xmp"};
        // Done before the filter is asked: the content of a script must be skipped even when
        // script tags are not wanted, or tags written in its strings would be reported.
        if (rawText.contains(tag_.Name)) {
            const qsizetype end = src_.indexOf("</" + tag_.Name, pos_, Qt::CaseInsensitive);
            // The cursor stops at the end tag, which the next call skips like any other. Without
            // one the rest of the text is passed over, though the tag itself can still be
            // reported.
            pos_ = end < 0 ? n : end;
        }
        if (filter_.isEmpty() || filter_.contains(tag_.Name)) return &tag_;
    }
    return nullptr;
}
