// The object tree: running IDs, sorted insertion, the four events, sorting,
// and whole-tree files (including damaged ones).
#include "foundation/fwtesthelpers.h"
#include "foundation/testkeyitem.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultraexception.h"
#include "foundation/ultraitemobject.h"
#include "foundation/ultralinkobject.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

// Exercises the object tree in memory and on disk: nodes that own ordered children, number them,
// report changes through events and save themselves recursively with their class names.
// TUltraLinkObject lists start sorted and place children by Compare, while TUltraItemObject lists
// start unsorted and keep the order given. A saved child can be loaded again only if its class is
// in the registry, which is why the test classes are registered before the tests run. The file
// tests save a good tree, damage its bytes and load it again; the remaining tests cover the
// registry, ownership and the child list container.
ULTRA_REGISTER_CLASS(TTestKeyItem);

// A record with a date-time text, which the reader cannot always parse.
class TTestDatedItem : public TUltraItemObject {
public:
    using TUltraItemObject::TUltraItemObject;
    QDateTime When;
    // The date goes ahead of the base record and LoadFromStream reads it first too; the two orders
    // must stay alike.
    void SaveToStream(TUltraStream* s) override {
        s->WriteDateTime(When);
        TUltraItemObject::SaveToStream(s);
    }
    void LoadFromStream(TUltraStream* s) override {
        When = s->ReadDateTime();
        TUltraItemObject::LoadFromStream(s);
    }
};
ULTRA_REGISTER_CLASS(TTestDatedItem);

// Runs Hook in the middle of its save, to change the disk under it.
class TTestHookItem : public TUltraItemObject {
public:
    using TUltraItemObject::TUltraItemObject;
    // Empty by default, in which case the item saves like its base class.
    std::function<void()> Hook;
    void SaveToStream(TUltraStream* s) override {
        if (Hook) Hook();
        TUltraItemObject::SaveToStream(s);
    }
};

// Never registered.
class TTestUnregistered : public TUltraItemObject {
public:
    using TUltraItemObject::TUltraItemObject;
};

namespace {

// The cast is unchecked, so this may be used only on lists whose children are all TTestKeyItem.
std::vector<int> ListKeys(const TUltraLinkObject& list) {
    std::vector<int> out;
    for (int i = 0; i < list.GetCount(); ++i) out.push_back(static_cast<TTestKeyItem*>(list.GetItem(i))->Key);
    return out;
}

std::vector<int> Ids(const TUltraLinkObject& list) {
    std::vector<int> out;
    for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetItem(i)->ID);
    return out;
}

// AddState tells how the last Add ended: 1 when the child went in before another one, 0 when it
// was appended, and 2, in the tests below, when an equal child was already there.
TEST(LinkObjectAdd, SortedInsertPositions) {
    struct Case {
        int key;
        int expectedIndex;
        uint8_t expectedState;
    };
    // Each case starts again from 5, 7, 9, so one insertion cannot move the index expected by the
    // next.
    for (const Case c : {Case{3, 0, 1}, Case{6, 1, 1}, Case{8, 2, 1}, Case{10, 3, 0}}) {
        TUltraLinkObject list;
        for (int k : {5, 7, 9}) list.Add(new TTestKeyItem(&list, k));
        SCOPED_TRACE(c.key);
        EXPECT_EQ(list.Add(new TTestKeyItem(&list, c.key)), c.expectedIndex);
        EXPECT_EQ(list.AddState, c.expectedState);
        EXPECT_EQ(static_cast<TTestKeyItem*>(list.GetItem(c.expectedIndex))->Key, c.key);
        // The ID is the next running number, 4 after three children, and does not depend on the
        // position the child was sorted into.
        EXPECT_EQ(list.GetItem(c.expectedIndex)->ID, 4);
    }
}

TEST(LinkObjectAdd, RandomKeysEndSortedAndDuplicatesAreRefused) {
    TUltraLinkObject list;
    std::vector<int> expected;
    unsigned seed = 12345;
    for (int i = 0; i < 500; ++i) {
        seed = seed * 1103515245u + 12345u;
        // 500 draws from only 300 possible keys must produce duplicates, so both branches below
        // are reached.
        const int key = static_cast<int>((seed >> 8) % 300);
        auto item = std::make_unique<TTestKeyItem>(&list, key);
        const int before = list.GetCount();
        list.AddOwned(std::move(item));
        if (std::find(expected.begin(), expected.end(), key) == expected.end()) {
            expected.push_back(key);
            EXPECT_EQ(list.GetCount(), before + 1);
        } else {
            EXPECT_EQ(list.AddState, 2);
            EXPECT_EQ(list.GetCount(), before);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListKeys(list), expected);
    // LastID grows with accepted children only; a refused one uses up no number.
    EXPECT_EQ(list.LastID, static_cast<int>(expected.size()));
}

TEST(LinkObjectAdd, EqualChildIsNotAddedAndKeepsCountAndLastID) {
    TUltraLinkObject list;
    list.Add(new TTestKeyItem(&list, 5));
    EXPECT_EQ(list.GetItem(0)->ID, 1);
    // The duplicate may live on the stack because a refused child is not taken over by the list.
    // Were it taken, the list would later delete an object it must not.
    TTestKeyItem dup(nullptr, 5);
    // The answer is the index of the equal child already in the list, so only AddState tells a
    // refusal from a real insertion at 0.
    EXPECT_EQ(list.Add(&dup), 0);
    EXPECT_EQ(list.AddState, 2);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.LastID, 1);
    EXPECT_EQ(dup.ID, 0);
}

