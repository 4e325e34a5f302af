// Chinese titles in the owner-drawn views read as in every other window:
// each title is found in a screenshot of its view and compared with the
// same text drawn by a plain QPainter into an ARGB image at the same size.
// A text path that loses strokes (one-bit glyphs, hinting that snaps thin
// strokes away, a clip shorter than the glyphs) shows as a large
// difference. Each pair is saved enlarged under build/screenshots.
#include <QHash>
#include <QPainter>

#include "library/kvomyhabits.h"
#include "libraryviews/kvoartistsbrowser.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "libraryviews/kvomediaviews.h"
#include "viewstestsupport.h"

using namespace viewstest;

namespace {

// Simplified and traditional titles with the strokes that went missing.
const QString kSongGB = QString::fromUtf8("北京思念之歌");
const QString kSongBig5 = QString::fromUtf8("青春紀念冊");
const QString kArtist = QString::fromUtf8("青鳥樂隊");
const QString kAlbum = QString::fromUtf8("北京之歌");

struct TextLook {
    QString Family;
    int PixelSize = 12;
    bool Bold = false;
    TColor32 Colour = 0xFF000000;
};

TextLook LookOf(const TUltraFont& F, bool Bold) {
    return {TBitmap32::MapFontFamily(F.FontName), F.GetPixelSize(), Bold, F.FontColor};
}

// The most frequent colour of a rectangle: the ground the text sits on.
TColor32 Ground(const QImage& I, const QRect& R) {
    QHash<TColor32, int> n;
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x) ++n[At(I, x, y)];
    TColor32 best = 0;
    int most = -1;
    for (auto it = n.cbegin(); it != n.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

// The text as a plain QPainter draws it on Ground, with a margin.
QImage Reference(const QString& Text, const TextLook& Look, TColor32 GroundColour) {
    QFont font;
    font.setFamilies({Look.Family, QStringLiteral("WenQuanYi Zen Hei")});
    font.setPixelSize(Look.PixelSize);
    font.setBold(Look.Bold);
    const QFontMetrics m(font);
    QImage img(m.horizontalAdvance(Text) + 8, m.height() + 8, QImage::Format_ARGB32);
    img.fill(QColor::fromRgba(GroundColour));
    QPainter p(&img);
    p.setFont(font);
    p.setPen(QColor::fromRgb(QRgb(Look.Colour | 0xFF000000u)));
    p.drawText(QPoint(4, 4 + m.ascent()), Text);
    return img;
}

QRect InkBox(const QImage& I, TColor32 GroundColour) {
    QRect box;
    for (int y = 0; y < I.height(); ++y)
        for (int x = 0; x < I.width(); ++x)
            if (At(I, x, y) != GroundColour) box |= QRect(x, y, 1, 1);
    return box;
}

struct Match {
    double Difference = 1e9;  // grey difference over the reference's ink
    QPoint At;                // where the reference's ink box lies in the shot
};

// Slides the reference's ink box over Region and keeps the best place.
Match Find(const QImage& Shot, const QRect& Region, const QImage& Ref, const QRect& Ink, TColor32 GroundColour) {
    Match best;
    double ink = 0;
    for (int y = Ink.top(); y <= Ink.bottom(); ++y)
        for (int x = Ink.left(); x <= Ink.right(); ++x)
            ink += std::abs(qGray(Ref.pixel(x, y)) - qGray(QRgb(GroundColour)));
    if (ink <= 0) return best;
    const QRect area = Region & Shot.rect();
    for (int oy = area.top(); oy + Ink.height() - 1 <= area.bottom(); ++oy)
        for (int ox = area.left(); ox + Ink.width() - 1 <= area.right(); ++ox) {
            double sum = 0;
            const double limit = best.Difference * ink;
            for (int y = 0; y < Ink.height() && sum < limit; ++y)
                for (int x = 0; x < Ink.width(); ++x)
                    sum +=
                        std::abs(qGray(Shot.pixel(ox + x, oy + y)) - qGray(Ref.pixel(Ink.left() + x, Ink.top() + y)));
            if (sum / ink < best.Difference) best = {sum / ink, QPoint(ox, oy)};
        }
    return best;
}

// The view's pixels above the reference's, eight times enlarged.
void SavePair(const QImage& Shot, const Match& M, const QImage& Ref, const QRect& Ink, const QString& Name) {
    const QRect r = Ink.adjusted(-2, -2, 2, 2);
    QImage pair(r.width(), r.height() * 2 + 1, QImage::Format_ARGB32);
    pair.fill(Qt::red);
    QPainter p(&pair);
    p.drawImage(QPoint(0, 0), Shot.copy(QRect(M.At - QPoint(2, 2), r.size())));
    p.drawImage(QPoint(0, r.height() + 1), Ref.copy(r));
    p.end();
    const QString dir = QStringLiteral(ZYN_SOURCE_DIR "/build/screenshots");
    QDir().mkpath(dir);
    pair.scaled(pair.size() * 8).save(dir + QStringLiteral("/libraryviews_text_%1.png").arg(Name));
}

// Small differences come from the place of the text only; a lost stroke
// costs a large share of the ink.
constexpr double kMaxDifference = 0.15;

class ViewTextTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        TKvoArtistItem* a = Artist(kArtist);
        TKvoAlbumItem* al = Album(a, kAlbum);
        SongGB = Song(kSongGB, al, 6);
        SongBig5 = Song(kSongBig5, al, 8);
        TKvoDirectoryItem* d = Folder(kSongBig5);
        File(d, QStringLiteral("/music/a.mp3"), SongGB);
        File(d, QStringLiteral("/music/b.mp3"), SongBig5);
        TKvoTopHitsSongItem* hit = M->NewTopHitsSongEntry();
        hit->SongItem()->SetSongId(SongGB->SongId);
        hit->HitCount = 3;
        M->MyHabits()->TopHitsSongs()->AddHit(hit);
    }
    void TearDown() override {
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        ViewsTest::TearDown();
    }

