// The download page: real downloads from loopback servers to a finished
// catalog entry, the running list's texts, sort and commands.
#include "download/kvolocaldownloadmanager.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultratext.h"
#include "platform/inifile.h"
#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosearchmodules.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "shell/common/programclock.h"
#include "shell/common/targetfolderhistory.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/coresearches.h"
#include "shell/core/programcore.h"
#include "shell/finisheddownload.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/pages/downloads/fmaskdeletetrash.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "shell/pages/downloads/fmdownloadselector.h"
#include "shell/pages/library/librarypagecontract.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/search/fmsearchcenter.h"
#include "shell/pages/search/searchresultmodel.h"
#include "shell/programstart.h"
#include "support/audiocapture.h"
#include "support/eventwait.h"
#include "support/heldhttpserver.h"
#include "support/pinnedfile.h"
#include "support/searchsite.h"
#include "support/smalldisk.h"
#include "support/testservers.h"
#include "widgets/fmglobalresource.h"

#include "shell/shelltestfiles.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <memory>

using namespace zyntest;

namespace {

// A download list read back from its file into a manager of its own, each
// job with the song data stored beside it (kept here, and unhooked from the
// jobs before either goes).
struct StoredDownloads {
    TUltraMultiLinkDownloadMan Man;
    std::vector<std::unique_ptr<TKvoSongDownloadItemExData>> Kept;
    explicit StoredDownloads(const QString& File) {
        Man.OnLoadUserData = [this](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
            Kept.push_back(std::make_unique<TKvoSongDownloadItemExData>());
            SetJobUserData(Job, Kept.back().get());
            Kept.back()->LoadFromStream(Stream);
        };
        Man.LoadFromFile(File);
    }
    ~StoredDownloads() {
        for (int i = 0; i < Man.ItemCount(); ++i) SetJobUserData(Man.GetJob(i), nullptr);
    }
};

// A media file made by ffmpeg in Dir; empty when ffmpeg cannot make it.
QByteArray MakeMedia(const QString& dir, const QString& name, const QStringList& codec) {
    const QString out = dir + '/' + name;
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3"};
    args << codec << out;
    if (QProcess::execute("ffmpeg", args) != 0) return {};
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts the language changes a window is told of.
class TLanguageChangesSeen : public QObject {
public:
    explicit TLanguageChangesSeen(QObject* Watched) { Watched->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::LanguageChange) ++Count;
        return false;
    }
};

// ---------------------------------------------------------------- page

class DownloadCenter : public ::testing::Test {
public:
    // The files the library holds (a finished download reaches it).
    QStringList Added() const {
        return window && window->LibraryPage() ? window->Core().Library().LibraryFileNames() : QStringList();
    }
    // The core's downloads the page shows.
    TKvoCoreDownloads& Downloads() const { return window->Core().Downloads(); }

protected:
    QTemporaryDir dir, config, music;
    QByteArray oldConfig;
    std::unique_ptr<TfmZynPlayer> window;
    TfmDownloadCenter* page = nullptr;
    QList<QPair<QString, QString>> balloons;

    void SetUp() override {
        EnterProgramFolder(dir.path(), config.path(), oldConfig);
        fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder = music.path();
        fmGlobalResource->PlayerSettings->Download->PlayWhenDownloadComplete = false;
        TfmZynPlayer::ExitProcess = [](int) {};
    }
    void TearDown() override {
        page = nullptr;
        window.reset();
        ForgetProgramStart();
        LeaveProgramFolder(oldConfig);
    }
    // The program started as its main starts it, on the download page.
    void Open() {
        ASSERT_TRUE(StartAsTheProgramDoes(window));
        window->Notifier = [this](const QString& t, const QString& m) { balloons << qMakePair(t, m); };
        window->SwitchToPage(cpDownloadCenter);
        page = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
        ASSERT_NE(page, nullptr);
    }
    std::unique_ptr<TKvoOnlineSongLinkDataItem> Result(const QString& artist, const QString& title,
                                                       const QStringList& urls, int size = 0) {
        auto r = std::make_unique<TKvoOnlineSongLinkDataItem>();
        r->Artist = artist;
        r->Title = title;
        r->FileSize = size;
        r->SearchKeyword = title + " kw";
        for (const QString& u : urls) r->AddUrl(u, u, 10, 1.0f);
        return r;
    }
    TUltraMultiLinkDownloadItem* AddJob(const TKvoOnlineSongLinkDataItem* r) { return page->AddSearchResultJob(r); }
    // Answers the next question box with the given button.
    void AnswerNextQuestion(QMessageBox::StandardButton button, QString* text = nullptr) {
        QTimer::singleShot(0, [=] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    if (text) *text = box->text();
                    const bool yes = button == QMessageBox::Yes || button == QMessageBox::Ok;
                    const QList<QAbstractButton*> buttons = box->buttons();
                    for (QAbstractButton* b : buttons) {
                        const auto role = box->buttonRole(b);
                        const bool isYes = role == QMessageBox::YesRole || role == QMessageBox::AcceptRole;
                        if (buttons.size() == 1 || isYes == yes) {
                            b->click();
                            return;
                        }
                    }
                    return;
                }
        });
    }
    // The interface language changes as the program changes it while the
    // window is up; returns once the page was told, as every window is.
    void ChangeLanguage(int Language) {
        TLanguageChangesSeen seen(page);
        TUltraLangDispatcher::SetActiveLanguage(Language);
        ASSERT_TRUE(WaitFor([&] { return seen.Count > 0; }, 60000)) << "the language change never reached the page";
    }
    QStringList Column(int c) const {
        QStringList out;
        for (int r = 0; r < page->DownloadingModel->rowCount(); ++r)
            out << page->DownloadingModel->index(r, c).data().toString();
        return out;
    }
};

TEST_F(DownloadCenter, ASearchResultBecomesAJobWithTwoConnectionsOnItsTwoBestLinks) {
    Open();
    auto three =
        Result("Artist", "Song", {"http://127.0.0.1:1/a.mp3", "http://127.0.0.1:1/b.mp3", "http://127.0.0.1:1/c.mp3"});
    TUltraMultiLinkDownloadItem* job = AddJob(three.get());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->Urls()->GetCount(), 5);
    EXPECT_EQ(job->Title, "Artist - Song");
    EXPECT_EQ(job->GetFinalPath().toStdString(),
              (QFileInfo(music.path()).canonicalFilePath() + "/Artist/Song.MP3").toStdString());
    auto one = Result("", "Alone", {"http://127.0.0.1:1/x.mp3"});
    TUltraMultiLinkDownloadItem* second = AddJob(one.get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Urls()->GetCount(), 2);
    EXPECT_EQ(second->Title, "Alone");
    EXPECT_EQ(page->DownloadingModel->rowCount(), 2);
    EXPECT_EQ(window->Core().Downloads().IndexOfDownloadingKeyword("ALONE KW"), 1);
    EXPECT_EQ(window->Core().Downloads().IndexOfDownloadingKeyword("song kw"), 0);
    EXPECT_EQ(window->Core().Downloads().DownloadingCount(), 2);
    // Texts of a job not started, with no size.
    EXPECT_EQ(Column(1), (QStringList{"0.00%", "0.00%"}));
    EXPECT_EQ(Column(2), (QStringList{"0.00M", "0.00M"}));
    EXPECT_EQ(Column(4), (QStringList{"5", "2"}));
    EXPECT_EQ(Column(5), (QStringList{"Ready", "Ready"}));
    EXPECT_EQ(Column(7), (QStringList{"Song kw", "Alone kw"}));
    EXPECT_EQ(Column(8), (QStringList{"Song.MP3", "Alone.MP3"}));

    // No download folder: refused with a message, no job kept.
    fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder.clear();
    QString asked;
    AnswerNextQuestion(QMessageBox::Ok, &asked);
    EXPECT_EQ(AddJob(one.get()), nullptr);
    EXPECT_TRUE(asked.contains("Alone"));
    EXPECT_EQ(page->DownloadMan()->ItemCount(), 2);
}

