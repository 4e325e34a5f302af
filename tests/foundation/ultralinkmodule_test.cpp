// Text-indexed modules: keeping the index while children change, rebuilding
// it after a load, and the records of modules and item objects.
#include "foundation/fwtesthelpers.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultraitemobject.h"
#include "foundation/ultralinkmodule.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"
#include "platform/textcodec.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// A child with a numeric key.
class TTestKeyed : public TUltraItemObject {
public:
    // The default arguments let the class registry create the object from an owner alone; Num and
    // Name are then filled by LoadFromStream.
    explicit TTestKeyed(TUltraComponent* Owner = nullptr, int Num = 0) : TUltraItemObject(Owner), Num(Num) {}
    int Num;
    QString Name;
    // The own fields go ahead of the base record, and LoadFromStream reads them in the same order.
    // Changing one side alone would shift every later read in the file.
    void SaveToStream(TUltraStream* s) override {
        s->WriteInteger(Num);
        s->WriteString(Name);
        TUltraItemObject::SaveToStream(s);
    }
    void LoadFromStream(TUltraStream* s) override {
        Num = s->ReadInteger();
        Name = s->ReadString();
        TUltraItemObject::LoadFromStream(s);
    }
};
// A load creates children from the class name in the file, so without this registration the saved
// collections below could not be read back.
ULTRA_REGISTER_CLASS(TTestKeyed);