TEST(LinkObjectAdd, NotComparableChildrenMakeEachNewChildFirst) {
    TUltraLinkObject list;
    for (int k : {1, 2, 3}) {
        auto* item = new TTestKeyItem(&list, k);
        item->NotComparable = true;
        // With no usable comparison each child lands at index 0, which reverses the order of
        // arrival.
        EXPECT_EQ(list.Add(item), 0);
    }
    EXPECT_EQ(ListKeys(list), (std::vector<int>{3, 2, 1}));
}

TEST(LinkObjectAdd, InsertIntoASortedListIgnoresTheIndex) {
    TUltraLinkObject list;
    for (int k : {5, 7}) list.Add(new TTestKeyItem(&list, k));
    // Index 5 lies past the end of a two-child list, yet key 6 goes to its sorted place between 5
    // and 7.
    list.Insert(5, new TTestKeyItem(&list, 6));
    EXPECT_EQ(ListKeys(list), (std::vector<int>{5, 6, 7}));

    TUltraItemObject unsorted;
    unsorted.Insert(0, new TTestKeyItem(&unsorted, 1));
    unsorted.Insert(0, new TTestKeyItem(&unsorted, 2));
    EXPECT_EQ(ListKeys(unsorted), (std::vector<int>{2, 1}));
    // The IDs follow the order of adding, not the position: the child added second has ID 2 and
    // stands first.
    EXPECT_EQ(Ids(unsorted), (std::vector<int>{2, 1}));
}

TEST(LinkObjectDelete, LaterIdsStayUniqueAfterADelete) {
    TUltraItemObject list;
    for (int k : {1, 2, 3}) list.Add(new TTestKeyItem(&list, k));
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 3}));
    list.Delete(0);
    list.Add(new TTestKeyItem(&list, 4));
    const std::vector<int> ids = Ids(list);
    // LastID was 3 and is not lowered by the delete, so the new child gets 4. Numbering from the
    // count would give 3 a second time.
    EXPECT_EQ(ids.back(), 4);
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    list.Delete(7);  // out of range: nothing
    EXPECT_EQ(list.GetCount(), 3);
}

TEST(LinkObjectEvents, ClearWithOnlyOnDeleteFiresFromTheLastIndexDown) {
    TUltraItemObject list;
    for (int k : {1, 2, 3}) list.Add(new TTestKeyItem(&list, k));
    std::vector<std::pair<int, int>> seen;  // index, count at the time
    // The count is recorded along with the index, to show what a handler sees while the list is
    // being cleared.
    list.Events().OnDelete = [&](TUltraLinkObject* sender, int index) { seen.emplace_back(index, sender->GetCount()); };
    list.Clear();
    // The count is still 3 in each call, so the children are announced from last to first before
    // the list shrinks.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 3}, {1, 3}, {0, 3}}));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.LastID, 0);
}

// Records where each child stood when the list told it was going.
class TTestRemovalWatcher : public TUltraItemObject {
public:
    std::vector<std::pair<int, int>> Seen;  // index of the child, count
    // IndexOf finds the child only while it is in the list, so the recorded pair shows whether
    // this call comes before the removal.
    void ItemRemoving(TUltraLinkObject* Item) override {
        TUltraItemObject::ItemRemoving(Item);
        Seen.emplace_back(IndexOf(Item), GetCount());
    }
};

TEST(LinkObjectEvents, ItemRemovingSeesTheChildStillInTheList) {
    TTestRemovalWatcher list;
    for (int k : {1, 2, 3, 4}) list.Add(new TTestKeyItem(&list, k));
    list.Delete(1);
    auto taken = list.Extract(0);
    // The child at 1 goes while four are present, then the one at 0 while three are.
    EXPECT_EQ(list.Seen, (std::vector<std::pair<int, int>>{{1, 4}, {0, 3}}));
    list.Seen.clear();
    list.Clear();  // from the last child to the first
    // Here the count falls from 2 to 1 between calls: Clear takes the children out one at a time
    // for this hook, unlike the OnDelete calls in the test above.
    EXPECT_EQ(list.Seen, (std::vector<std::pair<int, int>>{{1, 2}, {0, 1}}));
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(LinkObjectEvents, EventsFireAndAreCopiedToChildren) {
    TUltraItemObject list;
    int adds = 0, clears = 0, deletes = 0, changes = 0;
    list.Events().OnAdd = [&](TUltraLinkObject*, TUltraLinkObject*) { ++adds; };
    list.Events().OnClear = [&](TUltraLinkObject*) { ++clears; };
    list.Events().OnDelete = [&](TUltraLinkObject*, int) { ++deletes; };
    list.Events().OnChange = [&](TUltraLinkObject*, int index, TUltraLinkObject* source) {
        EXPECT_EQ(index, 0);
        EXPECT_EQ(static_cast<TTestKeyItem*>(source)->Key, 42);
        ++changes;
    };
    auto* child = new TTestKeyItem(&list, 1);
    list.Add(child);
    list.Add(new TTestKeyItem(&list, 2));
    EXPECT_EQ(adds, 2);
    // The handlers were set before the child was added, and adding copied them to the child.
    EXPECT_TRUE(child->EventsIfSet() && child->EventsIfSet()->OnAdd);

    TTestKeyItem source(nullptr, 42);
    // ChangeItem copies the content of the source through AssignTo, so the child object in the
    // list stays and the source remains with the caller.
    list.ChangeItem(0, &source);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(static_cast<TTestKeyItem*>(list.GetItem(0))->Key, 42);

    auto extracted = list.Extract(1);
    ASSERT_TRUE(extracted);
    // Taking a child out with Extract fires OnDelete just as a delete does, although the child
    // lives on.
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(list.GetCount(), 1);

    list.Clear();  // OnClear set: no OnDelete per child
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(deletes, 1);
}

TEST(LinkObjectSort, ChangeItemResortsAndSortOrdersAnyInput) {
    TUltraLinkObject list;
    for (int k : {10, 20, 30, 40}) list.Add(new TTestKeyItem(&list, k));
    TTestKeyItem source(nullptr, 35);
    list.ChangeItem(0, &source);
    // The first child changes from 10 to 35 and has to move from index 0 to index 2 to keep the
    // list sorted.
    EXPECT_EQ(ListKeys(list), (std::vector<int>{20, 30, 35, 40}));

    for (int n : {0, 1, 2, 3, 17, 200}) {
        // An unsorted list accepts equal keys and keeps them in arrival order, so Sort gets truly
        // mixed input with duplicates, including the empty and one-child cases.
        TUltraItemObject raw;
        unsigned seed = static_cast<unsigned>(n) * 7919u + 1;
        std::vector<int> expected;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int key = static_cast<int>(seed % 50);  // with duplicates
            raw.Add(new TTestKeyItem(&raw, key));
            expected.push_back(key);
        }
        raw.Sort();
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListKeys(raw), expected) << n;
    }
}

