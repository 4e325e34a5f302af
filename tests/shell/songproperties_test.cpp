// The song properties window on a library built from MP3 files that lame
// makes and mutagen tags (Chinese text, a picture, lyrics): which boxes are
// common in multi mode, what applying changes in the library, and what it
// writes into the files' tags (read back by mutagen, audio data unchanged).
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "foundation/apppaths.h"
#include "foundation/ultralangtable.h"
#include "library/kvoalbumitem.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "shell/common/fmsongproperties.h"
#include "shell/nowplayingpageneeds.h"
#include "shell/pages/library/fmlocalmanloader.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/shelltestfiles.h"
#include "support/eventwait.h"
#include "widgets/fmglobalresource.h"

namespace {

struct Tool {
    int Code = -1;
    QString Out;
};

Tool RunForOutput(const QString& Program, const QStringList& Args) {
    QProcess p;
    p.start(Program, Args);
    Tool t;
    if (!p.waitForFinished(60000)) return t;
    t.Out = QString::fromUtf8(p.readAllStandardOutput());
    t.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return t;
}

// The tag frames that matter, one "ID=text" line each, the picture and
// lyrics as a digest; read by mutagen.
QString Frames(const QString& File) {
    static const char* script = R"(
import sys, hashlib
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
for k in ("TIT2", "TPE1", "TALB", "TCON", "TDRC"):
    print(k + "=" + (str(t[k]) if k in t else ""))
pics = t.getall("APIC")
print("APIC=" + (hashlib.sha256(pics[0].data).hexdigest() if pics else ""))
lyr = t.getall("USLT")
print("USLT=" + (lyr[0].text if lyr else ""))
)";
    const Tool r =
        RunForOutput(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), File});
    EXPECT_EQ(r.Code, 0) << File.toStdString();
    return r.Out;
}

QString TagFrame(const QString& Frames, const QString& Id) {
    for (const QString& line : Frames.split('\n'))
        if (line.startsWith(Id + '=')) return line.mid(Id.size() + 1);
    return {};
}

// The digest of the audio packets (tags left out).
QString AudioHash(const QString& File) {
    const Tool r = RunForOutput(QStringLiteral("ffmpeg"), {"-v", "error", "-i", File, "-map", "0:a", "-c", "copy", "-f",
                                                           "hash", "-hash", "sha256", "-"});
    EXPECT_EQ(r.Code, 0);
    return r.Out.trimmed();
}

bool Decodes(const QString& File) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", File, "-f", "null", "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return false;
    return p.readAllStandardError().trimmed().isEmpty();
}

// Presses the button of the next message box whose role matches.
void AnswerQuestionBox(QMessageBox::ButtonRole Role, QString* Asked = nullptr) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, Role, Asked] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                for (QAbstractButton* b : box->buttons())
                    if (box->buttonRole(b) == Role) {
                        if (Asked) *Asked = box->text();
                        poll->stop();
                        poll->deleteLater();
                        b->click();
                        return;
                    }
            }
    });
    poll->start(10);
}

class SongPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        SetApplicationFile(Dir.path() + QStringLiteral("/ZynPlayer"));
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        Loader = std::make_unique<TfmLocalManLoader>();
        Media = Dir.path() + QStringLiteral("/media/");
        QDir().mkpath(Media);
        Wav = Media + QStringLiteral("tone.wav");
        ASSERT_EQ(RunForOutput("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", Wav}).Code, 0);
        Picture = Media + QStringLiteral("cover.png");
        ASSERT_EQ(RunForOutput("ffmpeg",
                               {"-v", "error", "-y", "-f", "lavfi", "-i", "color=red:s=8x8", "-frames:v", "1", Picture})
                      .Code,
                  0);
        Dialog = std::make_unique<TfmSongProperties>();
        Dialog->MediaCenter = Loader->MediaCenter();
        Dialog->SetSongsManager(Loader->SongsManager());
    }
    void TearDown() override {
        Dialog.reset();
        Loader.reset();
    }

    // A lame MP3 tagged by mutagen (ID3v2.3 with picture and lyrics); an
    // empty album or year leaves that frame out. Added to the library.
    TKvoSongItem* Song(const QString& Name, const QString& Title, const QString& Artist, const QString& Album,
                       const QString& Genre, const QString& Year) {
        const QString file = Media + Name;
        EXPECT_EQ(RunForOutput("lame", {"--quiet", "-b", "64", Wav, file}).Code, 0);
        static const char* script = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON, TDRC, APIC, USLT
f, title, artist, album, genre, year, pic = sys.argv[1:8]
t = ID3()
t.add(TIT2(encoding=1, text=title))
t.add(TPE1(encoding=1, text=artist))
if album: t.add(TALB(encoding=1, text=album))
t.add(TCON(encoding=1, text=genre))
if year: t.add(TDRC(encoding=1, text=year))
t.add(APIC(encoding=0, mime="image/png", type=3, desc="", data=open(pic, "rb").read()))
t.add(USLT(encoding=1, lang="chi", desc="", text="歌词 第一行"))
t.save(f, v2_version=3)
)";
        EXPECT_EQ(RunForOutput("/usr/bin/python3",
                               {"-c", QString::fromUtf8(script), file, Title, Artist, Album, Genre, Year, Picture})
                      .Code,
                  0);
        Loader->SongsManager()->AddFile(file, false);
        TKvoSongItem* s = Loader->SongsManager()->LocalMan()->MediaManager->FindSongByFileName(file);
        EXPECT_NE(s, nullptr) << Name.toStdString();
        return s;
    }
    QString Path(TKvoSongItem* S) {
        QString f;
        S->GetFileName(f);
        return f;
    }
    static QString ArtistOf(TKvoSongItem* S) {
        QString t;
        S->GetArtistName(t);
        return t;
    }
    static QString AlbumOf(TKvoSongItem* S) {
        QString t;
        S->GetAlbumName(t);
        return t;
    }
    void OpenMulti(const std::vector<TKvoSongItem*>& Songs) {
        Dialog->ClearSongs();
        for (TKvoSongItem* s : Songs) Dialog->AddSong(s);
        ASSERT_TRUE(Dialog->Prepare(nullptr));
        Dialog->show();
    }

    QTemporaryDir Dir;
    QString Media, Wav, Picture;
    std::unique_ptr<TfmLocalManLoader> Loader;
    std::unique_ptr<TfmSongProperties> Dialog;
};

TEST_F(SongPropertiesTest, MultiModeAlbumChangeWritesOnlyTheAlbum) {
    TKvoSongItem* a = Song("a.mp3", "北京欢迎你", "歌手甲", "Old Album", "Pop", "2005");
    TKvoSongItem* b = Song("b.mp3", "Second", "Artist B", "Other Album", "Rock", "1999");
    ASSERT_TRUE(a && b);
    const QString beforeA = Frames(Path(a)), beforeB = Frames(Path(b));
    const QString audioA = AudioHash(Path(a)), audioB = AudioHash(Path(b));
    Dialog->cbAutoUpdateTag->setChecked(true);
    OpenMulti({a, b});
    EXPECT_EQ(Dialog->Mode(), TfmSongProperties::modeMulti);
    Dialog->treeSongs->selectAll();

    // Different artists: the artist box is empty and grey.
    EXPECT_EQ(Dialog->edArtistName->currentText(), QString());
    EXPECT_TRUE(Dialog->IsGreyed(Dialog->edArtistName));
    EXPECT_FALSE(Dialog->SameMask() & TfmSongProperties::fmArtist);

    Dialog->edAlbumName->setCurrentText(QStringLiteral("新专辑"));
    EXPECT_EQ(Dialog->ChangeMask(), TfmSongProperties::fmAlbum);
    EXPECT_TRUE(Dialog->Modified());
    Dialog->ApplyChanges();
    EXPECT_FALSE(Dialog->isVisible());

    // The library: each song in the new album, under its own artist.
    EXPECT_EQ(AlbumOf(a), QStringLiteral("新专辑"));
    EXPECT_EQ(AlbumOf(b), QStringLiteral("新专辑"));
    EXPECT_EQ(ArtistOf(a), QStringLiteral("歌手甲"));
    EXPECT_EQ(ArtistOf(b), QStringLiteral("Artist B"));
    EXPECT_EQ(a->Title(), QStringLiteral("北京欢迎你"));

    // The files: only the album frame changed; audio data untouched.
    for (auto [song, before, audio] : {std::tuple{a, beforeA, audioA}, std::tuple{b, beforeB, audioB}}) {
        const QString after = Frames(Path(song));
        EXPECT_EQ(TagFrame(after, "TALB"), QStringLiteral("新专辑"));
        for (const char* id : {"TIT2", "TPE1", "TCON", "TDRC", "APIC", "USLT"})
            EXPECT_EQ(TagFrame(after, id), TagFrame(before, id)) << id << " of " << Path(song).toStdString();
        EXPECT_EQ(AudioHash(Path(song)), audio);
        EXPECT_TRUE(Decodes(Path(song)));
    }
}

