#pragma once
// Two plain data holders of the search: a song that the now-playing list has
// finished caching, handed to the download page to be filed as a finished
// download (TKvoDownloadedSongData), and the answer of the main window's
// test whether a keyword is already playing, downloading or downloaded
// (TKvoCheckExistSongsData). Neither is stored. The search enumerations
// that the settings share live in foundation/kvosearchtypes.h.
#include "foundation/kvosearchtypes.h"
#include "foundation/ultraitemobject.h"

#include <QString>
#include <QStringList>

class TKvoDownloadedSongData : public TUltraComponent {
public:
    explicit TKvoDownloadedSongData(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}

    QString CachedFileName;  // full name of the cached file in the play-cache folder
    QString Title;
    QString Artist;
    QString Album;
    QStringList UrlList;  // the URLs of the song's link group
    QString SearchKeyword;
};

class TKvoCheckExistSongsData : public TUltraItemObject {
public:
    explicit TKvoCheckExistSongsData(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) { Reset(); }

    bool InPlaylist = false;
    bool InDownloading = false;
    bool InDownloaded = false;
    int32_t PlaylistIndex = -1;
    int32_t DownloadingIndex = -1;
    int32_t DownloadedIndex = -1;

    void Reset() {
        InPlaylist = InDownloading = InDownloaded = false;
        PlaylistIndex = DownloadingIndex = DownloadedIndex = -1;
    }
};
