#pragma once
// The now-playing list's save ("Playlist.dat"). A short list is written at
// once, as any data file (unless it replaces a long file). A long one is taken into memory on the main
// thread a slice of entries per turn of the event loop, in the order the
// list had when the save began, and a save thread puts the bytes in place
// (compared with the file first; written through a synced temporary file
// otherwise). An entry freed between two slices begins the slices again.
// One save runs at a time; a save asked for meanwhile is made once when it
// ends, so a burst of edits costs one more save, not one each.
//
// The bytes are the list's SaveToStream byte for byte.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TKvoSimplePlaylistItem;
class TKvoSimplePlaylistManager;
class TUltraLinkObject;
class TUltraStream;
class TUltraThread;

class TKvoNowPlayingSaver {
public:
    // Turns and the end of a write are queued on Context's thread (the
    // main thread), which must outlive the saver.
    TKvoNowPlayingSaver(QObject* Context, TKvoSimplePlaylistManager* List);
    // Finishes what runs or was asked for (see WaitFor).
    ~TKvoNowPlayingSaver();
    TKvoNowPlayingSaver(const TKvoNowPlayingSaver&) = delete;
    TKvoNowPlayingSaver& operator=(const TKvoNowPlayingSaver&) = delete;

    // Lists up to this many entries are written at once by Save.
    static constexpr int kAtOnce = 5000;
    // ... when the file they replace is shorter than this.
    static constexpr qint64 kReplaceAtOnceBytes = qint64(4) << 20;
    // How long one turn takes entries.
    static constexpr qint64 kTurnMs = 8;

    // Saves the list into FileName: at once for a short list (raising as
    // SaveToFileIfChanged does), else over later turns and the save thread;
    // while a save runs, once more when it ends.
    void Save(const QString& FileName);
    // A save's bytes are being taken or written, or one is asked for.
    bool Running() const { return FTaking || FThread || FAskedAgain; }
    // Finishes every save running or asked for, without the event loop:
    // at quit, nothing of the list is lost.
    void WaitFor();
    // Saves begun so far, and those begun again after an entry went
    // meanwhile (for tests and benchmarks).
    int Begun() const { return FBegun; }

    // What a file holds, as far as the list's entries go: their ids in
    // their order and where each one's record ends, and the file's stamp
    // (size, change time, inode) when that was so.
    struct TFileStamp {
        qint64 Size = -1;
        qint64 ChangedNs = 0;
        quint64 Inode = 0;
        bool operator==(const TFileStamp&) const = default;
    };
    static TFileStamp StampOf(const QString& FileName);
    // The list's file was read: Ids are the entries read (their EntryId,
    // in their order: the list's entries now), Ends where their records
    // end, Stamp the file's stamp before and after the read.
    void KnowFile(const QString& FileName, std::vector<quint64> Ids, std::vector<qint64> Ends, const TFileStamp& Stamp);
    // Brings FileName up to the list when no entry came, went or moved
    // since the file was last written or read, and the entries that may
    // differ from their records are among Touched (entry ids): the bytes
    // that differ (the current entry, those entries' fields) are written
    // in place and synced, the other entries' records left as they are.
    // False, with nothing written, when the file is not the one known, the
    // list's entries are not those of the file, a record would change its
    // length, or a changed stretch of bytes would cross a disk sector (a
    // write cut off by a power loss could then leave it half old, half
    // new): the list is then saved whole.
    bool SaveInPlace(const QString& FileName, const std::vector<quint64>& Touched);
    // Room for a save's entries made elsewhere (on the thread that read a
    // long list), so that the first save begins without asking the system
    // for it in a turn of the window.
    void GiveRoom(std::vector<TUltraLinkObject*> Room) {
        if (FTaking || Room.capacity() <= FEntries.capacity()) return;
        FEntries = std::move(Room);
        FEntries.clear();
    }
    // Bytes written in place so far (for tests and benchmarks).
    qint64 BytesWrittenInPlace() const { return FInPlaceBytes; }

private:
    void Begin();
    // Takes entries for a turn (all of them with Finish); true when the
    // last is taken.
    bool Take(bool Finish);
    void Turn(bool Finish);
    void PostTurn();
    void StartThread();
    void Written();
    void CutPart();

    QPointer<QObject> FContext;
    TKvoSimplePlaylistManager* FList;
    QString FFileName;
    bool FTaking = false;
    bool FAskedAgain = false;
    uint64_t FSerial = 0;
    int FBegun = 0;
    // The entries in the list's order when the save began, and the next.
    std::vector<TUltraLinkObject*> FEntries;
    size_t FNext = 0;
    quint64 FFreedAtBegin = 0;
    QByteArray FTail;
    std::unique_ptr<TUltraStream> FOut;
    std::vector<QByteArray> FParts;
    std::unique_ptr<TUltraThread> FThread;
    std::shared_ptr<QString> FError;

    struct TKnownFile {
        QString FileName;
        std::vector<quint64> Ids;
        std::vector<qint64> Ends;
        TFileStamp Stamp;
    };
    // The file as last written or read (nullptr when not known), and what
    // the save under way takes of it.
    std::shared_ptr<TKnownFile> FKnown;
    std::shared_ptr<TKnownFile> FTaken;
    std::shared_ptr<TKnownFile> FWritten;
    qint64 FPartsBytes = 0;
    qint64 FInPlaceBytes = 0;
};