TEST_F(DownloadCenter, HeaderSortOrdersTheJobListItselfAndNumbersSortAsNumbers) {
    Open();
    const int sizes[] = {9 * 1048576, 10 * 1048576, 2 * 1048576};
    const char* titles[] = {"b", "C", "a"};
    std::vector<std::unique_ptr<TKvoOnlineSongLinkDataItem>> results;
    for (int i = 0; i < 3; ++i) {
        results.push_back(Result("", titles[i], {QString("http://127.0.0.1:1/%1.mp3").arg(i)}, sizes[i]));
        ASSERT_NE(AddJob(results.back().get()), nullptr);
    }
    // The running list is shown on the search page; its header lays its
    // sections out from the event loop.
    window->SwitchToPage(cpSearchCenter);
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->treeDownloading->isVisible());
    QHeaderView* header = page->treeDownloading->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    EXPECT_EQ(Column(2), (QStringList{"2.00M", "9.00M", "10.00M"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    EXPECT_EQ(Column(2), (QStringList{"10.00M", "9.00M", "2.00M"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(Column(0), (QStringList{"a", "b", "C"}));
    window->Core().Downloads().SaveDownloadingItems();
    // Read back in a fresh manager: the stored order is the shown order.
    StoredDownloads other(AppPath() + "DownloadingItems.dat");
    ASSERT_EQ(other.Man.ItemCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(other.Man.GetJob(i)->Title, Column(0)[i]);
}

TEST_F(DownloadCenter, DeleteAsksNamesTheSongAndRemovesTheJobAndItsFiles) {
    Open();
    auto r = Result("Artist", "Gone", {"http://127.0.0.1:1/a.mp3"});
    TUltraMultiLinkDownloadItem* job = AddJob(r.get());
    ASSERT_NE(job, nullptr);
    const QString work = job->GetFinalPath() + ".down";
    QFile f(work);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("partial");
    f.close();
    page->treeDownloading->setCurrentIndex(page->DownloadingModel->index(0, 0));
    QString asked;
    AnswerNextQuestion(QMessageBox::No, &asked);
    page->actDeleteDownloadingSongExecute();
    EXPECT_EQ(asked, "Are you sure delete directly downloading song: \"Artist - Gone\"?");
    EXPECT_EQ(page->DownloadMan()->ItemCount(), 1);
    EXPECT_TRUE(QFile::exists(work));
    page->treeDownloading->setCurrentIndex(page->DownloadingModel->index(0, 0));
    AnswerNextQuestion(QMessageBox::Yes);
    page->actDeleteDownloadingSongExecute();
    EXPECT_EQ(page->DownloadMan()->ItemCount(), 0);
    EXPECT_FALSE(QFile::exists(work));
    EXPECT_TRUE(QFile::exists(AppPath() + "DownloadingItems.dat"));
    EXPECT_TRUE(QFile::exists(AppPath() + "LocalDownMan.dat"));
}

// One download from a loopback server to its finished entry: Url serves
// the bytes Data; the finished file must be named Expected.
void DownloadOnce(DownloadCenter* t, TfmDownloadCenter* page, const QString& url, const QByteArray& data,
                  const QString& expectedName, QList<QPair<QString, QString>>& balloons) {
    auto r = std::make_unique<TKvoOnlineSongLinkDataItem>();
    r->Artist = "Artist";
    r->Title = "Tone";
    r->FileSize = int(data.size());
    r->AddUrl(url, url, 10, 1.0f);
    TUltraMultiLinkDownloadItem* job = page->AddSearchResultJob(r.get());
    ASSERT_NE(job, nullptr);
    const quint64 serial = job->Serial();
    job->Start();
    ASSERT_TRUE(WaitFor([&] { return t->Downloads().FindJob(serial) == nullptr; }, 60000));
    TKvoLocalDownItemObject* done = page->CatalogMan()->CompleteCatalog();
    ASSERT_GE(done->GetCount(), 1);
    const QString path = done->GetItem(0)->Job()->GetFinalPath();
    EXPECT_EQ(QFileInfo(path).fileName(), expectedName);
    EXPECT_EQ(FileSha256(path), QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    EXPECT_TRUE(t->Added().contains(path)) << t->Added().join('|').toStdString();
    EXPECT_TRUE(balloons.contains(
        qMakePair(QString("Song is downloaded"), QString("Artist - Tone\n\nYou can listen it now!"))));
}

TEST_F(DownloadCenter, FinishedDownloadsTakeTheirContentsExtensionAndBecomeTheFirstFinishedRow) {
    const QByteArray mp3 = MakeMedia(dir.path(), "tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"});
    const QByteArray asf = MakeMedia(dir.path(), "tone.wma", {"-c:a", "wmav2", "-b:a", "64k"});
    if (mp3.isEmpty() || asf.isEmpty()) GTEST_SKIP() << "ffmpeg cannot make the media files";
    NginxServer web;
    web.AddFile("songs/tone.mp3", mp3);
    web.AddFile("songs/fake.mp3", asf);
    ASSERT_TRUE(web.Start());
    Open();
    DownloadOnce(this, page, web.Url("/songs/tone.mp3"), mp3, "Tone.MP3", balloons);
    DownloadOnce(this, page, web.Url("/songs/fake.mp3"), asf, "Tone(1).WMA", balloons);
    EXPECT_TRUE(Added().contains(page->CatalogMan()->CompleteCatalog()->GetItem(0)->Job()->GetFinalPath()));
    EXPECT_EQ(page->CatalogMan()->CompleteCatalog()->GetCount(), 2);
    if (!FtpServer::Python().isEmpty()) {
        FtpServer ftp;
        ftp.AddFile("pub/tone.mp3", mp3);
        ASSERT_TRUE(ftp.Start());
        // The second download became "Tone(1).WMA": its numbered MP3 name is free.
        DownloadOnce(this, page, ftp.Url("/pub/tone.mp3"), mp3, "Tone(1).MP3", balloons);
    }
    // The catalog was saved with the entry first.
    TKvoLocalDownloadManager other;
    other.OnLoadUserData = [](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        auto* data = new TKvoSongDownloadItemExData();
        SetJobUserData(Job, data);
        data->Job = Job;
        data->LoadFromStream(Stream);
    };
    other.LoadFromFile(AppPath() + "LocalDownMan.dat");
    ASSERT_NE(other.CompleteCatalog(), nullptr);
    EXPECT_TRUE(Added().contains(other.CompleteCatalog()->GetItem(0)->Job()->GetFinalPath()));
}

TEST_F(DownloadCenter, AFinishedNoticeForAJobDeletedMeanwhileChangesNothing) {
    Open();
    auto r = Result("", "Song", {"http://127.0.0.1:1/a.mp3"});
    TUltraMultiLinkDownloadItem* job = AddJob(r.get());
    ASSERT_NE(job, nullptr);
    const quint64 serial = job->Serial();
    window->Core().Downloads().PostDownloadFinished(serial);
    window->Core().Downloads().RemoveFinishedJob(serial);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Added().isEmpty());
    EXPECT_EQ(page->DownloadMan()->ItemCount(), 0);
}

TEST_F(DownloadCenter, StopAllRemovesEveryJobAfterItsStop) {
    NginxServer web;
    web.AddFile("big.mp3", QByteArray(4 << 20, 'x'));
    web.AddLocation("location /slow/ { alias " + web.Root() + "/; limit_rate 20k; }");
    ASSERT_TRUE(web.Start());
    Open();
    std::vector<std::unique_ptr<TKvoOnlineSongLinkDataItem>> results;
    for (int i = 0; i < 7; ++i) {
        results.push_back(Result("", QString("Song %1").arg(i), {web.Url("/slow/big.mp3")}, 4 << 20));
        TUltraMultiLinkDownloadItem* job = AddJob(results.back().get());
        ASSERT_NE(job, nullptr);
        job->Start();
    }
    QCoreApplication::processEvents();
    window->Core().Downloads().StopAllDownloads();
    EXPECT_TRUE(WaitFor([&] { return page->DownloadMan()->ItemCount() == 0; }, 60000));
}

// The total download speed of the title bar goes with the last download
// running: deleted or paused, it shows no speed any more.
TEST_F(DownloadCenter, TheTotalSpeedGoesWhenTheOnlyDownloadIsDeletedOrPaused) {
    NginxServer web;
    web.AddFile("big.mp3", QByteArray(4 << 20, 'x'));
    web.AddLocation("location /slow/ { alias " + web.Root() + "/; limit_rate 40k; }");
    ASSERT_TRUE(web.Start());
    Open();
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "paused");
        auto result = Result("", deleted ? "Deleted" : "Paused", {web.Url("/slow/big.mp3")}, 4 << 20);
        TUltraMultiLinkDownloadItem* job = AddJob(result.get());
        ASSERT_NE(job, nullptr);
        job->Start();
        ASSERT_TRUE(WaitFor([&] { return !window->TotalDownloadSpeedText().isEmpty(); }, 60000))
            << "the running download showed no speed";
        page->treeDownloading->setCurrentIndex(page->DownloadingModel->index(0, 0));
        if (deleted) {
            AnswerNextQuestion(QMessageBox::Yes);
            page->actDeleteDownloadingSongExecute();
            ASSERT_EQ(page->DownloadMan()->ItemCount(), 0);
        } else {
            page->actPauseDownloadingSongExecute();
        }
        EXPECT_TRUE(WaitFor([&] { return window->TotalDownloadSpeedText().isEmpty(); }, 60000))
            << window->TotalDownloadSpeedText().toStdString();
        // Nor does it come back while nothing runs.
        zyntest::Pump(1500);
        EXPECT_EQ(window->TotalDownloadSpeedText(), QString());
        if (!deleted) {
            AnswerNextQuestion(QMessageBox::Yes);
            page->actDeleteDownloadingSongExecute();
        }
    }
}

// Engine events name a job; the running list repaints that job's row, found
// by its serial, after jobs in the middle were deleted and a sort moved the
// rest, and an event for a job gone since repaints nothing.
TEST_F(DownloadCenter, SpeedNoticesRepaintTheirJobsRowsAfterDeletesAndSorts) {
    Open();
    TKvoDownloadingModel* model = page->DownloadingModel;
    std::vector<std::unique_ptr<TKvoOnlineSongLinkDataItem>> results;
    std::vector<quint64> serials;
    for (int i = 0; i < 300; ++i) {
        results.push_back(Result("", QString("Song %1").arg(i, 3, 10, QChar('0')), {"http://127.0.0.1:1/x.mp3"}));
        TUltraMultiLinkDownloadItem* job = AddJob(results.back().get());
        ASSERT_NE(job, nullptr);
        serials.push_back(job->Serial());
    }
    QStringList repainted;
    QObject::connect(model, &QAbstractItemModel::dataChanged, page,
                     [&](const QModelIndex& From, const QModelIndex& To) {
                         for (int r = From.row(); r <= To.row(); ++r) repainted << model->index(r, 0).data().toString();
                     });
    // Every job the engine names here gives one notice.
    auto notify = [&](const std::vector<quint64>& Jobs) {
        for (quint64 serial : Jobs)
            if (TUltraMultiLinkDownloadItem* job = window->Core().Downloads().FindJob(serial)) {
                job->SpeedChecked = true;
                job->NotifySpeedTickCount = 0;
            }
        page->DownloadMan()->NotifySpeeds();
        for (quint64 serial : Jobs)
            if (TUltraMultiLinkDownloadItem* job = window->Core().Downloads().FindJob(serial))
                job->SpeedChecked = false;
    };
    auto titlesOf = [&](const std::vector<quint64>& Jobs) {
        QStringList titles;
        for (quint64 serial : Jobs)
            if (const TUltraMultiLinkDownloadItem* job = window->Core().Downloads().FindJob(serial))
                titles << job->Title;
        titles.sort();
        return titles;
    };

    // The user deletes every seventh job of the middle.
    std::vector<quint64> gone, kept;
    QItemSelection chosen;
    for (int i = 0; i < 300; ++i) {
        const bool middle = i >= 60 && i < 240 && i % 7 == 0;
        (middle ? gone : kept).push_back(serials[size_t(i)]);
        if (middle) chosen.select(model->index(i, 0), model->index(i, 0));
    }
    page->treeDownloading->selectionModel()->select(chosen,
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    AnswerNextQuestion(QMessageBox::Yes);
    page->actDeleteDownloadingSongExecute();
    ASSERT_EQ(page->DownloadMan()->ItemCount(), int(kept.size()));

    // Notices for every third job of the first half left, before and after a
    // sort turned the list round.
    std::vector<quint64> some;
    for (size_t i = 0; i < kept.size() / 2; i += 3) some.push_back(kept[i]);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) model->sort(0, Qt::DescendingOrder);
        ASSERT_EQ(Column(0).first(), pass == 0 ? "Song 000" : "Song 299");
        repainted.clear();
        notify(some);
        QCoreApplication::processEvents();
        repainted.sort();
        EXPECT_EQ(repainted, titlesOf(some)) << "pass " << pass;
    }

    // A late event for a job deleted since finds no row.
    repainted.clear();
    for (quint64 serial : gone) {
        EXPECT_EQ(model->RowOfJob(serial), -1);
        model->RepaintJob(serial);
    }
    EXPECT_TRUE(repainted.isEmpty());
}

// A download that fails on a full disk says why where the user looks: the
// tool tip of its row and the balloon, in the language of the program, with
// the system's reason; the partial download stays for a later resume.
TEST_F(DownloadCenter, AFailedDownloadSaysWhyInItsRowAndItsBalloonInEachLanguage) {
    NginxServer web;
    web.AddFile("paced/big.mp3", QByteArray(2 << 20, 'x'));
    web.AddLocation("location /paced/ { limit_rate 2m; }");
    ASSERT_TRUE(web.Start());
    for (int language = 1; language <= 3; ++language) {
        SCOPED_TRACE(language);
        zyntest::SmallDisk disk(512 * 1024);
        ASSERT_TRUE(disk.IsValid());
        if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
        fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder = disk.path();
        TUltraLangDispatcher::SetActiveLanguage(language);
        balloons.clear();
        Open();
        auto r = Result("Artist", "Big", {web.Url("/paced/big.mp3")}, 2 << 20);
        TUltraMultiLinkDownloadItem* job = AddJob(r.get());
        ASSERT_NE(job, nullptr);
        const QString final = job->GetFinalPath();
        job->Start();
        ASSERT_TRUE(WaitFor([&] { return job->DownloadState() == mldsDownloadFailed; }, 60000)) << job->DownloadState();
        ASSERT_TRUE(WaitFor([&] { return !balloons.isEmpty(); }, 60000));
        // The reason in the interface language; the system's own words
        // follow in the tool tip only.
        const QString reason = page->Lang.GetTextIn("DownloadFail_WorkNotWritten", language)
                                   .arg(page->Lang.GetTextIn("SystemError_NoSpace", language));
        const QString failed = page->Lang.GetTextIn("mldsDownloadFailed", language);
        const int row = page->DownloadingModel->RowOfJob(job->Serial());
        ASSERT_GE(row, 0);
        for (int column : {0, 5})
            EXPECT_EQ(page->DownloadingModel->index(row, column).data(Qt::ToolTipRole).toString(),
                      failed + ": " + reason + "\nNo space left on device");
        EXPECT_EQ(page->DownloadingModel->index(row, 5).data().toString(), failed);
        ASSERT_EQ(balloons.size(), 1);
        EXPECT_EQ(balloons[0].first, page->Lang.GetTextIn("PromptTitle_SongDownloadFailed", language));
        EXPECT_EQ(balloons[0].second, "Artist - Big\n\n" + reason);
        EXPECT_TRUE(QFile::exists(final + ".down"));
        EXPECT_TRUE(QFile::exists(final + ".cfg"));
        window->Core().Downloads().RemoveFinishedJob(job->Serial());
        page = nullptr;
        window.reset();
    }
    TUltraLangDispatcher::SetActiveLanguage(1);
}

// A job whose every link is dead or missing does not pass its retries as a
// silent "Downloading": its row says what the last attempt met, and says
// "Failed" with the reason once the retries are spent. The reasons are in
// the interface language in every language; the server's and the transfer
// library's own words follow in the tool tip only.
TEST_F(DownloadCenter, AJobThatRetriesSaysInItsRowWhatTheLastAttemptMet) {
    NginxServer web;
    ASSERT_TRUE(web.Start());
    zyntest::ReservedTcpPort dead;
    ASSERT_NE(dead.Reserve(), 0);
    struct TCase {
        const char* Name;
        QString Url;
        const char* Key;     // the reason's text
        const char* Detail;  // put in for its "%1"
    };
    const TCase cases[] = {
        {"a dead port", QStringLiteral("http://127.0.0.1:%1/song.mp3").arg(dead.Port()), "DownloadAttempt_Connect", ""},
        {"a missing file", web.Url("/missing/song.mp3"), "DownloadAttempt_HttpStatus", "404"},
    };
    fmGlobalResource->PlayerSettings->Download->MaxDownloadRetryCount = 99;
    Open();
    TUltraMultiLinkDownloadMan* man = page->DownloadMan();
    // A failed link waits a little before its next attempt.
    man->LinkWatchdogMs = 200;
    const QString retrying = page->Lang.GetText("DownloadRetryingState");
    ASSERT_FALSE(retrying.isEmpty());
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        man->MaxRetryCount = 99;
        auto r = Result("Artist", c.Name, {c.Url}, 3 << 20);
        QString why;
        const TJobSerial serial = Downloads().DownloadSearchResult(r.get(), QString(), why);
        ASSERT_NE(serial, 0u) << why.toStdString();
        auto cell = [&](int Column, int Role = Qt::DisplayRole) {
            const int row = page->DownloadingModel->RowOfJob(serial);
            return row < 0 ? QString() : page->DownloadingModel->index(row, Column).data(Role).toString();
        };
        auto met = [&](int language) {
            QString text = page->Lang.GetTextIn(QLatin1String(c.Key), language);
            return *c.Detail ? text.arg(QLatin1String(c.Detail)) : text;
        };
        // The state says it retries; the remaining time, which has nothing
        // to tell, and the tool tips say what the last attempt met.
        ASSERT_TRUE(WaitFor([&] { return cell(5) == retrying; }, 60000)) << cell(5).toStdString();
        TUltraMultiLinkDownloadItem* job = Downloads().FindJob(serial);
        ASSERT_NE(job, nullptr);
        const QString words = job->LastAttempt.Text;
        EXPECT_FALSE(words.isEmpty());
        // The row as the user sees it, in each language.
        // The running list shows below the search results.
        window->SwitchToPage(cpSearchCenter);
        for (int language = 1; language <= 3; ++language) {
            SCOPED_TRACE(language);
            TUltraLangDispatcher::SetActiveLanguage(language);
            page->DownloadingModel->RepaintAll();
            QCoreApplication::processEvents();
            EXPECT_EQ(cell(5), page->Lang.GetTextIn("DownloadRetryingState", language));
            EXPECT_EQ(cell(6), met(language));
            // The link is tried again meanwhile, and the library's words
            // name how long its attempt took: the words of the attempt the
            // row shows now.
            for (int column : {0, 5, 6})
                EXPECT_EQ(cell(column, Qt::ToolTipRole),
                          page->Lang.GetTextIn("DownloadRetrying", language).arg(met(language)) + '\n' +
                              job->LastAttempt.Text);
            window->grab().save(
                ScreenshotDir() +
                QStringLiteral("/downloadcenter_retrying_%1_%2.png").arg(names[language - 1], QString(c.Key).mid(16)));
        }
        TUltraLangDispatcher::SetActiveLanguage(1);
        window->SwitchToPage(cpDownloadCenter);
        // The retries run out: the row and the balloon say it failed, and
        // why, in the interface language.
        balloons.clear();
        man->MaxRetryCount = 1;
        ASSERT_TRUE(WaitFor([&] { return job->DownloadState() == mldsDownloadFailed; }, 60000));
        ASSERT_TRUE(WaitFor([&] { return cell(5) == page->Lang.GetText("mldsDownloadFailed"); }, 60000))
            << cell(5).toStdString();
        ASSERT_TRUE(WaitFor([&] { return !balloons.isEmpty(); }, 60000));
        // No link told the size (the probes failed), or the links failed
        // while downloading: then the reason names what the last one met.
        const QString key = job->FailReason == dfrNoSize ? QStringLiteral("DownloadFail_NoSizeMet")
                                                         : QStringLiteral("DownloadFail_") +
                                                               QLatin1String(DownloadFailReasonName(job->FailReason));
        auto failure = [&](int language) { return page->Lang.GetTextIn(key, language).arg(met(language)); };
        EXPECT_TRUE(job->FailReason == dfrNoSize || job->FailReason == dfrLinksFailed) << key.toStdString();
        EXPECT_EQ(Downloads().FailureText(page->Lang, job), failure(1));
        EXPECT_EQ(balloons.last().second, job->Title + "\n\n" + failure(1));
        EXPECT_TRUE(cell(5, Qt::ToolTipRole).startsWith(page->Lang.GetText("mldsDownloadFailed") + ": " + failure(1)))
            << cell(5, Qt::ToolTipRole).toStdString();
        for (int language = 2; language <= 3; ++language) {
            TUltraLangDispatcher::SetActiveLanguage(language);
            EXPECT_EQ(Downloads().FailureText(page->Lang, job), failure(language));
        }
        TUltraLangDispatcher::SetActiveLanguage(1);
        Downloads().RemoveFinishedJob(serial);
    }
}

// A server that announces a file of 2 GiB or more has the download refused;
// nothing of the refused job stays in the download folder, not even after
// the job list is saved again, and the saved list does not bring it back.
TEST_F(DownloadCenter, ARefusedDownloadOfTwoGibibytesLeavesNoFileInTheFolder) {
    NginxServer web;
    {
        // A sparse file: nginx announces its length and is never asked for it.
        web.AddFile("huge/song.mp3", QByteArray());
        QFile huge(web.Root() + "/huge/song.mp3");
        ASSERT_TRUE(huge.resize(qint64(3) << 30)) << huge.errorString().toStdString();
    }
    ASSERT_TRUE(web.Start());
    Open();
    auto r = Result("Artist", "Huge", {web.Url("/huge/song.mp3")}, 3 << 20);
    QString why;
    const TJobSerial serial = Downloads().DownloadSearchResult(r.get(), QString(), why);
    ASSERT_NE(serial, 0u) << why.toStdString();
    TUltraMultiLinkDownloadItem* job = Downloads().FindJob(serial);
    ASSERT_NE(job, nullptr);
    const QString folder = QFileInfo(job->GetFinalPath()).absolutePath();
    ASSERT_TRUE(WaitFor([&] { return job->DownloadState() == mldsDownloadFailed; }, 60000));
    EXPECT_EQ(job->FailReason, dfrTooLarge) << job->ErrorText.toStdString();
    auto left = [&] {
        QStringList files;
        QDirIterator it(music.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
        return files;
    };
    EXPECT_EQ(left(), QStringList()) << folder.toStdString();
    // The row still says why until the user removes it.
    const int row = page->DownloadingModel->RowOfJob(serial);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(page->DownloadingModel->index(row, 5).data(Qt::ToolTipRole).toString().contains("2 G"));
    EXPECT_TRUE(Downloads().SaveDownloadingItems());
    EXPECT_EQ(left(), QStringList());
    TUltraMultiLinkDownloadMan again;
    again.OnLoadUserData = [](TUltraMultiLinkDownloadItem*, TUltraStream* s) {
        TKvoSongDownloadItemExData().LoadFromStream(s);
    };
    again.LoadFromFile(AppPath() + "DownloadingItems.dat");
    EXPECT_EQ(again.ItemCount(), 0);
}

// A folder the program made for a download that left no file goes with it:
// a refused download (too large) and a deleted one leave no artist folder.
// A folder that holds anything else stays, and so does an empty folder the
// user made beforehand; nothing is ever removed that holds a file.
TEST_F(DownloadCenter, ADownloadThatLeftNoFileTakesTheFolderMadeForItAlong) {
    NginxServer web;
    {
        web.AddFile("huge/song.mp3", QByteArray());
        QFile huge(web.Root() + "/huge/song.mp3");
        ASSERT_TRUE(huge.resize(qint64(3) << 30)) << huge.errorString().toStdString();
    }
    ASSERT_TRUE(web.Start());
    const QString base = QFileInfo(music.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(base + "/Own Band"));
    Open();
    // Refused: the server announces 3 GiB.
    auto huge = Result("Huge Band", "Huge", {web.Url("/huge/song.mp3")}, 3 << 20);
    QString why;
    const TJobSerial refused = Downloads().DownloadSearchResult(huge.get(), QString(), why);
    ASSERT_NE(refused, 0u) << why.toStdString();
    ASSERT_TRUE(QFileInfo(base + "/Huge Band").isDir()) << "the download had no folder";
    ASSERT_TRUE(WaitFor([&] { return Downloads().FindJob(refused)->DownloadState() == mldsDownloadFailed; }, 60000));
    EXPECT_EQ(Downloads().FindJob(refused)->FailReason, dfrTooLarge);
    EXPECT_FALSE(QFileInfo::exists(base + "/Huge Band")) << "a refused download left its folder";

    // Deleted from the list: one whose folder holds nothing else, one whose
    // folder got another file meanwhile, one in a folder the user made.
    struct TCase {
        const char* Artist;
        const char* Other;  // a file put beside the download, or none
        bool FolderStays;
    };
    const TCase cases[] = {{"Trial Band", nullptr, false}, {"Filler", "notes.txt", true}, {"Own Band", nullptr, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Artist);
        const QString folder = base + '/' + c.Artist;
        auto r = Result(c.Artist, "Song", {"http://127.0.0.1:1/a.mp3"});
        const TJobSerial serial = Downloads().DownloadSearchResult(r.get(), QString(), why);
        ASSERT_NE(serial, 0u) << why.toStdString();
        ASSERT_TRUE(QFileInfo(folder).isDir());
        if (c.Other) {
            QFile other(folder + '/' + c.Other);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("mine");
        }
        const int row = page->DownloadingModel->RowOfJob(serial);
        ASSERT_GE(row, 0);
        page->treeDownloading->selectionModel()->clear();
        page->treeDownloading->setCurrentIndex(page->DownloadingModel->index(row, 0));
        AnswerNextQuestion(QMessageBox::Yes);
        page->actDeleteDownloadingSongExecute();
        EXPECT_EQ(Downloads().FindJob(serial), nullptr);
        EXPECT_EQ(QFileInfo(folder).isDir(), c.FolderStays);
        if (c.Other) {
            EXPECT_TRUE(QFile::exists(folder + '/' + c.Other));
        }
    }
    EXPECT_TRUE(QFileInfo(base).isDir()) << "the download folder itself went";
}

// A link that sends 300 KB and then nothing: the slow check restarts its
// job, and from that first restart the row says that no data came, and for
// how long, in every language. Beside it, a job whose connection is refused
// and one whose file is missing keep saying what their own attempts meet:
// the slow check never puts "no data" on rows whose links fail at once.
TEST_F(DownloadCenter, AStalledLinkSaysAtItsFirstRestartThatNoDataCameWhileFailingLinksKeepTheirReasons) {
    zyntest::HeldHttpServer held;
    held.AddFile("/files/still.mp3", QByteArray(3 << 20, 's'));
    held.HoldAt(300000);
    ASSERT_TRUE(held.Start());
    NginxServer web;
    ASSERT_TRUE(web.Start());
    zyntest::ReservedTcpPort dead;
    ASSERT_NE(dead.Reserve(), 0);
    Open();
    TUltraMultiLinkDownloadMan* man = page->DownloadMan();
    // The failing links go on retrying for the whole test, each failure
    // told after a short wait.
    man->MaxRetryCount = 1000000;
    man->LinkWatchdogMs = 200;
    struct TFailing {
        const char* Name;
        QString Url;
        const char* Key;     // the reason's text
        const char* Detail;  // put in for its "%1"
        TJobSerial Serial = 0;
        QStringList Other = {};  // texts its reason column showed but its own reason
    };
    TFailing failing[] = {
        {"a dead port", QStringLiteral("http://127.0.0.1:%1/song.mp3").arg(dead.Port()), "DownloadAttempt_Connect", ""},
        {"a missing file", web.Url("/missing/song.mp3"), "DownloadAttempt_HttpStatus", "404"},
    };
    auto cell = [&](TJobSerial Serial, int Column, int Role = Qt::DisplayRole) {
        const int row = page->DownloadingModel->RowOfJob(Serial);
        return row < 0 ? QString() : page->DownloadingModel->index(row, Column).data(Role).toString();
    };
    auto met = [&](const TFailing& c, int language) {
        const QString text = page->Lang.GetTextIn(QLatin1String(c.Key), language);
        return *c.Detail ? text.arg(QLatin1String(c.Detail)) : text;
    };
    // The slow check runs at the program's own interval (ten seconds): a
    // failing link's attempt, busy for a moment only, is still busy after a
    // shorter interval when a busy machine starves the program.
    auto start = [&](const char* Title, const QString& Url) {
        auto r = Result("Artist", Title, {Url}, 3 << 20);
        QString why;
        const TJobSerial serial = Downloads().DownloadSearchResult(r.get(), QString(), why);
        EXPECT_NE(serial, 0u) << why.toStdString();
        TUltraMultiLinkDownloadItem* job = Downloads().FindJob(serial);
        if (job) {
            EXPECT_EQ(job->OptimizeInterval, 10000);
        }
        return job;
    };
    for (TFailing& c : failing) {
        TUltraMultiLinkDownloadItem* job = start(c.Name, c.Url);
        ASSERT_NE(job, nullptr) << c.Name;
        c.Serial = job->Serial();
    }
    // What the failing rows show, each time a row is told to show anew.
    QObject watch;
    QObject::connect(page->DownloadingModel, &QAbstractItemModel::dataChanged, &watch, [&] {
        for (TFailing& c : failing) {
            const QString text = cell(c.Serial, 6);
            if (!text.isEmpty() && text != met(c, TUltraLangDispatcher::ActiveLanguage()) && !c.Other.contains(text))
                c.Other << text;
        }
    });
    TUltraMultiLinkDownloadItem* job = start("Still", held.Url("/files/still.mp3"));
    ASSERT_NE(job, nullptr);
    const TJobSerial serial = job->Serial();
    const QString retrying = page->Lang.GetText("DownloadRetryingState");
    ASSERT_TRUE(WaitFor([&] { return job->OptimizeCount >= 1 && cell(serial, 5) == retrying; }, 60000))
        << cell(serial, 5).toStdString() << " " << job->OptimizeCount;
    // All the server let through came, and nothing after it.
    EXPECT_EQ(job->DownloadedSize(), 300000);
    EXPECT_EQ(job->LastAttempt.Reason, darNoData) << job->LastAttempt.Text.toStdString();
    const int seconds = job->LastAttempt.Detail.toInt();
    EXPECT_GE(seconds, 1) << job->LastAttempt.Detail.toStdString();
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    // The running list shows below the search results.
    window->SwitchToPage(cpSearchCenter);
    for (int language = 1; language <= 3; ++language) {
        SCOPED_TRACE(language);
        TUltraLangDispatcher::SetActiveLanguage(language);
        page->DownloadingModel->RepaintAll();
        QCoreApplication::processEvents();
        const QString state = page->Lang.GetTextIn("DownloadRetryingState", language);
        EXPECT_EQ(cell(serial, 5), state);
        const QString noData = page->Lang.GetTextIn("DownloadAttempt_NoData", language).arg(seconds);
        EXPECT_EQ(cell(serial, 6), noData);
        EXPECT_TRUE(
            cell(serial, 5, Qt::ToolTipRole).startsWith(page->Lang.GetTextIn("DownloadRetrying", language).arg(noData)))
            << cell(serial, 5, Qt::ToolTipRole).toStdString();
        for (const TFailing& c : failing) {
            SCOPED_TRACE(c.Name);
            EXPECT_EQ(cell(c.Serial, 5), state);
            EXPECT_EQ(cell(c.Serial, 6), met(c, language));
        }
        window->grab().save(ScreenshotDir() + QStringLiteral("/downloadcenter_nodata_%1.png").arg(names[language - 1]));
    }
    TUltraLangDispatcher::SetActiveLanguage(1);
    // The stalled job is restarted once more; the failing ones were looked
    // at by the slow check as often meanwhile, and never restarted by it.
    ASSERT_TRUE(WaitFor([&] { return job->OptimizeCount >= 2; }, 60000)) << job->OptimizeCount;
    EXPECT_EQ(job->LastAttempt.Reason, darNoData) << job->LastAttempt.Text.toStdString();
    for (const TFailing& c : failing) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Other, QStringList());
        TUltraMultiLinkDownloadItem* other = Downloads().FindJob(c.Serial);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->OptimizeCount, 0);
        EXPECT_TRUE(other->IsActive());
    }
    // The program ends before the servers do.
    page = nullptr;
    window.reset();
}

