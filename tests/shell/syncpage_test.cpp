// The sync page in the main window: songs from the finished downloads copied
// into a chosen folder, the busy state and its check boxes, the start
// refusals, removable drives coming and going, a long now-playing list
// coming in while the window turns, and a run that leaves songs out for
// want of room saying so.
#include "download/kvolocaldownloadmanager.h"
#include "download/multilinkdownloaditem.h"
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "library/kvosynchronizecenter.h"
#include "platform/drivetable.h"
#include "platform/inifile.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/pages/downloads/downloadspagecontract.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/sync/fmsynccenter.h"
#include "shell/pages/sync/syncitemmodel.h"
#include "shell/programstart.h"
#include "support/eventwait.h"
#include "support/smalldisk.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultraballoonhint.h"

#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "shell/shelltestfiles.h"
#include "support/audiocapture.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace zyntest;

namespace {

// An MP3 made by ffmpeg (lame inside); false when ffmpeg cannot make it.
// A noise seed gives stereo pink noise, whose every stretch is its own, so
// what is heard can be matched to it; without one it is a 440 Hz tone.
bool MakeSyncMp3(const QString& out, int seconds, int noiseSeed = 0) {
    QDir().mkpath(QFileInfo(out).path());
    const QString source = noiseSeed > 0
                               ? QString("anoisesrc=d=%1:c=pink:r=44100:a=0.4:seed=%2").arg(seconds).arg(noiseSeed)
                               : QString("sine=frequency=440:duration=%1").arg(seconds);
    return QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-ac", "2", "-c:a",
                                        "libmp3lame", "-b:a", "128k", out}) == 0 &&
           QFileInfo(out).size() > 0;
}

class SyncPage : public ::testing::Test {
protected:
    QTemporaryDir dir, config, music, target, fake;
    QByteArray oldConfig;
    std::unique_ptr<TfmZynPlayer> window;
    TfmSyncCenter* page = nullptr;
    TfmDownloadCenter* downloads = nullptr;
    QList<QPair<QString, QString>> balloons;

    void SetUp() override {
        EnterProgramFolder(dir.path(), config.path(), oldConfig);
        fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder = music.path();
        fmGlobalResource->PlayerSettings->Download->PlayWhenDownloadComplete = false;
        TfmZynPlayer::ExitProcess = [](int) {};
        // No drives but those the test plugs in.
        WriteMountInfo(false);
        DriveTable::Sources s;
        s.MountInfo = fake.filePath("mountinfo");
        s.SysRoot = fake.filePath("sys");
        DriveTable::SetSources(s);
    }
    void TearDown() override {
        page = nullptr;
        downloads = nullptr;
        window.reset();
        ForgetProgramStart();
        DriveTable::SetSources(DriveTable::Sources());
        LeaveProgramFolder(oldConfig);
    }
    // A fixed disk, and with Stick a removable one (a partition whose disk
    // says "removable" 1 in the fake sysfs).
    void WriteMountInfo(bool Stick) {
        QDir().mkpath(fake.filePath("sys/devices/sdb/sdb1"));
        QDir().mkpath(fake.filePath("sys/dev/block"));
        QDir().mkpath(fake.filePath("media/STICK"));
        QFile::link(fake.filePath("sys/devices/sdb/sdb1"), fake.filePath("sys/dev/block/8:17"));
        QFile r(fake.filePath("sys/devices/sdb/removable"));
        ASSERT_TRUE(r.open(QIODevice::WriteOnly));
        r.write("1\n");
        r.close();
        QFile mi(fake.filePath("mountinfo"));
        ASSERT_TRUE(mi.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mi.write(QString("20 1 8:1 / %1 rw - ext4 /dev/sda1 rw\n").arg(music.path()).toUtf8());
        if (Stick)
            mi.write(QString("21 1 8:17 / %1 rw - vfat /dev/sdb1 rw\n").arg(fake.filePath("media/STICK")).toUtf8());
    }
    void Open() {
        ASSERT_TRUE(StartAsTheProgramDoes(window));
        window->Notifier = [this](const QString& t, const QString& m) { balloons << qMakePair(t, m); };
        window->resize(1000, 640);
        window->SwitchToPage(cpSyncCenter);
        page = dynamic_cast<TfmSyncCenter*>(window->PageWidget(cpSyncCenter));
        ASSERT_NE(page, nullptr);
        downloads = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
        ASSERT_NE(downloads, nullptr);
    }
    // A finished download of a real file, the way the download page files it.
    QString FinishDownload(const QString& artist, const QString& title, int seconds, int noiseSeed = 0) {
        TKvoOnlineSongLinkDataItem r;
        r.Artist = artist;
        r.Title = title;
        r.SearchKeyword = title;
        r.AddUrl("http://127.0.0.1:1/x.mp3", "http://127.0.0.1:1/x.mp3", 10, 1.0f);
        TUltraMultiLinkDownloadItem* job = downloads->AddSearchResultJob(&r);
        if (!job) return {};
        const QString path = job->GetFinalPath();
        if (!MakeSyncMp3(path, seconds, noiseSeed)) return {};
        // A finished job holds its final name, as after the rename that ends a download.
        job->SetTargetPath(path);
        downloads->MoveJobToCompleted(job);
        return path;
    }
    QStringList Column(int c) const {
        QStringList out;
        for (int r = 0; r < page->Model->rowCount(); ++r) out << page->Model->index(r, c).data().toString();
        return out;
    }
    void Shot(const QString& name) { window->grab().save(ScreenshotDir() + "/" + name + ".png"); }
    // A label's words as a reader takes them: without the invisible break
    // points a long folder may wrap at.
    static QString Words(const QLabel* Label) { return Label->text().remove(QChar(0x200B)); }
    // The label shows its whole text: every line of it within its width and
    // all lines within its height, and no part of the label cut off by the
    // window.
    static void ExpectWhole(const QLabel* Label) {
        SCOPED_TRACE(Label->objectName().toStdString() + ": " + Words(Label).toStdString());
        ASSERT_TRUE(Label->isVisible());
        const QRect room = Label->contentsRect();
        const int flags = int(Label->alignment()) | (Label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        const QRect needs = Label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), flags, Label->text());
        EXPECT_LE(needs.width(), room.width());
        EXPECT_LE(needs.height(), room.height());
        EXPECT_TRUE((QRegion(Label->rect()) - Label->visibleRegion()).isEmpty()) << "cut by the window";
    }
};

}  // namespace

