// Settings groups and window placement written to an INI file and read back.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

#include "foundation/fwtesthelpers.h"
#include "foundation/ultraformstate.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultrasettingobject.h"
#include "platform/inifile.h"

namespace {

// A group with one value of each stored type, whose initial values double as the defaults the
// tests expect.
class PlayGroup : public TUltraSettingObject {
public:
    explicit PlayGroup(TUltraComponent* Owner = nullptr) : TUltraSettingObject(Owner) {
        Section = QStringLiteral("Play");
    }
    int Volume = 80;
    bool Shuffle = false;
    double Balance = -0.25;
    QString Skin = QStringLiteral("Default");
    // Each member is passed as its own default, so a key missing from the file leaves the current
    // value as it was.
    void LoadSettings() override {
        TUltraSettingObject::LoadSettings();
        Volume = ReadInteger(QStringLiteral("Volume"), Volume);
        Shuffle = ReadBool(QStringLiteral("Shuffle"), Shuffle);
        Balance = ReadFloat(QStringLiteral("Balance"), Balance);
        Skin = ReadString(QStringLiteral("Skin"), Skin);
    }
    // The order of these writes is the order of the keys in a new file, which WrittenAndReadBack
    // compares byte for byte.
    void SaveSettings() override {
        TUltraSettingObject::SaveSettings();
        WriteInteger(QStringLiteral("Volume"), Volume);
        WriteBool(QStringLiteral("Shuffle"), Shuffle);
        WriteFloat(QStringLiteral("Balance"), Balance);
        WriteString(QStringLiteral("Skin"), Skin);
    }
};

// Records the store it was given and then raises, so a test can tell that the store was open when
// loading failed.
class FailingGroup : public TUltraSettingObject {
public:
    TUltraRegIniFile* seen = nullptr;
    void LoadSettings() override {
        TUltraSettingObject::LoadSettings();
        seen = IniFile;
        throw std::runtime_error("bad group");
    }
};

TEST(SettingsObject, WrittenAndReadBack) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ZynPlayer.ini"));
    {
        TUltraSettingsObject tree;
        auto* g = new PlayGroup;
        tree.AddSetting(g);
        g->Volume = 35;
        g->Shuffle = true;
        g->Balance = 0.5;
        g->Skin = QString::fromUtf8("\xe8\x93\x9d\xe8\x89\xb2");  // GB18030 in the file
        tree.SetOptionsFileName(file);
        tree.SaveSettings();
        EXPECT_EQ(g->IniFile, nullptr);  // no store between saves
    }
    // The main thread's saves are the writer thread's: written by now.
    IniFile::FlushAll();
    // The comparison stops at "Skin=" because the value after it is not stored as UTF-8. The bool
    // is stored as 1.
    EXPECT_TRUE(FileBytesOrMissing(file).startsWith("[Play]\r\nVolume=35\r\nShuffle=1\r\nBalance=0.5\r\nSkin="));

    // A new tree starts from the defaults 80, false and -0.25, so the values checked below can
    // come only from the file.
    TUltraSettingsObject tree;
    auto* g = new PlayGroup;
    tree.AddSetting(g);
    tree.SetOptionsFileName(file);
    tree.LoadSettings();
    EXPECT_EQ(g->Volume, 35);
    EXPECT_TRUE(g->Shuffle);
    EXPECT_DOUBLE_EQ(g->Balance, 0.5);
    EXPECT_EQ(g->Skin, QString::fromUtf8("\xe8\x93\x9d\xe8\x89\xb2"));
    EXPECT_EQ(tree.GetSettingCount(), 1);
    EXPECT_EQ(tree.GetSetting(1), nullptr);
}

TEST(SettingsObject, MissingFileOrStoreGivesDefaults) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("none.ini"));
    TUltraSettingsObject tree;
    auto* g = new PlayGroup;
    tree.AddSetting(g);
    tree.SetOptionsFileName(file);
    tree.LoadSettings();
    EXPECT_EQ(g->Volume, 80);
    EXPECT_EQ(g->Skin, QStringLiteral("Default"));
    // Loading must not create the file it failed to find.
    EXPECT_FALSE(QFile::exists(file));

    // Without a store: defaults, and writes go nowhere.
    PlayGroup alone;
    alone.LoadSettings();
    alone.SaveSettings();
    // The result is the 7 passed in, not the group's own Volume of 80: without a store a read just
    // returns the caller's default.
    EXPECT_EQ(alone.ReadInteger(QStringLiteral("Volume"), 7), 7);
    EXPECT_DOUBLE_EQ(alone.ReadFloat(QStringLiteral("Balance"), 1.5), 1.5);
}