// The core reads its job list with the Download settings applied: a job the
// link search starts for a download before the download page is built runs
// by the user's limits, not by the engine's own.
TEST_F(DownloadCenter, AJobTheCoreStartsBeforeTheDownloadPageRunsByTheDownloadSettings) {
    TKvoMediaPlayerSetDownload* s = fmGlobalResource->PlayerSettings->Download;
    s->MaxDownloadThreadCount = 1;
    s->MaxDownloadRetryCount = 7;
    s->MaxDownloadJobCount = 2;
    window.reset(TfmZynPlayer::StartProgram());
    ASSERT_EQ(window->PageWidget(cpDownloadCenter), nullptr) << "the download page was there at once";
    TKvoSongSearchCaches* caches = window->Core().Searches().Modules->SearchCaches.get();
    ASSERT_TRUE(caches->OnValidItem);
    auto request = std::make_unique<TKvoSongSearchCacheItem>();
    request->Caller = TKvoSearchCaller::Downloads;
    TKvoOnlineSongLinkDataItem& found = *request->Groups->AddGroupItem()->Result;
    found.Title = QStringLiteral("Sea");
    found.FileSize = 1 << 20;
    for (const char* url : {"http://127.0.0.1:1/a.mp3", "http://127.0.0.1:1/b.mp3"}) found.AddUrl(url, url, 10, 1.0f);
    caches->OnValidItem(caches, request.get());
    ASSERT_EQ(window->PageWidget(cpDownloadCenter), nullptr);
    TUltraMultiLinkDownloadMan* man = window->Core().Downloads().DownloadMan.get();
    ASSERT_EQ(man->ItemCount(), 1);
    TUltraMultiLinkDownloadItem* job = man->GetJob(0);
    EXPECT_TRUE(job->IsActive());
    // Two links of two connections each, run on one connection.
    EXPECT_EQ(job->Urls()->GetCount(), 4);
    EXPECT_EQ(job->UsedUrlCount, 1);
    EXPECT_EQ(man->MaxRetryCount, 7);
    EXPECT_EQ(man->MaxDownloadJobCount(), 2);
    man->StopAll();
}