TEST_F(SyncPage, FinishedDownloadsAreCopiedWholeAndTheRunEndsWithABalloon) {
    TUltraLangDispatcher::SetActiveLanguage(ulChineseGB);
    Open();
    const QString a = FinishDownload("Artist", "First", 2, 31);
    const QString b = FinishDownload("Other", "Second", 3);
    if (a.isEmpty() || b.isEmpty()) GTEST_SKIP() << "ffmpeg cannot make MP3 files here";
    page->cbLocalSongCatalog->setCurrentIndex(2);
    page->cbLocalSongCatalogChange();
    // The source comes in over turns.
    ASSERT_TRUE(WaitFor([&] { return !page->IsLoading(); }, 60000));
    ASSERT_EQ(page->Model->rowCount(), 2);
    // Newest finished first, as the catalog holds them.
    EXPECT_EQ(Column(TKvoSyncItemModel::colTitle), (QStringList{"Second", "First"}));
    EXPECT_EQ(Column(TKvoSyncItemModel::colFileName), (QStringList{"Second.MP3", "First.MP3"}));
    EXPECT_EQ(page->lbUsedSongCount->text(), "2/2");
    page->SetTargetFolder(target.path());
    EXPECT_EQ(Words(page->lbSyncTargetFolder), QString("同步目录为：%1").arg(QDir::cleanPath(target.path())));
    Shot("syncpage_ChineseGB");

    page->actStartSynchronize->trigger();
    EXPECT_FALSE(page->actStartSynchronize->isEnabled());
    EXPECT_TRUE(page->actStopSynchronize->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !balloons.isEmpty(); }, 60000));
    EXPECT_EQ(FileSha256(target.filePath("First.MP3")), FileSha256(a));
    EXPECT_EQ(FileSha256(target.filePath("Second.MP3")), FileSha256(b));
    EXPECT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons.value(0).second, "所有歌曲同步完成！");
    EXPECT_EQ(page->lbPrompt->text(), "所有歌曲同步完成！");
    EXPECT_EQ(Column(TKvoSyncItemModel::colState), (QStringList{"同步完成！", "同步完成！"}));
    EXPECT_TRUE(page->actStartSynchronize->isEnabled());
    EXPECT_FALSE(page->actStopSynchronize->isEnabled());
    EXPECT_TRUE(page->lbSyncCountDown->text().isEmpty());
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files), (QStringList{"First.MP3", "Second.MP3"}));

    // A played row goes to now playing and is heard, from its start to its end, once.
    ASSERT_TRUE(window->NowPlaying());
    TKvoSimplePlaylistManager* now = window->Core().NowPlaying().NowPlayingList.get();
    ASSERT_NE(now, nullptr);
    now->PlayCore->Repeat = false;
    now->PlayCore->Shuffle = false;
    // The user's volume at full: what is heard is then the file's own sound.
    window->TransportBar()->tbVolume->setValue(100);
    int playDone = 0;
    QString played;
    now->OnPlayDone = [&, next = now->OnPlayDone](TKvoSimplePlaylistManager* s, int v) {
        if (const TKvoSimplePlaylistItem* e = s->GetItem(s->PlayingIndex)) played = e->FilePath;
        ++playDone;
        if (next) next(s, v);
    };
    audiotest::Capture capture;
    ASSERT_TRUE(capture.started());
    ASSERT_EQ(page->Model->Item(1)->SrcFileName(), a);
    ASSERT_NE(window->DownloadPage(), nullptr);
    ASSERT_GE(window->Core().Downloads().CatalogMan->IndexOfCompletedPath(a), 0);
    page->treeUsedSongs->setCurrentIndex(page->Model->index(1, 0));
    ASSERT_EQ(page->treeUsedSongs->currentIndex().row(), 1);
    page->actPlaySyncItem->trigger();
    ASSERT_TRUE(WaitFor([&] { return playDone > 0; }, 60000))
        << "entries " << now->GetCount() << ", playing " << now->Playing << " at " << now->PlayingIndex << ", core "
        << now->PlayCore->IsPlaying() << " pos " << now->PlayCore->GetPosition() << " of "
        << now->PlayCore->GetLength();
    EXPECT_EQ(played, a);
    audiotest::ExpectSameContent(audiotest::StripSilence(capture.Finish()), audiotest::ReferenceDecode(a));
}