TEST(LinkObjectFind, BinarySearchAnswers) {
    TUltraLinkObject list;
    for (int k : {5, 7, 9}) list.Add(new TTestKeyItem(&list, k));
    struct Case {
        int key;
        int expected;
    };
    // A key between two children answers minus its insertion index: 6 belongs at 1 and gives -1, 8
    // belongs at 2 and gives -2. Keys before the first or after the last child, such as 3 and 10,
    // give UltraNotComparable instead of a position.
    for (const Case c : {Case{5, 0}, Case{7, 1}, Case{9, 2}, Case{3, UltraNotComparable}, Case{6, -1}, Case{8, -2},
                         Case{10, UltraNotComparable}}) {
        TTestKeyItem probe(nullptr, c.key);
        EXPECT_EQ(list.Find(&probe), c.expected) << c.key;
    }
    TTestKeyItem probe(nullptr, 9);
    int index = -1;
    bool before = true;
    // True means that an equal child exists, and index is then its position, 2 for key 9.
    EXPECT_TRUE(list.FindInsertPos(&probe, index, before));
    EXPECT_EQ(index, 2);

    // One child: found or not comparable, nothing in between.
    TUltraLinkObject one;
    one.Add(new TTestKeyItem(&one, 5));
    for (const Case c : {Case{5, 0}, Case{4, UltraNotComparable}, Case{6, UltraNotComparable}}) {
        TTestKeyItem p(nullptr, c.key);
        EXPECT_EQ(one.Find(&p), c.expected) << c.key;
    }
    TUltraLinkObject none;
    EXPECT_EQ(none.Find(&probe), UltraNotComparable);
}

// Each test gets its own fixture object and so its own folder, which is removed with it. That is
// why the tests can reuse plain names such as "tree.dat".
class TreeFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
};

// One TUltraLinkTextIndexItem (Text "ab", Id 7) under an item object.
const char* kSmallTree =
    "01000000"
    "00000000"
    "01000000"
    "01000000"  // root node: version, ID, LastID, 1 child
    "17000000"
    "54556c7472614c696e6b54657874496e6465784974656d"  // "TUltraLinkTextIndexItem"
    "020000006162"
    "07000000"  // Text "ab", Id 7
    "01000000"
    "01000000"
    "00000000"
    "00000000"  // its node: version, ID 1, LastID 0, no children
    "01000000"
    "01000000";  // root module part: version 1, index off

TEST_F(TreeFileTest, SmallTreeHasTheDocumentedBytesBothWays) {
    // 16 bytes of root node, 4 + 23 for the class name, 4 + 2 for the text, 4 for the Id, 16 for
    // the child's node and 8 for the module part make 77.
    EXPECT_EQ(Hex(kSmallTree).size(), 77);
    TUltraItemObject root;
    auto* entry = new TUltraLinkTextIndexItem(&root);
    entry->Text = QStringLiteral("ab");
    entry->Id = 7;
    root.Add(entry);
    const QString p = Path(QStringLiteral("tree.dat"));
    root.SaveToFile(p);
    EXPECT_EQ(FileBytes(p).toHex(), QByteArray(kSmallTree));

    const QString q = Path(QStringLiteral("given.dat"));
    ASSERT_TRUE(WriteFileBytes(q, Hex(kSmallTree)));
    TUltraItemObject loaded;
    loaded.LoadFromFile(q);
    ASSERT_EQ(loaded.GetCount(), 1);
    auto* e = dynamic_cast<TUltraLinkTextIndexItem*>(loaded.GetItem(0));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Text, QStringLiteral("ab"));
    EXPECT_EQ(e->Id, 7);
    EXPECT_EQ(e->ID, 1);
    EXPECT_EQ(loaded.LastID, 1);

    const QString r = Path(QStringLiteral("again.dat"));
    loaded.SaveToFile(r);
    // Saving the loaded tree again must give the same bytes, so no field was lost or altered on
    // the way in.
    EXPECT_EQ(FileBytes(r), Hex(kSmallTree));
}