    // One title of a view: its text, where to look for it, how it looks.
    void Expect(const QImage& Shot, const QString& Name, const QRect& Region, const QString& Text,
                const TextLook& Look) {
        SCOPED_TRACE(Name.toStdString());
        const TColor32 ground = Ground(Shot, Region);
        const QImage ref = Reference(Text, Look, ground);
        const QRect ink = InkBox(ref, ground);
        ASSERT_FALSE(ink.isEmpty());
        const Match m = Find(Shot, Region, ref, ink, ground);
        ASSERT_LT(m.Difference, 1e8) << "the region is smaller than the text";
        SavePair(Shot, m, ref, ink, Name);
        EXPECT_LT(m.Difference, kMaxDifference);
    }

    TKvoSongItem* SongGB = nullptr;
    TKvoSongItem* SongBig5 = nullptr;
};

}  // namespace

TEST_F(ViewTextTest, ListViewsDrawChineseTitlesAsQPainterDoes) {
    TImage32 host;
    host.resize(800, 700);
    auto* b = new TKvoMediaBrowserPlusShow(&host);
    b->SetBounds(QRect(0, 0, 800, 700));
    b->SetRes(Res.get());
    b->SetMediaManager(M.get());
    host.show();
    auto rowRect = [&](int G, int R) {
        QRect r;
        b->ItemObject->GetItemRect(1, G, R, r);
        return r;
    };
    const struct {
        TUltraLanguage Language;
        const char* Name;
        QString Header;
    } languages[] = {{ulChineseGB, "gb", QString::fromUtf8("标题")},
                     {ulChineseBig5, "big5", QString::fromUtf8("標題")}};
    for (const auto& lang : languages) {
        TUltraLangDispatcher::SetActiveLanguage(lang.Language);
        b->SetRes(Res.get());
        const QString tag = QLatin1String(lang.Name);
        // Folders: the folder's title, the column header and both rows.
        b->SetViewMode(2);
        b->Resize();
        b->Invalidate();
        QImage shot = Shot(&host);
        TKvoMediaSongShowEx* songs = b->Current()->SongShow.get();
        const TextLook row = LookOf(*songs->SongTitleFont, false);
        TKvoMediaShowPlusObject* folders = b->Current();
        TKvoDirectoryItem* d = M->Directories()->GetDirectory(0);
        QRect group;
        b->ItemObject->GetItemRect(0, -1, 0, group);
        Expect(shot, QStringLiteral("folder_title_") + tag, QRect(group.left(), group.top(), group.width(), 50),
               kSongBig5, LookOf(*folders->ItemsParams->ItemsTitleFont, false));
        Expect(shot, QStringLiteral("folder_header_") + tag, d->LayoutRect(3), lang.Header,
               LookOf(*songs->SongHeaderFont, true));
        Expect(shot, QStringLiteral("folder_row_gb_") + tag, rowRect(0, 0), kSongGB, row);
        Expect(shot, QStringLiteral("folder_row_big5_") + tag, rowRect(0, 1), kSongBig5, row);
        // Albums: the album block's album line and a row's artist.
        b->SetViewMode(1);
        b->Resize();
        b->Invalidate();
        shot = Shot(&host);
        TKvoMediaAlbumsShowEx* albums = b->Current()->AlbumShow.get();
        TKvoAlbumItem* al = M->Albums()->GetAlbum(0);
        Expect(shot, QStringLiteral("album_line_") + tag, al->LayoutRect(4), kAlbum, LookOf(*albums->AlbumFont, false));
        Expect(shot, QStringLiteral("album_row_artist_") + tag, rowRect(0, 1), kArtist, row);
        Expect(shot, QStringLiteral("album_row_") + tag, rowRect(0, 1), kSongBig5, row);
        // Habits: the top hits song.
        b->SetViewMode(5);
        b->Resize();
        b->Invalidate();
        shot = Shot(&host);
        int hits = -1;
        for (int g = 0; g < 4; ++g)
            if (M->MyHabits()->GroupItem(g) == M->MyHabits()->TopHitsSongs()) hits = g;
        ASSERT_GE(hits, 0);
        Expect(shot, QStringLiteral("habits_row_") + tag, rowRect(hits, 0), kSongGB,
               LookOf(*b->Current()->SongShow->SongTitleFont, false));
    }
}

