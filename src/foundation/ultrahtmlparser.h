#pragma once
// The HTML link collector: holds an HTML text and collects, in document
// order, every link-like attribute value of it (anchor, area, frame and link
// targets, image and input sources, applet code, body and table
// backgrounds). Values are neither made absolute nor checked here.
//
//   TUltraHtmlParser parser;
//   parser.SetHtml(page);
//   parser.LinkParser()->CollectLinks();
//   for (const QString& v : parser.LinkParser()->Links) ...
//
// TODO(framework): derive both from TUltraComponent once it is on main.
#include <QString>
#include <QStringList>
#include <memory>

class HtmlReporter;
class TUltraHtmlParser;

class TUltraHtmlLinkParser {
public:
    // Owner: the parser whose text is collected from (may be none).
    explicit TUltraHtmlLinkParser(TUltraHtmlParser* Owner = nullptr);
    virtual ~TUltraHtmlLinkParser();

    // Empties Links, then fills it from the owner's HTML text.
    void CollectLinks();

    TUltraHtmlParser* Owner() const { return m_owner; }
    QStringList Links;  // unsorted, duplicates kept

private:
    TUltraHtmlParser* m_owner;
};

class TUltraHtmlParser {
public:
    TUltraHtmlParser();
    virtual ~TUltraHtmlParser();

    void SetHtml(const QString& Text) { m_html = Text; }
    const QString& Html() const { return m_html; }
    HtmlReporter* Reporter() const { return m_reporter.get(); }
    TUltraHtmlLinkParser* LinkParser() const { return m_links.get(); }

private:
    QString m_html;
    std::unique_ptr<HtmlReporter> m_reporter;
    std::unique_ptr<TUltraHtmlLinkParser> m_links;
};