TEST_F(TreeFileTest, SaveAndLoadKeepClassesOrderIdsAndEvents) {
    TUltraItemObject root;
    root.ID = 11;
    auto* a = new TTestKeyItem(&root, 30);
    root.Add(a);
    a->Add(new TTestKeyItem(a, 1));
    root.Add(new TUltraLinkTextIndexItem(&root));
    root.Add(new TTestKeyItem(&root, 10));
    // Removes the middle child, leaving a gap in the IDs. The load must keep 1 and 3 as stored;
    // numbering the children afresh would give 1 and 2.
    root.Delete(1);
    const QString p = Path(QStringLiteral("t.dat"));
    root.SaveToFile(p);

    TUltraItemObject loaded;
    int adds = 0;
    loaded.Events().OnAdd = [&](TUltraLinkObject*, TUltraLinkObject*) { ++adds; };
    loaded.LoadFromFile(p);
    EXPECT_EQ(adds, 0);  // loading fires no OnAdd
    EXPECT_EQ(loaded.ID, 11);
    EXPECT_EQ(loaded.LastID, 3);
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(ListKeys(loaded), (std::vector<int>{30, 10}));  // unsorted: stored order
    EXPECT_EQ(Ids(loaded), (std::vector<int>{1, 3}));
    EXPECT_EQ(loaded.GetItem(0)->GetCount(), 1);
    EXPECT_TRUE(loaded.GetItem(0)->EventsIfSet() && loaded.GetItem(0)->EventsIfSet()->OnAdd);  // events copied
    // Each loaded child must point back to the object it was loaded into.
    EXPECT_EQ(loaded.GetItem(0)->ParentLink(), &loaded);

    // A tree without events loads nodes without them (a library's many
    // items carry none), and a node that loses its events drops them.
    TUltraItemObject plain;
    plain.LoadFromFile(p);
    ASSERT_EQ(plain.GetCount(), 2);
    EXPECT_EQ(plain.GetItem(0)->EventsIfSet(), nullptr);
    EXPECT_EQ(plain.GetItem(0)->GetItem(0)->EventsIfSet(), nullptr);
    EXPECT_EQ(plain.GetItem(0)->Data(), nullptr);
    loaded.CopyEventsTo(plain.GetItem(1));
    EXPECT_TRUE(plain.GetItem(1)->EventsIfSet() != nullptr);
    // The source has no events, so copying from it takes away those the child was given two lines
    // above.
    plain.CopyEventsTo(plain.GetItem(1));
    EXPECT_EQ(plain.GetItem(1)->EventsIfSet(), nullptr);
}

TEST_F(TreeFileTest, ASortedListStoredOutOfOrderIsSortedOnLoad) {
    TUltraItemObject unsorted;
    // The list is unsorted, so the file holds the children as 3, 1, 2.
    for (int k : {3, 1, 2}) unsorted.Add(new TTestKeyItem(&unsorted, k));
    const QString p = Path(QStringLiteral("o.dat"));
    unsorted.SaveToFile(p);

    TUltraLinkModule sorted;  // a module loads the same record
    // The flag is set on the loading object before the load, since the order of the children in
    // the file alone does not decide it.
    sorted.Sorted = true;
    sorted.LoadFromFile(p);
    EXPECT_EQ(ListKeys(sorted), (std::vector<int>{1, 2, 3}));
}

TEST_F(TreeFileTest, MissingFileLeavesTheTreeAlone) {
    TUltraItemObject root;
    root.Add(new TTestKeyItem(&root, 1));
    root.LoadFromFile(Path(QStringLiteral("nothing.dat")));
    EXPECT_EQ(root.GetCount(), 1);
    root.SaveToFile(Path(QStringLiteral(".dat")));  // no base name: nothing written
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// A save that cannot reach the disk must say so, naming the file, and leave
// whatever stood at the target as it was.
TEST_F(TreeFileTest, SavesThatCannotReachTheDiskRaiseAndKeepWhatWasThere) {
    // A plain file standing where the first case needs a folder, so nothing can be created below
    // it.
    const QString blocker = Path(QStringLiteral("plain-file"));
    ASSERT_TRUE(WriteFileBytes(blocker, "keep"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("a-folder")));
    struct Case {
        const char* name;
        QString target;
        bool turnIntoFolderWhileSaving;
    };
    const std::vector<Case> cases = {
        {"folder is a file", Path(QStringLiteral("plain-file/list.dat")), false},
        {"target is a folder", Path(QStringLiteral("a-folder")), false},
        {"target replaced by a folder before the commit", Path(QStringLiteral("late.dat")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestHookItem root;
        root.Add(new TTestKeyItem(&root, 5));
        if (c.turnIntoFolderWhileSaving) {
            // The hook refers to the case by reference; this is fine because it runs only inside
            // the SaveToFile call below, while both are alive.
            root.Hook = [&] {
                // The steps make a file appear at the target, move it aside and put a folder with
                // content in its place. The save has already begun by then and fails only when it
                // tries to put its result there, since a file cannot replace a folder.
                ASSERT_TRUE(WriteFileBytes(c.target, "old bytes"));
                ASSERT_TRUE(QFile::rename(c.target, c.target + QStringLiteral(".moved")));
                ASSERT_TRUE(QDir().mkpath(c.target + QStringLiteral("/inside")));
            };
        }
        try {
            root.SaveToFile(c.target);
            // Reached only when SaveToFile returns normally, so a silent failure to save is
            // reported too.
            ADD_FAILURE() << "no error raised";
        } catch (const EUltraStreamError& e) {
            EXPECT_TRUE(e.Message().contains(c.target)) << e.Message().toStdString();
        }
    }
    EXPECT_EQ(FileBytes(blocker), QByteArray("keep"));
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("late.dat/inside"))).isDir());
    // No temporary file is left behind beside the targets.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("late.dat.moved"), QStringLiteral("plain-file")}));
}