// A folder typed into the target box and confirmed with Enter is the one the
// status line names and Start Sync copies into; a folder that does not
// exist is refused and the one in use stays.
TEST_F(SyncPage, ATypedFolderConfirmedWithEnterReceivesTheCopies) {
    Open();
    const QString a = FinishDownload("Artist", "Typed", 1);
    if (a.isEmpty()) GTEST_SKIP() << "ffmpeg cannot make MP3 files here";
    page->cbLocalSongCatalog->setCurrentIndex(2);
    page->cbLocalSongCatalogChange();
    // The source comes in over turns.
    ASSERT_TRUE(WaitFor([&] { return !page->IsLoading(); }, 60000));
    ASSERT_EQ(page->Model->rowCount(), 1);
    const QString before = page->TargetFolder();
    ASSERT_NE(before, QDir::cleanPath(target.path()));
    QLineEdit* box = page->cbDeviceFiles->lineEdit();

    // Missing: refused, the folder in use stays and the box shows it.
    box->selectAll();
    QTest::keyClicks(box, target.filePath("missing"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(page->TargetFolder(), before);
    EXPECT_EQ(page->cbDeviceFiles->currentText(), before);
    ASSERT_FALSE(balloons.isEmpty());
    EXPECT_TRUE(balloons.last().second.contains(target.filePath("missing"))) << balloons.last().second.toStdString();

    box->selectAll();
    QTest::keyClicks(box, target.path());
    QTest::keyClick(box, Qt::Key_Return);
    const QString folder = QDir::cleanPath(target.path());
    EXPECT_EQ(page->TargetFolder(), folder);
    EXPECT_EQ(Words(page->lbSyncTargetFolder), QString("Sync folder: %1").arg(folder));
    balloons.clear();
    page->actStartSynchronize->trigger();
    ASSERT_TRUE(WaitFor([&] { return !balloons.isEmpty(); }, 60000));
    EXPECT_EQ(FileSha256(target.filePath("Typed.MP3")), FileSha256(a));
    EXPECT_FALSE(QFileInfo::exists(before + "/Typed.MP3")) << "copied into the folder shown before";
}

// The page's messages have no title of their own: they carry the
// program's.
TEST_F(SyncPage, ItsMessagesCarryTheProgramsTitle) {
    Open();
    QLineEdit* box = page->cbDeviceFiles->lineEdit();
    box->selectAll();
    QTest::keyClicks(box, target.filePath("missing"));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_FALSE(balloons.isEmpty());
    EXPECT_TRUE(balloons.last().second.contains(target.filePath("missing"))) << balloons.last().second.toStdString();
    EXPECT_FALSE(balloons.last().first.isEmpty());
    EXPECT_EQ(balloons.last().first, window->Lang.GetText("TfmZynPlayer"));
}

TEST_F(SyncPage, ShutdownSwitchesTheTargetBrowsingOff) {
    Open();
    page->SetTargetFolder(target.path());
    ASSERT_TRUE(page->lvDeviceFiles->isEnabled());
    ASSERT_TRUE(page->cbDeviceFiles->isEnabled());
    window->CloseProgram();
    EXPECT_FALSE(page->lvDeviceFiles->isEnabled());
    EXPECT_FALSE(page->cbDeviceFiles->isEnabled());
}

TEST_F(SyncPage, StartIsRefusedWithoutAFolderOrWithoutCheckedSongs) {
    Open();
    const QString a = FinishDownload("Artist", "Song", 1);
    if (a.isEmpty()) GTEST_SKIP() << "ffmpeg cannot make MP3 files here";
    page->LoadSource(2);
    // The source comes in over turns.
    ASSERT_TRUE(WaitFor([&] { return !page->IsLoading(); }, 60000));
    ASSERT_EQ(page->Model->rowCount(), 1);
    // A folder that was removed: the balloon at the folder list, no run.
    QTemporaryDir gone;
    page->SetTargetFolder(gone.path());
    gone.remove();
    page->actStartSynchronize->trigger();
    QWidget* hint = fmGlobalResource->BalloonHint->HintWindow();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(page->actStartSynchronize->isEnabled());
    EXPECT_FALSE(page->SyncCenter->IsSyncing());
    // No checked row: nothing happens.
    page->SetTargetFolder(target.path());
    page->actSelectNoneUsedSongs->trigger();
    EXPECT_EQ(page->lbUsedSongCount->text(), "0/1");
    page->actStartSynchronize->trigger();
    Pump(50);
    EXPECT_TRUE(page->actStartSynchronize->isEnabled());
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files).isEmpty());
    page->actSelectInvertUsedSongs->trigger();
    EXPECT_EQ(page->lbUsedSongCount->text(), "1/1");
}

