/*
 * Tests the shared resource object against a temporary program folder and a temporary
 * configuration folder, so nothing touches the user's own settings. The fixture copies languages
 * and skins there, sets the application path and then creates the global objects; each test works
 * through fmGlobalResource, and TearDown frees them and resets the state that belongs to the whole
 * process. The tests cover the skin list and style sheets, message dialogs, column titles and
 * menus, the autostart entry, balloons, and lists with outside scroll bars and header sorting.
 * Widget tests check real pixels, geometry or mouse events, often after letting the event loop
 * run.
 */
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomainskinitem.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultratext.h"
#include "platform/inifile.h"
#include "support/copytree.h"
#include "support/eventwait.h"
#include "support/screenshots.h"
#include "support/warninglog.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultraballoonhint.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using zyntest::CopyTree;

// A program folder with the shipped languages and skins, and the shared
// resource object made in it.
class GlobalResource : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QTemporaryDir config;
    // Null means the variable was not set at all, which differs from set but empty; TearDown uses
    // this to choose between removing and restoring it.
    QByteArray oldConfig;
    // The order matters: the environment, the copied folders and the application path must be
    // ready before the global objects are created, because the skins are looked up in the program
    // folder at that time.
    void SetUp() override {
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        CopyTree(ZYN_SOURCE_DIR "/resources/Languages", dir.filePath("Languages"));
        // The laid-out program folder: the style sheets with their pictures.
        CopyTree(ZYN_PROGRAM_DIR "/Skins", dir.filePath("Skins"));
        SetApplicationFile(dir.filePath("ZynPlayer"));
        ResetLanguageSelection();
        // Each object is freed before it is created, so a test starts with new ones even if
        // something earlier in the process had already made them.
        FreeUltraGlobalRes();
        CreateUltraGlobalRes();
        FreeGlobalResource();
        CreateGlobalResource();
    }
    // Frees in the reverse order of creation. The temporary folders are members and go only after
    // this has run, so they still exist while settings are flushed.
    void TearDown() override {
        FreeGlobalResource();
        FreeUltraGlobalRes();
        // The style sheet belongs to the application object, not to the shared resource, and would
        // otherwise colour the widgets of later tests.
        qApp->setStyleSheet(QString());
        // Pending settings are written while their folders are still there.
        IniFile::FlushAll();
        ResetLanguageSelection();
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    // Replaces the whole skin list on disk. The list in memory changes only when a test then calls
    // LoadMainSkins. A failed open ends this helper with a recorded failure, but the calling test
    // runs on.
    void WriteSkinsIni(const QByteArray& text) {
        QFile f(dir.filePath("Skins/MainSkins.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
};

TEST_F(GlobalResource, ReadsTheShippedSkinList) {
    TKvoMainSkinItem* skins = fmGlobalResource->MainSkins.get();
    ASSERT_EQ(skins->GetCount(), 2);
    EXPECT_EQ(skins->GetSkin(0)->SkinName, "Default");
    EXPECT_EQ(skins->GetSkin(1)->SkinName, "Graphite");
    // Every listed skin has its folder, its style sheet and every picture
    // the sheet names.
    for (int i = 0; i < skins->GetCount(); ++i) {
        const QString folder = dir.filePath("Skins/" + skins->GetSkin(i)->SkinName);
        QFile sheet(folder + "/Skin.qss");
        ASSERT_TRUE(sheet.open(QIODevice::ReadOnly)) << folder.toStdString();
        const QString text = QString::fromUtf8(sheet.readAll());
        // Captures what follows the skin folder mark: for url("${SKIN}/a.png") the first group is
        // a.png, which is then looked up in the skin's own folder.
        QRegularExpression url(R"re(url\("\$\{SKIN\}/([^"]+)"\))re");
        int pictures = 0;
        for (auto it = url.globalMatch(text); it.hasNext(); ++pictures) {
            const QString file = folder + '/' + it.next().captured(1);
            // QImage is null both for a file that is missing and for one that cannot be decoded,
            // so this covers both.
            EXPECT_FALSE(QImage(file).isNull()) << file.toStdString();
        }
        // Without a lower limit, a pattern that matched nothing would let the loop above pass
        // without checking a single picture.
        EXPECT_GE(pictures, 3);
    }
}

TEST_F(GlobalResource, SkinEntriesWithoutANameLeaveNoGap) {
    // Three entries are stated but the middle one has an empty name. It is dropped together with
    // its title, so Green moves from index 2 in the file to index 1 in the list.
    WriteSkinsIni(
        "[Skins]\r\nCount=3\r\nSkinName0=Blue\r\nSkinTitle0=Blue sky\r\nSkinName1=\r\n"
        "SkinTitle1=Lost\r\nSkinName2=Green\r\nSkinTitle2=Forest\r\n");
    TKvoMainSkinItem* skins = fmGlobalResource->MainSkins.get();
    skins->LoadMainSkins();
    ASSERT_EQ(skins->GetCount(), 2);
    EXPECT_EQ(skins->GetSkin(1)->SkinName, "Green");
    EXPECT_EQ(skins->GetSkin(1)->SkinTitle, "Forest");
    // An index past the end or below zero gives null, so callers can test the result instead of
    // checking the range first.
    EXPECT_EQ(skins->GetSkin(2), nullptr);
    EXPECT_EQ(skins->GetSkin(-1), nullptr);
    EXPECT_EQ(skins->IndexOfSkin("gREEN"), 1);
    // "Lost" was only the title of the dropped entry, and the search goes by name.
    EXPECT_EQ(skins->IndexOfSkin("Lost"), -1);
    TKvoMainSkinItem copy;
    skins->GetSkin(0)->AssignTo(&copy);
    EXPECT_EQ(copy.SkinTitle, "Blue sky");
    // A missing file leaves the list as it is.
    QFile::remove(dir.filePath("Skins/MainSkins.ini"));
    skins->LoadMainSkins();
    EXPECT_EQ(skins->GetCount(), 2);
}

// The skin list may come from elsewhere (a skin pack): a tiny file stating
// two billion skins gives the skins it names; a list of more skins than are
// ever offered is refused, named in the log, and the list stays as it was.
TEST_F(GlobalResource, SkinListsStatingHugeCountsGiveTheirSkinsOrAreRefused) {
    TKvoMainSkinItem* skins = fmGlobalResource->MainSkins.get();
    // The second name sits at the last index the count allows, 2147483647 - 1. It must be found,
    // and must follow Blue directly at index 1, although everything between them is absent.
    WriteSkinsIni("[Skins]\r\nCount=2147483647\r\nSkinName0=Blue\r\nSkinName2147483646=Green\r\n");
    skins->LoadMainSkins();
    ASSERT_EQ(skins->GetCount(), 2);
    EXPECT_EQ(skins->GetSkin(1)->SkinName, "Green");

    QByteArray many = "[Skins]\r\nCount=2147483647\r\n";
    // The loop includes the limit itself, so it writes kMaxMainSkins + 1 names, one more than the
    // list may hold.
    for (int i = 0; i <= TKvoMainSkinItem::kMaxMainSkins; ++i)
        many += "SkinName" + QByteArray::number(i) + "=S" + QByteArray::number(i) + "\r\n";
    WriteSkinsIni(many);
    // The log is created before the load so that it catches the warning the load gives.
    zyntest::WarningLog log;
    skins->LoadMainSkins();
    // These are still Blue and Green from the first load, because a refused list replaces nothing.
    EXPECT_EQ(skins->GetCount(), 2);
    EXPECT_TRUE(log.Text().contains(dir.filePath("Skins/MainSkins.ini"))) << log.Text().toStdString();
}

// Makes a new button each time, so it takes the application style sheet in force at that moment.
// It has no text, so the pixel at its centre shows the fill. The alpha byte is masked off to allow
// comparison with plain RRGGBB values.
QRgb ButtonColour() {
    QPushButton b;
    b.resize(80, 30);
    b.ensurePolished();
    const QImage img = b.grab().toImage();
    return img.pixel(img.width() / 2, img.height() / 2) & 0xFFFFFF;
}

TEST_F(GlobalResource, ApplySkinPaintsWithTheChosenSkin) {
    TKvoMediaPlayerSetGeneral* g = fmGlobalResource->PlayerSettings->General;
    // The order of the cases matters. The missing name and the one with a path each follow a case
    // that set Graphite, so a skin that merely stayed in force would fail the check for Default.
    struct Case {
        const char* name;
        const char* folder;
        // The colour expected at the centre of a button, without alpha, as ButtonColour returns
        // it.
        QRgb button;
    } cases[] = {
        {"Graphite", "Graphite", 0x4A5361}, {"Default", "Default", 0xC9DAF3},
        {"graphite", "Graphite", 0x4A5361},  // names ignore case
        {"Missing", "Default", 0xC9DAF3},    // a missing folder: the default skin
        {"Graphite", "Graphite", 0x4A5361}, {"../Skins/Graphite", "Default", 0xC9DAF3},  // not one folder name
        {"Graphite/", "Default", 0xC9DAF3},
    };
    for (const Case& c : cases) {
        g->MainSkinName = c.name;
        fmGlobalResource->ApplySkin();
        // Checks the folder as well as the paint, so a skin whose folder was recorded but whose
        // sheet was not applied is caught.
        EXPECT_EQ(fmGlobalResource->SkinDirectory(), dir.filePath(QString("Skins/") + c.folder + "/")) << c.name;
        EXPECT_EQ(ButtonColour(), c.button) << c.name;
    }
    // The skin in force is not loaded again.
    const int loads = fmGlobalResource->SkinLoadCount();
    fmGlobalResource->ApplySkin();
    // The load counter is needed here because a second load of the same skin would look the same
    // on screen.
    EXPECT_EQ(fmGlobalResource->SkinLoadCount(), loads);
    // An empty name changes nothing.
    g->MainSkinName.clear();
    fmGlobalResource->ApplySkin();
    EXPECT_EQ(fmGlobalResource->SkinLoadCount(), loads);
}

// The colour a label's text is drawn in: the pixel farthest from the
// background.
QRgb TextColour(QLabel& label) {
    // Takes the corner pixel as the background and looks for the pixel whose red, green and blue
    // differ most from it in sum. Black text on white gives 3 * 255 = 765, while the softened
    // edges of the letters give less, so the full text colour wins. Wide letters make it likely
    // that some pixel carries that colour.
    label.setText(QStringLiteral("WWWW"));
    label.resize(label.sizeHint());
    label.ensurePolished();
    const QImage img = label.grab().toImage();
    const QRgb back = img.pixel(0, 0);
    QRgb far = back;
    // Starting below zero means the first pixel is taken even at distance 0, so an image of one
    // colour gives back that colour.
    int best = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            const int d =
                std::abs(qRed(p) - qRed(back)) + std::abs(qGreen(p) - qGreen(back)) + std::abs(qBlue(p) - qBlue(back));
            if (d > best) best = d, far = p;
        }
    return far & 0xFFFFFF;
}

// A skin colours every widget's text; a control that is off must still look
// off, or a user cannot tell which commands can be used.
TEST_F(GlobalResource, EverySkinDrawsDisabledControlsApart) {
    TKvoMediaPlayerSetGeneral* g = fmGlobalResource->PlayerSettings->General;
    for (const char* name : {"Default", "Graphite"}) {
        g->MainSkinName = name;
        fmGlobalResource->ApplySkin();
        // The labels are made after the skin is applied and differ only in being enabled, so a
        // difference in colour can come only from the disabled state.
        QLabel on, off;
        off.setEnabled(false);
        EXPECT_NE(TextColour(on), TextColour(off)) << name;
    }
    g->MainSkinName.clear();
}

TEST_F(GlobalResource, WithoutSkinFoldersTheLookStaysPlain) {
    // SetUp has already made the object with skins present, so it is freed and its style sheet
    // cleared first. Otherwise the checks below would see what was left of that skin.
    FreeGlobalResource();
    qApp->setStyleSheet(QString());
    QDir(dir.filePath("Skins")).removeRecursively();
    CreateGlobalResource();
    EXPECT_TRUE(fmGlobalResource->SkinDirectory().isEmpty());
    EXPECT_EQ(fmGlobalResource->MainSkins->GetCount(), 0);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(GlobalResource, TipsTakeTheHintColours) {
    fmGlobalResource->ApplySkin();
    EXPECT_TRUE(qApp->styleSheet().contains("QToolTip"));
    EXPECT_TRUE(qApp->styleSheet().contains("#D8E7FF"));
}

// Answers the next message dialog with the button named `button` once it
// is shown, checking its texts against the global table; saves a picture.
void AnswerDialog(const QString& button, int language, QStringList* seen) {
    // Must be called before the dialog opens: the dialog blocks its caller, and this timer fires
    // from the dialog's own event loop. The lambda copies its arguments, but seen is a pointer, so
    // the list has to live until the dialog has closed.
    QTimer::singleShot(0, [=] {
        zyntest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 60000);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // Only buttons with an object name are noted, as "name=text", so a check can tie each
        // label to its button.
        for (auto* b : box->findChildren<QAbstractButton*>())
            if (!b->objectName().isEmpty()) seen->append(b->objectName() + "=" + b->text());
        seen->append("caption=" + box->windowTitle());
        // The file name holds only the language, so each dialog in one language overwrites the
        // picture of the one before.
        box->grab().save(zyntest::ScreenshotFolder() + QString("/messagedlg_%1.png").arg(language));
        // If the wanted button is missing the dialog is rejected, so that the blocked call returns
        // and the test fails instead of hanging.
        auto* b = box->findChild<QAbstractButton*>(button);
        if (b) QTest::mouseClick(b, Qt::LeftButton);
        else box->reject();
    });
}

TEST_F(GlobalResource, MessageDialogAnswersInEveryLanguage) {
    // The expected labels come from a table read here, in the language named by each call, and so
    // do not depend on the active language.
    const TUltraLangTable global("Global");
    for (int lang : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        TUltraLangDispatcher::SetActiveLanguage(lang);
        struct Case {
            unsigned buttons;
            const char* press;
            int result;
        } cases[] = {
            {mbYes | mbNo, "MsgDlgYes", mrYes},
            {mbYes | mbNo, "MsgDlgNo", mrNo},
            {mbYes | mbNo | mbCancel, "MsgDlgCancel", mrCancel},
            {mbYes | mbNo | mbCancel, "MsgDlgNo", mrNo},
        };
        for (const Case& c : cases) {
            // The list is new for each case, so labels from an earlier dialog cannot satisfy the
            // checks below.
            QStringList seen;
            AnswerDialog(c.press, lang, &seen);
            EXPECT_EQ(fmGlobalResource->ShowMessageDlg("Delete the selected songs?", mtConfirmation, c.buttons),
                      c.result)
                << lang << c.press;
            EXPECT_TRUE(seen.contains("MsgDlgYes=" + global.GetTextIn("MsgDlgYes", lang))) << lang;
            EXPECT_TRUE(seen.contains("MsgDlgNo=" + global.GetTextIn("MsgDlgNo", lang))) << lang;
            // Works both ways: the Cancel button must be there when the mask asks for it and must
            // be missing when it does not.
            EXPECT_EQ(seen.contains("MsgDlgCancel=" + global.GetTextIn("MsgDlgCancel", lang)),
                      bool(c.buttons & mbCancel));
            EXPECT_TRUE(seen.contains("caption=" + global.GetTextIn("MsgDlgConfirm", lang)));
        }
    }
}

TEST_F(GlobalResource, ColumnTitlesChangeOnlyWhenTheCountsAgree) {
    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels({"a", "b", "c"});
    QTreeView tree;
    tree.setModel(&model);
    // One title too few and one too many: both lists are refused as a whole, so even the first
    // column keeps its old title.
    for (const QStringList& wrong : {QStringList{"x", "y"}, QStringList{"w", "x", "y", "z"}}) {
        fmGlobalResource->SetColumnTitles(&tree, wrong);
        EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "a");
    }
    fmGlobalResource->SetColumnTitles(&tree, {"Title", "Artist", "Album"});
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Album");

    QMenu menu;
    // This entry is there to show that building the menu clears it first: three columns must give
    // exactly three actions.
    menu.addAction("stale");
    std::vector<int> clicked;
    // Each action carries its column number as data, which is how the handler learns the column
    // without going by the text.
    fmGlobalResource->BuildColumnMenu(&menu, &tree, 2, [&](QAction* a) { clicked.push_back(a->data().toInt()); });
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[1]->text(), "Artist");
    for (QAction* a : menu.actions()) EXPECT_TRUE(a->isCheckable());
    menu.actions()[2]->trigger();
    menu.actions()[0]->trigger();
    // The numbers arrive in the order of the clicks, 2 and then 0, so the data belongs to the
    // action and not to the last one built.
    EXPECT_EQ(clicked, (std::vector<int>{2, 0}));
    EXPECT_TRUE(menu.actions()[0]->isChecked());
    EXPECT_FALSE(menu.actions()[2]->isChecked());  // one group: one checked
    // Without a menu or without a tree the call does nothing, and in the second case the menu
    // keeps the three entries it had.
    fmGlobalResource->BuildColumnMenu(nullptr, &tree, 2, nullptr);
    fmGlobalResource->BuildColumnMenu(&menu, nullptr, 2, nullptr);
    EXPECT_EQ(menu.actions().size(), 3);
}

TEST_F(GlobalResource, AutostartEntryFollowsTheSetting) {
    TKvoMediaPlayerSetGeneral* g = fmGlobalResource->PlayerSettings->General;
    g->RunMeWhenStartup = true;
    ASSERT_TRUE(fmGlobalResource->ApplyAutoRun());
    EXPECT_TRUE(fmGlobalResource->IsAutoRunRegistered());
    // The entry lands in the temporary folder because SetUp pointed XDG_CONFIG_HOME there.
    const QString file = config.filePath("autostart/ZynPlayer.desktop");
    ASSERT_TRUE(QFile::exists(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(" -s")) << text.toStdString();
    QProcess validate;
    validate.start("desktop-file-validate", {file});
    // Also fails when the validator cannot be started, so this test needs desktop-file-validate to
    // be installed.
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    g->RunMeWhenStartup = false;
    // Turning the setting off counts as success too: the result tells whether the change worked,
    // not whether an entry exists.
    EXPECT_TRUE(fmGlobalResource->ApplyAutoRun());
    EXPECT_FALSE(fmGlobalResource->IsAutoRunRegistered());
}

TEST_F(GlobalResource, ADestroyedDragSourceReadsAsNone) {
    // Made on the heap so that it can be destroyed while the shared object still points at it.
    auto* tree = new QTreeView;
    QTreeView other;
    fmGlobalResource->PlayCenterTree = tree;
    EXPECT_TRUE(fmGlobalResource->IsSongDragSource(tree));
    EXPECT_FALSE(fmGlobalResource->IsSongDragSource(&other));
    EXPECT_FALSE(fmGlobalResource->IsSongDragSource(nullptr));
    delete tree;
    // The pointer clears itself when the tree is destroyed; nobody has to reset it.
    EXPECT_TRUE(fmGlobalResource->PlayCenterTree.isNull());
    // A new object at the freed address is no drag source.
    QTreeView again;
    EXPECT_FALSE(fmGlobalResource->IsSongDragSource(&again));
}

TEST_F(GlobalResource, SharedTextsAndPaths) {
    const TUltraLangTable& t = fmGlobalResource->slMain;
    // The texts are asked for by language, so the active language plays no part in these checks.
    EXPECT_EQ(t.GetTextIn("WebCharset", ulChineseGB), "gb2312");
    // Big5 pages must not be read as gb2312.
    EXPECT_EQ(t.GetTextIn("WebCharset", ulChineseBig5), "");
    EXPECT_EQ(t.GetTextIn("WebCharsetUsed", ulChineseBig5), "");
    EXPECT_EQ(t.GetTextIn("WebCharsetUsed", ulEnglish), "0");
    for (int lang : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        EXPECT_FALSE(t.GetTextIn("ImportFiles", lang).isEmpty());
        EXPECT_FALSE(t.GetTextIn("PromptFindUpgrade", lang).isEmpty());
    }
    // The path ends with a slash, so a file name can be added to it directly.
    EXPECT_EQ(fmGlobalResource->GetCachesPath(), dir.filePath("Caches/"));
    EXPECT_FALSE(PatchTcpConnectionLimit());
    EXPECT_EQ(fmGlobalResource->GetTrayIcon(), nullptr);
}

TEST_F(GlobalResource, BalloonShowsAtItsAnchorAndCloses) {
    // Amid the screen: a balloon has room on every side of its anchor there
    // (at an edge it moves to stay on the screen).
    QWidget window;
    window.resize(300, 200);
    // Subtracting half of the window's 300 by 200 puts its middle at the middle of the screen.
    window.move(QGuiApplication::primaryScreen()->availableGeometry().center() - QPoint(150, 100));
    auto* box = new QPushButton(&window);
    box->setGeometry(100, 50, 100, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TUltraBalloonHint* hint = fmGlobalResource->BalloonHint.get();
    // Balloon positions are in screen coordinates, so the button's centre is mapped out of the
    // button's own.
    const QPoint anchor = box->mapToGlobal(box->rect().center());
    struct Case {
        TUltraBalloonPosition pos;
        // Which way the balloon extends from the anchor: to its left instead of its right, and
        // above it instead of below.
        bool left, up;
    } cases[] = {{bpLeftDown, true, false},
                 {bpRightDown, false, false},
                 {bpRightUp, false, true},
                 {bpLeftUp, true, true}};
    for (const Case& c : cases) {
        hint->DefaultBalloonPosition = c.pos;
        hint->ActivateHint(box, "Type a song title to search", ikInformation, "ZynPlayer", 200);
        QWidget* w = hint->HintWindow();
        ASSERT_NE(w, nullptr);
        const QRect r = w->geometry();
        // QRect::right() is the last column inside, not the edge after it: a balloon at x 10 and 5
        // wide has right() 14 and ends at 15. Adding one therefore gives the edge that must meet
        // the anchor, and bottom() works the same way.
        EXPECT_EQ(c.left ? r.right() + 1 : r.left(), anchor.x());
        EXPECT_EQ(c.up ? r.bottom() + 1 : r.top(), anchor.y());
        EXPECT_EQ(w->findChild<QLabel*>("BalloonHeader")->text(), "ZynPlayer");
        EXPECT_NE(w->findChild<QLabel*>("BalloonIcon"), nullptr);
        // The guard reads null only once the window is destroyed, so a balloon that was merely
        // hidden would not pass. Nothing here cancels it; it has to go by itself.
        QPointer<QWidget> guard(w);
        EXPECT_TRUE(zyntest::WaitFor([&] { return guard.isNull(); }, 60000));
    }
}

// A balloon whose anchor is at a corner of the screen, naming something far
// too long to read (words, or one name without a space): it stays on the
// screen, and each of its lines within it.
TEST_F(GlobalResource, ABalloonOfALongNameAtTheScreensEdgeStaysOnTheScreen) {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    TUltraBalloonHint* hint = fmGlobalResource->BalloonHint.get();
    // 14 characters repeated 8000 times make 112000, with spaces to break lines at. The name below
    // is 100000 characters without a single place to break.
    const QString words = QStringLiteral("Endless title ").repeated(8000);
    const QString name = QString(100000, QLatin1Char('n'));
    struct Case {
        // Each anchor lies two pixels inside an edge or corner, and the position beside it points
        // off the screen, so the balloon has to be moved to fit.
        QPoint anchor;
        TUltraBalloonPosition pos;
    } cases[] = {{room.topLeft() + QPoint(2, 2), bpLeftUp},
                 {room.topLeft() + QPoint(2, 2), bpLeftDown},
                 {room.bottomRight() - QPoint(2, 2), bpRightDown},
                 {room.bottomRight() - QPoint(2, 2), bpRightUp},
                 {QPoint(room.center().x(), room.bottom() - 2), bpRightDown}};
    for (const Case& c : cases) {
        for (const QString& text : {words, name}) {
            SCOPED_TRACE(c.pos);
            hint->DefaultBalloonPosition = c.pos;
            // No control is given, so only the point decides the place. The long name is also the
            // header, which puts both labels to the test.
            hint->ActivateHintPos(nullptr, c.anchor, text, ikInformation, name, 0);
            QWidget* w = hint->HintWindow();
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(room.contains(w->geometry()))
                << w->x() << "," << w->y() << " " << w->width() << "x" << w->height();
            for (const char* label : {"BalloonHeader", "BalloonText"}) {
                auto* l = w->findChild<QLabel*>(label);
                ASSERT_NE(l, nullptr);
                // The minimum size hint covers the widest piece the label cannot break. If that is
                // wider than the space inside the label, a line would be cut off.
                EXPECT_LE(l->minimumSizeHint().width(), l->contentsRect().width()) << label << " runs past its edge";
                // The texts must have been shortened, since both inputs are far longer than anyone
                // could read.
                EXPECT_LE(l->text().size(), 2 * TUltraText::ReadableLength) << label;
            }
            // Ends this balloon before the next case asks for its own window.
            hint->CancelHint();
        }
    }
}

}  // namespace

namespace {

// Reads the rows in the order of the model it is given. Pass the tree's current model to see the
// sorted order, since the source model keeps its own.
QStringList FirstColumn(QAbstractItemModel* model) {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, 0).data().toString();
    return out;
}

// Clicks the middle of a column's header by sending a press and a release straight to the
// viewport. Both are delivered before the function returns, so the result of a sort can be checked
// at once.
void ClickTreeHeader(QTreeView& tree, int column) {
    QHeaderView* header = tree.header();
    // The section's position takes sideways scrolling into account: a section starting at 0 and
    // 100 wide is clicked at x 50.
    const QPoint pos(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, pos, header->viewport()->mapToGlobal(pos), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The release names the left button as the one that changed but lists none as still held,
    // which is how Qt reports the last button going up.
    QMouseEvent release(QEvent::MouseButtonRelease, pos, header->viewport()->mapToGlobal(pos), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    QApplication::sendEvent(header->viewport(), &release);
}

}  // namespace

// A page's list with its own outside bars and header sorting, both from the
// shared object, on a real window of the offscreen platform.
TEST_F(GlobalResource, PageListsGetOutsideBarsAndHeaderSorting) {
    QStandardItemModel model(0, 2);
    for (const char* name : {"delta", "alpha", "charlie", "bravo"})
        model.appendRow({new QStandardItem(QString::fromLatin1(name)), new QStandardItem(QString())});
    QWidget window;
    auto* tree = new QTreeView;
    tree->setUniformRowHeights(true);
    tree->setModel(&model);
    auto* vbar = new QScrollBar(Qt::Vertical);
    auto* hbar = new QScrollBar(Qt::Horizontal);
    auto* grid = new QGridLayout(&window);
    grid->addWidget(tree, 0, 0);
    grid->addWidget(vbar, 0, 1);
    grid->addWidget(hbar, 1, 0);
    window.resize(300, 200);
    window.show();
    QApplication::processEvents();
    // The bar is seen before the adapter exists, so its absence further down must be the adapter's
    // doing.
    ASSERT_TRUE(vbar->isVisible());

    // Later checks count from here, because the shared object may already hold adapters.
    const size_t before = fmGlobalResource->TreeAdapters.size();
    fmGlobalResource->AddSkinScrollBars(tree, vbar, hbar);
    QApplication::processEvents();
    ASSERT_EQ(fmGlobalResource->TreeAdapters.size(), before + 1);
    EXPECT_EQ(fmGlobalResource->TreeAdapters.back()->Tree(), tree);
    EXPECT_FALSE(vbar->isVisible()) << "four rows fit";
    EXPECT_FALSE(hbar->isVisible()) << "the columns fit";
    EXPECT_FALSE(tree->verticalScrollBar()->isVisible());

    // Tall content shows only the vertical bar, and that bar scrolls the list
    // up and down (the bars are not swapped).
    for (int i = 0; i < 100; ++i)
        model.appendRow({new QStandardItem(QStringLiteral("zulu %1").arg(i, 3, 10, QLatin1Char('0'))),
                         new QStandardItem(QString())});
    // Layout and scroll ranges are updated from the event loop, so the bars are right only after
    // it has run.
    QApplication::processEvents();
    ASSERT_TRUE(vbar->isVisible());
    EXPECT_FALSE(hbar->isVisible());
    EXPECT_FALSE(tree->verticalScrollBar()->isVisible()) << "the view's own bar stays off";
    vbar->setValue(120);
    // The view's own bar is hidden but still holds the scroll position, so it shows whether the
    // outside bar really moves the list.
    EXPECT_EQ(tree->verticalScrollBar()->value(), 120);
    EXPECT_EQ(tree->horizontalScrollBar()->value(), 0);
    // A wide column shows the horizontal bar, which scrolls sideways.
    tree->header()->resizeSection(0, 2000);
    QApplication::processEvents();
    ASSERT_TRUE(hbar->isVisible());
    hbar->setValue(50);
    EXPECT_EQ(tree->horizontalScrollBar()->value(), 50);
    // Scrolling sideways must leave the vertical position where it was.
    EXPECT_EQ(tree->verticalScrollBar()->value(), 120);
    // Brings the list back to its first four rows and narrow columns, so the sort below starts
    // from delta, alpha, charlie, bravo with no bar needed.
    vbar->setValue(0);
    tree->header()->resizeSection(0, 100);
    model.removeRows(4, model.rowCount() - 4);
    QApplication::processEvents();

    // Header sorting on the same list: each handler lands in its own slot.
    QStringList log;
    int nodes = 0, compares = 0;
    // The compare handler takes its number by value and returns nothing, so it can only watch. The
    // order checked below therefore comes from the adapter's own comparison of the texts.
    TUltraSkinTreeAdapter* sorter = fmGlobalResource->AddHeaderSort(
        tree,
        [&](TUltraSkinTreeAdapter* sender, const QModelIndex&, const QModelIndex&, int column, int, Qt::SortOrder) {
            EXPECT_EQ(column, 0);
            EXPECT_EQ(sender, fmGlobalResource->TreeAdapters.back().get());
            ++compares;
        },
        [&](TUltraSkinTreeAdapter*) { log << "before"; }, [&](TUltraSkinTreeAdapter*) { log << "after"; },
        [&](TUltraSkinTreeAdapter*, const QModelIndex&) {
            log << "node";
            ++nodes;
        });
    ASSERT_EQ(fmGlobalResource->TreeAdapters.size(), before + 2);
    EXPECT_EQ(sorter, fmGlobalResource->TreeAdapters.back().get());
    EXPECT_EQ(sorter->Tree(), tree);
    // The view now shows a sorting proxy in place of the model, so rows must be read through
    // tree->model() from here on.
    EXPECT_EQ(tree->model(), sorter->SortProxy());

    ClickTreeHeader(*tree, 0);
    // The first click sorts downwards, and the second one below turns the order round.
    EXPECT_EQ(FirstColumn(tree->model()), (QStringList{"delta", "charlie", "bravo", "alpha"}));
    // One "before", one "node" for each of the four rows and one "after" make six entries, so a
    // handler placed in the wrong slot would show.
    ASSERT_EQ(log.size(), 6);
    EXPECT_EQ(log.front(), "before");
    EXPECT_EQ(log.back(), "after");
    EXPECT_EQ(nodes, 4);
    EXPECT_GT(compares, 0);
    ClickTreeHeader(*tree, 0);
    EXPECT_EQ(FirstColumn(tree->model()), (QStringList{"alpha", "bravo", "charlie", "delta"}));
    // Sorting kept the outside bar in step.
    EXPECT_FALSE(vbar->isVisible());
}

TEST_F(GlobalResource, HeaderSortAndBarsWorkWithoutHandlersOrBars) {
    QStandardItemModel model(0, 1);
    for (const char* name : {"b", "c", "a"}) model.appendRow(new QStandardItem(QString::fromLatin1(name)));
    QTreeView tree;
    tree.setModel(&model);
    tree.resize(200, 150);
    tree.show();
    QApplication::processEvents();
    // Without outside bars the view's own vertical bar is still switched off, as the last check of
    // this test shows.
    fmGlobalResource->AddSkinScrollBars(&tree, nullptr, nullptr);
    // With every handler null the click must still sort, so the adapter has to check each one
    // before calling it.
    TUltraSkinTreeAdapter* sorter = fmGlobalResource->AddHeaderSort(&tree, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sorter, nullptr);
    ClickTreeHeader(tree, 0);
    EXPECT_EQ(FirstColumn(tree.model()), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(tree.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}