TEST_F(TreeFileTest, DamagedFilesRaiseNameTheFileAndStayUntouched) {
    TUltraItemObject root;
    for (int k : {1, 2}) root.Add(new TTestKeyItem(&root, k));
    const QString good = Path(QStringLiteral("good.dat"));
    root.SaveToFile(good);
    const QByteArray bytes = FileBytes(good);
    // Offsets into the record: the root's count is at 12, the first child's
    // class name length at 16.
    const qsizetype firstName = 16;
    // Overwrites bytes without changing the length, so the offsets of all later fields stay as
    // they were.
    auto patched = [&](qsizetype at, const char* hex) {
        QByteArray b = bytes;
        const QByteArray h = Hex(hex);
        b.replace(at, h.size(), h);
        return b;
    };
    QByteArray unknown = bytes;
    // The new name has the same length, so the record still reads correctly and only the class
    // lookup can fail.
    unknown.replace(QByteArray("TTestKeyItem"), QByteArray("TTestKeyItex"));
    struct Case {
        const char* name;
        QByteArray data;
    };
    // The patched numbers are stored low byte first: 01400000 is 16385, one above the limit,
    // feffffff is -2, and 00e1f505 is 100,000,000 children.
    const std::vector<Case> cases = {
        {"truncated in a child", bytes.left(bytes.size() - 20)},
        {"truncated in the last value", bytes.left(bytes.size() - 2)},
        {"unknown class", unknown},
        {"text length above 16384", patched(firstName, "01400000")},
        {"negative text length", patched(firstName, "feffffff")},
        {"child count beyond the data", patched(12, "00e1f505")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = Path(QStringLiteral("bad.dat"));
        ASSERT_TRUE(WriteFileBytes(p, c.data));
        TUltraItemObject target;
        // This child shows what a failed load does to the earlier content: the count of 0 below
        // means that it is gone as well.
        target.Add(new TTestKeyItem(&target, 99));
        try {
            target.LoadFromFile(p);
            ADD_FAILURE() << "no error raised";
        } catch (const EUltraStreamError& e) {
            EXPECT_TRUE(e.Message().contains(p)) << e.Message().toStdString();
        }
        EXPECT_EQ(target.GetCount(), 0);  // nothing half-loaded
        // Loading must never write to the file, so the damaged data stays available as it was.
        EXPECT_EQ(FileBytes(p), c.data);
    }
}

TEST_F(TreeFileTest, AnUnreadableDateTimeFailsTheLoadNamingTheFile) {
    TUltraItemObject root;
    auto* dated = new TTestDatedItem(&root);
    dated->When = QDateTime(QDate(2006, 5, 12), QTime(10, 3, 4));
    root.Add(dated);
    const QString p = Path(QStringLiteral("dated.dat"));
    root.SaveToFile(p);
    QByteArray bytes = FileBytes(p);
    // Makes sure the date text is really in the file in this form; otherwise the replacement would
    // change nothing and the load would rightly succeed.
    ASSERT_TRUE(bytes.contains("2006-5-12 10:03:04"));
    // Both texts are 18 characters long, so the stored length still fits and only reading the date
    // can fail.
    bytes.replace(QByteArray("2006-5-12 10:03:04"), QByteArray("yesterday at 10 am"));
    ASSERT_TRUE(WriteFileBytes(p, bytes));

    TUltraItemObject loaded;
    try {
        loaded.LoadFromFile(p);
        ADD_FAILURE() << "no error raised";
    } catch (const EUltraStreamError& e) {
        EXPECT_TRUE(e.Message().contains(p)) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("yesterday at 10 am"))) << e.Message().toStdString();
    }
    EXPECT_EQ(loaded.GetCount(), 0);
    EXPECT_EQ(FileBytes(p), bytes);
}

