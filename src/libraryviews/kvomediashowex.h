#pragma once
// The painters of the library views: TKvoMediaSongShowEx draws group
// headers (title band, catalog buttons, song count, title), column-header
// lines and song rows, and turns a release on a row's Lyric, Ring or Play
// cell into an event; TKvoMediaAlbumsShowEx draws the album block of album
// groups. Every view adapter owns one of each and fills their context
// (buffer, scroll offsets, selected state, skin) before every drawing call.
// Rectangles passed in are inclusive content coordinates; the painters
// subtract ShowX and ShowY before drawing.
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

#include "layers/kvolayout.h"
#include "layers/ultralistshowobject.h"
#include "layers/ultrascrollbuttonsbar.h"
#include "library/kvomediaitemobject.h"

class TKvoMediaShowPlusObject;
class TKvoMediaShowResource;
class TKvoSongItem;
class TKvoFileItem;
class TKvoAlbumItem;
class TKvoCombineAlbumItem;
class TUltraRegIniFile;

using TKvoMediaShowSongItemEvent = std::function<void(TUltraComponent* Sender, TKvoSongItem* Song)>;

namespace kvoviews {

// A text of the library language table in the active language.
QString Text(const char* Key);
// "MediaShowFormats.ini" of the skin in force when the skin ships one (it
// takes the place of the program folder's file), else the program folder's.
QString MediaShowFormatsFile();
// The file, opened for reading, or nullptr when it does not exist. The
// file is only read, never written.
std::unique_ptr<TUltraRegIniFile> OpenMediaShowFormats();

// Text drawn into an exclusive cell rectangle, plain ("&" as it is),
// clipped to the cell. SingleLine centres it vertically; otherwise it
// starts at the cell's top. Shortened texts are cut with "..." to the
// cell's width + 1, measured in the font the cell is drawn with.
void DrawCellText(TBitmap32* Buffer, const QRect& Cell, const QString& Text, bool SingleLine, bool Shorten);
// ShortenTextW in the buffer's current canvas font.
QString ShortenToWidth(const TBitmap32* Buffer, const QString& Text, int Width);
// Round half to even, as the painters place icons.
int RoundHalfEven(double V);
// Flat fill of an inclusive rectangle.
void FillInclusive(TBitmap32* Buffer, const QRect& R, TColor32 Color);
// The default cover of an album: chosen by its id, so repaints agree.
const TBitmap32* DefaultCoverFor(const TKvoMediaShowResource* Res, int32_t AlbumId);

// Lets a library item restore and keep the state of a button bar.
class TBarState : public IUltraScrollButtonsBar {
public:
    explicit TBarState(TUltraScrollButtonsBar* Bar) : FBar(Bar) {}
    int HotIndex() const override { return FBar->HotIndex; }
    void SetHotIndex(int Index) override { FBar->HotIndex = Index; }
    int DownIndex() const override { return FBar->DownIndex; }
    void SetDownIndex(int Index) override { FBar->SetDownIndex(Index); }

private:
    TUltraScrollButtonsBar* FBar;
};

}  // namespace kvoviews

class TKvoMediaShowExObject : public TUltraItemObject {
public:
    explicit TKvoMediaShowExObject(TUltraComponent* Owner = nullptr);

    TKvoMediaShowPlusObject* ShowItem = nullptr;
    TBitmap32* Buffer = nullptr;
    int ShowX = 0, ShowY = 0;
    TKvoMediaShowResource* Res = nullptr;
    bool Selected = false;

    // Content rectangle to buffer rectangle.
    QRect Shift(const QRect& R) const { return R.translated(-ShowX, -ShowY); }
};

class TKvoMediaSongShowEx : public TKvoMediaShowExObject {
public:
    explicit TKvoMediaSongShowEx(TUltraComponent* Owner = nullptr);
    ~TKvoMediaSongShowEx() override;

    std::unique_ptr<TKvoLayout> SongRowLayout;
    TColor32 ItemFocusBkColor = 0xFF8F8FEF;
    std::unique_ptr<TUltraFont> SongTitleFont;
    TColor32 ItemFocusFontColor = 0xFF000000;
    TColor32 SongHeaderBkColor = 0xFFCFCFCF;
    std::unique_ptr<TKvoLayout> SongHeaderLayout;
    int SongItemHeight = 26;
    int SongHeaderHeight = 24;
    std::unique_ptr<TUltraFont> SongHeaderFont;
    TUltraScrollButtonsBar* CatalogButtons = nullptr;  // not owned
    bool CatalogButtonsUsed = false;
    TKvoMediaShowSongItemEvent OnSearchLyric, OnSetRing, OnPlaySong;

    void PaintGroupHeader(const QRect& Rect, const QString& Title, const QString& Format, int Count);
    void PaintSongHeader(const QRect& Rect);
    void PaintSongRow(const QRect& Rect, TKvoSongItem* Song, TKvoFileItem* FileItem);
    void DrawRating(int Count, TBitmap32* Target, const QRect& Rect);
    void SongRowMouseUp(TMouseButton Button, TShiftState Shift, TUltraListShowItemData* ItemData, int X, int Y);
    void DoPlaySong(TUltraListShowItemData* ItemData);
    void DoSearchLyric(TUltraListShowItemData* ItemData);
    void DoSetRing(TUltraListShowItemData* ItemData);

    void LoadFormats();
    void InitSongRowLayout();
    void InitSongHeaderLayout();
    // Reads the formats file again and lays its cells out anew.
    void ReloadFormats();

    // Draws the type icon of a song type into a cell, centred vertically.
    void DrawTypeIcon(const QRect& Cell, int SongType);
};

class TKvoMediaAlbumsShowEx : public TKvoMediaShowExObject {
public:
    explicit TKvoMediaAlbumsShowEx(TUltraComponent* Owner = nullptr);
    ~TKvoMediaAlbumsShowEx() override;

    std::unique_ptr<TKvoLayout> DetailLayout;
    int DetailMargin = 20;
    int DetailLineHeight = 20;
    std::unique_ptr<TUltraFont> AlbumFont;
    int LabelWidth = -1;
    bool CoverDrawSmarted = false;

    void PaintAlbum(const QRect& Rect, TKvoAlbumItem* Album);
    void PaintCombineAlbum(const QRect& Rect, TKvoCombineAlbumItem* CombineAlbum);
    void CalcLabelWidth();
    void InitDetailLayout();
    // The album lines' text colour, from [CatalogItemsGeneral] of the
    // formats file.
    void LoadFormats();

private:
    void PaintBlock(const QRect& Rect, int32_t AlbumId, bool HasCover, const QImage& Cover, const QString* ArtistName,
                    const QString& AlbumName, int Year);
    void PaintLine(int Cell, const char* LabelKey, const QString& Value, bool Shorten);
};