// A download folder that refuses resume files keeps every job in the saved
// list and tells the user once, not at every save.
TEST_F(DownloadCenter, ASaveThatCannotWriteResumeFilesKeepsTheJobsAndTellsOnce) {
    zyntest::SmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.IsValid());
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder = disk.path();
    Open();
    auto a = Result("Artist", "One", {"http://127.0.0.1:1/a.mp3"}, 3 << 20);
    auto b = Result("Artist", "Two", {"http://127.0.0.1:1/b.mp3"}, 3 << 20);
    ASSERT_NE(AddJob(a.get()), nullptr);
    ASSERT_NE(AddJob(b.get()), nullptr);
    ASSERT_TRUE(disk.MakeReadOnly());
    EXPECT_FALSE(window->Core().Downloads().SaveDownloadingItems());
    EXPECT_FALSE(window->Core().Downloads().SaveDownloadingItems());
    int told = 0;
    for (const auto& n : balloons) told += n.first == page->Lang.GetText("PromptTitle_DownloadListNotSaved");
    EXPECT_EQ(told, 1);
    TUltraMultiLinkDownloadMan again;
    again.OnLoadUserData = [](TUltraMultiLinkDownloadItem*, TUltraStream* s) {
        TKvoSongDownloadItemExData().LoadFromStream(s);
    };
    again.LoadFromFile(AppPath() + "DownloadingItems.dat");
    EXPECT_EQ(again.ItemCount(), 2);
    // The program ends while its download folder is still there.
    page = nullptr;
    window.reset();
}

