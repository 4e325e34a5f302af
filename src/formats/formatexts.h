#pragma once
// The program's vocabulary of media types: the 43-row type table indexed by
// TKvoSongType, the family and play type computed from a row, the genre name
// list shared by every tag kind, and the cursor TKvoFormat that callers use
// to look a type up by extension or by ordinal.
#include "foundation/ultracomponent.h"

#include <QString>
#include <cstdint>

enum TKvoSongType : uint8_t {
    mafMP3,
    mafWMA,
    mafRA,
    mafRM,
    mafRAM,
    mafMNS,
    mafSWF,
    mafM3U,
    mafPLS,
    mafWPL,
    mafRMP,
    mafOgg,
    mafWAV,
    mafSND,
    mafAU,
    mafAIF,
    mafAIFC,
    mafAIFF,
    mafDAT,
    mafMPG,
    mafMPEG,
    mafMPGA,
    mafMPA,
    mafM1V,
    mafMP2,
    mafMPE,
    mafAVI,
    mafWMV,
    mafASF,
    mafWM,
    mafWMD,
    mafRMJ,
    mafRMS,
    mafMND,
    mafRMM,
    mafR1M,
    mafROM,
    mafRP,
    mafRTX,
    mafRT,
    mafRMVB,
    mafAPE,
    mafCUE
};
constexpr int KvoSongTypeCount = 43;

enum TKvoMediaPlayType : uint8_t { mptAudio, mptVideo, mptComplexAudioVideo };

struct TKvoFormatItem {
    const char* TypeName;
    const char* Extension;
};

// The table rows, indexed by TKvoSongType.
extern const TKvoFormatItem KvoFormatItems[KvoSongTypeCount];

// Family of an ordinal: 0 MP3, 1 Media Player, 2 Real, 3 Flash, 4 none (OGG).
// Ordinals outside the table have family 0.
uint8_t KvoFormatFamilyOf(int ordinal);
bool KvoFormatIsVideo(int ordinal);

// Genre names 0..148; 148 is "CustomGenre", which stands for no genre.
constexpr int KvoGenreCount = 149;
constexpr int KvoNoGenre = 148;
extern const char* const KvoGenreNames[KvoGenreCount];

// A cursor on one row of the type table. Created for one use.
class TKvoFormat : public TUltraComponent {
public:
    explicit TKvoFormat(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}

    uint8_t Family = 0;
    TKvoSongType SongType = mafMP3;
    QString Extension;
    TKvoMediaPlayType PlayType = mptAudio;
    bool Found = false;

    void SetExtension(const QString& extension);
    void SetSongType(TKvoSongType songType);
    QString GetTypeName() const;
    uint8_t GetFamily() const { return Family; }
    bool GetPlayType() const;  // true for the video rows
    bool IsPlaylist() const;

    // 0..147 the genre name, 148 the empty text. Other values give empty.
    static QString GetGenreName(int index);
    // 0..148; 148 when the text names no genre.
    static int GetGenreIndex(const QString& text);
};