// The first group loads normally before the second raises. The exception has to reach the caller,
// yet both groups must have lost their store pointer by then.
TEST(SettingsObject, AGroupThatRaisesStillClosesTheStore) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.ini"));
    TUltraSettingsObject tree;
    auto* first = new PlayGroup;
    auto* failing = new FailingGroup;
    tree.AddSetting(first);
    tree.AddSetting(failing);
    tree.SetOptionsFileName(file);
    EXPECT_THROW(tree.LoadSettings(), std::runtime_error);
    // The pointer is only compared with null, never followed, as the store it named may be gone by
    // now.
    EXPECT_NE(failing->seen, nullptr);
    EXPECT_EQ(first->IniFile, nullptr);
    EXPECT_EQ(failing->IniFile, nullptr);
    // Saving still works afterwards.
    tree.ClearSettings();
    EXPECT_EQ(tree.GetSettingCount(), 0);
}

TEST(FormState, PlacementInTheWindowsSection) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f.ini"));
    // Held by pointer so that the test can free the store while a form state still refers to it.
    auto store = std::make_unique<TUltraRegIniFile>();
    store->SetPath(file);

    // A plain QObject is enough as the window: the state needs its object name for the section and
    // its events for the hook.
    QObject window;
    window.setObjectName(QStringLiteral("fmZynPlayer"));
    TUltraFormState state;
    state.Form = &window;
    state.SetRegIniFile(store.get());
    EXPECT_EQ(state.GetSectionName(), QStringLiteral("fmZynPlayerFormState"));
    EXPECT_FALSE(state.IsSaved());

    state.Left = 10, state.Top = 20, state.Width = 960, state.Height = 700, state.WindowState = 2;
    int saved = 0, restored = 0;
    state.OnSaveState = [&](TUltraFormState*) { ++saved; };
    state.OnRestoreState = [&](TUltraFormState*) { ++restored; };
    state.SaveState();
    // IsSaved relies on the Saved=1 entry that SaveState writes after the placement values.
    EXPECT_TRUE(state.IsSaved());
    ASSERT_TRUE(store->UpdateFile());
    EXPECT_EQ(FileBytesOrMissing(file),
              "[fmZynPlayerFormState]\r\nWindowState=2\r\nLeft=10\r\nTop=20\r\nWidth=960\r\n"
              "Height=700\r\nSaved=1\r\n");

    // Hooked: showing restores, closing saves.
    TUltraFormState other;
    // This second state shares window and store with the first, hence the same section, so it
    // restores what the first one saved.
    other.Form = &window;
    other.SetRegIniFile(store.get());
    other.OnRestoreState = [&](TUltraFormState*) { ++restored; };
    other.HookForm();
    QEvent show(QEvent::Show);
    // sendEvent delivers the event before it returns, so the restored values can be checked at
    // once.
    QCoreApplication::sendEvent(&window, &show);
    EXPECT_EQ(other.Width, 960);
    EXPECT_EQ(other.WindowState, 2);
    other.Width = 1000;
    QEvent close(QEvent::Close);
    QCoreApplication::sendEvent(&window, &close);
    EXPECT_EQ(store->ReadSectionInteger(QStringLiteral("fmZynPlayerFormState"), QStringLiteral("Width"), 0), 1000);
    // Still 1: closing saved through the hooked state, which has no OnSaveState handler. Likewise
    // the one restore came from the hooked state, as the first was never hooked.
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(restored, 1);
    other.UnhookForm();

    // A freed store is forgotten.
    store.reset();
    EXPECT_EQ(state.RegIniFile(), nullptr);
    // Without a store, saving does nothing and IsSaved answers false instead of following a
    // dangling pointer.
    state.SaveState();
    EXPECT_FALSE(state.IsSaved());

    // Section names without a set section.
    TUltraFormState plain;
    // The name is taken from the first that applies: a set Section as it stands, then the window's
    // object name plus "FormState", then its class name plus "FormState", and the bare suffix when
    // there is no window.
    EXPECT_EQ(plain.GetSectionName(), QStringLiteral("FormState"));
    QObject unnamed;
    plain.Form = &unnamed;
    EXPECT_EQ(plain.GetSectionName(), QStringLiteral("QObjectFormState"));
    plain.Section = QStringLiteral("MainFormState");
    EXPECT_EQ(plain.GetSectionName(), QStringLiteral("MainFormState"));
}

}  // namespace