// Every title of the running list fits its column in every language, the
// short connection-count column's too: at start-up and again when the
// program's language changes while the page is up. The page hears of the
// change from the program itself.
TEST_F(DownloadCenter, EveryRunningListTitleFitsItsColumnInEveryLanguage) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    auto check = [this, &names](int language) {
        SCOPED_TRACE(language);
        QHeaderView* header = page->treeDownloading->header();
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int c = 0; c < page->DownloadingModel->columnCount(); ++c) {
            const QString title = page->DownloadingModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            ASSERT_FALSE(title.isEmpty());
            EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(title) + 2 * margin)
                << title.toStdString() << " in a column of " << header->sectionSize(c);
        }
        EXPECT_EQ(page->DownloadingModel->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
                  page->Lang.GetTextIn("DownloadingColumn_Thread", language));
        EXPECT_TRUE(window->grab().save(
            ScreenshotDir() + QStringLiteral("/downloadcenter_threadscolumn_%1.png").arg(names[language - 1])));
    };
    for (int language = 1; language <= 3; ++language) {
        TUltraLangDispatcher::SetActiveLanguage(language);
        Open();
        window->resize(1000, 700);
        // The running list shows below the search results.
        window->SwitchToPage(cpSearchCenter);
        QCoreApplication::processEvents();
        ASSERT_TRUE(page->treeDownloading->isVisible());
        check(language);
        // The language changes while the page is shown.
        const int other = language % 3 + 1;
        ASSERT_NO_FATAL_FAILURE(ChangeLanguage(other));
        check(other);
        page = nullptr;
        window.reset();
    }
    TUltraLangDispatcher::SetActiveLanguage(1);
}

TEST_F(DownloadCenter, ScreenshotsInThreeLanguages) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = 1; language <= 3; ++language) {
        TUltraLangDispatcher::SetActiveLanguage(language);
        Open();
        auto a = Result("Artist", "Song", {"http://127.0.0.1:1/a.mp3"}, 3 << 20);
        auto b = Result("", "Other", {"http://127.0.0.1:1/b.mp3"}, 5 << 20);
        AddJob(a.get());
        AddJob(b.get());
        QCoreApplication::processEvents();
        EXPECT_EQ(page->DownloadingModel->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                  page->Lang.GetTextIn("DownloadingColumn_Title", language));
        window->grab().save(ScreenshotDir() + QStringLiteral("/downloadcenter_%1.png").arg(names[language - 1]));
        window->Core().Downloads().RemoveFinishedJob(page->DownloadMan()->GetJob(0)->Serial());
        window->Core().Downloads().RemoveFinishedJob(page->DownloadMan()->GetJob(0)->Serial());
        page = nullptr;
        window.reset();
    }
}

}  // namespace

namespace {

TEST(TargetFolderHistory, AddLoadAndSaveKeepTheIniTextExact) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("ZynPlayer.ini");
    TKvoTargetFolderHistoryItem history;
    int changes = 0;
    history.OnChange = [&](TKvoTargetFolderHistoryItem*) { ++changes; };
    history.LoadFromIni(ini, "/home/u/Music");
    EXPECT_EQ(history.Folders(), QStringList{"/home/u/Music/"});
    EXPECT_FALSE(history.AddFolder(""));
    EXPECT_TRUE(history.AddFolder("/data/Songs"));
    EXPECT_TRUE(history.AddFolder("/data/songs/"));  // another folder on Linux
    EXPECT_FALSE(history.AddFolder("/data/Songs/"));
    EXPECT_EQ(history.ItemIndex, 1);
    EXPECT_EQ(changes, 4);
    history.SaveToIni(ini);
    IniFile::FlushAll();
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[TargetFolderHistories]\r\nFolderItemCount=3\r\nFolderItem0=/home/u/Music/\r\n"
                                      "FolderItem1=/data/Songs/\r\nFolderItem2=/data/songs/\r\nFolderItemIndex=1\r\n"));
    f.close();
    TKvoTargetFolderHistoryItem back;
    back.LoadFromIni(ini, "/ignored");
    EXPECT_EQ(back.Folders(), history.Folders());
    EXPECT_EQ(back.ItemIndex, 1);
}

}  // namespace

namespace {

// One MP3 from nginx to the first finished row, announced and handed to the library.
TEST_F(DownloadCenter, AFinishedMp3BecomesTheFirstFinishedRowAndReachesTheLibrary) {
    const QByteArray mp3 = MakeMedia(dir.path(), "tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"});
    if (mp3.isEmpty()) GTEST_SKIP() << "ffmpeg cannot make the media file";
    NginxServer web;
    web.AddFile("songs/tone.mp3", mp3);
    ASSERT_TRUE(web.Start());
    fmGlobalResource->PlayerSettings->Download->PlayWhenDownloadComplete = true;
    Open();
    window->EnsurePlayCenter();
    ASSERT_TRUE(window->NowPlaying());
    TKvoSimplePlaylistManager* list = window->Core().NowPlaying().NowPlayingList.get();
    ASSERT_NE(list, nullptr);
    list->PlayCore->Repeat = 0;
    QFile::remove(AppPath() + "Playlist.dat");
    DownloadOnce(this, page, web.Url("/songs/tone.mp3"), mp3, "Tone.MP3", balloons);
    EXPECT_EQ(page->CatalogMan()->CompleteCatalog()->GetCount(), 1);
    // The finished entry keeps the search result it was downloaded for.
    const auto* data = dynamic_cast<const TKvoSongDownloadItemExData*>(
        JobUserData(page->CatalogMan()->CompleteCatalog()->GetItem(0)->Job()));
    ASSERT_TRUE(data && data->SearchResult);
    EXPECT_EQ(data->SearchResult->Title, "Tone");
    // Played as soon as it became the first finished entry, and the list kept.
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(0)->FilePath, FinishedDownloadFile(page, 0));
    EXPECT_EQ(list->PlayingIndex, 0);
    EXPECT_TRUE(QFile::exists(AppPath() + "Playlist.dat"));
    list->Stop();
    EXPECT_EQ(page->DownloadedModel->index(0, 5).data().toString(), "Tone.MP3");
}

}  // namespace

