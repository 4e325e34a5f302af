// Saves that find the file already holding the record leave it alone; any
// difference, however small, writes the file again.
#include "foundation/fwtesthelpers.h"
#include "foundation/ultracomponent.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrasavedfile.h"
#include "foundation/ultrastream.h"
#include "support/pinnedfile.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class Record : public TUltraComponent {
public:
    QString Text;
    int32_t Number = 0;
    void SaveToStream(TUltraStream* S) override {
        S->WriteString(Text);
        S->WriteInteger(Number);
    }
    void LoadFromStream(TUltraStream* S) override {
        Text = S->ReadString();
        Number = S->ReadInteger();
    }
};

}  // namespace

TEST(SavedFile, FileHoldsBytesOnlyForTheSameBytes) {
    QTemporaryDir dir;
    const QString p = dir.filePath("f.dat");
    struct Case {
        const char* name;
        const char* onDisk;  // nullptr: no file
        QByteArray asked;
        bool holds;
    } cases[] = {
        {"missing file", nullptr, "abc", false},
        {"missing file, empty bytes", nullptr, "", false},
        {"same bytes", "abc", "abc", true},
        {"empty file, empty bytes", "", "", true},
        {"same size, last byte differs", "abc", "abd", false},
        {"longer file", "abcd", "abc", false},
        {"shorter file", "ab", "abc", false},
    };
    for (const Case& c : cases) {
        QFile::remove(p);
        if (c.onDisk) {
            ASSERT_TRUE(WriteFileBytes(p, c.onDisk));
        }
        EXPECT_EQ(FileHoldsBytes(p, c.asked), c.holds) << c.name;
    }
    // More than one read block, differing only near the end.
    QByteArray big(200000, 'x');
    ASSERT_TRUE(WriteFileBytes(p, big));
    EXPECT_TRUE(FileHoldsBytes(p, big));
    big[199990] = 'y';
    EXPECT_FALSE(FileHoldsBytes(p, big));
    // A folder holds no bytes.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    EXPECT_FALSE(FileHoldsBytes(dir.filePath("sub"), QByteArray()));
}

TEST(SavedFile, AnUnchangedRecordKeepsItsFileAndAChangedOneIsWrittenAndReadsBack) {
    QTemporaryDir dir;
    const QString p = dir.filePath("folder/record.dat");
    Record r;
    r.Text = QStringLiteral("first");
    r.Number = 7;
    EXPECT_TRUE(SaveToFileIfChanged(&r, p));  // no file yet: made, folder too
    auto pin = std::make_unique<zyntest::PinnedFile>(p);
    ASSERT_TRUE(pin->Pinned());
    EXPECT_FALSE(SaveToFileIfChanged(&r, p));
    EXPECT_TRUE(pin->Untouched());
    // The same bytes as a plain save: readers see no difference.
    auto plain = [&r, &p] {
        TUltraStream s;
        s.OpenWriteMemory(p);
        r.SaveToStream(&s);
        return s.TakeWritten();
    };
    EXPECT_EQ(FileBytes(p), plain());
    // One number of the same size differs: written again.
    r.Number = 8;
    EXPECT_TRUE(SaveToFileIfChanged(&r, p));
    EXPECT_FALSE(pin->Untouched());
    pin.reset();
    Record back;
    back.LoadFromFile(p);
    EXPECT_EQ(back.Text, r.Text);
    EXPECT_EQ(back.Number, 8);
    // A file someone else damaged is put right even though the record is
    // what was saved last.
    ASSERT_TRUE(WriteFileBytes(p, "junk"));
    EXPECT_TRUE(SaveToFileIfChanged(&r, p));
    EXPECT_EQ(FileBytes(p), plain());
}

TEST(SavedFile, AFileThatCannotBeWrittenRaisesAndStaysAsItWas) {
    QTemporaryDir dir;
    // A plain file stands where the folder should be.
    ASSERT_TRUE(WriteFileBytes(dir.filePath("blocked"), "keep"));
    Record r;
    r.Text = QStringLiteral("x");
    EXPECT_THROW(SaveToFileIfChanged(&r, dir.filePath("blocked/record.dat")), EUltraStreamError);
    EXPECT_EQ(FileBytes(dir.filePath("blocked")), QByteArray("keep"));
}
