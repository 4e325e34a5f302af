/*
 * Builds the fixture that the view tests run on, plus small helpers that read colours back from a
 * grabbed widget. SetUp paints the skin first, then points the resource object at it, and only
 * then creates the manager, which borrows that resource object through a raw pointer; TearDown
 * releases the two in the opposite order. Tests then fill the manager through the library helpers,
 * usually artist, album, song, folder and file in that order, because the later ones link to
 * earlier ones by id. The colour constants tie both halves together: the skin is painted with them
 * and the pixel helpers compare against them exactly.
 */
#pragma once
// A temporary program folder with an in-memory library and a skin painted
// by ImageMagick in flat colours, so every picture the views draw can be
// found by its colour in a screenshot.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "foundation/apppaths.h"
#include "foundation/ultralangtable.h"
#include "layers/blocklist.h"
#include "library/kvomediamanager.h"
#include "library/kvomediashowresource.h"
#include "support/picturetools.h"
#include "support/screenshots.h"

namespace viewstest {

// Flat colours of the test skin (opaque).
constexpr TColor32 kUsedStar = 0xFFFF0000;
constexpr TColor32 kUnusedStar = 0xFF0000FF;
constexpr TColor32 kMp3Flag = 0xFF00FF00;
constexpr TColor32 kSongFlag = 0xFF00FFFF;
constexpr TColor32 kArtistFlag = 0xFFFF00FF;
// For the three song buttons only the top state has its own colour. The two lower states are the
// same greys in each strip, so finding this colour shows that the top state was drawn.
constexpr TColor32 kPlayTop = 0xFF102030;
constexpr TColor32 kRingTop = 0xFF203040;
constexpr TColor32 kLyricTop = 0xFF304050;
constexpr TColor32 kBorder = 0xFF605040;
constexpr TColor32 kDefCover1 = 0xFF112233;
constexpr TColor32 kDefCover2 = 0xFF445566;

// Masks off the alpha byte and pads to six digits, so 0xFF0000FF becomes "#0000ff" and leading
// zeros survive.
inline QString Hex(TColor32 C) { return QStringLiteral("#%1").arg(C & 0xFFFFFF, 6, 16, QLatin1Char('0')); }

// The fixed 32-bit format lets pixels compare directly with the opaque 0xFF constants.
inline QImage Shot(QWidget* W) { return W->grab().toImage().convertToFormat(QImage::Format_ARGB32); }
// X and Y must lie inside the image; there is no bounds check here.
inline TColor32 At(const QImage& I, int X, int Y) { return TColor32(I.pixel(X, Y)); }

inline void SaveShot(QWidget* W, const QString& Name) {
    W->grab().save(zyntest::ScreenshotFolder() + QLatin1Char('/') + Name);
}

// Counts pixels of a colour inside a rectangle.
inline int CountColour(const QImage& I, const QRect& R, TColor32 C) {
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence <=. Parts of R
    // outside the image count as nothing.
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x)
            if (x >= 0 && y >= 0 && x < I.width() && y < I.height() && At(I, x, y) == C) ++n;
    return n;
}

// Pixels inside R that are none of the given fills (text ink).
inline int Ink(const QImage& I, const QRect& R, std::initializer_list<TColor32> Fills) {
    // R must lie wholly inside the image, since pixels are read without clipping. The match is
    // exact, so the blended edge pixels of antialiased text count as ink too.
    int n = 0;
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x) {
            const TColor32 c = At(I, x, y);
            bool fill = false;
            for (TColor32 f : Fills) fill = fill || c == f;
            if (!fill) ++n;
        }
    return n;
}

