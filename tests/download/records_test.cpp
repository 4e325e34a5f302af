// The resume file and the job list: their bytes, who may read and delete
// them, and what a load accepts.
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "download/downloadfileitem.h"
#include "download/downloadtestsupport.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrawebproxy.h"
#include "platform/platformpath.h"
#include "support/smalldisk.h"
#include "support/warninglog.h"

namespace {

// A job with a known size, one link and two slices, its working file made.
TUltraMultiLinkDownloadItem* PartialJob(TUltraMultiLinkDownloadMan& Man, const QString& Final) {
    TUltraMultiLinkDownloadItem* job = Man.AddItem();
    job->AddUrl("http://user:pw@127.0.0.1:9/song.bin");
    job->SetTargetPath(Final);
    job->TargetFileSize = 200;
    job->DownSliceItems()->RecordRange(0, 60, 100);
    job->DownSliceItems()->RecordRange(100, 10, 100);
    job->RecomputeDownloadedSize();
    dltest::WriteBytes(Final + ".down", QByteArray(110, 'a'));
    return job;
}

qint32 IntAt(const QByteArray& Data, int Offset) {
    qint32 v;
    memcpy(&v, Data.constData() + Offset, 4);
    return v;
}

}  // namespace

TEST(ResumeFile, HoldsTheJobRecordReadableOnlyByTheUserAndNoProxyPassword) {
    TUltraWebProxy before;
    before.Assign(ProcessProxy());
    TUltraWebProxy proxy;
    proxy.Used = true;
    proxy.Address = "proxy.example";
    proxy.Port = 3128;
    proxy.UserName = "puser";
    proxy.Password = "secret-proxy-pw";
    ApplyProcessProxy(&proxy);

    QTemporaryDir dir;
    const QString final = dir.filePath("song.bin");
    TUltraMultiLinkDownloadMan man;
    TUltraMultiLinkDownloadItem* job = PartialJob(man, final);
    ASSERT_TRUE(job->SaveCfg());

    const QString cfg = final + ".cfg";
    EXPECT_EQ(QFileInfo(cfg).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    const QByteArray bytes = dltest::ReadAll(cfg);
    EXPECT_FALSE(bytes.contains("secret-proxy-pw"));
    EXPECT_TRUE(bytes.contains("proxy.example"));
    // Version 1, then the working file's path.
    ASSERT_GE(bytes.size(), 8);
    EXPECT_EQ(IntAt(bytes, 0), 1);
    const QByteArray path = (final + ".down").toUtf8();
    EXPECT_EQ(IntAt(bytes, 4), path.size());
    EXPECT_EQ(bytes.mid(8, path.size()), path);
    EXPECT_EQ(IntAt(bytes, 8 + path.size()), 200);  // the file size

    // Saved again, and loaded into a new job: the same record.
    TUltraMultiLinkDownloadMan other;
    TUltraMultiLinkDownloadItem* again = other.AddItem();
    again->SetTargetPath(final);
    ASSERT_TRUE(again->DownloadContinued);
    EXPECT_EQ(again->TargetFileSize, 200);
    EXPECT_EQ(again->DownloadedSize(), 70);
    ASSERT_EQ(again->Urls()->GetCount(), 1);
    EXPECT_EQ(again->Urls()->GetLink(0)->Url, "http://user:pw@127.0.0.1:9/song.bin");
    ASSERT_TRUE(again->SaveCfg());
    ApplyProcessProxy(&before);
    EXPECT_EQ(dltest::ReadAll(cfg), bytes);
}

TEST(ResumeFile, IsTakenOnlyBesideItsOwnWorkingFile) {
    QTemporaryDir one, two;
    const QString final = one.filePath("song.bin");
    {
        TUltraMultiLinkDownloadMan man;
        ASSERT_TRUE(PartialJob(man, final)->SaveCfg());
    }
    // The pair copied elsewhere: its record names the first folder's file.
    QFile::copy(final + ".down", two.filePath("song.bin.down"));
    QFile::copy(final + ".cfg", two.filePath("song.bin.cfg"));
    TUltraMultiLinkDownloadMan man;
    TUltraMultiLinkDownloadItem* moved = man.AddItem();
    moved->SetTargetPath(two.filePath("song.bin"));
    EXPECT_FALSE(moved->DownloadContinued);
    EXPECT_EQ(moved->DownSliceItems()->GetCount(), 0);
    EXPECT_EQ(moved->TargetPath(), two.filePath("song.bin.down"));

    // A resume file that counts more than the working file holds.
    dltest::WriteBytes(final + ".down", QByteArray(30, 'a'));
    TUltraMultiLinkDownloadItem* cut = man.AddItem();
    cut->SetTargetPath(final);
    ASSERT_TRUE(cut->DownloadContinued);
    EXPECT_EQ(cut->DownloadedSize(), 30);

    // A damaged resume file is refused, not half read.
    QByteArray damaged = dltest::ReadAll(final + ".cfg");
    damaged.truncate(damaged.size() / 2);
    dltest::WriteBytes(final + ".cfg", damaged);
    TUltraMultiLinkDownloadItem* broken = man.AddItem();
    broken->SetTargetPath(final);
    EXPECT_FALSE(broken->DownloadContinued);
}

TEST(ResumeFile, OnlyAJobsOwnRecordIsDeleted) {
    QTemporaryDir dir;
    const QString final = dir.filePath("song.bin");
    // Some file of the user that merely has the name.
    dltest::WriteBytes(final + ".cfg", "[settings]\nkey=value\n");
    dltest::WriteBytes(final + ".down", "partial");
    TUltraMultiLinkDownloadMan::DeleteJobFiles(final);
    EXPECT_TRUE(QFileInfo::exists(final + ".cfg"));
    EXPECT_FALSE(QFileInfo::exists(final + ".down"));

    QFile::remove(final + ".cfg");
    TUltraMultiLinkDownloadMan man;
    ASSERT_TRUE(PartialJob(man, final)->SaveCfg());
    TUltraMultiLinkDownloadMan::DeleteJobFiles(final);
    EXPECT_FALSE(QFileInfo::exists(final + ".cfg"));
    EXPECT_FALSE(QFileInfo::exists(final + ".down"));
}

TEST(ResumeFile, ANewUrlBringsItsOwnCredentials) {
    TUltraMultiLinkDownloadItem job;
    TUltraMultiLinkDownloadUrlItem* link = job.AddUrl("http://alice:pw1@127.0.0.1/a.mp3");
    EXPECT_EQ(link->Connection()->UserName, "alice");
    EXPECT_EQ(link->Connection()->Password, "pw1");
    link->SetUrl("http://127.0.0.2/a.mp3");
    EXPECT_EQ(link->Connection()->UserName, "");
    EXPECT_EQ(link->Connection()->Password, "");
    link->SetUrl("ftp://127.0.0.3/a.mp3");
    EXPECT_EQ(link->Connection()->UserName, "anonymous");
    EXPECT_EQ(link->Connection()->Port, "21");
    EXPECT_EQ(link->Connection()->Protocol, TUltraDownloadFileItem::ptFtp);
    link->SetUrl("ftp.example.com/pub/a.mp3");
    EXPECT_EQ(link->Connection()->Protocol, TUltraDownloadFileItem::ptFtp);
    link->SetUrl("HTTP://Example.com/a.mp3");
    EXPECT_EQ(link->Connection()->Protocol, TUltraDownloadFileItem::ptHttp);
    link->SetUrl("example.com/a.mp3");
    EXPECT_EQ(link->Connection()->Protocol, TUltraDownloadFileItem::ptHttp);
}

TEST(JobList, KeepsFinishedAndUnfinishedJobsWithTheirUserData) {
    QTemporaryDir dir;
    const QString listFile = dir.filePath("DownloadingItems.dat");
    const QString doneFinal = dir.filePath("done.mp3");
    const QString openFinal = dir.filePath("open.mp3");
    dltest::WriteBytes(doneFinal, "finished song");
    static int userData = 42;
    {
        TUltraMultiLinkDownloadMan man;
        man.MaxDownloadThreadCount = 7;
        man.SetMaxDownloadJobCount(2);
        man.MaxRetryCount = 4;
        TUltraMultiLinkDownloadItem* done = man.AddItem();
        done->SetTargetPath(doneFinal);
        done->Start();  // the final file exists: done at once
        ASSERT_EQ(done->DownloadState(), mldsDownloadDone);
        TUltraMultiLinkDownloadItem* open = PartialJob(man, openFinal);
        open->SetData(&userData);
        man.OnSaveUserData = [](TUltraMultiLinkDownloadItem*, TUltraStream* s) {
            s->WriteString("user record");
            s->WriteInteger(77);
        };
        man.SaveToFile(listFile);
    }
    const QByteArray bytes = dltest::ReadAll(listFile);
    ASSERT_GE(bytes.size(), 16);
    EXPECT_EQ(IntAt(bytes, 0), 1);
    EXPECT_EQ(IntAt(bytes, 4), 7);
    EXPECT_EQ(IntAt(bytes, 8), 2);
    EXPECT_EQ(IntAt(bytes, 12), 4);
    EXPECT_TRUE(QFileInfo::exists(openFinal + ".cfg"));  // saved with the list

    TUltraMultiLinkDownloadMan man;
    QString readText;
    qint32 readInt = 0;
    man.OnLoadUserData = [&](TUltraMultiLinkDownloadItem* job, TUltraStream* s) {
        readText = s->ReadString();
        readInt = s->ReadInteger();
        job->SetData(&userData);
    };
    man.LoadFromFile(listFile);
    EXPECT_EQ(man.MaxDownloadThreadCount, 7);
    EXPECT_EQ(man.MaxDownloadJobCount(), 2);
    EXPECT_EQ(man.MaxRetryCount, 4);
    ASSERT_EQ(man.ItemCount(), 2);
    EXPECT_EQ(man.GetJob(0)->TargetPath(), doneFinal);
    EXPECT_EQ(man.GetJob(1)->TargetPath(), openFinal + ".down");
    EXPECT_TRUE(man.GetJob(1)->DownloadContinued);
    EXPECT_EQ(man.GetJob(1)->DownloadedSize(), 70);
    EXPECT_EQ(man.GetJob(1)->Data(), &userData);
    EXPECT_EQ(readText, "user record");
    EXPECT_EQ(readInt, 77);

    // Written again from what was read: the same bytes.
    man.OnSaveUserData = [](TUltraMultiLinkDownloadItem*, TUltraStream* s) {
        s->WriteString("user record");
        s->WriteInteger(77);
    };
    man.GetJob(0)->Start();
    man.SaveToFile(listFile);
    EXPECT_EQ(dltest::ReadAll(listFile), bytes);
}

TEST(JobList, AnUnfinishedJobWhoseFinalNameIsTakenStaysUnfinished) {
    QTemporaryDir dir;
    const QString listFile = dir.filePath("DownloadingItems.dat");
    const QString final = dir.filePath("song.mp3");
    {
        TUltraMultiLinkDownloadMan man;
        PartialJob(man, final);
        man.SaveToFile(listFile);
    }
    dltest::WriteBytes(final, "another file with the name");
    TUltraMultiLinkDownloadMan man;
    man.LoadFromFile(listFile);
    ASSERT_EQ(man.ItemCount(), 1);
    EXPECT_EQ(man.GetJob(0)->TargetPath(), final + ".down");
    EXPECT_EQ(man.GetJob(0)->DownloadedSize(), 70);
}

namespace {

void WriteUserRecord(TUltraMultiLinkDownloadItem* Job, TUltraStream* S) {
    S->WriteString("user of " + QFileInfo(Job->GetFinalPath()).fileName());
    S->WriteInteger(77);
}

// Three jobs saved in one list: a finished one, then two unfinished ones
// with user data.
struct SavedList {
    QTemporaryDir dir;
    QString list = dir.filePath("DownloadingItems.dat");
    QString done = dir.filePath("done.mp3");
    QString first = dir.filePath("first.mp3");
    QString second = dir.filePath("second.mp3");
    int user = 1;

    void Save() {
        dltest::WriteBytes(done, "finished song");
        TUltraMultiLinkDownloadMan man;
        TUltraMultiLinkDownloadItem* d = man.AddItem();
        d->SetTargetPath(done);
        d->Start();
        ASSERT_EQ(d->DownloadState(), mldsDownloadDone);
        PartialJob(man, first)->SetData(&user);
        PartialJob(man, second)->SetData(&user);
        man.OnSaveUserData = WriteUserRecord;
        man.SaveToFile(list);
    }
};

}  // namespace

// What the disk holds beside a list may disagree with it (files lost or
// taken by others): every entry is still read from the list's own bytes.
TEST(JobList, EntriesAreReadFromTheBytesWhateverTheDiskHolds) {
    struct Case {
        const char* name;
        std::function<void(SavedList&)> damage;
        bool firstContinued;
    };
    const std::vector<Case> cases = {
        {"nothing lost", [](SavedList&) {}, true},
        {"resume and working files lost",
         [](SavedList& l) {
             QFile::remove(l.first + ".cfg");
             QFile::remove(l.first + ".down");
         },
         false},
        {"resume file lost", [](SavedList& l) { QFile::remove(l.first + ".cfg"); }, false},
        {"resume file lost and the final name taken",
         [](SavedList& l) {
             QFile::remove(l.first + ".cfg");
             dltest::WriteBytes(l.first, "some other file");
         },
         false},
        {"finished file deleted", [](SavedList& l) { QFile::remove(l.done); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavedList saved;
        saved.Save();
        c.damage(saved);
        const QByteArray before = dltest::ReadAll(saved.list);
        TUltraMultiLinkDownloadMan man;
        QStringList users;
        man.OnLoadUserData = [&](TUltraMultiLinkDownloadItem* job, TUltraStream* s) {
            users << s->ReadString();
            EXPECT_EQ(s->ReadInteger(), 77);
            job->SetData(&saved.user);
        };
        ASSERT_NO_THROW(man.LoadFromFile(saved.list));
        ASSERT_EQ(man.ItemCount(), 3);
        EXPECT_EQ(users, (QStringList{"user of first.mp3", "user of second.mp3"}));
        EXPECT_EQ(man.GetJob(0)->DownloadState(), mldsDownloadDone);
        EXPECT_EQ(man.GetJob(0)->GetFinalPath(), saved.done);
        EXPECT_EQ(man.GetJob(1)->TargetPath(), saved.first + ".down");
        EXPECT_EQ(man.GetJob(1)->Data(), &saved.user);
        EXPECT_EQ(man.GetJob(1)->DownloadContinued, c.firstContinued);
        EXPECT_EQ(man.GetJob(1)->DownloadedSize(), c.firstContinued ? 70 : 0);
        EXPECT_EQ(man.GetJob(2)->TargetPath(), saved.second + ".down");
        EXPECT_EQ(man.GetJob(2)->DownloadedSize(), 70);
        EXPECT_EQ(dltest::ReadAll(saved.list), before);  // a load never writes
    }
}

// A job loaded as finished stays finished: written back as such, and no
// resume file ever appears beside its song.
TEST(JobList, SaveLoadSaveKeepsTheBytesAndFinishedJobsFinished) {
    SavedList saved;
    saved.Save();
    const QByteArray first = dltest::ReadAll(saved.list);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TUltraMultiLinkDownloadMan man;
        man.OnLoadUserData = [&](TUltraMultiLinkDownloadItem* job, TUltraStream* s) {
            s->ReadString();
            s->ReadInteger();
            job->SetData(&saved.user);
        };
        man.OnSaveUserData = WriteUserRecord;
        man.LoadFromFile(saved.list);
        ASSERT_EQ(man.ItemCount(), 3);
        EXPECT_EQ(man.GetJob(0)->DownloadState(), mldsDownloadDone);
        man.SaveToFile(saved.list);
        EXPECT_EQ(dltest::ReadAll(saved.list), first);
        EXPECT_FALSE(QFileInfo::exists(saved.done + ".cfg"));
    }
}

// A list that cannot be read leaves no job behind and the file as it was.
TEST(JobList, ARefusedListLeavesNoJobsAndTheFileUntouched) {
    SavedList saved;
    saved.Save();
    const QByteArray bytes = dltest::ReadAll(saved.list);
    struct Case {
        const char* name;
        QByteArray data;
    };
    QByteArray trailing = bytes;
    trailing.append("junk");
    const std::vector<Case> cases = {
        {"cut in the last entry", bytes.left(bytes.size() - 30)},
        {"cut in the base record", bytes.left(bytes.size() - 3)},
        {"bytes after the end", trailing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dltest::WriteBytes(saved.list, c.data);
        TUltraMultiLinkDownloadMan man;
        man.AddItem();  // jobs held before the load go too
        man.OnLoadUserData = [](TUltraMultiLinkDownloadItem*, TUltraStream* s) {
            s->ReadString();
            s->ReadInteger();
        };
        EXPECT_THROW(man.LoadFromFile(saved.list), EUltraStreamError);
        EXPECT_EQ(man.ItemCount(), 0);
        EXPECT_EQ(dltest::ReadAll(saved.list), c.data);
    }
}

// Entries whose path this system cannot use (another system's "D:\\Music\\…",
// a path with a line break) stay as failed jobs that say why, touch no file
// and are written back as they were; only an entry without any path is read
// over, with a log line.
TEST(JobList, EntriesWithPathsOfAnotherSystemStayAsFailedJobsThatSayWhy) {
    QTemporaryDir dir;
    const QString list = dir.filePath("DownloadingItems.dat");
    const QString good = dir.filePath("good.mp3");
    const QString windows = "C:\\Music\\song.mp3", windows2 = "D:\\Music\\other.mp3";
    const QString broken = "/tmp/a\nb.mp3";
    {
        TUltraStream s;
        ASSERT_TRUE(s.OpenWrite(list));
        s.WriteInteger(1);
        for (int limit : {30, 5, 3}) s.WriteInteger(limit);
        TUltraDownloadFileItemOptions().SaveToStream(&s);
        s.WriteInteger(5);
        const std::vector<std::pair<QString, bool>> entries = {
            {"", false}, {windows, true}, {good, true}, {windows2, false}, {broken, false}};
        for (const auto& [path, user] : entries) {
            s.WriteInteger(1);
            s.WriteString(path);
            s.WriteBoolean(user);
            if (user) {
                s.WriteString("user record of " + path);
                s.WriteInteger(77);
            }
        }
        TUltraItemObject().SaveToStream(&s);
        ASSERT_TRUE(s.Commit());
    }
    static int userData = 5;
    auto load = [&](TUltraMultiLinkDownloadMan& man, QStringList& users) {
        man.OnLoadUserData = [&users](TUltraMultiLinkDownloadItem* job, TUltraStream* s) {
            users << s->ReadString();
            EXPECT_EQ(s->ReadInteger(), 77);
            job->SetData(&userData);
        };
        man.OnSaveUserData = [](TUltraMultiLinkDownloadItem* job, TUltraStream* s) {
            s->WriteString("user record of " + job->GetFinalPath());
            s->WriteInteger(77);
        };
        man.LoadFromFile(list);
    };
    // A folder of this test's own as the working folder: a relative "C:"
    // would be made there, and other test programs running beside this one
    // make files in the build folder at any time.
    QTemporaryDir cwd;
    ASSERT_TRUE(cwd.isValid());
    const QString cwdWas = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    struct RestoreCwd {
        QString Path;
        ~RestoreCwd() { QDir::setCurrent(Path); }
    } restoreCwd{cwdWas};
    const QStringList cwdBefore = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QStringList expectedPaths = {windows, good, windows2, broken};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "as written" : "after a save");
        zyntest::WarningLog log;
        TUltraMultiLinkDownloadMan man;
        QStringList users;
        ASSERT_NO_THROW(load(man, users));
        ASSERT_EQ(man.ItemCount(), 4);
        QStringList paths;
        for (int i = 0; i < man.ItemCount(); ++i) paths << man.GetJob(i)->GetFinalPath();
        EXPECT_EQ(paths, expectedPaths);
        EXPECT_EQ(users, (QStringList{"user record of " + windows, "user record of " + good}));
        for (int i : {0, 2, 3}) {
            const TUltraMultiLinkDownloadItem* job = man.GetJob(i);
            EXPECT_TRUE(job->PathUnusable());
            EXPECT_EQ(job->DownloadState(), mldsDownloadFailed);
            EXPECT_EQ(job->FailReason, dfrUnusablePath);
            EXPECT_EQ(job->FailDetail, expectedPaths[i]);
        }
        EXPECT_EQ(man.GetJob(0)->Title, "song");
        EXPECT_EQ(man.GetJob(0)->Data(), &userData);
        EXPECT_FALSE(man.GetJob(1)->PathUnusable());
        EXPECT_EQ(log.Lines.filter("without a path").size(), round == 0 ? 1 : 0) << log.Lines.join("\n").toStdString();
        // Started, it fails again with its reason and makes nothing.
        man.GetJob(0)->Start();
        EXPECT_EQ(man.GetJob(0)->DownloadState(), mldsDownloadFailed);
        EXPECT_EQ(man.GetJob(0)->FailReason, dfrUnusablePath);
        man.SaveToFile(list);
        EXPECT_TRUE(man.UnsavedResumeFiles().isEmpty()) << man.UnsavedResumeFiles().join("\n").toStdString();
    }
    EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), cwdBefore);  // no "C:" folder made
}