TEST_F(TreeFileTest, ChildrenNestedWithoutEndFailTheLoad) {
    // A chain of index entries, each the only child of the one before.
    QByteArray data =
        Hex("01000000"
            "00000000"
            "01000000"
            "01000000");
    // The load has to refuse this depth with an error; going down one call per level without a
    // limit could exhaust the stack.
    const int levels = 3000;
    for (int i = 0; i < levels; ++i) {
        data += Hex("17000000") + QByteArray("TUltraLinkTextIndexItem");
        data +=
            Hex("00000000"
                "07000000");  // Text "", Id 7
        data +=
            Hex("01000000"
                "01000000"
                "01000000");                                    // version, ID, LastID
        // The child count ends a node's record and its child follows directly, so a count of 1
        // nests the next entry inside this one.
        data += Hex(i + 1 < levels ? "01000000" : "00000000");  // one child, the last none
    }
    const QString p = Path(QStringLiteral("deep.dat"));
    ASSERT_TRUE(WriteFileBytes(p, data));
    // A plain TUltraLinkObject reads only the node part, so the data needs no module part after
    // the chain.
    TUltraLinkObject root;
    try {
        root.LoadFromFile(p);
        ADD_FAILURE() << "no error raised";
    } catch (const EUltraStreamError& e) {
        EXPECT_TRUE(e.Message().contains(p)) << e.Message().toStdString();
    }
    EXPECT_EQ(root.GetCount(), 0);

    // A few levels are no problem.
    QByteArray shallow =
        Hex("01000000"
            "00000000"
            "01000000"
            "01000000");
    // The counts written are 1, 1 and 0, which gives a chain of three entries below the root.
    for (int i = 0; i < 3; ++i) {
        shallow += Hex("17000000") + QByteArray("TUltraLinkTextIndexItem") +
                   Hex("00000000"
                       "07000000");
        shallow += Hex("01000000"
                       "01000000"
                       "01000000") +
                   Hex(i < 2 ? "01000000" : "00000000");
    }
    ASSERT_TRUE(WriteFileBytes(p, shallow));
    // The same root is used again, so this also shows that a failed load leaves it fit for another
    // one.
    root.LoadFromFile(p);
    ASSERT_EQ(root.GetCount(), 1);
    EXPECT_EQ(root.GetItem(0)->GetItem(0)->GetCount(), 1);
}

TEST_F(TreeFileTest, ANamedPipeIsNotLoaded) {
    const QString pipe = Path(QStringLiteral("pipe.dat"));
    // Opening a pipe for reading normally waits until something opens it for writing. Nothing does
    // here, so a load that opened it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    TUltraItemObject root;
    root.Add(new TTestKeyItem(&root, 1));
    root.LoadFromFile(pipe);  // returns at once, like a missing file
    EXPECT_EQ(root.GetCount(), 1);
}

TEST_F(TreeFileTest, ALenientLoadOfAnImpossibleChildCountReadsWhatIsThere) {
    TUltraItemObject root;
    for (int k : {1, 2}) root.Add(new TTestKeyItem(&root, k));
    const QString p = Path(QStringLiteral("count.dat"));
    root.SaveToFile(p);
    QByteArray bytes = FileBytes(p);
    // Offset 12 follows the version, ID and LastID, 4 bytes each. The new value is 2147483647, the
    // largest signed 32-bit number.
    bytes.replace(12, 4, Hex("ffffff7f"));  // the root's child count
    ASSERT_TRUE(WriteFileBytes(p, bytes));

    TUltraItemObject loaded;
    TUltraStream s;
    // Opened with false, the stream does not raise on bad data, unlike LoadFromFile in the tests
    // above.
    ASSERT_TRUE(s.OpenRead(p, false));
    loaded.LoadFromStream(&s);  // no attempt to make room for 2^31 children
    EXPECT_EQ(ListKeys(loaded), (std::vector<int>{1, 2}));
}

TEST_F(TreeFileTest, AStreamLoadStopsAtAnUnknownClassKeepingEarlierChildren) {
    TUltraItemObject root;
    root.Add(new TTestKeyItem(&root, 1));
    // Saving needs no registration: the class name is written all the same, and only the load
    // misses the class.
    root.Add(new TTestUnregistered(&root));
    root.Add(new TTestKeyItem(&root, 3));
    const QString p = Path(QStringLiteral("u.dat"));
    root.SaveToFile(p);

    TUltraItemObject loaded;
    TUltraStream s;
    ASSERT_TRUE(s.OpenRead(p, false));
    loaded.LoadFromStream(&s);  // lenient stream: as the format always did
    // The child with key 3 is lost too. A child's record starts with its class name but gives no
    // length for its content, so a reader that does not know the class cannot skip to the next
    // child.
    EXPECT_EQ(loaded.GetCount(), 1);
}

// Registered by the test itself; declared in this file's anonymous
// namespace, it still registers and stores under its bare name.
class TTestRegisteredLater : public TUltraItemObject {
public:
    using TUltraItemObject::TUltraItemObject;
};

TEST(ClassRegistry, UnregisteredClassesAreNotFoundOrLoaded) {
    TUltraClassManager* reg = TUltraClassManager::Instance();
    // The registry is shared by the whole program and already holds other classes, so counts are
    // compared with this value and not with fixed numbers.
    const int before = reg->ClassCount();
    RegisterUltraClass<TTestRegisteredLater>();
    EXPECT_EQ(reg->ClassCount(), before + 1);
    EXPECT_EQ(FindUltraClass(QStringLiteral("TTestRegisteredLater")), UltraClassOf<TTestRegisteredLater>());
    // Entries stay ordered by name, ignoring case.
    for (int i = 1; i < reg->ClassCount(); ++i)
        EXPECT_LT(UltraCompareText(reg->GetEntry(i - 1)->ClassIdName, reg->GetEntry(i)->ClassIdName), 0);
    EXPECT_EQ(reg->GetEntry(reg->ClassCount()), nullptr);

    // Besides being tested, this restores the shared registry for the tests that run later.
    reg->UnregisterClass(UltraClassOf<TTestRegisteredLater>());
    EXPECT_EQ(reg->ClassCount(), before);
    EXPECT_EQ(FindUltraClass(QStringLiteral("TTestRegisteredLater")), nullptr);
    TUltraItemObject parent;
    EXPECT_EQ(parent.CreateItemByClassName(QStringLiteral("TTestRegisteredLater")), nullptr);
    TTestRegisteredLater item;
    // An object knows its class name from its own type, so the name is still right after the class
    // has left the registry.
    EXPECT_EQ(item.ClassName(), QStringLiteral("TTestRegisteredLater"));
}

