#pragma once
// A small HTML tokenizer that reports the start tags of a text one by one,
// in document order, restricted to chosen tag names, with their attributes.
// It follows the browsers' tokenizing rules for what matters to link
// collection: comments, declarations and processing instructions are
// skipped, the contents of script, style, textarea and title elements are
// raw text, attribute values may be quoted or bare and have their character
// references decoded.
//
//   HtmlReporter r;
//   r.SetTagFilter({"a", "img"});      // empty filter: every tag
//   r.SetSource(html);
//   while (const HtmlTag* tag = r.Next())
//       if (auto v = tag->Attribute("href")) use(*v);
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <optional>

struct HtmlTag {
    QString Name;                               // lower case
    QList<QPair<QString, QString>> Attributes;  // names lower case, in order
    // The value of the first attribute of that (lower-case) name.
    std::optional<QString> Attribute(const QString& lowerName) const;
};

class HtmlReporter {
public:
    void SetTagFilter(const QSet<QString>& lowerNames) { filter_ = lowerNames; }
    void SetSource(const QString& html);
    // The next reported tag, or nullptr at the end of the text.
    const HtmlTag* Next();

    // Decodes character references (&amp; &#65; &#x41; and the common named
    // ones); an unknown or unterminated reference stays as written.
    static QString DecodeReferences(const QString& text);
    // The character a numeric reference stands for, as the browsers read
    // it, except that it is never a control character: a title or a link
    // taken from a page must not carry one into a list, a file name or a
    // data file (a NUL ends a stored text early). 0, surrogates and codes
    // past U+10FFFF give U+FFFD; 128 to 159 the characters windows-1252 puts
    // there; tab, line feed, form feed and carriage return a space; every
    // other control character U+FFFD.
    static QString ReferencedCharacter(quint64 code);

private:
    QString src_;
    qsizetype pos_ = 0;
    QSet<QString> filter_;
    HtmlTag tag_;
};
