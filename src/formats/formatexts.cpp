/*
 * Looks up the type, family and audio or video kind of a media file by its extension or song type,
 * and translates music genres between number and name. KvoFormatItems, kFamily and kVideo are
 * parallel tables indexed by the song type's ordinal. SetExtension searches the first and uses the
 * row number for the type and for the other two, while SetSongType goes from the type back to the
 * extension. The genre lookups use KvoGenreNames and touch no state of a TKvoFormat object.
 */
#include "formats/formatexts.h"

// SetExtension casts the row number to TKvoSongType, so rows must stay in the enum's order, and a
// new row needs an entry at the same place in kFamily and kVideo.
const TKvoFormatItem KvoFormatItems[KvoSongTypeCount] = {
    {"MP3", ".MP3"}, {"WMA", ".WMA"}, {"RA", ".RA"},     {"RM", ".RM"},     {"RAM", ".RAM"},   {"NMS", ".MNS"},
    {"SWF", ".SWF"}, {"M3U", ".M3U"}, {"PLS", ".PLS"},   {"WPL", ".WPL"},   {"RMP", ".RMP"},   {"OGG", ".OGG"},
    {"WAV", ".WAV"}, {"SND", ".SND"}, {"AU", ".AU"},     {"AIF", ".AIF"},   {"AIFC", ".AIFC"}, {"AIFF", ".AIFF"},
    {"DAT", ".DAT"}, {"MPG", ".MPG"}, {"MPEG", ".MPEG"}, {"MPGA", ".MPGA"}, {"MPA", ".MPA"},   {"M1V", ".M1V"},
    {"MP2", ".MP2"}, {"MPE", ".MPE"}, {"AVI", ".AVI"},   {"WMV", ".WMV"},   {"ASF", ".ASF"},   {"WM", ".WM"},
    {"WMD", ".WMD"}, {"RMJ", ".RMJ"}, {"RMS", ".RMS"},   {"MND", ".MND"},   {"RMM", ".RMM"},   {"R1M", ".R1M"},
    {"ROM", ".ROM"}, {"RP", ".RP"},   {"RTX", ".RTX"},   {"RT", ".RT"},     {"RMVB", ".RMVB"}, {"APE", ".APE"},
    {"CUE", ".CUE"},
};

namespace {
const uint8_t kFamily[KvoSongTypeCount] = {
    0, 1, 2, 2, 2, 1, 3, 0, 0, 0,  // MP3 .. WPL
    2, 4, 1, 1, 1, 1, 1, 1, 1, 2,  // RMP .. MPG
    2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // MPEG .. WM
    1, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // WMD .. RT
    2, 1, 1,                       // RMVB, APE, CUE
};
// Fifteen flags to a row: the second row starts at ordinal 15 (AIF), the third at 30 (WMD). The
// fourth flag of the second row is therefore ordinal 18, DAT.
const bool kVideo[KvoSongTypeCount] = {
    false, true,  false, true,  false, false, true,  false, false, false, false, false, false, false, false,
    false, false, false, true,  true,  false, false, false, false, false, false, true,  true,  true,  true,
    true,  false, false, false, false, false, false, false, false, false, true,  false, false,
};
}  // namespace

// The position is the genre number used in ID3v1 tags, 17 being Rock, so entries must not be moved
// or removed. GetGenreIndex compares texts with these spellings, so changing one changes which
// texts it recognises.
const char* const KvoGenreNames[KvoGenreCount] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    // 80..147: the extension genres
    "Folk",
    "Folk/Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "Acapella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Thrash Metal",
    "Anime",
    "JPop",
    "Synthpop",
    "CustomGenre",
};

// An ordinal outside the table gets 0, which is also the family of MP3, so 0 alone does not show
// that the type is known.
uint8_t KvoFormatFamilyOf(int ordinal) {
    if (ordinal < 0 || ordinal >= KvoSongTypeCount) return 0;
    return kFamily[ordinal];
}

bool KvoFormatIsVideo(int ordinal) {
    if (ordinal < 0 || ordinal >= KvoSongTypeCount) return false;
    return kVideo[ordinal];
}

void TKvoFormat::SetExtension(const QString& extension) {
    // A miss also reports mafMP3, so callers must look at Found to tell it from a real MP3.
    Found = false;
    SongType = mafMP3;
    if (extension.isEmpty()) return;
    QString ext = extension.toUpper();
    // The table's extensions carry the dot, so "ogg" becomes ".OGG" and matches row 11, while
    // "flac" matches no row.
    if (!ext.startsWith(QLatin1Char('.'))) ext.prepend(QLatin1Char('.'));
    for (int i = 0; i < KvoSongTypeCount; ++i) {
        if (ext.compare(QLatin1String(KvoFormatItems[i].Extension), Qt::CaseInsensitive) == 0) {
            SongType = static_cast<TKvoSongType>(i);
            Family = kFamily[i];
            PlayType = kVideo[i] ? mptVideo : mptAudio;
            Extension = QLatin1String(KvoFormatItems[i].Extension);
            Found = true;
            return;
        }
    }
}

void TKvoFormat::SetSongType(TKvoSongType songType) {
    SongType = songType;
    const int i = static_cast<int>(songType);
    // A type past the table has no extension, and KvoFormatFamilyOf gives it family 0.
    if (i < KvoSongTypeCount) {
        Extension = QLatin1String(KvoFormatItems[i].Extension);
    } else {
        Extension.clear();
    }
    Family = KvoFormatFamilyOf(i);
}

QString TKvoFormat::GetTypeName() const {
    const int i = static_cast<int>(SongType);
    if (i >= KvoSongTypeCount) return {};
    return QLatin1String(KvoFormatItems[i].TypeName);
}

// Worked out from SongType at each call, not read from the PlayType field, so it also follows
// SetSongType.
bool TKvoFormat::GetPlayType() const { return KvoFormatIsVideo(static_cast<int>(SongType)); }

// A CUE sheet does not count as a playlist here, although it lists tracks.
bool TKvoFormat::IsPlaylist() const { return SongType == mafM3U || SongType == mafPLS || SongType == mafWPL; }

QString TKvoFormat::GetGenreName(int index) {
    if (index < 0 || index >= KvoNoGenre) return {};
    return QLatin1String(KvoGenreNames[index]);
}

int TKvoFormat::GetGenreIndex(const QString& text) {
    if (text.isEmpty()) return KvoNoGenre;
    // A number in brackets, a form found in ID3v2 tags, is taken as the index: "(17)" gives 17.
    // "()" holds no number and "(RX)" does not convert, so both give KvoNoGenre.
    if (text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')'))) {
        if (text.size() < 3) return KvoNoGenre;
        bool ok = false;
        const int n = text.mid(1, text.size() - 2).toInt(&ok);
        if (!ok || n < 0 || n > KvoNoGenre) return KvoNoGenre;
        return n;
    }
    for (int i = 0; i < KvoGenreCount; ++i) {
        if (text.compare(QLatin1String(KvoGenreNames[i]), Qt::CaseInsensitive) == 0) return i;
    }
    // A bare "17" ends here too, since digits count only in brackets. GetGenreName turns this
    // value into an empty string.
    return KvoNoGenre;
}