// A collection keyed by the 8-digit text of each child's number (or by its
// name when KeyByName), storing the child's address as the value.
class TTestCollection : public TUltraItemObject {
public:
    // A plain item object starts with its index off, as the record in
    // FreshItemIsUnsortedWithTheDocumentedRecord shows, so the index has to be switched on here
    // before children are added.
    explicit TTestCollection(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {
        SetTextIndexDisabled(false);
    }
    bool KeyByName = false;
    // The cast is unchecked, so only TTestKeyed children may be added. The Id is the child's
    // address, which lets a test compare the answer of FindByText with Addr of the child it
    // expects; it means nothing once that child is freed.
    void GetIndexKey(TUltraLinkObject* Item, int64_t& Id, QString& Text) override {
        auto* k = static_cast<TTestKeyed*>(Item);
        Id = reinterpret_cast<intptr_t>(Item);
        Text = KeyByName ? k->Name : IntToKeyText(k->Num);
    }
};

namespace {

int64_t Addr(TUltraLinkObject* o) { return reinterpret_cast<intptr_t>(o); }

TEST(TextIndex, LookupFollowsAddsAndDeletes) {
    TTestCollection c;
    auto* a = new TTestKeyed(&c, 12);
    auto* b = new TTestKeyed(&c, 7);
    c.Add(a);
    c.Add(b);
    EXPECT_EQ(c.FindByText(QStringLiteral("00000007")), Addr(b));
    EXPECT_EQ(c.FindByText(QStringLiteral("00000012")), Addr(a));
    // Inserting at the front shifts the positions of the other children. The lookups by address
    // that follow must not be affected by that.
    c.Insert(0, new TTestKeyed(&c, 3));
    EXPECT_NE(c.FindByText(QStringLiteral("00000003")), -1);
    c.Delete(c.IndexOf(b));
    EXPECT_EQ(c.FindByText(QStringLiteral("00000007")), -1);
    EXPECT_EQ(c.FindByText(QStringLiteral("00000012")), Addr(a));
    // The returned owner keeps the child alive to the end of the test, so the lookup fails because
    // the entry was removed and not because the child was freed.
    auto taken = c.Extract(c.IndexOf(a));
    EXPECT_EQ(c.FindByText(QStringLiteral("00000012")), -1);
    c.Clear();
    EXPECT_EQ(c.TextIndex()->GetCount(), 0);
}

TEST(TextIndex, KeysIgnoreCaseAndShareTheFirstEntry) {
    TTestCollection c;
    c.KeyByName = true;
    auto* a = new TTestKeyed(&c, 1);
    a->Name = QStringLiteral("Abc");
    auto* b = new TTestKeyed(&c, 2);
    b->Name = QStringLiteral("aBC");
    c.Add(a);
    c.Add(b);
    EXPECT_EQ(c.GetCount(), 2);
    // Both names fold to the same key, so the second child joins the list but gets no entry, and
    // the lookup answers the first child.
    EXPECT_EQ(c.TextIndex()->GetCount(), 1);
    EXPECT_EQ(c.FindByText(QStringLiteral("ABC")), Addr(a));
}

TEST(TextIndex, OffMeansEmptyUntilRebuilt) {
    TTestCollection c;
    c.Add(new TTestKeyed(&c, 5));
    c.SetTextIndexDisabled(true);
    EXPECT_EQ(c.FindByText(QStringLiteral("00000005")), -1);
    c.SetTextIndexDisabled(false);
    // Switching the index on again does not refill it; children added earlier are found only after
    // RebuildTextIndex.
    EXPECT_EQ(c.FindByText(QStringLiteral("00000005")), -1);
    c.RebuildTextIndex();
    EXPECT_EQ(c.FindByText(QStringLiteral("00000005")), Addr(c.GetItem(0)));
}

TEST(TextIndex, ALoadRebuildsTheIndexOnlyWhenTheRecordSaysOn) {
    QTemporaryDir dir;
    // The loading collection has its index on from its constructor, so the false round also shows
    // that the record switches it off.
    for (bool on : {true, false}) {
        TTestCollection c;
        c.SetTextIndexDisabled(!on);
        c.Add(new TTestKeyed(&c, 12));
        c.Add(new TTestKeyed(&c, 7));
        const QString p = dir.filePath(QStringLiteral("c.dat"));
        c.SaveToFile(p);

        TTestCollection loaded;
        loaded.LoadFromFile(p);
        EXPECT_EQ(loaded.TextIndexDisabled(), !on);
        // Item 1 is the child with number 7, since the list is unsorted and keeps the stored
        // order. Its address is new after the load, so the index has to be built from the loaded
        // children.
        EXPECT_EQ(loaded.FindByText(QStringLiteral("00000007")), on ? Addr(loaded.GetItem(1)) : -1);
        EXPECT_EQ(loaded.TextIndex()->GetCount(), on ? 2 : 0);
    }
}

TEST(TextIndex, SortedOrderFoldsOnlyWholeAsciiLetters) {
    // "[" (5B) sorts after the letters once they fold to upper case.
    EXPECT_LT(UltraCompareText(QStringLiteral("abc"), QStringLiteral("[")), 0);
    EXPECT_EQ(UltraCompareText(QStringLiteral("ABC"), QStringLiteral("abc")), 0);
    EXPECT_LT(UltraCompareText(QStringLiteral("ab"), QStringLiteral("abc")), 0);
    // A trail byte 'c' (63) is not folded to 'C' (43): the double-byte
    // character 81 63 sorts after 81 43.
    const QString withTrailLower = TextCodec::FromAnsi(Hex("8163"));
    const QString withTrailUpper = TextCodec::FromAnsi(Hex("8143"));
    ASSERT_EQ(withTrailLower.size(), 1);
    EXPECT_GT(UltraCompareText(withTrailLower, withTrailUpper), 0);
    EXPECT_NE(UltraCompareText(withTrailLower, withTrailUpper), 0);
}

// The order must be a true order (or sorted lists and their binary search
// disagree), and the quick path for ASCII prefixes must answer as the byte
// compare does.
TEST(TextIndex, SortedOrderIsConsistentOverMixedTexts) {
    const QStringList alphabet = {QStringLiteral("a"),
                                  QStringLiteral("A"),
                                  QStringLiteral("z"),
                                  QStringLiteral("["),
                                  QStringLiteral("_"),
                                  QStringLiteral("0"),
                                  TextCodec::FromAnsi(Hex("8161")),  // trail byte 'a'
                                  TextCodec::FromAnsi(Hex("8141")),  // trail byte 'A'
                                  TextCodec::FromAnsi(Hex("b0a1")),
                                  TextCodec::FromAnsi(Hex("81308130"))};  // four bytes
    QStringList texts = {QString()};
    unsigned seed = 777;
    for (int i = 0; i < 60; ++i) {
        QString t;
        // The length and the letters come from higher bits of the seed, because the low bits of
        // such a generator repeat after short cycles.
        const int len = 1 + static_cast<int>((seed >> 4) % 4);
        for (int k = 0; k < len; ++k) {
            seed = seed * 1103515245u + 12345u;
            t += alphabet[static_cast<int>((seed >> 8) % alphabet.size())];
        }
        texts << t;
    }
    // Only the sign of a comparison is meaningful, so results are reduced to -1, 0 or 1 before
    // they are compared.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const QString& a : texts) {
        for (const QString& b : texts) {
            const int ab = sign(UltraCompareText(a, b));
            ASSERT_EQ(ab, sign(UltraCompareAnsi(TextCodec::ToAnsi(a), TextCodec::ToAnsi(b))));
            ASSERT_EQ(ab, -sign(UltraCompareText(b, a)));
            // Only the ASCII letters of the alphabet have a case.
            ASSERT_EQ(ab == 0, a.toUpper() == b.toUpper());
        }
    }
    // Tests transitivity over all triples of the 61 texts: a <= b and b <= c must give a <= c.
    for (const QString& a : texts)
        for (const QString& b : texts)
            for (const QString& c : texts)
                if (UltraCompareText(a, b) <= 0 && UltraCompareText(b, c) <= 0) {
                    ASSERT_LE(UltraCompareText(a, c), 0);
                }
}

TEST(ItemObject, FreshItemIsUnsortedWithTheDocumentedRecord) {
    TUltraItemObject item;
    EXPECT_FALSE(item.Sorted);
    EXPECT_EQ(item.ExtraObject(), nullptr);
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("i.dat"));
    item.SaveToFile(p);
    // Six 4-byte numbers, low byte first: node version 1, ID 0, LastID 0, no children, then module
    // version 1 and the index-off flag 1.
    EXPECT_EQ(FileBytes(p).toHex(), QByteArray("01000000000000000000000000000000"
                                               "0100000001000000"));
}

