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
#include "foundation/ultracomponent.h"

#include <QString>
#include <QStringList>
#include <memory>

class HtmlReporter;
class TUltraHtmlParser;

class TUltraHtmlLinkParser : public TUltraComponent {
public:
    // Owner: the parser whose text is collected from (any other owner, or
    // none, leaves nothing to collect).
    explicit TUltraHtmlLinkParser(TUltraComponent* Owner = nullptr);
    ~TUltraHtmlLinkParser() override;

    // Empties Links, then fills it from the owner's HTML text.
    void CollectLinks();

    TUltraHtmlParser* Parser() const { return FOwner; }
    QStringList Links;  // unsorted, duplicates kept

private:
    TUltraHtmlParser* FOwner;
};

class TUltraHtmlParser : public TUltraComponent {
public:
    explicit TUltraHtmlParser(TUltraComponent* Owner = nullptr);
    ~TUltraHtmlParser() override;

    void SetHtml(const QString& Text) { FHtml = Text; }
    const QString& Html() const { return FHtml; }
    HtmlReporter* Reporter() const { return FReporter.get(); }
    TUltraHtmlLinkParser* LinkParser() const { return FLinks.get(); }

private:
    QString FHtml;
    std::unique_ptr<HtmlReporter> FReporter;
    std::unique_ptr<TUltraHtmlLinkParser> FLinks;
};
