// The catalog of finished and deleted downloads with the song data of each
// download: "LocalDownMan.dat" against a file written by hand, the titles in
// each language, who owns the song data, and the catalog's look-ups. The
// user-data handlers here are the download page's, as the page binds them.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "download/downloadtestsupport.h"
#include "download/kvolocaldownloadmanager.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/ultraexception.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultrastream.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "support/hexfixture.h"

namespace {

// Reads the table from the source tree, so the titles checked below are those of the resource file
// itself. A catalog needs it in Language before it loads or creates its catalogs, since that is
// when the titles are set.
TUltraLangTable DownloadPageTable() {
    TUltraLangTable t;
    t.LoadFromFile(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/DownloadCenter.lng"));
    return t;
}

// Restores the interface language a test switched.
struct LanguageGuard {
    // The active language belongs to the whole process, so a test that left it switched would
    // change the titles the later tests see. The destructor also runs when an ASSERT ends the test
    // early.
    int Saved = TUltraLangDispatcher::ActiveLanguage();
    ~LanguageGuard() { TUltraLangDispatcher::SetActiveLanguage(Saved); }
};

// A song-data object that counts how often it is freed.
struct CountedData : TKvoSongDownloadItemExData {
    // One counter for the whole class, so a test has to set it to zero before it creates its first
    // object.
    static inline int Freed = 0;
    using TKvoSongDownloadItemExData::TKvoSongDownloadItemExData;
    // Overrides a virtual destructor, so an object is counted even when its owner deletes it
    // through the base class.
    ~CountedData() override { ++Freed; }
};

// The download page's two user-data handlers, bound to a catalog.
void BindPageHandlers(TKvoLocalDownloadManager& Catalog) {
    // The steps have an order. The data is attached to the job before it is read, so it can still
    // be reached through the job if LoadFromStream throws. The catalog is looked up last, because
    // CatalogTitle is known only after the read. The file holds the title and no reference, so the
    // link is made anew on each load.
    Catalog.OnLoadUserData = [&Catalog](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        auto* data = new TKvoSongDownloadItemExData();
        SetJobUserData(Job, data);
        data->Job = Job;
        data->LoadFromStream(Stream);
        data->SetCatalogItem(Catalog.FindCatalogByTitle(data->CatalogTitle));
    };
    Catalog.OnSaveUserData = [](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        // A job without data, or with data of another type, writes nothing.
        if (auto* data = dynamic_cast<TKvoSongDownloadItemExData*>(JobUserData(Job))) data->SaveToStream(Stream);
    };
}

}  // namespace

TEST(CatalogFile, HandWrittenFileReadsWithItsSongDataAndWritesTheSameBytes) {
    QTemporaryDir dir;
    const QByteArray fixture = zyntest::ReadHexFixture("download/localdownman.hex");
    // Stops here if the fixture is missing or cut, rather than in the many checks that follow.
    ASSERT_GT(fixture.size(), 1000);
    const QString file = dir.filePath("LocalDownMan.dat");
    dltest::WriteBytes(file, fixture);

    TKvoLocalDownloadManager catalog;
    catalog.Language = DownloadPageTable();
    // Must come before the load: a file with user data and no reader for it makes LoadFromFile
    // throw, as a later test shows.
    BindPageHandlers(catalog);
    catalog.LoadFromFile(file);
    TKvoLocalDownItemObject* root = catalog.Root();
    ASSERT_EQ(root->GetCount(), 2);
    TKvoLocalDownItemObject* complete = catalog.CompleteCatalog();
    ASSERT_EQ(complete, root->GetItem(0));
    EXPECT_EQ(catalog.TrashCatalog(), root->GetItem(1));
    // The load has to create the special node types and not plain nodes, so the types are checked
    // as well as the Kind numbers: 1 for the finished catalog, 2 for an entry in it, 3 for the
    // deleted one.
    EXPECT_NE(dynamic_cast<TKvoLocalDownCompleteItem*>(complete), nullptr);
    EXPECT_NE(dynamic_cast<TKvoLocalDownTrashItem*>(catalog.TrashCatalog()), nullptr);
    EXPECT_EQ(complete->Kind, 1);
    // These are the titles of language 1, so this test relies on that language being active when
    // it runs.
    EXPECT_EQ(complete->Title, "Downloaded");
    EXPECT_EQ(catalog.TrashCatalog()->Kind, 3);
    EXPECT_EQ(catalog.TrashCatalog()->Title, "Deleted");
    ASSERT_EQ(complete->GetCount(), 1);
    TKvoLocalDownItemObject* entry = complete->GetItem(0);
    EXPECT_EQ(entry->Kind, 2);
    EXPECT_EQ(entry->SecondText, "note");
    EXPECT_EQ(entry->Job()->TargetPath(), "/m/a.mp3");
    EXPECT_EQ(entry->Job()->TargetFileSize, 1000);
    EXPECT_EQ(entry->Job()->Title, "a");
    EXPECT_EQ(entry->Job()->DownloadedTime, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(entry->Job()->Man, nullptr);  // never started
    auto* data = dynamic_cast<TKvoSongDownloadItemExData*>(entry->UserData());
    ASSERT_NE(data, nullptr);
    // The entry and its job answer with the same object, and that object points back to the job.
    // The handlers attach the data to the job, and the entry must find it there.
    EXPECT_EQ(JobUserData(entry->Job()), data);
    EXPECT_EQ(data->Job, entry->Job());
    EXPECT_EQ(data->SearchResult->Title, QString::fromUtf8("中"));
    EXPECT_EQ(data->SearchResult->Urls->GetCount(), 2);
    EXPECT_EQ(data->CatalogTitle, "Downloaded");
    // The link comes from looking up the title "Downloaded" and must lead to the node in the
    // loaded tree, not to one from before the load.
    EXPECT_EQ(data->Catalog(), complete);
    ASSERT_EQ(data->GetCount(), 1);
    // Two addresses in the search result but one per-link entry: the counts are independent. The
    // entry has no link after a load, since links are not restored from the file.
    EXPECT_EQ(data->GetEntry(0)->Link(), nullptr);

    catalog.SaveToFile(dir.filePath("again.dat"));
    // Reading and writing must lose nothing, down to the byte. Comparing as hex keeps a failure
    // message readable.
    EXPECT_EQ(dltest::ReadAll(dir.filePath("again.dat")).toHex(), fixture.toHex());
}

TEST(CatalogFile, TitlesComeFromTheLanguageOfTheLoad) {
    QTemporaryDir dir;
    const QString file = dir.filePath("LocalDownMan.dat");
    dltest::WriteBytes(file, zyntest::ReadHexFixture("download/localdownman.hex"));
    // Created before the first switch, so that it saves the language the test started with.
    LanguageGuard guard;
    const struct {
        int Language;
        const char* Complete;
        const char* Trash;
    } cases[] = {{1, "Downloaded", "Deleted"}, {2, "已下载", "已删除"}, {3, "已下載", "已刪除"}};
    // One and the same file is loaded under three languages, so differing titles can come only
    // from the language table and not from the file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        // The language has to be switched before the catalog loads, because the load is what picks
        // the titles.
        TUltraLangDispatcher::SetActiveLanguage(c.Language);
        TKvoLocalDownloadManager catalog;
        catalog.Language = DownloadPageTable();
        BindPageHandlers(catalog);
        catalog.LoadFromFile(file);
        ASSERT_NE(catalog.CompleteCatalog(), nullptr);
        EXPECT_EQ(catalog.CompleteCatalog()->Title, QString::fromUtf8(c.Complete));
        EXPECT_EQ(catalog.TrashCatalog()->Title, QString::fromUtf8(c.Trash));
        // A catalog that starts empty takes the other path, InitCatalogs, and must arrive at the
        // same titles as the load.
        TKvoLocalDownloadManager fresh;
        fresh.Language = DownloadPageTable();
        fresh.InitCatalogs();
        EXPECT_EQ(fresh.CompleteCatalog()->Title, QString::fromUtf8(c.Complete));
        EXPECT_EQ(fresh.TrashCatalog()->Title, QString::fromUtf8(c.Trash));
    }
}

// A load either succeeds as a whole or throws and leaves the catalog as it was. The three cases
// fail at different points: no reader for the data, a version the reader refuses, and an end of
// file before the last bytes.
TEST(CatalogFile, AFileThatCannotBeReadWholeChangesNothing) {
    QTemporaryDir dir;
    const QByteArray fixture = zyntest::ReadHexFixture("download/localdownman.hex");
    // The song data's version, found after the "user data follows" flag.
    QByteArray badVersion = fixture;
    const QByteArray resultStart = zyntest::ReadHexFixture("search/result_v3.hex").left(8);
    // The first 8 bytes of the search result serve as a landmark. The song data's version stands
    // directly before them, so its first byte is at position at - 4.
    const qsizetype at = fixture.indexOf(resultStart);
    // Covers two things: indexOf gives -1 when the landmark is not found, and at - 4 must be a
    // valid position.
    ASSERT_GT(at, 4);
    badVersion[at - 4] = 2;
    struct Case {
        const char* Name;
        QByteArray Bytes;
        // Says whether the page's handlers are bound. The first case uses the intact fixture, so
        // the missing reader is the one reason for its failure.
        bool Reader;
    } cases[] = {
        {"user data without a reader", fixture, false},
        {"unknown song data version", badVersion, true},
        {"cut short", fixture.left(fixture.size() - 30), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = dir.filePath("LocalDownMan.dat");
        dltest::WriteBytes(file, c.Bytes);
        TKvoLocalDownloadManager catalog;
        catalog.Language = DownloadPageTable();
        // Creates the two catalogs first, so there is a state that the failed load could damage.
        catalog.InitCatalogs();
        if (c.Reader) BindPageHandlers(catalog);
        TKvoLocalDownItemObject* complete = catalog.CompleteCatalog();
        EXPECT_THROW(catalog.LoadFromFile(file), EUltraStreamError);
        // Compares the node itself and not its title: a load that had replaced the tree by an
        // equal one would fail here.
        EXPECT_EQ(catalog.CompleteCatalog(), complete);
        EXPECT_EQ(catalog.Root()->GetCount(), 2);
        // The entry that was being read must not stay behind half filled.
        EXPECT_EQ(complete->GetCount(), 0);
        // The file on disk is untouched too, so a failed load does not cost the user the data in
        // it.
        EXPECT_EQ(dltest::ReadAll(file), c.Bytes);
    }
}

TEST(Catalog, StartsWithTheTwoCatalogs) {
    TKvoLocalDownloadManager catalog;
    catalog.Language = DownloadPageTable();
    // Before InitCatalogs the look-up answers null, so callers have to expect that.
    EXPECT_EQ(catalog.CompleteCatalog(), nullptr);
    catalog.InitCatalogs();
    catalog.InitCatalogs();  // again: still two
    ASSERT_EQ(catalog.Root()->GetCount(), 2);
    EXPECT_EQ(catalog.Root()->GetItem(0), catalog.CompleteCatalog());
    EXPECT_EQ(catalog.Root()->GetItem(1), catalog.TrashCatalog());
    EXPECT_EQ(catalog.CompleteCatalog()->Kind, 1);
    EXPECT_EQ(catalog.TrashCatalog()->Kind, 3);
    EXPECT_EQ(catalog.CompleteCatalog()->Title, "Downloaded");
    EXPECT_EQ(catalog.TrashCatalog()->Title, "Deleted");
    // Positions outside the list, above or below, answer null instead of failing.
    EXPECT_EQ(catalog.Root()->GetItem(2), nullptr);
    EXPECT_EQ(catalog.Root()->GetItem(-1), nullptr);
    EXPECT_EQ(catalog.FindCatalogByKind(1), catalog.CompleteCatalog());
    // A catalog deleted is no longer answered.
    catalog.Root()->Delete(1);
    // The answer becomes null once the node is gone, so no stale pointer is handed out. Position 1
    // in the root is the deleted catalog, as checked above.
    EXPECT_EQ(catalog.TrashCatalog(), nullptr);
    catalog.UpdateCatalogTitles();  // skips the missing catalog
}

TEST(Catalog, EntriesAreFoundByTheirJobAndFreedOnceWithTheirSongData) {
    // Five objects are created in this test: one for each of the four entries and one replacement.
    // The count must end at five, since a lower one would mean a leak and a higher one a double
    // free.
    CountedData::Freed = 0;
    {
        TKvoLocalDownloadManager catalog;
        catalog.InitCatalogs();
        std::vector<TUltraMultiLinkDownloadItem*> jobs;
        // Two finished entries (inserted at the top), one deleted entry, and
        // one entry nested in a plain node.
        for (int i = 0; i < 2; ++i) {
            auto entry = catalog.NewCompleteItem();
            // The entry takes over the song data and brings its own job, so the job can be asked
            // for before the entry is in a catalog.
            entry->SetUserData(std::make_unique<CountedData>());
            jobs.push_back(entry->Job());
            // release hands the entry over to the catalog. Inserting at 0 puts the newer entry
            // first, so job 1 ends at index 0 and job 0 at index 1, as the table below expects.
            catalog.CompleteCatalog()->InsertItem(0, entry.release());
        }
        auto trash = catalog.NewTrashItem();
        trash->SetUserData(std::make_unique<CountedData>());
        jobs.push_back(trash->Job());
        catalog.TrashCatalog()->InsertItem(0, trash.release());
        // A plain node beside the two catalogs, so that job 3 is found only if the search goes
        // into nodes other than those two.
        auto* plain = new TKvoLocalDownItemObject(catalog.Root());
        catalog.Root()->Add(plain);
        auto nested = catalog.NewCompleteItem();
        nested->SetUserData(std::make_unique<CountedData>());
        jobs.push_back(nested->Job());
        plain->Add(nested.release());

        const struct {
            int Job;
            TKvoLocalDownItemObject* Parent;
            int Index;
        } cases[] = {{1, catalog.CompleteCatalog(), 0},
                     {0, catalog.CompleteCatalog(), 1},
                     {2, catalog.TrashCatalog(), 0},
                     {3, plain, 0}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Job);
            // Both outputs are set to values that no row expects, so a stale value from the round
            // before cannot pass.
            TKvoLocalDownItemObject* parent = nullptr;
            int index = -1;
            ASSERT_TRUE(catalog.FindJobEntry(jobs[c.Job], parent, index));
            EXPECT_EQ(parent, c.Parent);
            EXPECT_EQ(index, c.Index);
        }
        TKvoLocalDownItemObject* parent = nullptr;
        // Starts at 0, a valid index, so the check below shows that FindJobEntry itself sets -1
        // when it finds nothing.
        int index = 0;
        TUltraMultiLinkDownloadItem stranger;
        EXPECT_FALSE(catalog.FindJobEntry(&stranger, parent, index));
        EXPECT_EQ(index, -1);

        // The data's Job is the entry's own job.
        EXPECT_EQ(static_cast<CountedData*>(JobUserData(jobs[0]))->Job, jobs[0]);
        // Removes the entry and frees its song data with it. After this call jobs[0] no longer
        // refers to a live entry, so the repeated call uses it merely as an address to look for
        // and must answer false.
        ASSERT_TRUE(catalog.RemoveJobEntry(jobs[0]));
        EXPECT_EQ(CountedData::Freed, 1);
        EXPECT_FALSE(catalog.RemoveJobEntry(jobs[0]));
        EXPECT_EQ(catalog.CompleteCatalog()->GetCount(), 1);
        // The nested entry is removed from its own parent, while the plain node stays.
        ASSERT_TRUE(catalog.RemoveJobEntry(jobs[3]));
        EXPECT_EQ(CountedData::Freed, 2);
        EXPECT_EQ(plain->GetCount(), 0);
        // Replacing an entry's data frees the old one.
        catalog.TrashCatalog()->GetItem(0)->SetUserData(std::make_unique<CountedData>());
        EXPECT_EQ(CountedData::Freed, 3);
    }
    // Three were freed inside the block: job 0, job 3 and the replaced one. The data of job 1 and
    // the replacement go with the catalog, which makes five.
    EXPECT_EQ(CountedData::Freed, 5);  // the rest, once each, with the catalog
}

TEST(Catalog, FindsCatalogsByTitleDepthFirstIgnoringCase) {
    TKvoLocalDownloadManager catalog;
    catalog.Language = DownloadPageTable();
    catalog.InitCatalogs();
    // The constructor gets the parent, but the node becomes part of the tree and is owned by it
    // only after Add.
    auto* inner = new TKvoLocalDownItemObject(catalog.CompleteCatalog());
    inner->Title = "Deleted";
    catalog.CompleteCatalog()->Add(inner);
    const struct {
        const char* Title;
        TKvoLocalDownItemObject* Expected;
    } cases[] = {{"downloaded", catalog.CompleteCatalog()},
                 {"DOWNLOADED", catalog.CompleteCatalog()},
                 {"deleted", inner},  // inside the first catalog, before the second
                 {"", nullptr},
                 {"Other", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        // "deleted" shows the depth-first order: the inner node lies within the first catalog and
        // is met before the second catalog of the same title. Code that wants the deleted catalog
        // must therefore ask by kind and not by title.
        EXPECT_EQ(catalog.FindCatalogByTitle(QString::fromUtf8(c.Title)), c.Expected);
    }
}

// The finished list gets Other at 0, Song at 1, Twin at 2 and an entry without a path at 3. The
// result is the position in that list, or -1. The Twin rows need a file system that tells names
// apart by case.
TEST(Catalog, IndexOfCompletedPathFindsTheSameFileWhateverItsCase) {
    QTemporaryDir dir;
    const QString upper = dir.filePath("Song.mp3");
    const QString other = dir.filePath("Other.mp3");
    const QString twinUpper = dir.filePath("Twin.mp3");
    const QString twinLower = dir.filePath("twin.mp3");
    // Writes each file's own path as its content, so the two Twin files differ in more than their
    // names.
    for (const QString& p : {upper, other, twinUpper, twinLower}) dltest::WriteBytes(p, p.toUtf8());
    TKvoLocalDownloadManager catalog;
    catalog.InitCatalogs();
    for (const QString& p : {other, upper, twinUpper, dir.filePath("Gone.mp3")}) {
        auto entry = catalog.NewCompleteItem();
        entry->Job()->SetTargetPath(p);
        catalog.CompleteCatalog()->Add(entry.release());
    }
    // The last entry loses its path. Asking for an empty path must still answer -1 and not 3,
    // although both texts are equal.
    catalog.CompleteCatalog()->GetItem(3)->Job()->SetTargetPath(QString());
    // Makes sure the path was stored as given, so that the rows with other spellings really test
    // the comparison.
    ASSERT_EQ(catalog.CompleteCatalog()->GetItem(1)->Job()->TargetPath(), upper);
    const struct {
        QString Path;
        int Index;
    } cases[] = {
        {upper, 1},
        {dir.filePath("song.mp3"), 1},  // another spelling of the same file
        {dir.filePath("SONG.MP3"), 1},
        {twinLower, -1},  // a different file that differs only in case
        {twinUpper, 2},
        {dir.filePath("none.mp3"), -1},
        {QString(), -1},
    };
    // "song.mp3" does not exist under that name, so it is taken as a spelling of Song.mp3 and
    // gives 1. "twin.mp3" exists as a file of its own beside Twin.mp3 and so gives -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        EXPECT_EQ(catalog.IndexOfCompletedPath(c.Path), c.Index);
    }
}

TEST(SongDownloadData, LinksACatalogByReferenceThatNeverDangles) {
    TKvoLocalDownloadManager catalog;
    catalog.Language = DownloadPageTable();
    catalog.InitCatalogs();
    TKvoSongDownloadItemExData data;
    data.SetCatalogItem(catalog.CompleteCatalog());
    EXPECT_EQ(data.Catalog(), catalog.CompleteCatalog());
    EXPECT_EQ(data.CatalogTitle, "Downloaded");
    // CatalogTitle is a copy made when the link is set. Renaming the catalog does not reach it,
    // and setting the same node again does not refresh it.
    catalog.CompleteCatalog()->Title = "Renamed";
    data.SetCatalogItem(catalog.CompleteCatalog());  // the same node: nothing changes
    EXPECT_EQ(data.CatalogTitle, "Downloaded");
    // Unlinking on purpose clears the title too, unlike the deletion of the catalog below.
    data.SetCatalogItem(nullptr);
    EXPECT_EQ(data.Catalog(), nullptr);
    EXPECT_EQ(data.CatalogTitle, "");
    data.SetCatalogItem(catalog.TrashCatalog());
    catalog.Root()->Delete(1);  // the catalog goes; the data stays
    // The link turns null by itself when the catalog is deleted, but the title "Deleted" stays, so
    // the data still knows where it belonged.
    EXPECT_EQ(data.Catalog(), nullptr);
    EXPECT_EQ(data.CatalogTitle, "Deleted");

    // A copy takes the result by value, the job, the catalog and its title.
    TUltraMultiLinkDownloadItem job;
    data.Job = &job;
    data.SearchResult->Title = "t";
    data.SetCatalogItem(catalog.CompleteCatalog());
    TKvoSongDownloadItemExData copy;
    // Assign copies the search result into an object of its own, so later changes to one do not
    // show in the other. Job and catalog are references, and both sides point to the same ones.
    // The title is "Renamed" because the link was set after the rename.
    copy.Assign(&data);
    EXPECT_EQ(copy.Job, &job);
    EXPECT_EQ(copy.Catalog(), catalog.CompleteCatalog());
    EXPECT_EQ(copy.CatalogTitle, "Renamed");
    EXPECT_EQ(copy.SearchResult->Title, "t");
    EXPECT_NE(copy.SearchResult.get(), data.SearchResult.get());
}

TEST(SongDownloadData, PerLinkEntriesReadBackWithoutLinksAndNeverDangle) {
    QTemporaryDir dir;
    TUltraMultiLinkDownloadItem job;
    auto* a = job.AddUrl("http://127.0.0.1/a.mp3");
    auto* b = job.AddUrl("http://127.0.0.2/a.mp3");
    TKvoSongDownloadItemExData data;
    data.Job = &job;
    data.SearchResult->Title = QString::fromUtf8("歌");
    data.CatalogTitle = "Downloaded";
    // The number of entries is free and not tied to the job's links: three entries here for two
    // links, and new entries start without one.
    data.ResetUrlEntries(3);
    ASSERT_EQ(data.GetCount(), 3);
    EXPECT_EQ(data.GetEntry(3), nullptr);
    data.GetEntry(0)->SetLink(a);
    data.GetEntry(1)->SetLink(b);
    EXPECT_EQ(data.GetEntry(0)->Link(), a);
    EXPECT_EQ(data.GetEntry(1)->Link(), b);
    EXPECT_EQ(data.GetEntry(2)->Link(), nullptr);
    const QString file = dir.filePath("data.dat");
    // Saved while two entries still have their links, so the null links after reading show that a
    // link does not survive the file.
    data.SaveToFile(file);

    // The job's links made anew (as LoadCfg does): the entries find nothing.
    job.Urls()->Clear();
    // The new link has the same address as the old one, yet entry 0 stays without a link. Entries
    // follow the link object and not its address, so whoever rebuilds the links has to call
    // SetLink again.
    job.AddUrl("http://127.0.0.1/a.mp3");
    EXPECT_EQ(data.GetEntry(0)->Link(), nullptr);
    EXPECT_EQ(data.GetEntry(1)->Link(), nullptr);

    TKvoSongDownloadItemExData read;
    // The job is set before the load, and even so the entries are not joined to its links.
    read.Job = &job;
    read.LoadFromFile(file);
    ASSERT_EQ(read.GetCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read.GetEntry(i)->Link(), nullptr);
    EXPECT_EQ(read.SearchResult->Title, QString::fromUtf8("歌"));
    EXPECT_EQ(read.CatalogTitle, "Downloaded");
    read.ResetUrlEntries(0);
    EXPECT_EQ(read.GetCount(), 0);
    // A negative count acts like 0 and leaves the list empty.
    read.ResetUrlEntries(-2);
    EXPECT_EQ(read.GetCount(), 0);
}
