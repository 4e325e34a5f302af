// Library items keep no sort key for plain ASCII texts and compare their
// characters instead. Every way a key is seen (an item's plain text, an
// item's stored bytes, a probe key made from a text) must order texts as
// the full keys and UltraCompareText order them.
#include "foundation/ultrautils.h"
#include "library/kvofileitem.h"
#include "library/kvomediaitemobject.h"
#include "library/kvosongitem.h"
#include "platform/textcodec.h"

#include <gtest/gtest.h>

namespace {

int Sign(int V) { return V < 0 ? -1 : (V > 0 ? 1 : 0); }

std::vector<QString> SortTexts() {
    const QString zero(QChar(0));
    return {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("A"),
        QStringLiteral("ab"),
        QStringLiteral("aB"),
        QStringLiteral("abc"),
        QStringLiteral("["),  // after the folded letters
        QStringLiteral("`"),  // between the capitals and the small letters
        QStringLiteral("{"),
        QStringLiteral("Song 0000012"),
        QStringLiteral("song 0000012.mp3"),
        QStringLiteral("ab") + zero + QStringLiteral("z"),  // the key ends at the zero
        QStringLiteral("ab") + zero + QString::fromUtf8("\xe6\xad\x8c"),
        zero + QString::fromUtf8("\xe6\xad\x8c"),
        QString::fromUtf8("\xe6\xad\x8c"),  // a Chinese character
        QString::fromUtf8("\xe6\xad\x8cSong 0000010"),
        QString::fromUtf8("ab\xe6\xad\x8c"),
        QString::fromUtf8("AB\xe6\xad\x8c") + zero + QStringLiteral("x"),
        QString::fromUtf8("caf\xc3\xa9"),  // Latin beyond ASCII
        QString::fromUtf8("CAF\xc3\x89"),
        QStringLiteral("\x7f"),
        TextCodec::FromAnsi(QByteArray::fromHex("8163")),  // a trail byte that must not fold
        TextCodec::FromAnsi(QByteArray::fromHex("8143")),
        // Plain texts are compared several characters at a time while
        // they are equal: differences at every place of such a step and
        // across its ends, after long shared prefixes.
        QStringLiteral("abcd"),
        QStringLiteral("abcD"),
        QStringLiteral("abce"),
        QStringLiteral("abcdefg"),
        QStringLiteral("abcdefgh"),
        QStringLiteral("abcdefgH"),
        QStringLiteral("abcdefgi"),
        QStringLiteral("abcdefghi"),
        QStringLiteral("abcdEfgh"),
        QStringLiteral("az`{@[\x7f"),  // the characters beside the letters stay as they are
        QStringLiteral("AZ`{@[\x7f"),
        QStringLiteral("AZ@[`{\x7f"),
        QStringLiteral("abcd") + zero + QStringLiteral("efgh"),  // the zero inside an equal step
        QStringLiteral("abcd") + zero + QStringLiteral("efgi"),
        QStringLiteral("abcdef") + zero + QStringLiteral("h"),
        QStringLiteral("abcdefgh") + zero,
        QStringLiteral("Song 0000012 - Part One"),
        QStringLiteral("Song 0000012 - Part Two"),
        QStringLiteral("SONG 0000012 - PART ONE"),  // differs in case only
        QStringLiteral("song 0000012 - part onf"),
        QStringLiteral("Song 0000012 - Part On"),
        QStringLiteral("Song 0000012 - Part One!"),
        QStringLiteral("Song 0000012 - Part_One"),
        QStringLiteral("Song 0000012 - Part ") + zero + QStringLiteral("One"),
        QString::fromUtf8("Song 0000012 - Part \xe6\xad\x8c"),  // other characters after an equal plain prefix
        QString::fromUtf8("song 0000012 - part \xc3\xa9"),
        QString::fromUtf8("Song 0000012 - Part One\xe6\xad\x8c"),
    };
}

TEST(SortKeys, EveryViewOrdersAsTheFullKeysAndTheTextCompare) {
    const std::vector<QString> texts = SortTexts();
    std::vector<TKvoSortKey> stored(texts.size());
    std::vector<QByteArray> full(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        stored[i].Set(texts[i]);
        full[i] = KvoSortKey(texts[i]);
        EXPECT_EQ(stored[i].View(texts[i]).ToByteArray(), full[i]) << i;
    }
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = 0; j < texts.size(); ++j) {
            const int want = Sign(UltraCompareText(texts[i], texts[j]));
            const TKvoKeyView a = stored[i].View(texts[i]), b = stored[j].View(texts[j]);
            EXPECT_EQ(Sign(KvoCompareKeys(full[i], full[j])), want) << i << " " << j;
            EXPECT_EQ(KvoCompareKeys(a, b), want) << i << " " << j;
            EXPECT_EQ(KvoCompareKeys(a, full[j]), want) << i << " " << j;
            EXPECT_EQ(KvoCompareKeys(full[i], b), want) << i << " " << j;
            EXPECT_EQ(a == b, want == 0) << i << " " << j;
        }
}

TEST(SortKeys, ItemsFollowTheirTextThroughChanges) {
    // A song renamed from a plain title to a Chinese one and back keeps
    // comparing by its present title.
    TKvoSongItem song;
    const QString chinese = QString::fromUtf8("\xe6\xad\x8c");
    song.SetTitle(QStringLiteral("song"));
    EXPECT_EQ(song.TitleKey().ToByteArray(), QByteArray("SONG"));
    song.SetTitle(chinese);
    EXPECT_EQ(song.TitleKey().ToByteArray(), KvoSortKey(chinese));
    song.SetTitle(QStringLiteral("Zed"));
    EXPECT_TRUE(song.TitleKey() == KvoSortKey(QStringLiteral("zed")));

    TKvoFileItem file;
    file.SetFileName(QStringLiteral("/music/") + chinese + QStringLiteral(".mp3"));
    EXPECT_TRUE(file.NameKey() == KvoSortKey(QStringLiteral("/MUSIC/") + chinese + QStringLiteral(".MP3")));
    file.SetFileName(QStringLiteral("/music/a.mp3"));
    EXPECT_TRUE(file.NameKey() == QByteArray("/MUSIC/A.MP3"));
}

}  // namespace