TEST_F(SongPropertiesTest, CommonValuesCountAnEmptyValue) {
    // Same artist and genre; one song without album: the album is not
    // common even though the first song's album is empty.
    TKvoSongItem* a = Song("a.mp3", "One", "Same", "", "Pop", "");
    TKvoSongItem* b = Song("b.mp3", "Two", "Same", "Kept", "Pop", "2001");
    ASSERT_TRUE(a && b);
    OpenMulti({a, b});
    Dialog->treeSongs->selectAll();
    EXPECT_EQ(Dialog->edArtistName->currentText(), QStringLiteral("Same"));
    EXPECT_FALSE(Dialog->IsGreyed(Dialog->edArtistName));
    EXPECT_EQ(Dialog->edGenre->currentText(), QStringLiteral("Pop"));
    EXPECT_EQ(Dialog->edAlbumName->currentText(), QString());
    EXPECT_TRUE(Dialog->IsGreyed(Dialog->edAlbumName));
    EXPECT_TRUE(Dialog->IsGreyed(Dialog->edSongName));
    EXPECT_FALSE(Dialog->Modified());

    // One row alone shows that song whole.
    Dialog->treeSongs->clearSelection();
    for (int i = 0; i < Dialog->treeSongs->topLevelItemCount(); ++i)
        if (Dialog->treeSongs->topLevelItem(i)->text(TfmSongProperties::colTitle) == QStringLiteral("Two"))
            Dialog->treeSongs->topLevelItem(i)->setSelected(true);
    EXPECT_EQ(Dialog->edSongName->text(), QStringLiteral("Two"));
    EXPECT_EQ(Dialog->edAlbumName->currentText(), QStringLiteral("Kept"));
    EXPECT_FALSE(Dialog->IsGreyed(Dialog->edAlbumName));
}

TEST_F(SongPropertiesTest, SongWithoutAlbumKeepsGenreAndYearTags) {
    TKvoSongItem* s = Song("solo.mp3", "Solo", "Singer", "", "Jazz", "1987");
    ASSERT_TRUE(s);
    const QString before = Frames(Path(s));
    ASSERT_EQ(TagFrame(before, "TDRC"), QStringLiteral("1987"));
    Dialog->cbAutoUpdateTag->setChecked(true);
    ASSERT_TRUE(Dialog->Prepare(s));
    Dialog->show();
    EXPECT_EQ(Dialog->edGenre->currentText(), QStringLiteral("Jazz"));
    Dialog->edSongName->setText(QStringLiteral("Solo (live)"));
    Dialog->ApplyChanges();

    const QString after = Frames(Path(s));
    EXPECT_EQ(TagFrame(after, "TIT2"), QStringLiteral("Solo (live)"));
    EXPECT_EQ(TagFrame(after, "TCON"), QStringLiteral("Jazz"));
    EXPECT_EQ(TagFrame(after, "TDRC"), QStringLiteral("1987"));
    EXPECT_EQ(s->Title(), QStringLiteral("Solo (live)"));
    EXPECT_EQ(s->Genres, QStringLiteral("Jazz"));
}

