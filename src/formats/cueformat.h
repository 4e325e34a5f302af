#pragma once
// CUE sheets: the header texts, the audio file they describe and the tracks
// with their start and end times inside that file.
#include "foundation/ultraitemobject.h"

#include <QString>
#include <cstdint>
#include <memory>

class TKvoCueTrackItem : public TUltraItemObject {
public:
    explicit TKvoCueTrackItem(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}

    QString Title, Performer;
    int32_t TrackNumber = 0;
    QString TrackType;
    uint32_t TrackStart = 0;  // ms from the start of the target file
    uint32_t TrackEnd = 0;    // ms; 0 runs to the end of the file

    // On the track container: appends a new track / the track at an index
    // (nullptr outside 0..count-1).
    TKvoCueTrackItem* AddTrack();
    TKvoCueTrackItem* GetTrack(int Index) const;
};

class TKvoCueFormat : public TUltraItemObject {
public:
    explicit TKvoCueFormat(TUltraComponent* Owner = nullptr);

    const QString& FileName() const { return FFileName; }
    // Parses the sheet when the name differs from the stored one.
    void SetFileName(const QString& Value);

    QString Title, Performer;
    // The sheet's FILE target, reduced to a name inside the sheet's folder:
    // absolute paths and ".." parts are cut down to the bare file name.
    QString TargetFileName;
    QString TargetType;
    std::unique_ptr<TKvoCueTrackItem> Tracks;

    // The target inside the sheet's folder (found ignoring case); empty when
    // the sheet names none.
    QString TargetPath() const;

    void ParseFile();
    // "mm:ss:ff" (and with hours in front) to milliseconds; 75 frames a second.
    static uint32_t ParseTime(const QString& Text);
    // Parses sheet text held in memory (used by ParseFile and the fuzz target).
    void ParseText(const QByteArray& Data);

private:
    QString FFileName;
};
