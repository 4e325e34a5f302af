#pragma once
// The song properties window: reads and edits title, artist, album, genre
// and release date of library songs, for one song or for the selected rows
// of a list of songs, and optionally writes them into the files' tags. All
// library changes go through the songs manager; the callers pause the
// library's threads around Execute. Main thread only.
#include "foundation/ultralangtable.h"
#include "library/kvohelditem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <vector>

class TKvoMediaCenter;
class TKvoSongsManager;
class TKvoMediaManager;
class TKvoSongItem;
class QAction;
class QLabel;

class TfmSongProperties : public QDialog {
public:
    explicit TfmSongProperties(QWidget* Parent = nullptr);
    ~TfmSongProperties() override;

    // Bits of the edited fields (and, for the same-values mask, of the two
    // read-only ones).
    enum : uint8_t { fmTitle = 1, fmArtist = 2, fmAlbum = 4, fmDate = 8, fmGenre = 16, fmLength = 32, fmSize = 64 };
    enum : uint8_t { modeSingle = 0, modeMulti = 1 };
    enum { colTitle, colArtist, colAlbum, colGenres, colDate, colLength, colSize, colFileName, colFolder, colCount };

    // The release date the library gives an album whose tags had no year.
    static QDate UnknownReleaseDate() { return QDate(1900, 1, 1); }

    TKvoMediaCenter* MediaCenter = nullptr;  // set by the creator; without it nothing opens
    void SetSongsManager(TKvoSongsManager* Manager);
    TKvoSongsManager* SongsManager() const { return FSongsManager; }
    TKvoMediaManager* MediaManager() const { return FMediaManager; }

    void ClearSongs();
    void AddSong(TKvoSongItem* Song);
    // The listed songs the library still has.
    std::vector<TKvoSongItem*> Songs() const;

    // Fills the window for Song (single mode) or for the list (nullptr,
    // multi mode); false without a media center. Execute then runs it
    // modally.
    bool Prepare(TKvoSongItem* Song);
    int Execute(TKvoSongItem* Song);
    void ApplyChanges();

    bool Modified() const { return FModified; }
    uint8_t Mode() const { return FMode; }
    uint8_t ChangeMask() const { return FChangeMask; }
    uint8_t SameMask() const { return FSameMask; }
    // Fired after a song was changed.
    std::function<void(QObject* Sender, TKvoSongItem* Song)> OnSongChanged;

    QLineEdit* edFileName;
    QGroupBox* gbSongInfo;
    QLineEdit* edSongName;
    QComboBox *edArtistName, *edAlbumName, *edGenre;
    QDateEdit* edReleaseDate;
    QCheckBox* cbAutoUpdateTag;
    QPushButton *btnApply, *btnClose;
    QGroupBox* gbSongFrame;
    QLineEdit *edTrackLength, *edFileSize, *edBitrate, *edStereo, *edFrequency;
    QWidget* pnlProperties;
    QWidget* pnlSongList;
    QTreeWidget* treeSongs;
    QAction* actSelectAllSongs;

    // The song list's sort column and direction (header clicks).
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }
    void SortBy(int Column, Qt::SortOrder Order);

    // The grey of a box whose value differs between the selected songs.
    bool IsGreyed(QWidget* Box) const;

protected:
    // Every close (button, Escape, window) asks first when something changed.
    void reject() override;

private:
    void Retranslate();
    void ClearFields();
    void FillGenres();
    void SetModified(bool Value);
    void ShowSong(TKvoSongItem* Song);
    void ShowFileInfo(TKvoSongItem* Song);
    void ShowSongInfo(TKvoSongItem* Song);
    void ShowSongList();
    void FillRows();
    void ShowSelection();
    void ResetEdits();
    void ShowCommonValues();
    void NoteChange(uint8_t Bit, QWidget* Box);
    void SetGreyed(QWidget* Box, bool Grey);
    std::vector<TKvoHeldSong> SelectedSongs() const;
    void ApplyToSong(TKvoSongItem* Song);
    void ChangeGenre(const QString& Text, TKvoSongItem* Song);
    void WriteTags(TKvoSongItem* Song, bool YearKnown);
    void LoadSettings();
    void SaveSettings();
    QString Text(const char* Key) const { return Lang.GetText(QLatin1String(Key)); }
    QString RowText(TKvoSongItem* Song, int Column);

    TUltraLangTable Lang{QStringLiteral("SongProperties")};
    TKvoSongsManager* FSongsManager = nullptr;
    TKvoMediaManager* FMediaManager = nullptr;
    // The songs shown, by id: the window runs the event loop, and a song
    // the library frees meanwhile is not found when the changes are applied.
    TKvoHeldSong FSong;
    std::vector<TKvoHeldSong> FSongs;
    bool FModified = false;
    uint8_t FMode = modeSingle;
    // Edits count as the user's only while set (off while the window fills
    // its boxes itself).
    bool FUserEdits = false;
    uint8_t FSameMask = 0x7f;
    uint8_t FChangeMask = 0;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    QList<QLabel*> FLabels;
};
