/*
 * Builds the same small rule tree for each input, scans the page with it, then decodes short
 * pieces from both ends. No result is checked, so a bad input shows itself only by a crash or a
 * hang.
 */
#include "fuzzentry.h"

#include "foundation/ultratext.h"
#include "search/ultrawebscandata.h"

namespace {

// The start marker doubles as the title, so a rule without one is untitled. The returned rule can
// serve as parent for nested ones.
TUltraWebScanItem* Rule(TUltraWebScanItem* parent, const char* first, const char* from, const char* to,
                        TUltraWebScanItemOptions options = 0, bool dataCalled = true) {
    TUltraWebScanItem* r = parent->AddRule();
    r->Title = QString::fromLatin1(from);
    r->ScanFirst = QString::fromLatin1(first);
    r->ScanFrom = QString::fromLatin1(from);
    r->ScanTo = QString::fromLatin1(to);
    r->Options = options;
    r->DataCalled = dataCalled;
    return r;
}

}  // namespace

void SearchFuzzOne(const uint8_t* data, size_t size) {
    // Invalid UTF-8 becomes replacement characters and the explicit length keeps zero bytes, so
    // any input makes a page.
    const QString page = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    TUltraWebScanData s;
    // The wsi values are bit positions, hence the shifts; options combine with |.
    const auto looped = TUltraWebScanItemOptions(1u << wsiLooped);
    const auto clear = TUltraWebScanItemOptions(1u << wsiClearResultTags);
    const auto incl = TUltraWebScanItemOptions(1u << wsiIncludeScanFrom);
    Rule(s.Items.get(), "<title>", "", "</title>", clear);
    TUltraWebScanItem* row = Rule(s.Items.get(), "<tr", "", ">", looped, false);
    Rule(row, "", "<a href=\"", "\"");
    Rule(row, "<td", ">", "</td>", clear | incl, false);
    // The doubled backslashes hand the rule a backslash and a letter, not the control characters
    // themselves.
    TUltraWebScanItem* list = Rule(s.Items.get(), "", "@@@SKIPFIRST@@@", "\\r\\n", looped);
    Rule(list, "", "=", "\\t", 0, false);
    Rule(s.Items.get(), "", "<b>", "", looped | incl);
    s.HtmlResult = page;
    s.ScanHtml();
    // Cutting at 64 UTF-16 units bounds the decoding work and can split an entity; a page of up to
    // 64 units is decoded whole both times.
    for (const QString& v : {page.left(64), page.right(64)}) {
        TUltraXMLUtils::HtmlDecode(v, THtmlPercentRule::Keep);
        TUltraXMLUtils::HtmlDecode(v, THtmlPercentRule::Utf8OrAnsi);
    }
}