// The job's file steps go through the platform's paths: a stored path with
// backslashes or another case than the folder on disk finds the working and
// resume files there, and makes nothing beside them.
TEST(ResumeFile, StoredPathsFindTheFilesWhateverTheirCaseAndSeparators) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("Music"));
    const QString real = dir.filePath("Music/song.bin");
    struct Case {
        const char* name;
        QString stored;
    };
    QString backslashed = dir.path() + "\\Music\\song.bin";
    const std::vector<Case> cases = {
        {"folder in another case", dir.filePath("MUSIC/song.bin")},
        {"backslashes", backslashed},
        {"backslashes and another case", dir.path() + "\\music\\SONG.BIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TUltraMultiLinkDownloadMan man;
            ASSERT_TRUE(PartialJob(man, real)->SaveCfg());
        }
        TUltraMultiLinkDownloadMan man;
        TUltraMultiLinkDownloadItem* job = man.AddItem();
        job->SetTargetPath(c.stored);
        EXPECT_TRUE(job->DownloadContinued);
        EXPECT_EQ(job->DownloadedSize(), 70);  // the resume is kept
        ASSERT_TRUE(job->LoadCfg());
        EXPECT_EQ(job->DownloadedSize(), 70);
        QFile::remove(real + ".cfg");
        ASSERT_TRUE(job->SaveCfg());
        EXPECT_EQ(QFileInfo(real + ".cfg").permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                  QFileDevice::Permissions());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Music"});
        EXPECT_EQ(QDir(dir.filePath("Music")).entryList(QDir::Files), (QStringList{"song.bin.cfg", "song.bin.down"}));
        // Deleting the job's files by the stored name removes its own.
        TUltraMultiLinkDownloadMan::DeleteJobFiles(c.stored);
        EXPECT_TRUE(QDir(dir.filePath("Music")).entryList(QDir::Files).isEmpty());
    }
    // Nothing named with backslashes beside the folder.
    EXPECT_FALSE(QFileInfo::exists(backslashed + ".cfg"));
}

