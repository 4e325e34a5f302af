// Finding bytes in a text: every way the processor offers finds what
// std::string_view::find finds, at block edges, for needles of every length
// up to past a block, with many near misses, and reads nothing outside the
// text (the sanitizer build checks the text's own copy of its bytes).
#include "foundation/ultrabytesearch.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The text in a block of its own, so a read past either end is one the
// address sanitizer sees.
struct TExactCopy {
    explicit TExactCopy(std::string_view Bytes) : Data(new char[Bytes.size() + 1]), Size(Bytes.size()) {
        std::copy(Bytes.begin(), Bytes.end(), Data.get());
    }
    std::unique_ptr<char[]> Data;
    std::size_t Size;
};

// Where each way finds Needle in Text, as an offset (npos for none).
std::vector<std::size_t> FoundBy(std::string_view Text, std::string_view Needle) {
    const TExactCopy text(Text), needle(Needle);
    std::vector<std::size_t> out;
    for (int way = 0; way < 3; ++way) {
        const char* found = nullptr;
        if (!UltraFindBytesBy(way, text.Data.get(), text.Size, needle.Data.get(), needle.Size, found)) continue;
        out.push_back(found ? static_cast<std::size_t>(found - text.Data.get()) : std::string_view::npos);
    }
    const char* found = UltraFindBytes(text.Data.get(), text.Size, needle.Data.get(), needle.Size);
    out.push_back(found ? static_cast<std::size_t>(found - text.Data.get()) : std::string_view::npos);
    return out;
}

void ExpectAllFind(std::string_view Text, std::string_view Needle) {
    const std::size_t expected = Text.find(Needle);
    for (std::size_t got : FoundBy(Text, Needle))
        ASSERT_EQ(got, expected) << "text of " << Text.size() << " bytes, needle \"" << Needle << "\"";
}

}  // namespace

TEST(UltraFindBytes, FindsTheFirstPlaceInATableOfCases) {
    const std::string block(64, 'a');
    struct Case {
        std::string Text, Needle;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"abc", ""},
        {"", "a"},
        {"a", "a"},
        {"a", "ab"},
        {"ab", "b"},
        {"SONG 00012 BAND", "SONG 00012"},
        {"SONG 0001 SONG 00012", "SONG 00012"},
        // The first byte and the last match, the middle does not.
        {"SONG 00X12 SONG 00012", "SONG 00012"},
        // At the very end of the text, in a block's last place and after it.
        {block + "xyz", "xyz"},
        {block.substr(0, 29) + "xyz", "xyz"},
        {block.substr(0, 30) + "xyz", "xyz"},
        {block.substr(0, 31) + "xyz", "xyz"},
        {block + "ay", "ay"},
        {block, block.substr(0, 33)},
        {block, block + "a"},
        // Overlapping candidates: the leftmost.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "aab"},
        // Bytes above 0x7F (folded Chinese, UTF-8) and zero bytes.
        {"\xE5\x8C\x97\xE4\xBA\xAC", "\xE4\xBA\xAC"},
        {std::string("a\0b\0c", 5) + block, std::string("\0c", 2)},
        {block + "\xFF\xFE", "\xFE"},
    };
    for (const Case& c : cases) ExpectAllFind(c.Text, c.Needle);
}

// Texts of a few letters, so first and last bytes match often and most
// candidates fail in the middle; every length around the block sizes.
TEST(UltraFindBytes, AgreesWithStringFindOnRandomTexts) {
    std::mt19937 random(12345);
    for (int round = 0; round < 4000; ++round) {
        const int alphabet = 2 + round % 3;
        std::uniform_int_distribution<int> letter(0, alphabet - 1);
        const std::size_t length = static_cast<std::size_t>(round % 97);
        const std::size_t needleLength = 1 + static_cast<std::size_t>(round % 37);
        std::string text, needle;
        for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + letter(random)));
        // Half the needles are taken from the text, so there are hits.
        if (round % 2 == 0 && needleLength <= length) {
            const std::size_t from = std::uniform_int_distribution<std::size_t>(0, length - needleLength)(random);
            needle = text.substr(from, needleLength);
        } else {
            for (std::size_t i = 0; i < needleLength; ++i) needle.push_back(static_cast<char>('a' + letter(random)));
        }
        ExpectAllFind(text, needle);
        if (HasFatalFailure()) return;
    }
}
