/*
 * Builds a reproducible media library by plain arithmetic on counters, with no random numbers and
 * no files read. The shape supplies the counts, and the builder adds artists first, then albums
 * with their folders and combined albums, then genres, songs, playlists and top hits. Later steps
 * find earlier objects by id or by position, so this order has to stay.
 */
#pragma once
// The generated library of the benchmarks: 100 000 songs by default (3 000
// artists, 8 000 albums and folders, 20 genres, 20 playlists of 1 000 songs,
// 50 top hits), built in memory through the library's own objects. Song i
// lies in folder Root/"Album <i % albums>" as SongTitle(i) + ".mp3".
#include "library/kvomediamanager.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <memory>
#include <vector>

// Songs must be at least 1 while there are playlists, and Genres at least 1 while there are songs,
// because both serve as divisors in the builder.
struct BenchLibraryShape {
    int Songs = 100000;
    // The lower bound keeps small shapes usable as divisors: 20 songs give 60 / 100 = 0, raised to
    // 1 artist.
    int Artists() const { return std::max(1, Songs * 3 / 100); }
    int Albums() const { return std::max(1, Songs * 8 / 100); }
    int Genres = 20;
    int Playlists = 20;
    int PlaylistSongs() const { return std::max(1, Songs / 100); }
    // The folder the albums' folders lie in.
    QString Root = QStringLiteral("/home/user/Music");
};

// Some Chinese titles, most Latin, in key order.
inline QString SongTitle(int i) {
    // Zero padding makes text order follow number order, so 0000002 sorts before 0000010.
    return (i % 10 == 0 ? QString::fromUtf8("\xe6\xad\x8c") : QString()) +
           QStringLiteral("Song %1").arg(i, 7, 10, QLatin1Char('0'));
}

// Fills an empty, loaded library M with the songs of S.
inline void BuildBenchLibrary(TKvoMediaManager& m, const BenchLibraryShape& S) {
    TKvoAllArtistLinks* artists = m.Artists();
    for (int a = 0; a < S.Artists(); ++a) {
        TKvoArtistItem* ar = m.NewArtist();
        ar->SetArtistName(QStringLiteral("Artist %1").arg(a, 5, 10, QLatin1Char('0')));
        artists->AddArtist(ar);
    }
    // These three vectors are filled together, so one position gives an album, its folder and its
    // combined album.
    std::vector<TKvoAlbumItem*> albums;
    std::vector<TKvoDirectoryItem*> dirs;
    std::vector<TKvoCombineAlbumItem*> combined;
    for (int a = 0; a < S.Albums(); ++a) {
        TKvoAlbumItem* al = m.Albums()->NewAlbum();
        al->SetAlbumName(QStringLiteral("Album %1").arg(a, 5, 10, QLatin1Char('0')));
        // Relies on artist ids running from 1 in the order added. With 3 000 artists, album 3000
        // wraps round to id 1.
        al->SetArtistId(a % S.Artists() + 1);
        al->Genres = QStringLiteral("Pop");
        // Days stop at 28 so that the date is valid in every month.
        al->ReleaseDate = QDate(2000 + a % 20, 1 + a % 12, 1 + a % 28);
        m.Albums()->AddAlbum(al);
        albums.push_back(al);
        TKvoRefAlbumItem* ref = m.NewAlbumRef(nullptr, al->AlbumId);
        TKvoArtistItem* ar = artists->FindArtistById(al->ArtistId());
        ar->AddAlbumRef(ref);
        TKvoDirectoryItem* d = m.NewDirectory();
        d->SetDirTitle(al->AlbumName());
        d->SetDirectory(S.Root + QLatin1Char('/') + al->AlbumName());
        m.Directories()->AddDirectory(d);
        dirs.push_back(d);
        TKvoCombineAlbumItem* c = m.NewCombineAlbum();
        c->SetAlbumName(al->AlbumName());
        m.CombineAlbums()->AddCombineAlbum(c);
        combined.push_back(c);
    }
    std::vector<TKvoGenreItems*> genres;
    for (int g = 0; g < S.Genres; ++g) {
        TKvoGenreItems* ge = m.Genres()->NewGenre();
        ge->SetTitle(QStringLiteral("Genre %1").arg(g, 2, 10, QLatin1Char('0')));
        m.Genres()->AddGenre(ge);
        genres.push_back(ge);
    }
    for (int i = 0; i < S.Songs; ++i) {
        // With 8 000 albums, songs 0, 8000, 16000 and so on share album 0.
        const int a = i % S.Albums();
        TKvoAlbumItem* al = albums[static_cast<size_t>(a)];
        TKvoFileItem* f = m.Files()->NewFile();
        f->SetFileName(dirs[static_cast<size_t>(a)]->Directory() + QLatin1Char('/') + SongTitle(i) +
                       QStringLiteral(".mp3"));
        f->DirId = dirs[static_cast<size_t>(a)]->DirId;
        f->FileSize = 4000000 + i;
        f->SongLength = 200000 + i % 1000;
        // The song is made before its file is added, because each stores the other's id.
        TKvoSongItem* s = m.Songs()->NewSong();
        f->SongId = s->SongId;
        m.Files()->Add(f);  // sizes of files that are not on disk need no measuring
        s->SetTitle(SongTitle(i));
        s->SetFileId(f->FileId);
        s->SetArtistId(al->ArtistId());
        s->SetAlbumId(al->AlbumId);
        s->SongLength = f->SongLength;
        s->Genres = QStringLiteral("Pop");
        s->AddTime = QDateTime(QDate(2024, 1, 1 + i % 28), QTime(12, i % 60, 0));
        m.Songs()->AddSong(s);
        TKvoRefFileItem* fr = dirs[static_cast<size_t>(a)]->NewFileRef(dirs[static_cast<size_t>(a)]);
        fr->SetFileId(f->FileId);
        dirs[static_cast<size_t>(a)]->AddFileRef(fr);
        // Each holder owns a separate reference to the song. The genre is picked by position, not
        // by the Genres text: song 45 goes to genre 5 of 20.
        for (TKvoMediaItemObject* holder :
             {static_cast<TKvoMediaItemObject*>(al),
              static_cast<TKvoMediaItemObject*>(combined[static_cast<size_t>(a)]),
              static_cast<TKvoMediaItemObject*>(genres[static_cast<size_t>(i % S.Genres)])}) {
            auto* r = new TKvoRefSongItem(holder);
            r->SetSongId(s->SongId);
            holder->AddOwned(std::unique_ptr<TKvoRefSongItem>(r));
        }
    }
    for (int p = 0; p < S.Playlists; ++p) {
        TKvoPlaylistItems* pl = m.NewPlaylist();
        pl->Rename(QStringLiteral("Playlist %1").arg(p));
        m.Playlists()->AddPlaylist(pl);
        std::vector<TKvoSongItem*> songs;
        // Playlists start 7919 songs apart and step by 13, wrapping at the end; playlist 1 begins
        // 7919, 7932, 7945. One playlist spans less than the whole library, so it never repeats a
        // song.
        for (int k = 0; k < S.PlaylistSongs(); ++k) songs.push_back(m.Songs()->GetSong((p * 7919 + k * 13) % S.Songs));
        pl->AddSongs(songs);
    }
    // Takes song ids as running from 1, and needs 50 songs for each entry to name one.
    for (int k = 0; k < 50; ++k) {
        TKvoTopHitsSongItem* t = m.NewTopHitsSongEntry();
        t->SongItem()->SetSongId(k + 1);
        m.MyHabits()->TopHitsSongs()->AddHit(t);
    }
}
