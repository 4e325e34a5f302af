#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/fwtesthelpers.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultrawebproxy.h"
#include "platform/inifile.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

struct CleanCase {
    const char* in;
    const char* out;
};

TEST(CleanTitle, TidiesSongTexts) {
    const CleanCase cases[] = {
        // The entity is decoded first, then & and the brackets become spaces;
        // inner runs stay, the ends are trimmed.
        {"AC&amp;DC (Live)", "AC DC  Live"},
        {"  \t\x01Song\x02 ", "Song"},
        {"a-b/c\\d+e,f'g\"h", "a b c d e f g h"},
        // An address in the middle goes with one of its spaces.
        {"abc www.x.com def", "abc def"},
        {"abc WWW.X.COM def", "abc def"},
        {"abc x.com def", "abc def"},
        // At the end: the text before the space that precedes it.
        {"abc www.x.com", "abc"},
        // Alone: nothing left.
        {"www.x.com", ""},
        {"www.x.com def", "def"},
        // Only the first occurrence of each fragment.
        {"a www.b c www.d e", "a c www.d e"},
        {"Track.com", ""},
        // Letters beyond ASCII next to an address are text and stay.
        {"\xE4\xB8\x83www.x.com\xE9\xA6\x99", "\xE4\xB8\x83\xE9\xA6\x99"},
        {"%41%42", "AB"},
        // Letters whose lower case is longer (U+0130 lower-cases to two
        // characters) before the address: the address goes, they stay.
        {"\xC4\xB0stanbul www.x.com def", "\xC4\xB0stanbul def"},
        {"\xC4\xB0\xC4\xB0 \xC4\xB0 WWW.X.COM", "\xC4\xB0\xC4\xB0 \xC4\xB0"},
        {"\xC4\xB0 abc.COM \xC4\xB0x", "\xC4\xB0 \xC4\xB0x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TfmUltraGlobalRes::CleanTitle(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(TfmUltraGlobalRes::CleanTitle("a(b)c", '_'), "a_b_c");
}

TEST(CleanTitle, KeepsChineseTextWhoseBytesHoldABackslash) {
    // GB18030 characters whose second byte is 0x5C ('\') must not be cut.
    QByteArray bytes;
    for (int lead : {0x81, 0xB1, 0xD5, 0xFE}) {
        bytes += char(lead);
        bytes += char(0x5C);
    }
    const QString text = TextCodec::Decode("GB18030", bytes);
    ASSERT_EQ(text.size(), 4);
    for (QChar c : text) ASSERT_GE(c.unicode(), 0x100);
    EXPECT_EQ(TfmUltraGlobalRes::CleanTitle(text), text);
    EXPECT_EQ(TextCodec::Encode("GB18030", TfmUltraGlobalRes::CleanTitle(" " + text + "(x)")), bytes + " x");
}

TEST(Delay, BlocksTheCallingThreadAtLeastTheTime) {
    QElapsedTimer t;
    t.start();
    TfmUltraGlobalRes::Delay(30, true);
    TfmUltraGlobalRes::Delay(20, false);
    EXPECT_GE(t.elapsed(), 50);
}

struct GlobalResFixture : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override {
        CopyTree(ZYN_SOURCE_DIR "/resources/Languages", dir.filePath("Languages"));
        SetApplicationFile(dir.filePath("ZynPlayer"));
        ResetLanguageSelection();
        FreeUltraGlobalRes();
        CreateUltraGlobalRes();
    }
    void TearDown() override {
        FreeUltraGlobalRes();
        IniFile::FlushAll();
        ResetLanguageSelection();
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
    }
};

TEST_F(GlobalResFixture, StartsOnlineOpenAndWithTheLanguageChosen) {
    ASSERT_NE(fmUltraGlobalRes, nullptr);
    EXPECT_FALSE(fmUltraGlobalRes->ProgramClosing());
    // No offline detection: false for the whole run, whatever the network.
    EXPECT_FALSE(fmUltraGlobalRes->IsOffline());
    EXPECT_NE(LanguageIndex, -1);
    EXPECT_EQ(GlobalLang, &fmUltraGlobalRes->langGlobal);
    EXPECT_FALSE(GlobalLang->GetText("MsgDlgYes").isEmpty());
    EXPECT_EQ(GetCachesPath(), dir.filePath("Caches/"));
    // A second creation keeps the instance.
    TfmUltraGlobalRes* first = fmUltraGlobalRes;
    CreateUltraGlobalRes();
    EXPECT_EQ(fmUltraGlobalRes, first);
}

TEST_F(GlobalResFixture, OnlineCheckActivationForcesTheNextNotice) {
    int notices = 0;
    fmUltraGlobalRes->OnOnlineStateChanged = [&](QObject* s) {
        EXPECT_EQ(s, fmUltraGlobalRes);
        ++notices;
    };
    fmUltraGlobalRes->SetOnlineCheckActive(true);
    EXPECT_TRUE(fmUltraGlobalRes->OnlineNotifyPending);
    fmUltraGlobalRes->SetOfflineState(false);  // unchanged, but pending
    EXPECT_EQ(notices, 1);
    fmUltraGlobalRes->SetOfflineState(false);
    EXPECT_EQ(notices, 1);
    fmUltraGlobalRes->SetOfflineState(true);
    EXPECT_EQ(notices, 2);
}

TEST_F(GlobalResFixture, ClosingIsOneWayAndStopsTheOnlineCheck) {
    fmUltraGlobalRes->SetOnlineCheckActive(true);
    // The play cache reads the flag on the decoder thread.
    std::atomic<bool> seen{false};
    std::thread reader([&] {
        while (!fmUltraGlobalRes->ProgramClosing()) std::this_thread::yield();
        seen = true;
    });
    fmUltraGlobalRes->SetProgramClosing(true);
    reader.join();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(fmUltraGlobalRes->OnlineCheckActive);
    fmUltraGlobalRes->SetProgramClosing(true);
    EXPECT_TRUE(fmUltraGlobalRes->ProgramClosing());
}

TEST_F(GlobalResFixture, ProxyIsTheProcessProxy) {
    TUltraWebProxy p;
    p.Used = true;
    p.Address = "127.0.0.1";
    p.Port = 3128;
    fmUltraGlobalRes->AssignProxy(&p);
    EXPECT_EQ(fmUltraGlobalRes->Proxy(), ProcessProxy());
    EXPECT_TRUE(ProcessProxy()->Used);
    EXPECT_EQ(ProcessProxy()->Port, 3128);
    TUltraWebProxy off;
    fmUltraGlobalRes->AssignProxy(&off);
    EXPECT_FALSE(ProcessProxy()->Used);
}

}  // namespace
