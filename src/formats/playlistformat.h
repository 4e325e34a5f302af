#pragma once
// The format object of playlist files: reads the entries of M3U and PLS
// files (WPL is recognised but not read) and writes PLS files.
#include "formats/formatobject.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TKvoPlaylistFormatItem : public TUltraComponent {
public:
    explicit TKvoPlaylistFormatItem(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}
    QString FileName;
    QString Title;
    int32_t Length = 0;
};

class TKvoPlaylistFormat : public TKvoFormatObject {
public:
    explicit TKvoPlaylistFormat(TUltraComponent* Owner = nullptr);
    ~TKvoPlaylistFormat() override;

    std::vector<std::unique_ptr<TKvoPlaylistFormatItem>> Entries;

    QString GetFamilyTitle() const override;
    void FillAudioItems() override;

    // False when FileName is not readable or the type is not M3U or PLS.
    bool LoadEntries();
    // Asked before each entry is looked for (on the reading thread): once
    // it answers true, the read ends with the entries found so far.
    std::function<bool()> Cancelled;
    bool IsCancelled() const { return Cancelled && Cancelled(); }
    int GetEntryCount() const { return int(Entries.size()); }
    TKvoPlaylistFormatItem* GetEntry(int Index) const;

    virtual bool ReadM3U();
    virtual bool ReadPLS();
    virtual bool ReadWPL() { return false; }
    virtual bool WritePLS();
    virtual void ClearEntries() { Entries.clear(); }

    // Parses M3U text held in memory; entries are resolved against `folder`.
    // Used by ReadM3U and the fuzz target.
    bool ParseM3U(const QByteArray& Data, const QString& Folder);
    // The same over decoded text; Utf8 tells whether it was read as UTF-8.
    bool ParseM3UText(const QString& Text, bool Utf8, const QString& Folder);

    // The existing local media file a playlist line names: an absolute path
    // or one relative to the playlist's folder, written with either kind of
    // slash; empty when it names none, or names no media file of the table.
    static QString ResolveEntry(const QString& Line, const QString& Folder);

private:
    bool AddEntry(const QString& Path, const QString& Title, int32_t Length);
};
