#pragma once
// The top-level collections of the library, one per data file: files,
// folders, songs, albums, artists, combined albums, genres and playlists,
// with the items that live only inside them (genres, combined albums,
// playlists and their entries). Collections keep their children sorted in
// compare mode 1 and find them by id through an id index; name look-ups
// are searches of their own over the sort keys.
#include "library/kvoalbumitem.h"
#include "library/kvofileitem.h"
#include "library/kvorefitems.h"
#include "library/kvosongitem.h"

#include <QHash>
#include <functional>

using TKvoNotifyEvent = std::function<void(TUltraComponent* Sender)>;

class TKvoMediaGroupObject : public TKvoMediaItemObject {
public:
    explicit TKvoMediaGroupObject(TUltraComponent* Owner = nullptr);
    virtual int GroupCount() const { return GetCount(); }
    virtual TUltraLinkObject* GroupItem(int Index) const { return GetItem(Index); }
};

// While one is alive on a thread, the files that thread deletes from the
// library are known to be gone from the disk: their deletes ask the disk
// nothing (a gone file is looked for in its folder in every spelling of
// its name, a listing of the folder each time), and leave the known total
// of the files' sizes in doubt, as a gone file's delete does.
class TKvoGoneFilesScope {
public:
    TKvoGoneFilesScope();
    ~TKvoGoneFilesScope();
    TKvoGoneFilesScope(const TKvoGoneFilesScope&) = delete;
    TKvoGoneFilesScope& operator=(const TKvoGoneFilesScope&) = delete;
    // One is alive on the calling thread.
    static bool Active();
};