namespace {

// ---------------------------------------------------------------- finished and deleted lists

// A test trash: XDG_DATA_HOME points at a temporary folder for the test's time.
class FinishedDownloads : public DownloadCenter {
protected:
    QTemporaryDir data;
    QByteArray oldData;
    void SetUp() override {
        DownloadCenter::SetUp();
        oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    }
    void TearDown() override {
        if (oldData.isNull()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", oldData);
        DownloadCenter::TearDown();
    }
    // A song of the play cache, filed as a finished download.
    QString Import(const QString& title, const QByteArray& bytes, const QString& keyword = "kw") {
        const QString cached = dir.filePath(title + ".mp3");
        QFile f(cached);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        TKvoDownloadedSongData song;
        song.CachedFileName = cached;
        song.Title = title;
        song.Artist = "Artist";
        song.Album = "Album";
        song.SearchKeyword = keyword;
        song.UrlList = QStringList{"http://127.0.0.1:1/" + title + ".mp3"};
        return window->Core().Downloads().ImportDownloadedSong(&song);
    }
    // Answers the question boxes as they come, in order (a box shows only
    // after the one before it closed).
    QTimer answerer;
    QList<bool> answers;
    QStringList asked;
    void AnswerQuestions(QList<bool> yes) {
        answers = yes;
        asked.clear();
        answerer.setInterval(5);
        QObject::disconnect(&answerer, nullptr, nullptr, nullptr);
        QObject::connect(&answerer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && !answers.isEmpty()) {
                    const bool yes = answers.takeFirst();
                    asked << box->text();
                    for (QAbstractButton* b : box->buttons()) {
                        const auto role = box->buttonRole(b);
                        if ((role == QMessageBox::YesRole || role == QMessageBox::AcceptRole) == yes) {
                            b->click();
                            break;
                        }
                    }
                }
            if (answers.isEmpty()) answerer.stop();
        });
        answerer.start();
    }
    // trash-list's lines for the test trash (empty when trash-cli is missing).
    QStringList TrashList() {
        QProcess p;
        p.start("trash-list", {});
        if (!p.waitForFinished(20000)) return {};
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    void SelectRows(std::initializer_list<int> rows) {
        page->treeDownloaded->selectionModel()->clear();
        for (int r : rows)
            page->treeDownloaded->selectionModel()->select(page->DownloadedModel->index(r, 0),
                                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QStringList Titles() const {
        QStringList out;
        for (int r = 0; r < page->DownloadedModel->rowCount(); ++r)
            out << page->DownloadedModel->index(r, 0).data().toString();
        return out;
    }
};

TEST_F(FinishedDownloads, AnImportedSongNeverOverwritesAndTheNewestIsTheFirstRow) {
    Open();
    const QString first = Import("Song", "first");
    const QString canon = QFileInfo(music.path()).canonicalFilePath();
    EXPECT_EQ(first, canon + "/Artist/Song.MP3");
    const QString second = Import("Song", "second");
    EXPECT_EQ(second, canon + "/Artist/Song(1).MP3");
    QFile a(first), b(second);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "first");
    EXPECT_EQ(b.readAll(), "second");
    EXPECT_EQ(page->DownloadedModel->rowCount(), 2);
    EXPECT_EQ(page->DownloadedModel->index(0, 5).data().toString(), "Song(1).MP3");
    EXPECT_EQ(page->DownloadedModel->index(0, 1).data().toString(), "Artist");
    EXPECT_EQ(page->lbDownloadedCount->text(), "2");
    EXPECT_EQ(window->Core().Downloads().DownloadedCount(), 2);
    EXPECT_EQ(FinishedDownloadFile(page, 0), second);
    // No temporary copy is left beside the songs.
    EXPECT_EQ(QDir(canon + "/Artist").entryList(QDir::Files).size(), 2);
    // A file that is gone imports nothing.
    TKvoDownloadedSongData missing;
    missing.CachedFileName = dir.filePath("nothing.mp3");
    EXPECT_TRUE(window->Core().Downloads().ImportDownloadedSong(&missing).isEmpty());
    EXPECT_EQ(page->DownloadedModel->rowCount(), 2);
}

TEST_F(FinishedDownloads, DeletedSongsGoToTheDesktopTrashAndNoKeepsThem) {
    if (QStandardPaths::findExecutable("trash-list").isEmpty()) GTEST_SKIP() << "trash-cli is missing";
    Open();
    const QString a = Import("A", "aaa"), b = Import("B", "bbb"), c = Import("C", "ccc");
    ASSERT_EQ(Titles(), (QStringList{"Artist - C", "Artist - B", "Artist - A"}));
    // No: nothing deleted, yet the selection is cleared and the catalog saved.
    QFile::remove(AppPath() + "LocalDownMan.dat");
    SelectRows({0, 2});
    AnswerQuestions({false});
    page->actDeleteDownloadedItemExecute();
    EXPECT_TRUE(QFile::exists(a) && QFile::exists(c));
    EXPECT_EQ(page->DownloadedModel->rowCount(), 3);
    EXPECT_TRUE(page->treeDownloaded->selectionModel()->selectedRows().isEmpty());
    EXPECT_TRUE(QFile::exists(AppPath() + "LocalDownMan.dat"));
    // Yes: exactly the selected entries go, their files into the trash.
    SelectRows({0, 2});
    AnswerQuestions({true});
    page->actDeleteDownloadedItemExecute();
    EXPECT_EQ(asked, QStringList{"Are you sure delete directly downloaded songs to System Trash?"});
    EXPECT_EQ(Titles(), QStringList{"Artist - B"});
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(c));
    EXPECT_TRUE(QFile::exists(b));
    const QStringList trashed = TrashList();
    EXPECT_EQ(trashed.size(), 2) << trashed.join('\n').toStdString();
    for (const QString& f : {a, c})
        EXPECT_TRUE(std::any_of(trashed.begin(), trashed.end(), [&](const QString& l) { return l.endsWith(" " + f); }))
            << f.toStdString();
    // Deleting by path finds the entry by its exact path only.
    window->Core().Downloads().DeleteCompletedEntryByPath(b.toUpper());
    EXPECT_EQ(page->DownloadedModel->rowCount(), 1);
    window->Core().Downloads().DeleteCompletedEntryByPath(b);
    EXPECT_EQ(page->DownloadedModel->rowCount(), 0);
    EXPECT_EQ(TrashList().size(), 3);
}

TEST_F(FinishedDownloads, TheDeletedViewAsksWhichFilesGoAndKeepsTheAnswersOnOk) {
    Open();
    // Three deleted entries: unfinished, finished, unfinished.
    TKvoLocalDownItemObject* trash = page->CatalogMan()->TrashCatalog();
    ASSERT_NE(trash, nullptr);
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        const QString f = music.filePath(QString("t%1.MP3").arg(i));
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
        file.close();
        files << f;
        auto entry = page->CatalogMan()->NewTrashItem();
        entry->Job()->SetTargetPath(f);
        entry->Job()->Title = QString("T%1").arg(i);
        entry->Job()->TargetFileSize = i == 1 ? 0 : 100;  // finished: nothing left to fetch
        trash->InsertItem(trash->GetCount(), entry.release());
    }
    page->actSwitchToTrashExecute();
    ASSERT_EQ(Titles(), (QStringList{"T0", "T1", "T2"}));
    // The context menu offers re-download here, not play.
    page->treeDownloadedContextPopup(QPoint(5, 5));
    EXPECT_TRUE(page->actReDownloadTrashItems->isVisible());
    EXPECT_FALSE(page->actPlayDownloadSongs->isVisible());
    page->pmDownloaded->close();
    // Cancel in the dialog: nothing happens and nothing is written.
    SelectRows({0, 1});
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<TfmAskDeleteTrash*>(w); d && d->isVisible()) d->btnCancel->click();
    });
    page->actDeleteDownloadedItemExecute();
    EXPECT_EQ(page->DownloadedModel->rowCount(), 3);
    IniFile::FlushAll();
    EXPECT_FALSE(IniFile(AppPath() + AppIniFileName()).SectionExists("DeleteTrash"));
    // OK with the defaults (unfinished files go, finished stay), then Yes.
    SelectRows({0, 1});
    QTimer::singleShot(0, [this] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<TfmAskDeleteTrash*>(w); d && d->isVisible()) {
                EXPECT_TRUE(d->cbDeleteUncompletedFiles->isChecked());
                EXPECT_FALSE(d->cbDeleteDownloadedFiles->isChecked());
                d->grab().save(ScreenshotDir() + "/askdeletetrash_English.png");
                AnswerQuestions({true});
                d->btnOK->click();
            }
    });
    page->actDeleteDownloadedItemExecute();
    EXPECT_EQ(Titles(), QStringList{"T2"});
    EXPECT_FALSE(QFile::exists(files[0]));
    EXPECT_TRUE(QFile::exists(files[1]));
    EXPECT_TRUE(QFile::exists(files[2]));
    IniFile::FlushAll();
    QFile ini(AppPath() + AppIniFileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("[DeleteTrash]\r\nUncompletedFilesDeleted=1\r\nDownloadedFilesDeleted=0\r\n"));
}

TEST_F(FinishedDownloads, ReSearchSearchesTheKeywordAndDropsTheSongAndItsRow) {
    if (QStandardPaths::findExecutable("trash-list").isEmpty()) GTEST_SKIP() << "trash-cli is missing";
    Open();
    window->EnsurePlayCenter();
    ASSERT_TRUE(window->NowPlaying());
    TKvoSimplePlaylistManager* list = window->Core().NowPlaying().NowPlayingList.get();
    ASSERT_NE(list, nullptr);
    const QString a = Import("A", "aaa", "first key");
    Import("B", "bbb", "second key");
    EXPECT_EQ(window->Core().Downloads().IndexOfDownloadedKeyword("FIRST KEY"), 1);
    // The song is in now playing too.
    ASSERT_GE(page->AddToNowPlaying(1), 0);
    ASSERT_EQ(list->GetCount(), 1);
    page->treeDownloaded->setCurrentIndex(page->DownloadedModel->index(1, 0));
    page->actReSearchDownloadedItemExecute();
    // The search page searches the keyword again; the song leaves now playing.
    auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->Keyword(), "first key");
    EXPECT_EQ(window->SearchBox()->cbSearchSong->currentText(), "first key");
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(Titles(), QStringList{"Artist - B"});
    EXPECT_EQ(page->lbDownloadedCount->text(), "1");
    EXPECT_EQ(TrashList().size(), 1);
}