// Queued jobs (no working file yet) beside a folder of finished songs: each
// job's final, working and resume names are looked up ignoring case, and a
// missing one needs the folder's listing. The whole list is read with one
// listing of that folder, not one per name.
TEST(JobList, QueuedJobsBesideManyFilesListTheirFolderOnce) {
    QTemporaryDir dir;
    for (int i = 0; i < 300; ++i) dltest::WriteBytes(dir.filePath(QString("Finished %1.mp3").arg(i)), "song");
    const QString list = dir.filePath("DownloadingItems.dat");
    int user = 1;
    QStringList finals;
    {
        TUltraMultiLinkDownloadMan man;
        for (int i = 0; i < 20; ++i) {
            TUltraMultiLinkDownloadItem* job = man.AddItem();
            job->AddUrl(QString("http://127.0.0.1:9/%1.mp3").arg(i));
            job->SetTargetPath(dir.filePath(QString("Queued %1.mp3").arg(i)));
            job->SetData(&user);
            finals << job->GetFinalPath();
        }
        man.OnSaveUserData = WriteUserRecord;
        man.SaveToFile(list);
    }
    TUltraMultiLinkDownloadMan man;
    QStringList users;
    man.OnLoadUserData = [&users](TUltraMultiLinkDownloadItem*, TUltraStream* S) {
        users << S->ReadString();
        S->ReadInteger();
    };
    const qint64 before = PlatformPath::FolderListings();
    man.LoadFromFile(list);
    EXPECT_LE(PlatformPath::FolderListings() - before, 2);
    ASSERT_EQ(man.ItemCount(), 20);
    QStringList loaded;
    for (int i = 0; i < man.ItemCount(); ++i) loaded << man.GetJob(i)->GetFinalPath();
    EXPECT_EQ(loaded, finals);
    EXPECT_EQ(users.size(), 20);
    EXPECT_FALSE(QFileInfo::exists(finals[0] + ".down"));  // reading made no file
}

