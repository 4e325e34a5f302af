/*
 * Both ways of making a playlist create it through the media manager, name it, add it to the
 * playlists collection and mark the data modified. An AddState of 2 then means that the collection
 * refused it, so neither way touches the playlist after that.
 */
#include "library/kvoplaylistsaver.h"

#include "library/kvosongsmanager.h"

int TKvoPlaylistSaver::CreatePlaylist(const QString& Name) {
    TKvoLocalManager* local = FSongs.LocalMan();
    if (Name.isEmpty() || !local) return -1;
    TKvoMediaManager* m = local->MediaManager.get();
    TKvoPlaylistItems* p = m->NewPlaylist();
    p->Rename(Name);
    const int r = m->Playlists()->AddPlaylist(p);
    FSongs.SetDataModified(true);
    // A playlist the collection refused is freed already.
    return m->Playlists()->AddState == 2 ? -1 : r;
}

TKvoPlaylistItems* TKvoPlaylistSaver::SaveAsPlaylist(const TKvoSongSource& Source, const QString& Name) {
    if (Source.IsNull()) return nullptr;
    return SaveSongsAsPlaylist(Source.Songs(), Name);
}

TKvoPlaylistItems* TKvoPlaylistSaver::SaveSongsAsPlaylist(const std::vector<TKvoSongItem*>& Songs,
                                                          const QString& Name) {
    TKvoLocalManager* local = FSongs.LocalMan();
    if (!local) return nullptr;
    TKvoMediaManager* m = local->MediaManager.get();
    TKvoPlaylistItems* p = m->NewPlaylist();
    p->Rename(Name);
    m->Playlists()->AddPlaylist(p);
    FSongs.SetDataModified(true);
    if (m->Playlists()->AddState == 2) return nullptr;
    // The songs go in only once the collection has kept the playlist; before the check above, p
    // could point at a freed object.
    p->AddSongs(Songs);
    return p;
}