class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        SetApplicationFile(Dir.path() + QStringLiteral("/ZynPlayer"));
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        MakeSkin();
        Res = std::make_unique<TKvoMediaShowResource>();
        Res->SetWorkPath(SkinDir());
        M = std::make_unique<TKvoMediaManager>();
        // The manager gets a plain pointer, so Res has to outlive M.
        M->Res = Res.get();
        M->LoadLibrary();
    }
    void TearDown() override {
        M.reset();
        Res.reset();
    }

    // Ends in a slash because file names are appended to it directly.
    QString SkinDir() const { return Dir.path() + QStringLiteral("/Skin/"); }

    void Paint(const QString& File, const QString& Colour, int W, int H) {
        ASSERT_TRUE(picturetools::Convert({QStringLiteral("-size"), QStringLiteral("%1x%2").arg(W).arg(H),
                                           QStringLiteral("xc:") + Colour, SkinDir() + File}))
            << File.toStdString();
    }
    // A strip of three states stacked vertically; the top state in Top.
    void Strip(const QString& File, TColor32 Top, int W, int H) {
        // Appends three W x H canvases from top to bottom: 30 x 14 gives a 30 x 42 picture with
        // Top in rows 0 to 13.
        ASSERT_TRUE(picturetools::Convert({QStringLiteral("-size"), QStringLiteral("%1x%2").arg(W).arg(H),
                                           QStringLiteral("xc:") + Hex(Top), QStringLiteral("-size"),
                                           QStringLiteral("%1x%2").arg(W).arg(H), QStringLiteral("xc:#808080"),
                                           QStringLiteral("-size"), QStringLiteral("%1x%2").arg(W).arg(H),
                                           QStringLiteral("xc:#909090"), QStringLiteral("-append"), SkinDir() + File}));
    }
    void MakeSkin() {
        // The folder must exist before the first picture is written into it.
        QDir().mkpath(SkinDir());
        Paint(QStringLiteral("RateStarUsed.bmp"), Hex(kUsedStar), 16, 16);
        Paint(QStringLiteral("RateStarUnused.bmp"), Hex(kUnusedStar), 16, 16);
        Paint(QStringLiteral("MP3Flag.png"), Hex(kMp3Flag), 16, 16);
        Paint(QStringLiteral("SongFlag.png"), Hex(kSongFlag), 16, 16);
        Paint(QStringLiteral("ArtistFlag.png"), Hex(kArtistFlag), 16, 16);
        Paint(QStringLiteral("AlbumActBtn.png"), QStringLiteral("#777777"), 40, 12);
        Strip(QStringLiteral("SongPlayButton.png"), kPlayTop, 30, 14);
        Strip(QStringLiteral("SongRingButton.png"), kRingTop, 30, 14);
        Strip(QStringLiteral("SongLyricButton.png"), kLyricTop, 30, 14);
        Paint(QStringLiteral("DefAlbum1.png"), Hex(kDefCover1), 100, 100);
        // A 100 x 100 frame whose inner 80 x 80 window is transparent.
        ASSERT_TRUE(picturetools::Convert(
            {QStringLiteral("-size"), QStringLiteral("100x100"), QStringLiteral("xc:") + Hex(kBorder),
             QStringLiteral("-alpha"), QStringLiteral("set"), QStringLiteral("-region"), QStringLiteral("80x80+10+10"),
             QStringLiteral("-alpha"), QStringLiteral("transparent"), QStringLiteral("+region"),
             QStringLiteral("PNG32:") + SkinDir() + QStringLiteral("AlbumBorder.png")}));
    }

    // ---- the library

    TKvoArtistItem* Artist(const QString& Name) {
        TKvoArtistItem* a = M->NewArtist();
        a->SetArtistName(Name);
        M->Artists()->AddArtist(a);
        return a;
    }
    // With an artist, the link is made both ways: the album stores the artist's id and the artist
    // gets a reference holding the album's id. A null A gives an album with neither.
    TKvoAlbumItem* Album(TKvoArtistItem* A, const QString& Name, int Year = 2001) {
        TKvoAlbumItem* al = M->Albums()->NewAlbum();
        al->SetAlbumName(Name);
        al->ReleaseDate = QDate(Year, 1, 1);
        if (A) {
            al->SetArtistId(A->ArtistId);
            M->Albums()->AddAlbum(al);
            TKvoRefAlbumItem* r = A->NewAlbumRef(A);
            r->SetAlbumId(al->AlbumId);
            A->AddAlbumRef(r);
        } else {
            M->Albums()->AddAlbum(al);
        }
        return al;
    }
    // The default length of 185000 ms is 3:05.
    TKvoSongItem* Song(const QString& Title, TKvoAlbumItem* Al = nullptr, int Rate = 6, int LengthMs = 185000) {
        TKvoSongItem* s = M->Songs()->NewSong();
        s->SetTitle(Title);
        s->Rate = Rate;
        s->SongLength = LengthMs;
        s->SongType = mafMP3;
        if (Al) {
            // Both ids are set before AddSong, because they take part in deciding whether an equal
            // song is already held.
            s->SetAlbumId(Al->AlbumId);
            s->SetArtistId(Al->ArtistId());
        }
        // Like the library, the list keeps an equal song it already holds
        // (same title, artist and album) and leaves ours to us to free: the
        // caller gets the one it kept.
        TKvoSongItem* kept = M->Songs()->GetSong(M->Songs()->AddSong(s));
        // If the list returned null, the new song is freed here as well and s becomes null, which
        // the next check reports.
        if (kept != s) {
            delete s;
            s = kept;
        }
        if (!s) {
            ADD_FAILURE() << "the song list took no song " << Title.toStdString();
            return nullptr;
        }
        // A song the list already held may already be in this album; the check keeps it from being
        // referenced twice.
        if (Al && Al->IndexOfSongId(s->SongId) < 0) {
            TKvoRefSongItem* r = Al->NewSongRef(Al);
            r->SetSongId(s->SongId);
            Al->AddSongRef(r);
        }
        return s;
    }
    // Files belong to a folder through DirId and the folder's reference, not through Path, which
    // need not match the folder's directory. S may be null for a file without a song; otherwise
    // song and file store each other's id.
    TKvoFileItem* File(TKvoDirectoryItem* D, const QString& Path, TKvoSongItem* S) {
        TKvoFileItem* f = M->Files()->NewFile();
        f->SetFileName(Path);
        f->DirId = D->DirId;
        if (S) {
            f->SongId = S->SongId;
            S->SetFileId(f->FileId);
        }
        M->Files()->AddFile(f);
        TKvoRefFileItem* r = D->NewFileRef(D);
        r->SetFileId(f->FileId);
        D->AddFileRef(r);
        return f;
    }
    TKvoDirectoryItem* Folder(const QString& Title) {
        // Only a library entry is made; no folder is created on disk.
        TKvoDirectoryItem* d = M->NewDirectory();
        d->SetDirTitle(Title);
        d->SetDirectory(QStringLiteral("/music/") + Title);
        M->Directories()->AddDirectory(d);
        return d;
    }
    void AddToGenre(TKvoGenreItems* G, TKvoSongItem* S) {
        TKvoRefSongItem* r = G->NewSongRef(G);
        r->SetSongId(S->SongId);
        G->AddSongRef(r);
    }

    void WriteFormats(const QByteArray& Text) {
        // WriteOnly replaces earlier contents, and the text is flushed and closed when f goes out
        // of scope.
        QFile f(AppPath() + QStringLiteral("MediaShowFormats.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text);
    }

    // Members are destroyed in reverse order, so the manager would still go before Res, and the
    // folder last, without TearDown.
    QTemporaryDir Dir;
    std::unique_ptr<TKvoMediaShowResource> Res;
    std::unique_ptr<TKvoMediaManager> M;
};

}  // namespace viewstest
