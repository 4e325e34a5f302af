#pragma once
// The format objects: one per family of the type table. Each reads a file's
// detail (tags and length) into a TKvoSongData, writes it back into the
// file's tags, and reads the frame values into a TKvoSongFrameData.
#include "formats/formatexts.h"
#include "formats/songdata.h"
#include "foundation/ultracomponent.h"

#include <QString>
#include <initializer_list>
#include <memory>
#include <vector>

class QFile;
class QIODevice;

class TKvoFormatObject : public TUltraComponent {
public:
    explicit TKvoFormatObject(TUltraComponent* Owner = nullptr);
    ~TKvoFormatObject() override;

    TKvoSongType SongType = mafMP3;
    bool IsPlaylist = false;
    std::vector<std::unique_ptr<TKvoFormat>> AudioItems;
    std::unique_ptr<TKvoSongData> Detail;
    TKvoMediaPlayType PlayType = mptAudio;
    bool FormatValided = false;
    std::unique_ptr<TKvoSongFrameData> Frame;
    // Frame holds the values of the current file already (a detail read
    // that parsed the frames fills it too); LoadFrame then reads nothing.
    bool FrameRead = false;

    const QString& FileName() const { return FFileName; }

    virtual void ClearAudioItems();
    // Family title " ( " extensions " ) " "|" extensions; empty without rows.
    virtual QString Filter() const;
    virtual QString GetFamilyTitle() const { return {}; }
    // Stores the name when the file is readable, else the empty text.
    virtual void SetFileName(const QString& Value);
    // Stores a name the caller has just found readable.
    void SetCheckedFileName(const QString& Value) {
        FFileName = Value;
        FrameRead = false;
    }
    virtual void FillAudioItems() {}
    // "*.EXT;" for every row, in row order.
    virtual QString Ext() const;
    virtual QString ScanExts() const { return {}; }
    virtual void LoadDetail() {}
    // Writes the detail into the file's tags; true when every write worked.
    virtual bool SaveDetail() { return false; }
    virtual void LoadFrame() {}
    virtual bool IsVideo() const { return false; }

    void AddSongTypes(std::initializer_list<TKvoSongType> Types);

protected:
    // Readable and set.
    bool HasFile() const;
    // Opens the file for reading (a regular file only); the one open its
    // readers share. Buffered for readers of many small pieces.
    bool OpenFile(QFile& File, bool Buffered = false, qint64* Size = nullptr) const;
    QString FFileName;
};

class TKvoWinampFormat : public TKvoFormatObject {
public:
    explicit TKvoWinampFormat(TUltraComponent* Owner = nullptr);
    QString GetFamilyTitle() const override;
    void FillAudioItems() override;
    QString ScanExts() const override { return QStringLiteral("*.MP3;"); }
    void LoadDetail() override;
    bool SaveDetail() override;
    void LoadFrame() override;
};

class TKvoMediaPlayerFormat : public TKvoFormatObject {
public:
    explicit TKvoMediaPlayerFormat(TUltraComponent* Owner = nullptr);
    QString GetFamilyTitle() const override;
    void FillAudioItems() override;
    QString ScanExts() const override { return QStringLiteral("*.WMA;*.APE;*.CUE;"); }
    void LoadDetail() override;
    bool SaveDetail() override;
    void LoadFrame() override;
    bool IsVideo() const override;

    uint32_t Length = 0;  // ms
    QString Title, Artist, Album, Genre, Year;
};

class TKvoRealPlayerFormat : public TKvoFormatObject {
public:
    explicit TKvoRealPlayerFormat(TUltraComponent* Owner = nullptr);
    QString GetFamilyTitle() const override;
    void FillAudioItems() override;
    QString ScanExts() const override { return QStringLiteral("*.RA;*.RM;*.RAM;*.RMVB;"); }
    void LoadFrame() override;
    bool IsVideo() const override;

    // Walks the RealMedia chunks of `dev` for the PROP chunk's average bit
    // rate; stops at DATA, at the end, at a read error or at a chunk too
    // small to be one.
    static void ReadRealHeader(QIODevice& dev, TKvoSongFrameData& Out);

    std::unique_ptr<TKvoSongFrameData> RealFrame;
};

class TKvoFlashFormat : public TKvoFormatObject {
public:
    explicit TKvoFlashFormat(TUltraComponent* Owner = nullptr);
    QString GetFamilyTitle() const override;
    void FillAudioItems() override;
    bool IsVideo() const override { return true; }
};