// A download folder that refuses the resume files (read-only, or full)
// costs the list none of its jobs: every job is written and read back, and
// the save names each resume file it could not write with the system's
// reason.
TEST(JobList, EveryJobStaysWhenItsResumeFileCannotBeWritten) {
    struct Case {
        const char* name;
        bool readOnly;
        const char* reason;
    };
    for (const Case& c : {Case{"read-only folder", true, "Read-only file system"},
                          Case{"full disk", false, "No space left on device"}}) {
        SCOPED_TRACE(c.name);
        zyntest::SmallDisk disk(256 * 1024);
        ASSERT_TRUE(disk.IsValid());
        if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
        QTemporaryDir program;
        const QString list = program.filePath("DownloadingItems.dat");
        QStringList finals;
        TUltraMultiLinkDownloadMan man;
        for (int i = 0; i < 5; ++i) {
            finals << disk.path() + QString("/song %1.mp3").arg(i);
            PartialJob(man, finals.last());
        }
        if (c.readOnly) ASSERT_TRUE(disk.MakeReadOnly());
        else disk.FillUp();
        ASSERT_NO_THROW(man.SaveToFile(list));
        ASSERT_EQ(man.UnsavedResumeFiles().size(), 5) << man.UnsavedResumeFiles().join("\n").toStdString();
        for (const QString& line : man.UnsavedResumeFiles()) EXPECT_TRUE(line.contains(c.reason)) << line.toStdString();

        TUltraMultiLinkDownloadMan again;
        ASSERT_NO_THROW(again.LoadFromFile(list));
        QStringList loaded;
        for (int i = 0; i < again.ItemCount(); ++i) loaded << again.GetJob(i)->GetFinalPath();
        EXPECT_EQ(loaded, finals);
        for (int i = 0; i < again.ItemCount(); ++i) EXPECT_EQ(again.GetJob(i)->TargetPath(), finals[i] + ".down");
    }
}