// Every frame and field of the file's tags, one line each, as mutagen reads
// them (the ID3v1 tag merged in where the ID3v2 tag lacks a frame).
QString AllFrames(const QString& File) {
    static const char* script = R"(
import sys
from mutagen.id3 import ID3
print(ID3(sys.argv[1]).pprint())
)";
    const Tool r =
        RunForOutput(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), File});
    EXPECT_EQ(r.Code, 0) << File.toStdString();
    return r.Out;
}

// A song whose file gave no year and no genre (filed under the library's
// "None"): the window shows no date, and a changed title is the only change
// its tags get.
TEST_F(SongPropertiesTest, ATitleChangeAddsNoYearOrGenreTheFileNeverHad) {
    const QString file = Media + QStringLiteral("plain.mp3");
    ASSERT_EQ(RunForOutput("lame",
                           {"--quiet", "-b", "64", "--tt", "Plain", "--ta", "Singer", "--tl", "Record", Wav, file})
                  .Code,
              0);
    Loader->SongsManager()->AddFile(file, false);
    TKvoSongItem* s = Loader->SongsManager()->LocalMan()->MediaManager->FindSongByFileName(file);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->GetAlbumItem(), nullptr);
    const QString before = AllFrames(file);
    ASSERT_FALSE(before.contains("TDRC") || before.contains("TCON")) << before.toStdString();

    Dialog->cbAutoUpdateTag->setChecked(true);
    ASSERT_TRUE(Dialog->Prepare(s));
    Dialog->show();
    EXPECT_TRUE(Dialog->edReleaseDate->text().trimmed().isEmpty()) << Dialog->edReleaseDate->text().toStdString();
    Dialog->edSongName->setText(QStringLiteral("Plain (remastered)"));
    Dialog->ApplyChanges();

    QString expected = before;
    expected.replace(QStringLiteral("TIT2=Plain\n"), QStringLiteral("TIT2=Plain (remastered)\n"));
    EXPECT_EQ(AllFrames(file), expected);
    EXPECT_EQ(s->Title(), QStringLiteral("Plain (remastered)"));
}

TEST_F(SongPropertiesTest, CaptionMarksChangesAndCancelKeepsTheWindow) {
    TKvoSongItem* s = Song("c.mp3", "Caption", "Singer", "Album", "Pop", "2010");
    ASSERT_TRUE(s);
    Dialog->cbAutoUpdateTag->setChecked(false);
    ASSERT_TRUE(Dialog->Prepare(s));
    Dialog->show();
    const QString caption = Dialog->windowTitle();
    EXPECT_FALSE(caption.endsWith(QStringLiteral(" *")));

    Dialog->edSongName->clear();
    EXPECT_EQ(Dialog->windowTitle(), caption + QStringLiteral(" *"));

    QString asked;
    AnswerQuestionBox(QMessageBox::RejectRole, &asked);
    Dialog->close();
    EXPECT_TRUE(Dialog->isVisible());
    EXPECT_TRUE(Dialog->Modified());
    EXPECT_EQ(asked, TUltraLangTable(QStringLiteral("SongProperties")).GetText(QStringLiteral("PromptSaveData")));

    // Yes applies: an empty title becomes the file's name.
    AnswerQuestionBox(QMessageBox::YesRole);
    Dialog->close();
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ(Dialog->windowTitle(), caption);
    EXPECT_EQ(s->Title(), QStringLiteral("c"));
    EXPECT_EQ(Dialog->edSongName->text(), QStringLiteral("c"));
    // Tags were not to be written.
    EXPECT_EQ(TagFrame(Frames(Path(s)), "TIT2"), QStringLiteral("Caption"));
}

TEST_F(SongPropertiesTest, AutoUpdateTagIsKeptInTheSettings) {
    const QString ini = AppPath() + AppIniFileName();
    Dialog->cbAutoUpdateTag->click();
    const bool ticked = Dialog->cbAutoUpdateTag->isChecked();
    const QString text = IniText(ini);
    EXPECT_TRUE(text.contains(QStringLiteral("[TrackEditor]\nAutoUpdateTag=%1").arg(ticked ? 1 : 0)))
        << text.toStdString();
    Dialog.reset();
    TfmSongProperties again;
    EXPECT_EQ(again.cbAutoUpdateTag->isChecked(), ticked);
}