TEST(ClassRegistry, FirstRegistrationWinsAndLookupIgnoresCase) {
    // The name differs from TTestKeyItem in case only, so it counts as taken. Static storage keeps
    // the info valid for as long as the registry could refer to it.
    static const TUltraClassInfo other{QStringLiteral("TTESTKEYITEM"),
                                       [](TUltraComponent* o) -> TUltraLinkObject* { return new TUltraItemObject(o); }};
    const int before = TUltraClassManager::Instance()->ClassCount();
    RegisterUltraClass(&other);
    EXPECT_EQ(TUltraClassManager::Instance()->ClassCount(), before);
    EXPECT_EQ(FindUltraClass(QStringLiteral("ttestkeyitem")), UltraClassOf<TTestKeyItem>());
    EXPECT_NE(FindUltraClass(QStringLiteral("TUltraLinkTextIndexItem")), nullptr);
    EXPECT_EQ(FindUltraClass(QStringLiteral("TNoSuchClass")), nullptr);

    TUltraItemObject parent;
    // The new item has the parent set but is not in its list, so the parent will not delete it and
    // the test must own it.
    std::unique_ptr<TUltraLinkObject> made(parent.CreateItemByClassName(QStringLiteral("TTestKeyItem")));
    ASSERT_NE(dynamic_cast<TTestKeyItem*>(made.get()), nullptr);
    EXPECT_EQ(made->ParentLink(), &parent);
    EXPECT_EQ(made->ClassName(), QStringLiteral("TTestKeyItem"));
}

}  // namespace

namespace {

TEST(LinkObjectOwnership, DeleteFromOwnerExtractAndRawSlots) {
    TUltraItemObject list;
    auto* a = new TTestKeyItem(&list, 1);
    auto* b = new TTestKeyItem(&list, 2);
    list.Add(a);
    list.Add(b);
    int deleted = -1;
    list.Events().OnDelete = [&](TUltraLinkObject*, int index) { deleted = index; };
    // This deletes the object it is called on, so b must not be used afterwards. The owner still
    // fires OnDelete with the child's index, 1.
    b->DeleteFromOwner();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.Extract(5), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);

    // Raw slots: exchange and replace without events or IDs.
    list.Add(new TTestKeyItem(&list, 3));
    list.ExchangeItems(0, 1);
    EXPECT_EQ(ListKeys(list), (std::vector<int>{3, 1}));
    // The list takes over the new child and hands back the old one, which is freed when the
    // returned pointer goes out of scope.
    std::unique_ptr<TUltraLinkObject> old = list.SetItem(0, new TTestKeyItem(&list, 9));
    EXPECT_EQ(static_cast<TTestKeyItem*>(old.get())->Key, 3);
    EXPECT_EQ(ListKeys(list), (std::vector<int>{9, 1}));
    // Lowering the count drops the children past it, here the one with key 1.
    list.SetCount(1);
    EXPECT_EQ(ListKeys(list), (std::vector<int>{9}));
}

TEST(LinkObjectOwnership, AssignCopiesTheNodeFieldsOnly) {
    TUltraItemObject source;
    source.ID = 4;
    // Adding a child below raises this to 9, which is the value the target must receive.
    source.LastID = 8;
    source.Tag = 15;
    source.Add(new TTestKeyItem(&source, 1));
    TUltraLinkObject target;
    target.Assign(&source);
    EXPECT_EQ(target.ID, 4);
    EXPECT_EQ(target.LastID, 9);
    EXPECT_EQ(target.Tag, 15);
    // The target starts out sorted, so this shows that the flag is copied from the unsorted
    // source.
    EXPECT_FALSE(target.Sorted);
    // Children are not copied, although the copied LastID already counts them.
    EXPECT_EQ(target.GetCount(), 0);
}

}  // namespace