TEST_F(ViewTextTest, ArtistViewDrawsChineseTitlesAsQPainterDoes) {
    constexpr int W = 700, H = 500;
    TImage32 host;
    host.resize(W, H);
    auto* v = new TKvoArtistsBrowser(&host);
    v->SetBounds(QRect(0, 0, W, H));
    v->Res = Res.get();
    v->SetMediaManager(M.get());
    host.show();
    v->Resize();
    Shot(&host);  // the first paint gives the painters their buffer
    for (TUltraLanguage lang : {ulChineseGB, ulChineseBig5}) {
        TUltraLangDispatcher::SetActiveLanguage(lang);
        v->Invalidate();
        const QImage shot = Shot(&host);
        const QString tag = lang == ulChineseGB ? QStringLiteral("gb") : QStringLiteral("big5");
        TKvoArtistsBrowserArtist* artist = v->Painters->ArtistShow;
        TKvoArtistsBrowserAlbum* album = v->Painters->AlbumShow;
        const TextLook row = LookOf(*v->SongRowPainter->SongTitleFont, false);
        // The artist's title bar, the album's title bar, then the rows from
        // y = 243, 25 apart (no scrolling: view and content places agree).
        Expect(shot, QStringLiteral("artist_name_") + tag, artist->TitleRect(), kArtist,
               LookOf(*artist->Title->Font, false));
        Expect(shot, QStringLiteral("artist_album_") + tag, album->TitleRect(), kAlbum,
               LookOf(*album->Title->Font, false));
        Expect(shot, QStringLiteral("artist_row_gb_") + tag, QRect(0, 243, W, 25), kSongGB, row);
        Expect(shot, QStringLiteral("artist_row_big5_") + tag, QRect(0, 268, W, 25), kSongBig5, row);
    }
}