TEST_F(SongPropertiesTest, HeaderClickSortsAndFlips) {
    TKvoSongItem* a = Song("a.mp3", "Bravo", "X", "A1", "Pop", "2000");
    TKvoSongItem* b = Song("b.mp3", "alpha", "Y", "A2", "Pop", "2000");
    TKvoSongItem* c = Song("c.mp3", "Charlie", "Z", "A3", "Pop", "2000");
    ASSERT_TRUE(a && b && c);
    OpenMulti({a, b, c});
    auto titles = [this] {
        QStringList t;
        for (int i = 0; i < Dialog->treeSongs->topLevelItemCount(); ++i)
            t << Dialog->treeSongs->topLevelItem(i)->text(TfmSongProperties::colTitle);
        return t;
    };
    emit Dialog->treeSongs->header()->sectionClicked(TfmSongProperties::colTitle);
    EXPECT_EQ(titles(), (QStringList{"alpha", "Bravo", "Charlie"}));
    emit Dialog->treeSongs->header()->sectionClicked(TfmSongProperties::colTitle);
    EXPECT_EQ(titles(), (QStringList{"Charlie", "Bravo", "alpha"}));
    emit Dialog->treeSongs->header()->sectionClicked(TfmSongProperties::colArtist);
    EXPECT_EQ(titles(), (QStringList{"Bravo", "alpha", "Charlie"}));
}