TEST_F(SyncPage, ChecksAreFixedWhileCopyingAndFreeAgainAfterAStop) {
    Open();
    // Both longer than one 64 KiB chunk.
    const QString a = FinishDownload("Artist", "Long", 8);
    const QString b = FinishDownload("Artist", "Next", 6);
    if (a.isEmpty() || b.isEmpty()) GTEST_SKIP() << "ffmpeg cannot make MP3 files here";
    page->LoadSource(2);
    // The source comes in over turns.
    ASSERT_TRUE(WaitFor([&] { return !page->IsLoading(); }, 60000));
    ASSERT_EQ(page->Model->rowCount(), 2);
    // The first song waits after its first chunk until stopped.
    page->SyncCenter->Items()->GetItem(0)->CopyDelayTickCount = 600000;
    page->SetTargetFolder(target.path());
    bool copying = false;
    page->SyncCenter->OnItemStateChanged = [&](auto*, TKvoSyncItem* i) { copying |= i->State() == sisCopying; };
    page->actStartSynchronize->trigger();
    ASSERT_TRUE(WaitFor([&] { return copying; }, 60000));
    const QModelIndex first = page->Model->index(0, 0);
    EXPECT_FALSE(page->Model->setData(first, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_FALSE(page->cbLocalSongCatalog->isEnabled());
    page->actStopSynchronize->trigger();
    EXPECT_TRUE(page->actStartSynchronize->isEnabled());
    // A stopped run is finished: the boxes work again, nothing half-copied stays.
    EXPECT_TRUE(page->Model->setData(first, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(page->lbUsedSongCount->text(), "1/2");
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(page->Model->index(0, TKvoSyncItemModel::colState).data().toString(), "Sync failed!");
    EXPECT_EQ(page->Model->index(1, TKvoSyncItemModel::colState).data().toString(), "");
}

TEST_F(SyncPage, APluggedDriveRaisesTheCountWithOneBalloonAndLeavesSilently) {
    Open();
    EXPECT_EQ(page->actShowDevicesMenu->text(), "Devices[0]");
    EXPECT_FALSE(page->actShowDevicesMenu->isEnabled());
    WriteMountInfo(true);
    page->CheckDevices();
    EXPECT_EQ(page->actShowDevicesMenu->text(), "Devices[1]");
    EXPECT_TRUE(page->actShowDevicesMenu->isEnabled());
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0].second, "A new device was found that songs can be synced to!");
    // Polling again with nothing new says nothing.
    page->CheckDevices();
    EXPECT_EQ(balloons.size(), 1);
    // The menu entry opens the drive in the folder list.
    ASSERT_EQ(page->pmDetectedDevices->actions().size(), 1);
    EXPECT_EQ(page->pmDetectedDevices->actions()[0]->text(),
              QString("%1/ - [ STICK ]").arg(fake.filePath("media/STICK")));
    page->pmDetectedDevices->actions()[0]->trigger();
    EXPECT_EQ(page->TargetFolder(), QDir::cleanPath(fake.filePath("media/STICK")));
    Shot("syncpage_English");
    WriteMountInfo(false);
    page->CheckDevices();
    EXPECT_EQ(page->actShowDevicesMenu->text(), "Devices[0]");
    EXPECT_FALSE(page->actShowDevicesMenu->isEnabled());
    EXPECT_EQ(balloons.size(), 1);
}

TEST_F(SyncPage, TheNowPlayingListGivesItsLocalFilesOnly) {
    TUltraLangDispatcher::SetActiveLanguage(ulChineseBig5);
    Open();
    const QString a = music.filePath("local.mp3");
    if (!MakeSyncMp3(a, 1)) GTEST_SKIP() << "ffmpeg cannot make MP3 files here";
    ASSERT_TRUE(window->NowPlaying());
    TKvoSimplePlaylistManager* list = window->Core().NowPlaying().NowPlayingList.get();
    window->Core().NowPlaying().AddKeyword("online song", false, true);
    auto* play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_NE(play, nullptr);
    play->AddLocalFile(a, 0, -1, false, 0, "Album", "Singer", "Local Title");
    ASSERT_EQ(list->GetCount(), 2);
    page->LoadSource(1);
    // The source comes in over turns.
    ASSERT_TRUE(WaitFor([&] { return !page->IsLoading(); }, 60000));
    ASSERT_EQ(page->Model->rowCount(), 1);
    EXPECT_EQ(Column(TKvoSyncItemModel::colTitle), QStringList{"Local Title"});
    EXPECT_EQ(Column(TKvoSyncItemModel::colArtist), QStringList{"Singer"});
    EXPECT_EQ(page->Model->headerData(TKvoSyncItemModel::colState, Qt::Horizontal, Qt::DisplayRole).toString(), "狀態");
    page->SetTargetFolder(target.path());
    Shot("syncpage_ChineseBig5");
}

// At the window's first size, and at the smallest size it lets the user
// make it, the page shows its bars whole in every language: every source
// the box offers fits the box's text field, and each button has the room its
// caption asks for, inside its half.
TEST_F(SyncPage, TheBarsAreWholeAtTheFirstAndTheSmallestSizeInEveryLanguage) {
    const auto check = [this](const QString& Name) {
        zyntest::Pump(50);
        QComboBox* source = page->cbLocalSongCatalog;
        QStyleOptionComboBox option;
        option.initFrom(source);
        option.editable = source->isEditable();
        const QRect field =
            source->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, source);
        ASSERT_EQ(source->count(), 3);
        for (int i = 0; i < source->count(); ++i)
            EXPECT_LE(source->fontMetrics().horizontalAdvance(source->itemText(i)), field.width())
                << source->itemText(i).toStdString();
        EXPECT_TRUE(source->parentWidget()->visibleRegion().contains(source->geometry())) << "the box is cut";
        for (QToolButton* b : {page->btnStart, page->btnPauseSynchronize, page->btnStopSynchronize, page->btnUp,
                               page->btnOpenTargetFolder, page->btnShowDevicesMenu}) {
            SCOPED_TRACE(b->objectName().toStdString());
            ASSERT_TRUE(b->isVisible());
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            EXPECT_TRUE(b->parentWidget()->visibleRegion().contains(b->geometry())) << "cut by its half";
        }
        Shot(Name);
    };
    for (int language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        SCOPED_TRACE(language);
        TUltraLangDispatcher::SetActiveLanguage(language);
        ASSERT_TRUE(StartAsTheProgramDoes(window));
        window->Notifier = [](const QString&, const QString&) {};
        window->SwitchToPage(cpSyncCenter);
        page = dynamic_cast<TfmSyncCenter*>(window->PageWidget(cpSyncCenter));
        ASSERT_NE(page, nullptr);
        {
            SCOPED_TRACE("first size");
            check(QStringLiteral("syncpage_first_size_%1").arg(language));
        }
        // As small as the window goes.
        window->resize(1, 1);
        ASSERT_TRUE(WaitFor([this] { return window->width() < 960; }, 60000));
        {
            SCOPED_TRACE("smallest size");
            check(QStringLiteral("syncpage_smallest_size_%1").arg(language));
        }
        page = nullptr;
        window.reset();
        ForgetProgramStart();
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

// At the smallest window the status line's texts are whole in every
// language: the ready prompt, a long target folder, the count and the
// prompts of a run over a song with a long title wrap onto more lines
// instead of being cut.
TEST_F(SyncPage, TheStatusTextsAreWholeAtTheSmallestSizeInEveryLanguage) {
    const QString deep = target.path() + "/Music for the car/Summer holidays with the whole family/Songs to sync";
    ASSERT_TRUE(QDir().mkpath(deep));
    const QStringList names{"english", "chinese_gb", "chinese_big5"};
    for (int language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        SCOPED_TRACE(language);
        TUltraLangDispatcher::SetActiveLanguage(language);
        balloons.clear();
        ASSERT_NO_FATAL_FAILURE(Open());
        window->resize(1, 1);
        ASSERT_TRUE(WaitFor([this] { return window->width() < 960; }, 60000));
        // The first initialisation names the folder in use.
        ASSERT_TRUE(WaitFor([this] { return !page->lbSyncTargetFolder->text().isEmpty(); }, 60000));
        const QString a = FinishDownload("Artist", "A Song Whose Title Runs On Far Longer Than Any Status Line", 1);
        if (a.isEmpty()) GTEST_SKIP() << "ffmpeg cannot make MP3 files here";
        page->cbLocalSongCatalog->setCurrentIndex(2);
        page->cbLocalSongCatalogChange();
        page->ShowReady();
        QLineEdit* box = page->cbDeviceFiles->lineEdit();
        box->selectAll();
        QTest::keyClicks(box, deep);
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_EQ(page->TargetFolder(), QDir::cleanPath(deep));
        ASSERT_FALSE(page->lbPrompt->text().isEmpty());
        zyntest::Pump(50);
        for (const QLabel* l : {page->lbUsedSongCount, page->lbPrompt, page->lbSyncTargetFolder}) ExpectWhole(l);
        EXPECT_TRUE(Words(page->lbSyncTargetFolder).endsWith(QDir::cleanPath(deep)));
        Shot("syncpage_status_smallest_" + names[language - 1]);

        page->actStartSynchronize->trigger();
        ASSERT_TRUE(WaitFor([&] { return !balloons.isEmpty(); }, 60000));
        zyntest::Pump(50);
        for (const QLabel* l : {page->lbUsedSongCount, page->lbPrompt, page->lbSyncTargetFolder}) ExpectWhole(l);
        Shot("syncpage_status_done_smallest_" + names[language - 1]);
        page = nullptr;
        downloads = nullptr;
        window.reset();
        ForgetProgramStart();
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

// Six finished downloads, one of them with a title of a megabyte, one left
// unchecked: after the run the count says the five copied, and each copied
// row keeps its check beside its "Synced!", however late the page handles
// the run's events.
TEST_F(SyncPage, AfterARunTheCountAndTheChecksSayWhatWasCopied) {
    Open();
    const QString longTitle = QStringLiteral("Endless title ").repeated((1 << 20) / 14 + 1).left(1 << 20).trimmed();
    for (int i = 0; i < 6; ++i)
        if (FinishDownload("Artist", i == 2 ? longTitle : QString("Song %1").arg(i), 1).isEmpty())
            GTEST_SKIP() << "ffmpeg cannot make MP3 files here";
    page->LoadSource(2);
    // The source comes in over turns.
    ASSERT_TRUE(WaitFor([&] { return !page->IsLoading(); }, 60000));
    ASSERT_EQ(page->Model->rowCount(), 6);
    EXPECT_EQ(page->lbUsedSongCount->text(), "6/6");
    ASSERT_TRUE(page->Model->setData(page->Model->index(4, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(page->lbUsedSongCount->text(), "5/6");
    page->SetTargetFolder(target.path());
    page->actStartSynchronize->trigger();
    ASSERT_TRUE(WaitFor([&] { return !balloons.isEmpty(); }, 60000));
    zyntest::Pump(50);
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files).size(), 5);
    EXPECT_EQ(page->lbUsedSongCount->text(), "5/6");
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(r);
        const bool checked = page->Model->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const QString state = page->Model->index(r, TKvoSyncItemModel::colState).data().toString();
        EXPECT_EQ(checked, r != 4);
        EXPECT_EQ(state, r != 4 ? "Synced!" : "");
        EXPECT_EQ(QFileInfo::exists(target.filePath(QFileInfo(page->Model->Item(r)->SrcFileName()).fileName())),
                  r != 4);
    }
    Shot("syncpage_after_run");
}

namespace {

// What each turn of the event loop did for the sync page: a timer of no
// interval fires once in every turn, and between two firings the page's
// work grew by at most what that turn (and, where two turns' timers fell
// between the same firings, the one beside it) did. Also the rows the list
// showed at each turn, and whether Start was offered while it was partly in.
class SyncTurnWatch {
public:
    // Page finds the page, once it is made.
    explicit SyncTurnWatch(std::function<TfmSyncCenter*()> Page) : FPage(std::move(Page)) {
        FLast = Work();
        FTick.setInterval(0);
        QObject::connect(&FTick, &QTimer::timeout, [this] { Note(); });
        FTick.start();
    }
    // Files checked on the disk and items looked at to find one.
    quint64 Work() const {
        const TfmSyncCenter* page = FPage();
        return page ? page->SyncCenter->FileChecks() + page->SyncCenter->LookupSteps() : 0;
    }
    void Note() {
        const quint64 w = Work();
        Most = std::max(Most, w - FLast);
        FLast = w;
        const TfmSyncCenter* page = FPage();
        if (!page) return;
        const int rows = page->Model->rowCount();
        if (Rows.isEmpty() || Rows.last() != rows) Rows << rows;
        if (rows > 0 && page->IsLoading()) StartOfferedWhilePartial |= page->actStartSynchronize->isEnabled();
    }
    quint64 Most = 0;
    QList<int> Rows;
    bool StartOfferedWhilePartial = false;

private:
    std::function<TfmSyncCenter*()> FPage;
    QTimer FTick;
    quint64 FLast = 0;
};

// Paints of a widget while a condition holds at the paint.
struct SyncPaintsWhile : QObject {
    std::function<bool()> When;
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Paint && When()) ++Paints;
        return false;
    }
};

}  // namespace

// A now-playing list of 40,000 songs, which the page takes when it is first
// opened and again when the user picks the list in the source box: the rows
// come in over many turns of the event loop, the window painting the list
// partly in between, and no turn does more than a small share of the
// list's work (a file check per song, a look-up per message of the sync engine and
// per row the view asks for). Start waits until the whole list is in.
TEST_F(SyncPage, ALongNowPlayingListComesInOverTurnsThatEachDoLittle) {
    const int kEntries = 40000;
    const QString song = music.filePath("short.mp3");
    if (!MakeSyncMp3(song, 1)) GTEST_SKIP() << "ffmpeg cannot make MP3 files here";
    {
        // The list an earlier run saved, read back by the program's start.
        TKvoSimplePlaylistManager saved;
        for (int i = 0; i < kEntries; ++i) {
            TKvoSimplePlaylistItem* e = saved.AddNewItem();
            e->FilePath = song;
            e->Title = QString("Short %1").arg(i);
            e->Duration = 1000;
        }
        saved.SaveToFile(dir.filePath("Playlist.dat"));
    }
    ASSERT_TRUE(StartAsTheProgramDoes(window));
    window->Notifier = [this](const QString& t, const QString& m) { balloons << qMakePair(t, m); };
    window->resize(1000, 640);
    ASSERT_TRUE(WaitFor([&] { return !window->Core().NowPlaying().IsReadingList(); }, 120000));
    ASSERT_EQ(window->Core().NowPlaying().NowPlayingList->GetCount(), kEntries);

    struct Road {
        const char* Name;
        std::function<void()> Take;
    };
    const Road roads[] = {
        // The page's first opening takes the list on its own, shortly after.
        {"first opening", [this] { window->SwitchToPage(cpSyncCenter); }},
        // Down in the source box: from "choose" to the now-playing list.
        {"source box", [this] { QTest::keyClick(page->cbLocalSongCatalog, Qt::Key_Down); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.Name);
        if (page) page->cbLocalSongCatalog->setCurrentIndex(0);
        SyncTurnWatch turns([this] { return dynamic_cast<TfmSyncCenter*>(window->PageWidget(cpSyncCenter)); });
        road.Take();
        // The first opening takes the list a while after the page shows.
        page = dynamic_cast<TfmSyncCenter*>(window->PageWidget(cpSyncCenter));
        ASSERT_NE(page, nullptr);
        int changes = 0;
        page->SyncCenter->OnItemStateChanged = [&](auto*, TKvoSyncItem*) { ++changes; };
        SyncPaintsWhile paints;
        paints.When = [this] { return page->Model->rowCount() > 0 && page->Model->rowCount() < kEntries; };
        page->treeUsedSongs->viewport()->installEventFilter(&paints);
        ASSERT_TRUE(WaitFor([&] { return page->Model->rowCount() == kEntries && !page->IsLoading(); }, 300000))
            << page->Model->rowCount() << " rows";
        // Every song's state change reaches the page's engine events.
        ASSERT_TRUE(WaitFor([&] { return changes == kEntries; }, 300000)) << changes << " state changes";
        turns.Note();
        page->treeUsedSongs->viewport()->removeEventFilter(&paints);
        // Between two firings of the watch two turns of the page's may
        // fall: a quarter of the list's work is far above two turns' share.
        EXPECT_LE(turns.Most, quint64(kEntries / 4)) << "work of the busiest turn";
        // The rows came in a stretch at a time, and the list was painted partly in.
        EXPECT_GE(turns.Rows.size(), 4) << "rows shown: " << turns.Rows.size() << " steps";
        EXPECT_TRUE(std::is_sorted(turns.Rows.begin(), turns.Rows.end()));
        EXPECT_GE(paints.Paints, 1);
        EXPECT_FALSE(turns.StartOfferedWhilePartial);
        EXPECT_TRUE(page->actStartSynchronize->isEnabled());
        EXPECT_EQ(page->lbUsedSongCount->text(), QString("%1/%1").arg(kEntries));
        EXPECT_EQ(page->cbLocalSongCatalog->currentIndex(), 1);
        for (int r : {0, kEntries / 2, kEntries - 1}) {
            EXPECT_EQ(page->Model->Item(r)->SongTitle, QString("Short %1").arg(r));
            EXPECT_EQ(page->Model->Item(r)->State(), sisWaitSync);
        }
        page->SyncCenter->OnItemStateChanged = nullptr;
    }
    Shot("syncpage_long_list");
}

// Six songs onto a drive of 1 MiB (a tmpfs) whose fourth is larger than the
// drive: the three before it are copied byte for byte, it and the two after
// it are left out as the free-space rule says, each of those says why in
// its State, and the run's summary in the status line and the balloon
// counts the three copied and the three not, in each language.
TEST_F(SyncPage, ARunThatLeavesSongsOutSaysHowManyWereCopiedAndWhyTheOthersWereNot) {
    Open();
    const int seconds[6] = {3, 3, 3, 80, 3, 3};
    // Finished last to first: the catalog lists the newest first, so the
    // list holds them in their order.
    QStringList files;
    for (int i = 5; i >= 0; --i) {
        files.prepend(FinishDownload("Artist", QString("Song %1").arg(i), seconds[i]));
        if (files.first().isEmpty()) GTEST_SKIP() << "ffmpeg cannot make MP3 files here";
    }
    const struct {
        int Language;
        QString Synced, NoRoom, Summary;
    } cases[] = {
        {ulEnglish, "Synced!", "No room on the target", "3 of 6 songs synced; 3 not synced."},
        {ulChineseGB, "同步完成！", "目标空间不足", "已同步 3 首歌曲（共 6 首），3 首未同步。"},
        {ulChineseBig5, "同步完成！", "目標空間不足", "已同步 3 首歌曲（共 6 首），3 首未同步。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        TUltraLangDispatcher::SetActiveLanguage(c.Language);
        SmallDisk drive(1024 * 1024);
        if (!drive.Mounted()) GTEST_SKIP() << drive.Why().toStdString();
        page->cbLocalSongCatalog->setCurrentIndex(0);
        QTest::keyClick(page->cbLocalSongCatalog, Qt::Key_Down);
        QTest::keyClick(page->cbLocalSongCatalog, Qt::Key_Down);
        ASSERT_EQ(page->cbLocalSongCatalog->currentIndex(), 2);
        // The source comes in over turns.
        ASSERT_TRUE(WaitFor([&] { return !page->IsLoading(); }, 60000));
        ASSERT_EQ(page->Model->rowCount(), 6);
        for (int i = 0; i < 6; ++i) ASSERT_EQ(page->Model->Item(i)->SrcFileName(), files[i]);
        ASSERT_GT(QFileInfo(files[3]).size(), 1024 * 1024);
        page->SetTargetFolder(drive.path());
        balloons.clear();
        page->actStartSynchronize->trigger();
        ASSERT_TRUE(WaitFor([&] { return !balloons.isEmpty(); }, 60000));
        zyntest::Pump(50);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const QString copy = drive.path() + "/" + QFileInfo(files[i]).fileName();
            EXPECT_EQ(page->Model->index(i, TKvoSyncItemModel::colState).data().toString(),
                      i < 3 ? c.Synced : c.NoRoom);
            EXPECT_EQ(QFileInfo::exists(copy), i < 3);
            if (i < 3) {
                EXPECT_EQ(FileSha256(copy), FileSha256(files[i]));
            }
        }
        EXPECT_EQ(page->lbPrompt->text(), c.Summary);
        ExpectWhole(page->lbPrompt);
        EXPECT_EQ(balloons.size(), 1);
        EXPECT_EQ(balloons.value(0).second, c.Summary);
        Shot(QString("syncpage_left_out_%1").arg(c.Language));
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}