namespace {

// Children of several classes in runs and alone, over many read blocks, so
// that class names fall across a block's end at every offset; and one
// name stored in other letter case, which still finds its class.
TEST_F(TreeFileTest, ChildrenOfMixedClassesLoadEachAsItsOwnClass) {
    TUltraItemObject root;
    std::vector<int> kinds;
    for (int i = 0; i < 20000; ++i) {
        // The pattern repeats in stretches of 21: seven index entries, then fourteen others in
        // which multiples of 5 are dated items. For i from 0 to 20, that gives kind 1 for 0 to 6,
        // kind 2 for 10, 15 and 20, and kind 0 for the rest.
        const int kind = (i / 7) % 3 == 0 ? 1 : (i % 5 == 0 ? 2 : 0);
        kinds.push_back(kind);
        if (kind == 0) {
            root.Add(new TTestKeyItem(&root, i));
        } else if (kind == 1) {
            auto* e = new TUltraLinkTextIndexItem(&root);
            // Text lengths from 0 to 12 vary the size of the records, so the class names do not
            // fall at regular offsets.
            e->Text = QString(i % 13, QLatin1Char('x'));
            e->Id = i;
            root.Add(e);
        } else {
            auto* d = new TTestDatedItem(&root);
            d->When = QDateTime(QDate(2000, 1, 1).addDays(i), QTime(1, 2, 3));
            root.Add(d);
        }
    }
    const QString p = Path(QStringLiteral("mixed.dat"));
    root.SaveToFile(p);
    // The last child's name in capitals: same length, so the file stays whole.
    QByteArray bytes = FileBytes(p);
    // The name to change depends on the kind of the last child. For i = 19999 that is kind 0, so
    // TTestKeyItem is put in capitals.
    const QByteArray name = QByteArray(kinds.back() == 0   ? "TTestKeyItem"
                                       : kinds.back() == 1 ? "TUltraLinkTextIndexItem"
                                                           : "TTestDatedItem");
    // Searching from the end finds the last child's name; the thousands of earlier ones stay as
    // they were.
    const qsizetype at = bytes.lastIndexOf(name);
    ASSERT_GE(at, 0);
    bytes.replace(at, name.size(), name.toUpper());
    ASSERT_TRUE(WriteFileBytes(p, bytes));

    TUltraItemObject loaded;
    loaded.LoadFromFile(p);
    ASSERT_EQ(loaded.GetCount(), static_cast<int>(kinds.size()));
    for (int i = 0; i < loaded.GetCount(); ++i) {
        SCOPED_TRACE(i);
        TUltraLinkObject* c = loaded.GetItem(i);
        // Each branch checks the exact class and then a value derived from i, so a child built as
        // the wrong class or read from a wrong offset is caught.
        if (kinds[static_cast<size_t>(i)] == 0) {
            auto* k = dynamic_cast<TTestKeyItem*>(c);
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->Key, i);
        } else if (kinds[static_cast<size_t>(i)] == 1) {
            auto* e = dynamic_cast<TUltraLinkTextIndexItem*>(c);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->Id, i);
            EXPECT_EQ(e->Text.size(), i % 13);
        } else {
            auto* d = dynamic_cast<TTestDatedItem*>(c);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->When, QDateTime(QDate(2000, 1, 1).addDays(i), QTime(1, 2, 3)));
        }
    }
}

// The child list against std::vector, step by step: the same children in
// the same order after every kind of change, growth included, and every
// child freed once (the sanitizer build checks that).
TEST(LinkObjectChildList, ChangesKeepTheOrderAStdVectorKeeps) {
    TUltraChildList list;
    std::vector<int> model;
    // The items have no owner, so the list's slots alone are responsible for freeing them.
    auto item = [](int Key) { return std::unique_ptr<TUltraLinkObject>(new TTestKeyItem(nullptr, Key)); };
    // Compares size, emptiness, each key and the distance between the iterators. An empty slot is
    // a failure here, so this may be called only while all slots are filled.
    auto expectSame = [&](const char* Step) {
        SCOPED_TRACE(Step);
        ASSERT_EQ(list.size(), model.size());
        EXPECT_EQ(list.empty(), model.empty());
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_NE(list[i], nullptr) << i;
            EXPECT_EQ(static_cast<TTestKeyItem*>(list[i].get())->Key, model[i]) << i;
        }
        EXPECT_EQ(static_cast<size_t>(list.end() - list.begin()), model.size());
    };
    expectSame("empty");
    for (int k = 0; k < 9; ++k) {
        list.emplace_back(item(k));
        model.push_back(k);
    }
    expectSame("appended past several growths");
    list.insert(list.begin(), item(100));
    model.insert(model.begin(), 100);
    // The iterator is taken afresh from begin() for each call, because an insertion may move the
    // storage and leave older ones invalid.
    list.insert(list.begin() + 5, item(105));
    model.insert(model.begin() + 5, 105);
    list.insert(list.end(), item(111));
    model.insert(model.end(), 111);
    expectSame("inserted at the front, the middle and the end");
    list.erase(list.begin() + 2);
    model.erase(model.begin() + 2);
    // The range is half open: the children at 1, 2 and 3 go and the one at 4 stays.
    list.erase(list.begin() + 1, list.begin() + 4);
    model.erase(model.begin() + 1, model.begin() + 4);
    // An empty range must remove nothing, so the model has no matching step.
    list.erase(list.begin() + 3, list.begin() + 3);
    expectSame("erased one, a range and an empty range");
    list.pop_back();
    model.pop_back();
    std::swap(list[0], list[1]);
    std::swap(model[0], model[1]);
    expectSame("popped and swapped");
    list.reserve(1000);
    expectSame("room made ahead");
    list.resize(3);
    model.resize(3);
    expectSame("shrunk");
    // Growing adds empty slots. The model cannot hold those, so they are checked directly and
    // removed again before the next comparison.
    list.resize(5);
    EXPECT_EQ(list[3], nullptr);
    EXPECT_EQ(list[4], nullptr);
    list.resize(3);
    list.push_back(item(7));
    model.push_back(7);
    expectSame("grown with empty slots, then shrunk and appended");
    list.clear();
    model.clear();
    expectSame("cleared");
    // Clearing must leave the list usable, whether or not it keeps its storage.
    list.emplace_back(item(1));
    model.push_back(1);
    expectSame("used again after clearing");
}

}  // namespace