TEST_F(FinishedDownloads, HeaderSortOrdersTheCatalogItself) {
    Open();
    Import("b", "1");
    Import("C", "2");
    Import("a", "3");
    QCoreApplication::processEvents();
    QHeaderView* header = page->treeDownloaded->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(Titles(), (QStringList{"Artist - a", "Artist - b", "Artist - C"}));
    window->Core().Downloads().SaveCatalogs();
    TKvoLocalDownloadManager other;
    other.OnLoadUserData = [](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        auto* d = new TKvoSongDownloadItemExData();
        SetJobUserData(Job, d);
        d->Job = Job;
        d->LoadFromStream(Stream);
    };
    other.LoadFromFile(AppPath() + "LocalDownMan.dat");
    ASSERT_EQ(other.CompleteCatalog()->GetCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(other.CompleteCatalog()->GetItem(i)->Job()->Title, Titles()[i]);
}

// The finished list's time column is written as the program writes dates
// ("yyyy-M-d h:mm:ss"), the same in every interface language, never in a
// locale's words or with a time zone; it reads back to the time the song
// was filed.
TEST_F(FinishedDownloads, TheDownloadedTimeReadsAsTheProgramWritesDatesInEveryLanguage) {
    const QRegularExpression form(QStringLiteral("^\\d{4}-[1-9]\\d?-[1-9]\\d? \\d{1,2}:\\d{2}:\\d{2}$"));
    for (int language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        SCOPED_TRACE(language);
        TUltraLangDispatcher::SetActiveLanguage(language);
        Open();
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        Import("Dated", "x");
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QCoreApplication::processEvents();
        ASSERT_GE(page->DownloadedModel->rowCount(), 1);
        const QString text = page->DownloadedModel->index(0, 6).data().toString();
        ASSERT_TRUE(form.match(text).hasMatch()) << text.toStdString();
        const QDateTime read = TUltraText::TextToDateTime(text);
        EXPECT_TRUE(read >= before.addMSecs(-before.time().msec()) && read <= after) << text.toStdString();
        page = nullptr;
        window.reset();
        ForgetProgramStart();
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

TEST_F(FinishedDownloads, ScreenshotsInThreeLanguages) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = 1; language <= 3; ++language) {
        TUltraLangDispatcher::SetActiveLanguage(language);
        Open();
        Import("Song", "x");
        Import("Other", "y");
        QCoreApplication::processEvents();
        EXPECT_EQ(page->actPlayDownloadSongs->text(), page->Lang.GetTextIn("actPlayDownloadSongs", language));
        window->grab().save(ScreenshotDir() +
                            QStringLiteral("/downloadcenter_finished_%1.png").arg(names[language - 1]));
        TfmDownloadSelector* selector = page->DownloadSelector();
        auto r = Result("Artist", "Song", {"http://127.0.0.1:1/a.mp3"}, 3 << 20);
        selector->TargetPath = music.filePath("Artist/Song.MP3");
        selector->Prepare(r.get());
        selector->show();
        QCoreApplication::processEvents();
        selector->grab().save(ScreenshotDir() + QStringLiteral("/downloadselector_%1.png").arg(names[language - 1]));
        selector->hide();
        page = nullptr;
        window.reset();
    }
}

// ---------------------------------------------------------------- new-download dialog

TEST_F(DownloadCenter, TheNewDownloadDialogConfirmsFolderAndNameAndChangesSettingsOnlyWhenAsked) {
    Open();
    TKvoMediaPlayerSetDownload* s = fmGlobalResource->PlayerSettings->Download;
    s->DownloadSelectorVisible = true;
    window->Core().Downloads().LoadFolderHistory();
    TfmDownloadSelector* d = page->DownloadSelector();
    d->LoadSettings();
    auto r = Result("Artist", "Song", {"http://127.0.0.1:1/a.mp3"}, 3 << 20);
    r->FormatType = 1;
    d->TargetPath = music.filePath("Artist/Song.MP3");
    d->Prepare(r.get());
    EXPECT_EQ(d->edTitle->text(), "Song");
    EXPECT_EQ(d->edFileLength->text(), "3.00M");
    EXPECT_EQ(d->cbSongType->currentIndex(), 1);
    EXPECT_EQ(d->cbTargetFolder->currentText(), music.filePath("Artist") + "/");
    EXPECT_EQ(d->edTargetFileName->text(), "Song.MP3");
    // Save-as-default does nothing before the folder changed.
    const QString folderBefore = s->DownloadTargetFolder;
    d->btnSaveAsDefaultClick();
    EXPECT_EQ(s->DownloadTargetFolder, folderBefore);
    // Browse: the chosen folder is shown and joins the history.
    QTemporaryDir other;
    d->ChooseFolder = [&](QWidget*) { return other.path(); };
    d->btnBrowserTargetFolderClick();
    EXPECT_EQ(d->cbTargetFolder->currentText(), other.path() + "/");
    EXPECT_GE(window->Core().Downloads().FolderHistory->IndexOfFolder(other.path()), 0);
    // A name typed with separators stays one file in the shown folder.
    d->edTargetFileName->setText("../../escape.mp3");
    d->Confirm();
    EXPECT_EQ(QFileInfo(d->TargetPath).path(), other.path());
    EXPECT_TRUE(s->DownloadSelectorVisible);  // the box was not clicked
    d->btnSaveAsDefaultClick();
    EXPECT_EQ(s->DownloadTargetFolder, other.path() + "/");
    // A click on the show-again box is what changes the setting.
    d->Prepare(r.get());
    d->cbShowWindowNextTime->click();
    d->Confirm();
    EXPECT_FALSE(s->DownloadSelectorVisible);
}

TEST_F(DownloadCenter, TheSearchPageHookStartsAJobThroughTheDialogAndCancelKeepsNothing) {
    const QByteArray mp3 = MakeMedia(dir.path(), "tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"});
    if (mp3.isEmpty()) GTEST_SKIP() << "ffmpeg cannot make the media file";
    NginxServer web;
    web.AddFile("songs/tone.mp3", mp3);
    ASSERT_TRUE(web.Start());
    Open();
    // The running list is shown in the search page's lower pane.
    window->SwitchToPage(cpSearchCenter);
    QWidget* search = window->PageWidget(cpSearchCenter);
    ASSERT_NE(search, nullptr);
    QWidget* pane = search->findChild<QWidget*>("pnlDownloading");
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isAncestorOf(page->treeDownloading));
    fmGlobalResource->PlayerSettings->Download->DownloadSelectorVisible = true;
    auto r = Result("Artist", "Tone", {web.Url("/songs/tone.mp3")}, int(mp3.size()));
    QString why = "x";
    // Cancel in the dialog: no job, no reason to tell.
    QTimer::singleShot(0, [this] { page->DownloadSelector()->reject(); });
    EXPECT_EQ(window->Core().Downloads().DownloadSearchResult(r.get(), QString(), why), 0u);
    EXPECT_TRUE(why.isEmpty());
    EXPECT_EQ(page->DownloadMan()->ItemCount(), 0);
    // OK with another name: the file arrives there.
    QTimer::singleShot(0, [this] {
        page->DownloadSelector()->edTargetFileName->setText("Renamed.MP3");
        page->DownloadSelector()->accept();
    });
    const quint64 serial = window->Core().Downloads().DownloadSearchResult(r.get(), QString(), why);
    ASSERT_NE(serial, 0u);
    ASSERT_TRUE(WaitFor([&] { return window->Core().Downloads().FindJob(serial) == nullptr; }, 60000));
    const QString path = QFileInfo(music.path()).canonicalFilePath() + "/Artist/Renamed.MP3";
    EXPECT_EQ(FileSha256(path), QCryptographicHash::hash(mp3, QCryptographicHash::Sha256));
    EXPECT_EQ(Added(), QStringList{path});
    // Without a download folder the refusal comes back as the reason.
    fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder.clear();
    fmGlobalResource->PlayerSettings->Download->DownloadSelectorVisible = false;
    EXPECT_EQ(window->Core().Downloads().DownloadSearchResult(r.get(), QString(), why), 0u);
    EXPECT_TRUE(why.contains("Tone"));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- play cache, trash refusal, catalog tree, bars

TEST_F(FinishedDownloads, ASongTheNowPlayingListFinishedCachingIsFiledThroughTheMainWindow) {
    Open();
    window->EnsurePlayCenter();
    TKvoSimplePlaylistManager* list = window->NowPlaying() ? window->Core().NowPlaying().NowPlayingList.get() : nullptr;
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(bool(list->OnSendSongToDownloadFolder)) << "the main window does not take cached songs";
    const QString folder = list->CacheFolder();
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString cached = folder + "cached-song.mp3";
    {
        QFile f(cached);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("cached bytes");
    }
    TKvoSimplePlaylistItem* e = list->AddNewItem();
    e->ItemKind = TKvoPlayItemKind::OnlineSong;
    e->Title = "Cached";
    e->Artist = "Singer";
    e->Album = "Album";
    e->FilePath = cached;
    list->MoveToDownloads(e);
    const QString expected = QFileInfo(music.path()).canonicalFilePath() + "/Singer/Cached.MP3";
    EXPECT_EQ(e->FilePath, expected);
    QFile moved(expected);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "cached bytes");
    EXPECT_FALSE(QFile::exists(cached)) << "the play cache keeps its copy";
    ASSERT_EQ(page->DownloadedModel->rowCount(), 1);
    EXPECT_EQ(Titles(), QStringList{"Singer - Cached"});
    EXPECT_EQ(FinishedDownloadFile(page, 0), expected);
    // A record that names no file files nothing.
    TKvoDownloadedSongData none;
    QString filed = QStringLiteral("unchanged");
    list->OnSendSongToDownloadFolder(list, &none, filed);
    EXPECT_TRUE(filed.isEmpty());
    EXPECT_EQ(page->DownloadedModel->rowCount(), 1);
}

// The desktop trash refuses: its folder cannot be made because a plain file
// holds its name. HOME lies on the same file system as the songs, so the
// home trash is the one asked.
TEST_F(FinishedDownloads, WhenTheTrashRefusesTheUserIsAskedBeforeADeleteForGood) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    struct RestoreHome {
        QByteArray value;
        ~RestoreHome() { qputenv("HOME", value); }
    } restore{oldHome};
    {
        QFile blocker(data.filePath("Trash"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    Open();
    const QString a = Import("A", "aaa"), b = Import("B", "bbb");
    ASSERT_EQ(Titles(), (QStringList{"Artist - B", "Artist - A"}));
    const QString refused = page->Lang.GetText("PromptTrashRefusedDeleteForGood").arg(b);
    // Yes to the delete, No to deleting for good: file and entry stay.
    SelectRows({0});
    AnswerQuestions({true, false});
    page->actDeleteDownloadedItemExecute();
    ASSERT_EQ(asked.size(), 2) << asked.join(" | ").toStdString();
    EXPECT_EQ(asked[1], refused);
    EXPECT_TRUE(QFile::exists(b));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("files/B.MP3"))) << "put into the working folder";
    EXPECT_EQ(Titles(), (QStringList{"Artist - B", "Artist - A"}));
    // Yes to both: the file is gone for good, and so is its entry only.
    SelectRows({0});
    AnswerQuestions({true, true});
    page->actDeleteDownloadedItemExecute();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_EQ(Titles(), QStringList{"Artist - A"});
    EXPECT_TRUE(QFileInfo(data.filePath("Trash")).isFile()) << "the blocked trash was replaced";
    // A trash that works again takes the next file without a question.
    QFile::remove(data.filePath("Trash"));
    SelectRows({0});
    AnswerQuestions({true});
    page->actDeleteDownloadedItemExecute();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(QDir(data.filePath("Trash/files")).exists("A.MP3"));
    EXPECT_EQ(page->DownloadedModel->rowCount(), 0);
}

QStringList TreeTexts(const QTreeWidget* tree) {
    QStringList out;
    std::function<void(const QTreeWidgetItem*, const QString&)> walk = [&](const QTreeWidgetItem* item,
                                                                           const QString& indent) {
        out << indent + item->text(0);
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), indent + "  ");
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), "");
    return out;
}

TEST_F(FinishedDownloads, TheHiddenCatalogTreeShowsTheTitledCatalogsAndFollowsTheLanguage) {
    Open();
    Import("A", "aaa");  // an entry is no node of the tree
    QTreeWidget* tree = page->tvDownloadCatalog;
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(page->pnlCatalog->isVisible());
    EXPECT_EQ(TreeTexts(tree), (QStringList{"Downloading", "Downloaded", "Deleted"}));
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1));
    EXPECT_EQ(page->CatalogOfNode(tree->topLevelItem(0)), nullptr);
    EXPECT_EQ(page->CatalogOfNode(tree->topLevelItem(1)), page->CatalogMan()->CompleteCatalog());
    EXPECT_EQ(page->CatalogOfNode(tree->topLevelItem(2)), page->CatalogMan()->TrashCatalog());
    // An untitled node hands its titled children up; a titled child sits
    // under its titled parent.
    TKvoLocalDownItemObject* root = page->CatalogMan()->Root();
    auto* plain = new TKvoLocalDownItemObject();
    auto* inner = new TKvoLocalDownItemObject();
    inner->Title = "Inner";
    plain->InsertItem(0, inner);
    root->InsertItem(root->GetCount(), plain);
    auto* sub = new TKvoLocalDownItemObject();
    sub->Title = "Sub";
    page->CatalogMan()->TrashCatalog()->InsertItem(0, sub);
    page->BuildCatalogTree();
    EXPECT_EQ(TreeTexts(tree), (QStringList{"Downloading", "Downloaded", "Deleted", "  Sub", "Inner"}));
    EXPECT_EQ(page->CatalogOfNode(tree->topLevelItem(3)), inner);
    // Another language renames the nodes.
    ASSERT_NO_FATAL_FAILURE(ChangeLanguage(ulChineseGB));
    EXPECT_EQ(tree->topLevelItem(0)->text(0), page->Lang.GetTextIn("CatalogTitle_Downloading", ulChineseGB));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), page->Lang.GetTextIn("CatalogTitle_DownloadComplete", ulChineseGB));
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1));
}