// The song list's release dates are written as the program writes dates
// ("yyyy-M-d"), the same in every interface language, never in a locale's
// short form.
TEST_F(SongPropertiesTest, TheListsReleaseDatesReadAsTheProgramWritesDatesInEveryLanguage) {
    TKvoSongItem* a = Song("a.mp3", "First", "Singer", "Album", "Pop", "2005");
    ASSERT_TRUE(a);
    ASSERT_NE(a->GetAlbumItem(), nullptr);
    // A day whose month and day have one digit and one two.
    a->GetAlbumItem()->ReleaseDate = QDate(2005, 3, 15);
    for (int language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        SCOPED_TRACE(language);
        TUltraLangDispatcher::SetActiveLanguage(language);
        OpenMulti({a});
        ASSERT_EQ(Dialog->treeSongs->topLevelItemCount(), 1);
        EXPECT_EQ(Dialog->treeSongs->topLevelItem(0)->text(TfmSongProperties::colDate), QStringLiteral("2005-3-15"));
        Dialog->hide();
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

TEST_F(SongPropertiesTest, ScreenshotsInEveryLanguage) {
    TKvoSongItem* a = Song("a.mp3", "北京欢迎你", "歌手甲", "专辑", "Pop", "2005");
    TKvoSongItem* b = Song("b.mp3", "Second", "Artist B", "Other", "Rock", "1999");
    ASSERT_TRUE(a && b);
    const std::pair<TUltraLanguage, const char*> langs[] = {{ulEnglish, "English"},
                                                            {ulChineseGB, "ChineseGB"},
                                                            {ulChineseBig5, "ChineseBig5"}};
    for (const auto& [lang, name] : langs) {
        TUltraLangDispatcher::SetActiveLanguage(lang);
        OpenMulti({a, b});
        Dialog->treeSongs->selectAll();
        zyntest::Pump(50);
        EXPECT_FALSE(Dialog->windowTitle().isEmpty());
        EXPECT_TRUE(Dialog->grab().save(ScreenshotDir() + QStringLiteral("/songproperties_%1.png").arg(name)));
        Dialog->hide();
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

}  // namespace

namespace {

// The now-playing page over the same library: rating, saving as a
// playlist, the properties window and songs whose file is gone.
TEST_F(SongPropertiesTest, NowPlayingEntriesReachTheirLibrarySongs) {
    TKvoSongItem* a = Song("a.mp3", "First", "Singer", "Album", "Pop", "2005");
    TKvoSongItem* b = Song("b.mp3", "Second", "Singer", "Album", "Pop", "2005");
    ASSERT_TRUE(a && b);
    TNowPlayingPageAlone needs;
    TfmPlayCenter page(Loader->Core(), needs);
    ASSERT_EQ(page.AddLibrarySong(a), 0);
    ASSERT_EQ(page.AddLibrarySong(b), 1);
    const QString loose = Media + QStringLiteral("loose.mp3");
    ASSERT_TRUE(QFile::copy(Path(a), loose));
    TKvoSimplePlaylistItem* e = page.Manager->AddNewItem();
    e->FilePath = loose;  // no library song: the library does not know it
    e->Title = QStringLiteral("loose");
    page.RefreshList();
    page.treePlaylist->selectAll();

    page.RateSelection(8);
    EXPECT_EQ(a->Rate, 8);
    EXPECT_EQ(b->Rate, 8);

    TKvoMediaManager* media = Loader->SongsManager()->LocalMan()->MediaManager.get();
    const int before = media->Playlists()->GetCount();
    const int at = page.SaveAsPlaylist(QStringLiteral("Mine"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(media->Playlists()->GetCount(), before + 1);
    EXPECT_EQ(media->Playlists()->GetPlaylist(at)->GetCount(), 2);

    // The properties window opens in multi mode with the two library songs.
    int shownMode = -1;
    size_t shownSongs = 0;
    bool shared = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<TfmSongProperties*>(w); d && d->isVisible()) {
                poll->stop();
                poll->deleteLater();
                shownMode = d->Mode();
                shared = d == TKvoWindowsFaceManager::SongPropertiesForm();
                shownSongs = d->Songs().size();
                d->close();
                return;
            }
    });
    poll->start(10);
    page.actShowProperties->trigger();
    EXPECT_EQ(shownMode, TfmSongProperties::modeMulti);
    EXPECT_EQ(shownSongs, 2u);
    EXPECT_TRUE(shared);  // the face manager's window, the one every page shares
    EXPECT_FALSE(Loader->SongsManager()->AllThreadPaused());

    // A song whose file is gone comes back as an online entry by keyword.
    ASSERT_TRUE(QFile::remove(Path(b)));
    const int online = page.AddLibrarySong(b);
    ASSERT_GE(online, 0);
    EXPECT_EQ(page.Manager->GetItem(online)->ItemKind, TKvoPlayItemKind::OnlineSong);
    EXPECT_EQ(page.Manager->GetItem(online)->Title, QStringLiteral("Second Singer"));
    page.Manager->Shutdown();
}

}  // namespace

// The window runs the event loop while it is open: a song the library frees
// meanwhile is dropped, and a song made later in its memory is never the one
// the changes go to.
TEST_F(SongPropertiesTest, SongsFreedWhileTheWindowIsOpenAreLeftAlone) {
    TKvoSongsManager* songs = Loader->SongsManager();
    TKvoSongItem* a = Song("a.mp3", "First", "Artist A", "Album A", "Pop", "2005");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(Dialog->Prepare(a));
    Dialog->show();
    songs->DeleteSong(a, false);
    TKvoSongItem* b = Song("b.mp3", "Second", "Artist B", "Album B", "Rock", "1999");
    ASSERT_NE(b, nullptr);
    Dialog->edSongName->setText(QStringLiteral("Changed"));
    ASSERT_TRUE(Dialog->Modified());
    Dialog->ApplyChanges();
    EXPECT_EQ(b->Title(), QStringLiteral("Second"));

    // Multi mode: the freed song's row goes, the other one still changes.
    TKvoSongItem* c = Song("c.mp3", "Third", "Artist C", "Album C", "Jazz", "2001");
    ASSERT_NE(c, nullptr);
    OpenMulti({b, c});
    Dialog->treeSongs->selectAll();
    songs->DeleteSong(b, false);
    TKvoSongItem* d = Song("d.mp3", "Fourth", "Artist D", "Album D", "Jazz", "2002");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Dialog->Songs(), std::vector<TKvoSongItem*>{c});
    Dialog->edAlbumName->setCurrentText(QStringLiteral("Joined"));
    Dialog->ApplyChanges();
    EXPECT_EQ(AlbumOf(c), QStringLiteral("Joined"));
    EXPECT_EQ(AlbumOf(d), QStringLiteral("Album D"));
    EXPECT_EQ(Dialog->treeSongs->topLevelItemCount(), 1);
}
