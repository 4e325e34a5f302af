/*
 * Turns an HTML text into a list of link values. The parser holds the text, the reporter that
 * walks its tags and the collector; the collector reaches the first two through its owner and
 * matches every tag against a fixed table of tag and attribute pairs.
 */
#include "foundation/ultrahtmlparser.h"

#include "platform/htmlreporter.h"

namespace {

struct LinkPair {
    const char* tag;
    const char* attribute;
};

// Rows of one tag stand next to each other: an image gives src, then lowsrc.
constexpr LinkPair kLinkPairs[] = {
    {"a", "href"},           {"applet", "code"},   {"area", "href"},     {"body", "background"}, {"frame", "src"},
    {"iframe", "src"},       {"input", "src"},     {"img", "src"},       {"img", "lowsrc"},      {"link", "href"},
    {"table", "background"}, {"td", "background"}, {"th", "background"},
};

}  // namespace

// The cast also works when the parser passes itself from its own initializer list, because its
// base is complete by then.
TUltraHtmlLinkParser::TUltraHtmlLinkParser(TUltraComponent* Owner)
    : TUltraComponent(Owner), FOwner(dynamic_cast<TUltraHtmlParser*>(Owner)) {}

TUltraHtmlLinkParser::~TUltraHtmlLinkParser() = default;

void TUltraHtmlLinkParser::CollectLinks() {
    Links.clear();
    if (!FOwner) return;
    HtmlReporter* reporter = FOwner->Reporter();
    QSet<QString> tags;
    for (const auto& p : kLinkPairs) tags.insert(QString::fromLatin1(p.tag));
    reporter->SetTagFilter(tags);
    reporter->SetSource(FOwner->Html());
    while (const HtmlTag* tag = reporter->Next()) {
        // The scan goes on after a match, since one tag name can have several rows.
        for (const auto& p : kLinkPairs) {
            if (tag->Name != QLatin1String(p.tag)) continue;
            if (auto value = tag->Attribute(QString::fromLatin1(p.attribute))) Links.append(*value);
        }
    }
}

TUltraHtmlParser::TUltraHtmlParser(TUltraComponent* Owner)
    : TUltraComponent(Owner),
      FReporter(std::make_unique<HtmlReporter>()),
      FLinks(std::make_unique<TUltraHtmlLinkParser>(this)) {}

TUltraHtmlParser::~TUltraHtmlParser() = default;