class TKvoAllFileLinks : public TKvoMediaGroupObject {
public:
    explicit TKvoAllFileLinks(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override { return &typeid(TKvoFileItem); }
    ~TKvoAllFileLinks() override;

    int64_t FilesSize = 0;  // 0 or below: not known yet
    int32_t ProgressPosition = 0;
    int32_t ProgressMax = 0;
    TKvoNotifyEvent OnProgress;
    TKvoNotifyEvent OnFilesSizeChanged;
    // Moves each time a file leaves whose size the known total may hold
    // though it cannot be read any more (it was counted while it was
    // there): until the files are measured again the total is in doubt.
    uint32_t SizeDoubts = 0;
    TKvoNotifyEvent OnFilesSizeInDoubt;

    TKvoFileItem* NewFile();
    // KnownSize: the file's size when the caller has it (-1: asked of the
    // disk).
    int AddFile(TKvoFileItem* File, int64_t KnownSize = -1);
    TKvoFileItem* FindFileById(int32_t FileId) const;
    int GetFileCount() const { return GetCount(); }
    TKvoFileItem* GetFile(int Index) const { return static_cast<TKvoFileItem*>(GetItem(Index)); }
    // The file of that path (ASCII case ignored); negative when absent.
    int IndexOfFileName(const QString& FileName) const;
    int64_t GetFilesSize();
    void AddToFilesSize(TKvoFileItem* File, int64_t KnownSize = -1);
    void SetFilesSize(int64_t Value);
    void SetProgress(int32_t Position, int32_t Max);

    void Delete(int Index) override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    bool GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const override;
    void InitHeader() override;
};

class TKvoAllDirectoryLinks : public TKvoMediaGroupObject {
public:
    explicit TKvoAllDirectoryLinks(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override { return &typeid(TKvoDirectoryItem); }
    ~TKvoAllDirectoryLinks() override;

    TKvoDirectoryItem* NewDirectoryItem();
    int AddDirectory(TKvoDirectoryItem* Folder);
    TKvoDirectoryItem* FindDirectoryById(int32_t DirId) const;
    TKvoDirectoryItem* FindDirectoryByPath(const QString& Path) const;
    int GetDirectoryCount() const { return GetCount(); }
    TKvoDirectoryItem* GetDirectory(int Index) const { return static_cast<TKvoDirectoryItem*>(GetItem(Index)); }
    int IndexOfDirectory(const QString& DirTitle, const QString& Directory) const;

    void ItemAdded(TUltraLinkObject* Item) override;
    void ItemInserted(int Index, TUltraLinkObject* Item) override;
    void ItemRemoving(TUltraLinkObject* Item) override;
    void Clear() override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    bool GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const override;
    void InitHeader() override;

private:
    void AddPath(TUltraLinkObject* Item);
    QHash<QByteArray, TKvoDirectoryItem*> FPathIndex;
};

class TKvoAllSongLinks : public TKvoMediaGroupObject {
public:
    explicit TKvoAllSongLinks(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override { return &typeid(TKvoSongItem); }
    ~TKvoAllSongLinks() override;

    // A new song with a fresh id (or the one given), owned by the caller
    // until it is added.
    TKvoSongItem* NewSong(int32_t SongId = 0);
    int AddSong(TKvoSongItem* Song) { return Add(Song); }
    TKvoSongItem* FindSongById(int32_t SongId) const;
    int SongCount() const { return GetCount(); }
    TKvoSongItem* GetSong(int Index) const { return static_cast<TKvoSongItem*>(GetItem(Index)); }

    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    bool GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const override;
    void InitHeader() override;
};

class TKvoAllAlbumLinks : public TKvoMediaGroupObject {
public:
    explicit TKvoAllAlbumLinks(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override { return &typeid(TKvoAlbumItem); }
    ~TKvoAllAlbumLinks() override;

    // A new album, owned by the caller until it is added.
    TKvoAlbumItem* NewAlbum(int32_t AlbumId = 0);
    int AddAlbum(TKvoAlbumItem* Album) { return Add(Album); }
    TKvoAlbumItem* FindAlbumById(int32_t AlbumId) const;
    int GetAlbumCount() const { return GetCount(); }
    TKvoAlbumItem* GetAlbum(int Index) const { return static_cast<TKvoAlbumItem*>(GetItem(Index)); }
    // The album of that name of that artist (ArtistId 0 or below: of any
    // artist); negative when absent.
    int IndexOfAlbum(int32_t ArtistId, const QString& AlbumName) const;

    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    bool GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const override;
    void InitHeader() override;
};

class TKvoAllArtistLinks : public TKvoMediaGroupObject {
public:
    explicit TKvoAllArtistLinks(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override { return &typeid(TKvoArtistItem); }
    ~TKvoAllArtistLinks() override;

    TKvoArtistItem* NewArtistItem();
    int AddArtist(TKvoArtistItem* Artist);
    TKvoArtistItem* FindArtistById(int32_t ArtistId) const;
    int GetArtistCount() const { return GetCount(); }
    TKvoArtistItem* GetArtist(int Index) const { return static_cast<TKvoArtistItem*>(GetItem(Index)); }
    // The artist of that name (ASCII case ignored); a type of aitNone
    // matches any type. Negative when absent.
    int IndexOfArtistName(const QString& ArtistName, TKvoArtistItemType ArtistType) const;

    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    bool GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const override;
    void InitHeader() override;
};

// All albums of one name across artists.
class TKvoCombineAlbumItem : public TKvoMediaCatalogObject {
public:
    explicit TKvoCombineAlbumItem(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override { return &typeid(TKvoRefSongItem); }

    int32_t AlbumId = 0;
    QDate ReleaseDate;

    const QString& AlbumName() const { return Title(); }
    void SetAlbumName(const QString& Name) { SetTitleField(Name); }
    void Rename(const QString& Text) { SetTitle(Text); }

    const QString& CoverFileName() const { return FCover.CoverFileName; }
    void SetCoverFileName(const QString& Name) { FCover.SetCoverFileName(Name); }
    bool CoverChecked() const { return FCover.CoverChecked; }
    bool CoverValided() const { return FCover.CoverValided; }
    bool CoverLoaded() const { return FCover.CoverLoaded; }
    void SetCoverLoaded(bool Value) { FCover.SetCoverLoaded(Value); }
    bool HasCover() { return FCover.HasCover(AlbumId); }
    QImage CoverImage() { return FCover.GetCoverImage(AlbumId); }

    int SongCount() const { return GetCount(); }
    TKvoSongItem* GetSong(int Index) const;
    int IndexOfSongTitleAndType(const QString& Title, TKvoSongType Type) const;
    TKvoRefSongItem* NewSongRef(TUltraComponent* Owner);
    int AddSongRef(TKvoRefSongItem* Ref);

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override { ExchangeThroughCopy(Other); }

private:
    TKvoCoverState FCover;
};

class TKvoAllCombineAlbumLinks : public TKvoMediaGroupObject {
public:
    explicit TKvoAllCombineAlbumLinks(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override { return &typeid(TKvoCombineAlbumItem); }

    TKvoCombineAlbumItem* NewCombineAlbum();
    int AddCombineAlbum(TKvoCombineAlbumItem* Item) { return Add(Item); }
    int IndexOfAlbumName(const QString& Name) const;
    int IndexOfAlbumId(int32_t AlbumId) const;
    int GetCombineAlbumCount() const { return GetCount(); }
    TKvoCombineAlbumItem* GetCombineAlbum(int Index) const {
        return static_cast<TKvoCombineAlbumItem*>(GetItem(Index));
    }

    void ItemAdded(TUltraLinkObject* Item) override;
    void ChildLoaded(TUltraLinkObject* Item, int Index, int Count) override;
    void ItemInserted(int Index, TUltraLinkObject* Item) override;
    void ItemRemoving(TUltraLinkObject* Item) override;
    void Clear() override;
    void ChildRetitled(TUltraLinkObject* Child) override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;

private:
    // Every song added asks for its album's combined album, so names are
    // found through a table of the title keys, made again on the first
    // look-up after most changes: each key to the first position holding it,
    // as a walk down the list would find it. The children it was made from,
    // in order, catch changes made around the hooks (a sort, raw list
    // operations).
    void ForgetNames() { FNamesValid = false; }
    void MakeNames() const;
    // Item, just put at Index.
    void NoteNameAt(int Index, TUltraLinkObject* Item);
    mutable QHash<QByteArray, int> FNames;
    mutable std::vector<const TUltraLinkObject*> FNamesOrder;
    mutable bool FNamesValid = false;
};

class TKvoGenreItems : public TKvoMediaCatalogObject {
public:
    explicit TKvoGenreItems(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override { return &typeid(TKvoRefSongItem); }

    ~TKvoGenreItems() override;

    int GetSongCount() const { return GetCount(); }
    TKvoSongItem* GetSong(int Index) const;
    // The first reference to the song, through an index of the references
    // by song: a genre can hold every song of the library, and a walk of it
    // for each song deleted would cost the library's size each time.
    int IndexOfSongId(int32_t SongId) const;
    TKvoRefSongItem* NewSongRef(TUltraComponent* Owner);
    int AddSongRef(TKvoRefSongItem* Ref);

    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override { ExchangeThroughCopy(Other); }
    void ItemAdded(TUltraLinkObject* Item) override;
    void ItemInserted(int Index, TUltraLinkObject* Item) override;
    void ItemRemoving(TUltraLinkObject* Item) override;
    void Clear() override;

private:
    // The references by song id, made at the first look-up and kept while
    // references come and go (not stored: the genre's record is as before).
    // A song listed twice leaves the index to be made again when one of
    // its references goes.
    struct TSongIndex {
        QHash<int32_t, const TUltraLinkObject*> Refs;
        bool Doubled = false;
    };
    mutable std::unique_ptr<TSongIndex> FSongIndex;
    void IndexRef(const TUltraLinkObject* Item) const;
    int IndexOfSongIdWalking(int32_t SongId) const;
};

class TKvoAllGenresLinks : public TKvoMediaGroupObject {
public:
    explicit TKvoAllGenresLinks(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override { return &typeid(TKvoGenreItems); }

    TKvoGenreItems* NewGenre();
    int AddGenre(TKvoGenreItems* Genre) { return Add(Genre); }
    TKvoGenreItems* FindGenreByName(const QString& Name) const;
    bool FindSongInGenres(int32_t SongId, TKvoGenreItems*& Genre, int& Index) const;
    int GetGenreCount() const { return GetCount(); }
    TKvoGenreItems* GetGenre(int Index) const { return static_cast<TKvoGenreItems*>(GetItem(Index)); }

    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

// One playlist entry.
class TKvoPlaylistItem : public TKvoMediaItemObject {
public:
    explicit TKvoPlaylistItem(TUltraComponent* Owner = nullptr);
    TKvoRefSongItem* SongItem() const { return FSongItem.get(); }

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // By the song references' order (title, then song id).
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override { ExchangeThroughCopy(Other); }

private:
    std::unique_ptr<TKvoRefSongItem> FSongItem;
};

class TKvoPlaylistItems : public TKvoMediaCatalogObject {
public:
    explicit TKvoPlaylistItems(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override { return &typeid(TKvoPlaylistItem); }

    TKvoPlaylistItem* NewItem();
    int AddItem(TKvoPlaylistItem* Entry);
    int AddSongs(const std::vector<TKvoSongItem*>& Songs);
    void Rename(const QString& Name) { SetTitle(Name); }
    int GetCount() const { return TKvoMediaCatalogObject::GetCount(); }
    TKvoPlaylistItem* GetItem(int Index) const {
        return static_cast<TKvoPlaylistItem*>(TKvoMediaCatalogObject::GetItem(Index));
    }
    // This playlist's own number for the run of the program, never given
    // to another one (never saved): work that fills a playlist over many
    // turns finds it again by this, since a playlist deleted meanwhile may
    // leave its address to a new one.
    uint64_t Serial() const { return FSerial; }

    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override { ExchangeThroughCopy(Other); }

private:
    uint64_t FSerial;
};

class TKvoAllPlaylistsLinks : public TKvoMediaGroupObject {
public:
    explicit TKvoAllPlaylistsLinks(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override { return &typeid(TKvoPlaylistItems); }

    TKvoNotifyEvent OnPlaylistChanged;

    TKvoPlaylistItems* NewPlaylistItems();
    int AddPlaylist(TKvoPlaylistItems* Playlist);
    int IndexOfPlaylistName(const QString& Name) const;
    // The playlist whose Serial is Serial, or nullptr.
    TKvoPlaylistItems* FindPlaylistBySerial(uint64_t Serial) const;
    bool FindSongInPlaylists(int32_t SongId, TKvoPlaylistItems*& Playlist, int& Index) const;
    int PlaylistsCount() const { return GetCount(); }
    TKvoPlaylistItems* GetPlaylist(int Index) const { return static_cast<TKvoPlaylistItems*>(GetItem(Index)); }

    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    void InitHeader() override;
};

// The description every library data set keeps in memory.
QString KvoLibraryDescription();
// A collection or habits list is the only record of its file: bytes after
// it mean the file holds something else (another collection's records, read
// as far as they happened to fit). Throws then; only the file's own root is
// checked, and only on strict reads.
void KvoThrowIfTheFileGoesOn(const TUltraLinkObject* Group, TUltraStream* Stream);