TEST(ItemObject, TextIndexRecordNeedsItsHeader) {
    QTemporaryDir dir;
    TUltraLinkTextIndex index;
    index.AddText(5, QStringLiteral("b"));
    index.AddText(6, QStringLiteral("a"));
    const QString p = dir.filePath(QStringLiteral("x.dat"));
    index.SaveToFile(p);
    TUltraLinkTextIndex loaded;
    loaded.LoadFromFile(p);
    ASSERT_EQ(loaded.GetCount(), 2);
    // "a" was added second but stands first, so the index keeps its entries sorted by text and not
    // by arrival.
    EXPECT_EQ(loaded.GetEntry(0)->Text, QStringLiteral("a"));
    EXPECT_EQ(loaded.IndexOfText(QStringLiteral("B")), 1);

    QByteArray bytes = FileBytes(p);
    // Only the case of one letter changes, so the length stays valid and the load has to reject
    // the header by an exact comparison.
    bytes.replace(QByteArray("UltraLinkTextIndex"), QByteArray("ultraLinkTextIndex"));
    ASSERT_TRUE(WriteFileBytes(p, bytes));
    TUltraLinkTextIndex other;
    TUltraStream s;
    ASSERT_TRUE(s.OpenRead(p, false));
    other.LoadFromStream(&s);
    EXPECT_EQ(other.GetCount(), 0);
    // The 4 bytes of the length and the 18 characters of the header text have been read, and
    // nothing after them.
    EXPECT_EQ(s.Position(), 4 + 18);  // stands before the entries
}

}  // namespace