TEST_F(FinishedDownloads, TheFinishedListsOutsideBarsShowWhenNeededAndScrollTheList) {
    Open();
    window->resize(700, 520);
    QCoreApplication::processEvents();
    QTreeView* tree = page->treeDownloaded;
    EXPECT_EQ(tree->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The columns are wider than the page: only the horizontal bar is needed.
    ASSERT_TRUE(WaitFor([&] { return page->sbhbDownloaded->isVisible(); }, 60000));
    EXPECT_FALSE(page->sbvbDownloaded->isVisible());
    for (int i = 0; i < 40; ++i) Import(QString("Song %1").arg(i), "x");
    ASSERT_TRUE(WaitFor([&] { return page->sbvbDownloaded->isVisible(); }, 60000));
    // The horizontal bar runs along the bottom of the list's panel, the
    // vertical one along the list's right side.
    const QRect panel = page->pnlDownloadedListResize->rect();
    EXPECT_EQ(page->sbhbDownloaded->geometry().bottom(), panel.bottom());
    EXPECT_EQ(page->sbvbDownloaded->geometry().left(), tree->geometry().right() + 1);
    // Moving the outside bar scrolls the list, and scrolling the list moves the bar.
    page->sbvbDownloaded->setValue(page->sbvbDownloaded->maximum());
    EXPECT_EQ(tree->verticalScrollBar()->value(), tree->verticalScrollBar()->maximum());
    EXPECT_GT(tree->indexAt(QPoint(5, 5)).row(), 0);
    tree->scrollToTop();
    EXPECT_EQ(page->sbvbDownloaded->value(), 0);
    page->sbhbDownloaded->setValue(page->sbhbDownloaded->maximum());
    EXPECT_EQ(tree->horizontalScrollBar()->value(), tree->horizontalScrollBar()->maximum());
    window->grab().save(ScreenshotDir() + "/downloadcenter_finished_scrolled.png");
    // An empty list needs no vertical bar again.
    page->actSelectAllDownloadedExecute();
    AnswerQuestions({true});
    page->actDeleteDownloadedItemExecute();
    EXPECT_EQ(page->DownloadedModel->rowCount(), 0);
    EXPECT_TRUE(WaitFor([&] { return !page->sbvbDownloaded->isVisible(); }, 60000));
}

// ---------------------------------------------------------------- from the search box to the sound

// A 2 s noise MP3 made by lame, carried over the search's 1 MiB floor by a
// cover picture in its tag; empty when the tools cannot make it.
QByteArray MakeSearchableSong(const QString& dir, QString& path) {
    const QString wav = dir + "/noise.wav", plain = dir + "/plain.mp3", cover = dir + "/cover.bmp";
    path = dir + "/song.mp3";
    if (!audiotest::MakeWithFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=2:c=pink:r=44100:a=0.4:seed=41", "-ac", "2",
                                    "-c:a", "pcm_s16le"},
                                   wav) ||
        !audiotest::RunTool("lame", {"--quiet", "-b", "128", wav, plain}) ||
        !audiotest::MakeWithFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=640x600", "-frames:v", "1"}, cover) ||
        !audiotest::MakeWithFfmpeg({"-i", plain, "-i", cover, "-map", "0:a", "-map", "1:v", "-c", "copy",
                                    "-id3v2_version", "3"},
                                   path))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(FinishedDownloads, AKeywordFromTheSearchBoxIsDownloadedListedAndPlayed) {
    QString songPath;
    const QByteArray song = MakeSearchableSong(dir.path(), songPath);
    if (song.isEmpty()) GTEST_SKIP() << "ffmpeg or lame cannot make the song";
    ASSERT_GT(song.size(), 1 << 20);
    SearchSite site;
    // Slow enough that the running list shows the download under way: the
    // download takes several of the list's repaint intervals even when it
    // runs on several connections at once.
    site.web.AddLocation("    location /files/ { limit_rate 100k; }\n");
    ASSERT_TRUE(site.Start());
    site.web.AddFile("files/one.mp3", song);
    site.web.AddFile("files/two.wma", QByteArray(512 * 1024, 'w'));
    QDir().mkpath(dir.filePath("Engines"));
    ASSERT_TRUE(QFile::copy(site.EngineFile("HintEngine.ini"), dir.filePath("Engines/HintEngine.ini")));
    {
        QFile f(dir.filePath("Engines/Engines.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Engines]\r\nCount=1\r\nItem0=HintEngine.ini\r\n");
    }
    // The search runs on a clock that stands still: it ends by itself, not by its timer.
    ProgramClock::SetTicks([] { return 1000u; });
    struct RestoreClock {
        ~RestoreClock() { ProgramClock::SetTicks({}); }
    } restoreClock;
    fmGlobalResource->PlayerSettings->Search->UrlDownloadCheckCountDownTickCount = 1500;
    fmGlobalResource->PlayerSettings->Search->UrlCheckCountDownTickCount = 1500;
    fmGlobalResource->PlayerSettings->Download->DownloadSelectorVisible = false;
    Open();
    window->resize(1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    window->SearchBox()->cbSearchSong->setFocus();
    QTest::keyClicks(window->SearchBox()->cbSearchSong, "blue sky");
    QTest::keyClick(window->SearchBox()->cbSearchSong, Qt::Key_Return);
    auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
    ASSERT_NE(search, nullptr);
    QTreeView* results = search->treeSearchResult;
    QAbstractItemModel* shown = results->model();  // the rows as the tree shows them
    int row = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (int i = 0; i < shown->rowCount(); ++i)
                if (shown->index(i, srcTitle).data().toString().contains("One") &&
                    !shown->index(i, srcFileSize).data().toString().isEmpty())
                    row = i;
            return row >= 0;
        },
        60000))
        << "no tested result for the keyword";
    EXPECT_EQ(window->CurrentPage(), cpSearchCenter);

    // The running list shows every repaint's progress.
    QStringList progress;
    QObject::connect(page->DownloadingModel, &QAbstractItemModel::dataChanged, page, [&] {
        if (page->DownloadingModel->rowCount() > 0) progress << page->DownloadingModel->index(0, 1).data().toString();
    });
    const QModelIndex cell = shown->index(row, srcTitle);
    results->scrollTo(cell);
    // The search timer's first tick turns the result commands on.
    search->SearchTimer();
    ASSERT_TRUE(search->actDownload->isEnabled());
    // A click on the result's download picture.
    const QModelIndex download = shown->index(row, srcDownload);
    results->scrollTo(download);
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualRect(download).center());
    ASSERT_EQ(results->currentIndex().row(), row) << "the click missed the row";
    ASSERT_TRUE(WaitFor([&] { return page->DownloadedModel->rowCount() == 1; }, 60000))
        << "the download did not finish; running jobs: " << page->DownloadMan()->ItemCount() << "; notices: " << [&] {
               QStringList b;
               for (const auto& n : balloons) b << n.first + ": " + n.second;
               return b.join(" | ").toStdString();
           }();
    ASSERT_TRUE(WaitFor([&] { return page->DownloadMan()->ItemCount() == 0; }, 60000))
        << "the finished job stays in the running list";
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const QString& p) {
        const double v = QString(p).remove('%').toDouble();
        return v > 0 && v < 100;
    })) << progress.join(" ").toStdString();
    const QString file = page->CatalogMan()->CompleteCatalog()->GetItem(0)->Job()->GetFinalPath();
    EXPECT_TRUE(file.endsWith(".MP3")) << file.toStdString();
    EXPECT_TRUE(file.startsWith(QFileInfo(music.path()).canonicalFilePath() + "/"));
    EXPECT_EQ(FileSha256(file), FileSha256(songPath));
    EXPECT_EQ(page->DownloadedModel->index(0, 3).data().toString(), "blue sky");

    // A double click on the finished row plays it: what the sound device
    // played is the song as ffmpeg decodes it.
    ASSERT_TRUE(window->NowPlaying());
    TKvoSimplePlaylistManager* list = window->Core().NowPlaying().NowPlayingList.get();
    ASSERT_NE(list, nullptr);
    list->PlayCore->Repeat = 0;
    // Full volume, so the sound is the song's own samples.
    window->TransportBar()->tbVolume->setValue(window->TransportBar()->tbVolume->maximum());
    int ended = 0;
    auto pageDone = list->OnPlayDone;
    list->OnPlayDone = [&, pageDone](TKvoSimplePlaylistManager* s, int v) {
        ++ended;
        if (pageDone) pageDone(s, v);
    };
    window->SwitchToPage(cpDownloadCenter);
    QCoreApplication::processEvents();
    audiotest::Capture capture;
    ASSERT_TRUE(capture.started());
    QTreeView* finished = page->treeDownloaded;
    const QRect first = finished->visualRect(page->DownloadedModel->index(0, 0));
    QTest::mouseClick(finished->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(finished->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_TRUE(WaitFor([&] { return ended > 0; }, 60000)) << "the song did not play to its end";
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(0)->FilePath, file);
    audiotest::ExpectSameContent(audiotest::StripSilence(capture.Finish()), audiotest::ReferenceDecode(songPath));
}

}  // namespace

// Quit saves what changed since the last save and leaves the other data
// files alone; what it writes reads back as it was.
TEST_F(DownloadCenter, QuitWritesOnlyTheDataFilesThatChangedAndTheyReadBack) {
    Open();
    window->EnsurePlayCenter();
    TKvoSimplePlaylistManager* list = window->NowPlaying() ? window->Core().NowPlaying().NowPlayingList.get() : nullptr;
    ASSERT_NE(list, nullptr);
    TKvoSimplePlaylistItem* e = list->AddNewItem();
    e->Title = "Kept";
    e->Artist = "Singer";
    auto first = Result("Artist", "First", {"http://127.0.0.1:1/a.mp3"});
    ASSERT_NE(AddJob(first.get()), nullptr);
    window->Core().Downloads().SaveAll();
    ASSERT_TRUE(window->NowPlaying());
    window->Core().NowPlaying().Save();
    const QStringList files{"DownloadingItems.dat", "LocalDownMan.dat", "Playlist.dat"};
    std::vector<std::unique_ptr<zyntest::PinnedFile>> pins;
    for (const QString& f : files) {
        pins.push_back(std::make_unique<zyntest::PinnedFile>(AppPath() + f));
        ASSERT_TRUE(pins.back()->Pinned()) << f.toStdString();
    }
    // Saving again with nothing changed touches nothing.
    window->Core().Downloads().SaveAll();
    ASSERT_TRUE(window->NowPlaying());
    window->Core().NowPlaying().Save();
    for (size_t i = 0; i < pins.size(); ++i) EXPECT_TRUE(pins[i]->Untouched()) << files[int(i)].toStdString();
    // Only the running list changes before the quit.
    auto second = Result("", "Second", {"http://127.0.0.1:1/b.mp3"});
    ASSERT_NE(AddJob(second.get()), nullptr);
    window->CloseProgram();
    EXPECT_FALSE(pins[0]->Untouched());
    EXPECT_TRUE(pins[1]->Untouched());
    EXPECT_TRUE(pins[2]->Untouched());
    {
        StoredDownloads other(AppPath() + files[0]);
        ASSERT_EQ(other.Man.ItemCount(), 2);
        EXPECT_EQ(other.Man.GetJob(0)->Title, "Artist - First");
        EXPECT_EQ(other.Man.GetJob(1)->Title, "Second");
    }
    TKvoSimplePlaylistManager reread;
    reread.LoadFromFile(AppPath() + files[2]);
    ASSERT_EQ(reread.GetCount(), 1);
    EXPECT_EQ(reread.GetItem(0)->Title, "Kept");
}