// Jobs that lost their resume files (or finished jobs whose songs were
// deleted) leave their entries' readings open to the bytes alone. The work
// of a load grows with the entries like that of any other list: 2,000 of
// them cost about ten times what 200 cost.
TEST(JobList, ReadingWorkGrowsInProportionToTheEntriesWhateverFilesAreMissing) {
    enum Kind { Unfinished, UnfinishedWithUserData, FinishedSongDeleted, Mixed };
    struct Case {
        const char* name;
        Kind kind;
    };
    const std::vector<Case> cases = {{"unfinished, no user data", Unfinished},
                                     {"unfinished with user data", UnfinishedWithUserData},
                                     {"finished, songs deleted", FinishedSongDeleted},
                                     {"all three in turn", Mixed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString list = dir.filePath("DownloadingItems.dat");
        auto loadSteps = [&](int count) -> qint64 {
            TUltraStream s;
            if (!s.OpenWrite(list)) return -1;
            s.WriteInteger(1);
            for (int limit : {30, 5, 3}) s.WriteInteger(limit);
            TUltraDownloadFileItemOptions().SaveToStream(&s);
            s.WriteInteger(count);
            for (int i = 0; i < count; ++i) {
                const Kind k = c.kind == Mixed ? Kind(i % 3) : c.kind;
                s.WriteInteger(1);
                s.WriteString(dir.filePath(QString("song %1.mp3").arg(i)));
                if (k == FinishedSongDeleted) continue;
                s.WriteBoolean(k == UnfinishedWithUserData);
                if (k == UnfinishedWithUserData) {
                    s.WriteString(QString("user %1").arg(i));
                    s.WriteInteger(77);
                }
            }
            TUltraItemObject().SaveToStream(&s);
            if (!s.Commit()) return -1;
            TUltraMultiLinkDownloadMan man;
            man.OnLoadUserData = [](TUltraMultiLinkDownloadItem*, TUltraStream* s) {
                s->ReadString();
                if (s->ReadInteger() != 77) throw EUltraStreamError("not a user record");
            };
            man.LoadFromFile(list);
            EXPECT_EQ(man.ItemCount(), count);
            return man.LoadSteps();
        };
        const qint64 small = loadSteps(200);
        const qint64 large = loadSteps(2000);
        ASSERT_GT(small, 0);
        EXPECT_LE(large, small * 10 * 3 / 2) << "200 entries: " << small << " steps, 2,000: " << large;
    }
}
