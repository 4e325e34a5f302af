#pragma once
// The one door through which the program reads and writes what a media file
// says about itself: picks the format object of a file's family, reads its
// detail, hands out the extension lists of the open dialogs and the scanner,
// and tells SWF, RealMedia and ASF files by their first bytes.
#include "formats/formatobject.h"

#include <QString>
#include <memory>

class TKvoPlaylistFormat;

class TKvoFormats : public TUltraComponent {
public:
    explicit TKvoFormats(TUltraComponent* Owner = nullptr);
    ~TKvoFormats() override;

    // The current format object (nullptr when there is none).
    std::unique_ptr<TKvoFormatObject> Item;

    QString FileName() const;
    // Picks the format object for an existing file by its extension; reads
    // nothing from the file.
    void SetFileName(const QString& Value);
    // The same for a name the caller has just found to be a readable
    // regular file under exactly that name: not asked of the system again.
    void SetCheckedFileName(const QString& Value);

    // The current object's LoadDetail, then the names cleaned.
    void ReadDetail();
    TKvoSongData* Detail() const;
    TKvoPlaylistFormat* Playlist() const;

    // "*.MP3;*.WMA;..." for every row of the table.
    static QString AllExts();
    // The open-dialog filter: all types, then each family.
    static QString Filter();
    // The library's scan mask.
    static QString ScanFileExts();
    static bool IsScanFileExt(const QString& Extension);

    // The type told by the first bytes (SWF, RealMedia, ASF); false when none
    // matches. Raises EUltraException when the file cannot be opened.
    static bool DetectTypeByContent(const QString& FileName, TKvoSongType& SongType);

    // Control characters out, entities decoded, the title cleaning applied,
    // trimmed.
    static QString CleanTagText(const QString& Text);
    void CleanDetailNames();

private:
    void PickFormat(const QString& Value, const QString& Native);
};
