#pragma once
// The artist browser: every artist of the library as one tall scrolling
// column of blocks (title bar with name, album count and an action button;
// per album a title bar with an action button, the cover, three
// information lines, the song header and one row per song). It keeps a
// current artist, album and song and the selected songs (the songs
// manager's own list), selects with Ctrl/Shift and a rubber band, starts
// song drags, and reports presses through events.
//
// One painter per level (artist, album, song) is bound to one library item
// after another during the layout walk. Rectangles are view coordinates
// with Right = Left + Width - 1, stored in the items as Left, Top, Width,
// Height; a point lies in one when Left <= x < Right and Top <= y < Bottom.
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <functional>
#include <memory>

#include "layers/kvolayout.h"
#include "layers/ultralistshowobject.h"
#include "layers/ultrascrollbuttonsbar.h"
#include "library/kvohelditem.h"
#include "libraryviews/kvomediashowex.h"

class TKvoMediaManager;
class TKvoArtistItem;
class TKvoAlbumItem;
class TKvoSongItem;
class TKvoSelectedSongItem;
class TKvoArtistsBrowser;
class TKvoArtistsBrowserArtist;
class TKvoArtistsBrowserAlbum;
class TKvoArtistsBrowserSong;

// The private drag format of library songs: their ids, comma-separated.
QString KvoSongIdsMimeType();
QMimeData* KvoMakeSongsDragData(const std::vector<TKvoSongItem*>& Songs);

enum TKvoArtistsBrowserHitArea {
    bhaNone = 0,
    bhaEmpty = 1,
    bhaArtist = 2,
    bhaArtistTitle = 3,
    bhaAlbum = 4,
    bhaAlbumTitle = 5,
    bhaAlbumPicture = 7,
    bhaSong = 8,
};

// ---- companions

class TKvoArtistsBrowserSelectedItems : public TUltraComponent {
public:
    explicit TKvoArtistsBrowserSelectedItems(TUltraComponent* Owner = nullptr);
    ~TKvoArtistsBrowserSelectedItems() override;

    // Held by id (the browser keeps them across events; the library may free
    // them meanwhile).
    TKvoHeldArtist Artist;
    TKvoHeldAlbum Album;
    TKvoHeldSong Song;
    std::function<void(TUltraComponent*, int AddState, TKvoSelectedSongItem* Entry, int Index)> OnSongAdded;
    std::function<void(TUltraComponent*, int Index, TKvoSelectedSongItem* Entry)> OnSongRemoving;

    // The list in use: the bound one, or a list of the holder's own.
    TKvoSelectedSongItem* SelectedSongs() const { return FBound ? FBound : FOwn.get(); }
    void SetSelectedSongs(TKvoSelectedSongItem* List) { FBound = List; }
    void AddSong(TKvoSongItem* Song);
    void RemoveAt(int Index, TKvoSongItem* Song);
    void Clear();
    void SetArtist(TKvoArtistItem* Value) { Artist = Value; }
    bool IsSelected(const TKvoSongItem* Song) const;

private:
    TKvoSelectedSongItem* FBound = nullptr;
    std::unique_ptr<TKvoSelectedSongItem> FOwn;
};

class TKvoArtistsBrowserCursorPosition : public TUltraComponent {
public:
    using TUltraComponent::TUltraComponent;
    int CursorLeft = 0, CursorTop = 0;
    TKvoHeldArtist ArtistItem;
    TKvoHeldAlbum AlbumItem;
    TKvoHeldSong SongItem;
};

class TKvoArtistsBrowserScope : public TUltraComponent {
public:
    explicit TKvoArtistsBrowserScope(TUltraComponent* Owner = nullptr)
        : TUltraComponent(Owner), ShowScope(std::make_unique<TUltraShowScope>()) {}
    std::unique_ptr<TUltraShowScope> ShowScope;
};

class TKvoArtistsBrowserMouseOverControls : public TUltraItemObject {
public:
    explicit TKvoArtistsBrowserMouseOverControls(TUltraComponent* Owner = nullptr);
    TKvoArtistsBrowser* View = nullptr;
    TKvoHeldArtist Artist;
    TKvoHeldAlbum Album;
    TKvoHeldSong Song;
    TKvoArtistsBrowserArtist* ArtistShow = nullptr;
    TKvoArtistsBrowserAlbum* AlbumShow = nullptr;
    TKvoArtistsBrowserSong* SongShow = nullptr;

    void SetPainters(TKvoArtistsBrowserArtist* A, TKvoArtistsBrowserAlbum* Al, TKvoArtistsBrowserSong* S);
    void Clear() override;
    void SetArtist(TKvoArtistItem* Item);
    void SetAlbum(TKvoAlbumItem* Item);
    void SetSong(TKvoSongItem* Item);
    bool MouseDown(TMouseButton Button, TShiftState Shift, const QPoint& P);
    void MouseMove(TShiftState Shift, const QPoint& P);
    // CellsLive: the release may fire the song row's Lyric, Ring or Play.
    void MouseUp(TMouseButton Button, TShiftState Shift, const QPoint& P, bool CellsLive);
    void SetWorkPath(const QString& Path);
    void ArtistButtonsChanged(TUltraComponent* Bar);
};

class TKvoArtistsBrowserDragSource : public QObject {
public:
    TCustomLayer32* Layer = nullptr;
    QString GetName() const { return QStringLiteral("UltraShowDragSource"); }
};

// ---- painters

class TKvoArtistsBrowserObject : public TUltraComponent {
public:
    explicit TKvoArtistsBrowserObject(TUltraComponent* Owner = nullptr);
    ~TKvoArtistsBrowserObject() override;

    int Left = 0, Top = 0, Width = 0, Height = 0;
    TKvoArtistsBrowser* View = nullptr;
    std::unique_ptr<TUltraClientArea> Client;
    TColor32 BkColor = 0xFFDFDFDF;
    TColor32 FocusBkColor = 0xFFD0D0FF;
    int BorderWidth = 0;

    // (Left, Top, Left + Width, Top + Height).
    virtual void GetRect(QRect& Rect) const;
    virtual void SetView(TKvoArtistsBrowser* Value) { View = Value; }
    virtual void Paint() {}
    virtual void Layout() {}
    virtual bool IsShown() const;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;

protected:
    void BindRect(const QRect& R);
    // The view's position in its host.
    QPoint ViewPos() const;
    TBitmap32* Buffer() const;
};

class TKvoArtistsBrowserTitle : public TUltraComponent {
public:
    explicit TKvoArtistsBrowserTitle(TUltraComponent* Owner = nullptr);
    ~TKvoArtistsBrowserTitle() override;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::unique_ptr<TUltraFont> Font;
    TColor32 FocusFontColor = 0;
    TColor32 BkColor = 0x00FFFFFF, FocusBkColor = 0x00FF0000;
    int TextLeft = 0, TextTop = 0;
    virtual void SetDefaults();
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

class TKvoArtistsBrowserArtistTitle : public TKvoArtistsBrowserTitle {
public:
    explicit TKvoArtistsBrowserArtistTitle(TUltraComponent* Owner = nullptr);
    int ActBtnLeft = 0, ActBtnTop = 0, InfoFontSize = 9, ArtistTextWidth = 200;
    void SetDefaults() override;
};

class TKvoArtistsBrowserAlbumTitle : public TKvoArtistsBrowserTitle {
public:
    explicit TKvoArtistsBrowserAlbumTitle(TUltraComponent* Owner = nullptr);
    int ActBtnLeft = 0, ActBtnTop = 0;
    std::unique_ptr<TUltraFont> YearFont;
    void SetDefaults() override;
};

class TKvoArtistsBrowserSongProperty : public TUltraComponent {
public:
    using TUltraComponent::TUltraComponent;
    int Height = 26;
    QString FontName = QStringLiteral("Verdana");
    int FontSize = 9;
    int BorderWidth = 0;
    TColor32 FontColor = 0xFF505050, BkColor = 0xFFDFDFDF, FocusFontColor = 0xFF000000, FocusBkColor = 0xFF8F8FEF,
             DownloadReadyFontColor = 0xFF0000FF, SongBottomLineColor = 0xFFFFFFFF;
};

class TKvoArtistsBrowserArtist : public TKvoArtistsBrowserObject {
public:
    explicit TKvoArtistsBrowserArtist(TUltraComponent* Owner = nullptr);
    ~TKvoArtistsBrowserArtist() override;

    // The item painted or hovered, held by id (see TKvoHeldItem).
    TKvoHeldArtist Artist;
    std::unique_ptr<TKvoArtistsBrowserArtistTitle> Title;
    bool NameHidden = false;
    int BottomSpace = 20;
    std::unique_ptr<TUltraScrollButtonsBar> Buttons;
    TColor32 ButtonsFontColor = 0x00800000;
    std::unique_ptr<TKvoLayout> Cells;
    int NameIndent = 16;
    // The height of the name's line: the title font's line, descenders
    // included (set by Layout).
    int FontPixelHeight = 0;
    int TextOffset = 0;

    void BindArtist(TKvoArtistItem* Item);
    int GetArtistHeight(int ArtistIndex);
    int GetArtistTop(int N);
    void Layout() override;
    void Paint() override;
    int HitTest(const QPoint& P);
    void InitButtons();
    void InitLayout();
    QRect TitleRect() const;

private:
    // The line height of the title font, and the font it was measured for.
    int TitleLineHeight();
    QString FLineHeightFont;
    int FLineHeight = 0;
};

class TKvoArtistsBrowserAlbumPicture : public TKvoArtistsBrowserObject {
public:
    explicit TKvoArtistsBrowserAlbumPicture(TUltraComponent* Owner = nullptr);
    int DefaultWidth = 100, DefaultHeight = 100;
    TBitmap32* Cover = nullptr;  // not owned
    int AlbumBorderWidth = 0;
    bool CoverDrawSmarted = false;
    int32_t AlbumId = 0;  // picks the default cover
    int CoverWidth() const;
    int CoverHeight() const;
    void Paint() override;

private:
    const TBitmap32* Border() const;
};

class TKvoArtistsBrowserAlbum : public TKvoArtistsBrowserObject {
public:
    explicit TKvoArtistsBrowserAlbum(TUltraComponent* Owner = nullptr);
    ~TKvoArtistsBrowserAlbum() override;

    int CoverSpace = 12;
    TKvoArtistsBrowserArtist* ArtistPainter = nullptr;
    TKvoHeldAlbum Album;
    std::unique_ptr<TKvoArtistsBrowserSongProperty> SongProperty;
    std::unique_ptr<TKvoArtistsBrowserAlbumTitle> Title;
    int RowWidth = 0, RowLeft = 0, FirstRowTop = 0, RowRight = 0, RowsHeight = 0;
    std::unique_ptr<TKvoArtistsBrowserAlbumPicture> Picture;
    int RowGap = 0;
    int BottomSpace = 10;
    int InfoLeft = 0, InfoTop = 0, InfoRight = 0, InfoBottom = 0;
    std::unique_ptr<TUltraScrollButtonsBar> Buttons;
    TColor32 ButtonsFontColor = 0xFFFFFFFF;
    int RowIndent = 32;
    int HeaderSpace = 20;
    int HeaderLeft = 0, HeaderTop = 0, HeaderRight = 0, HeaderBottom = 0;
    int LabelWidth = 0;
    int InfoGap = 4;
    int PictureOffset = 12;
    int LineHeight = 0;

    void SetView(TKvoArtistsBrowser* Value) override;
    void BindAlbum(TKvoAlbumItem* Item);
    int GetAlbumHeight(int ArtistIndex, int AlbumIndex);
    int GetAlbumHeightOf(TKvoAlbumItem* A);
    int GetCoverAreaHeight(int ArtistIndex, int AlbumIndex);
    int GetCoverAreaHeightOf(TKvoAlbumItem* A);
    void Layout() override;
    void Paint() override;
    int HitTest(const QPoint& P);
    void InitButtons();
    QRect TitleRect() const;
    QRect PictureRect() const;

private:
    void LoadCover();
    TBitmap32 FCover;
};

class TKvoArtistsBrowserSong : public TKvoArtistsBrowserObject {
public:
    explicit TKvoArtistsBrowserSong(TUltraComponent* Owner = nullptr);
    ~TKvoArtistsBrowserSong() override;
    TKvoArtistsBrowserAlbum* AlbumPainter = nullptr;
    TKvoHeldSong Song;
    std::unique_ptr<TUltraListShowItemData> ItemData;

    void BindSong(TKvoSongItem* Item);
    int GetRowHeight() const;
    void Layout() override;
    void Paint() override;
    void MouseUp(TMouseButton Button, TShiftState Shift, const QPoint& P);
};

class TKvoArtistsBrowsererItems : public TUltraComponent {
public:
    explicit TKvoArtistsBrowsererItems(TKvoArtistsBrowser* View);
    ~TKvoArtistsBrowsererItems() override;
    TKvoArtistsBrowserArtist* ArtistShow = nullptr;
    TKvoArtistsBrowserAlbum* AlbumShow = nullptr;
    TKvoArtistsBrowserSong* SongShow = nullptr;
    void SetWorkPath(const QString& Path);
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;

private:
    std::vector<std::unique_ptr<TKvoArtistsBrowserObject>> FList;
};

// ---- the browser

using TKvoArtistsBrowserVisitFunc =
    std::function<bool(TKvoArtistsBrowser* View, TKvoArtistItem* Artist, const QRect& ArtistRect, TKvoAlbumItem* Album,
                       const QRect& AlbumRect, TKvoSongItem* Song, const QRect& SongRect)>;
using TKvoSelectArtistEvent =
    std::function<void(TUltraComponent* Sender, TKvoArtistItem*, TKvoAlbumItem*, TKvoSongItem*)>;

class TKvoArtistsBrowser : public TUltraControl {
public:
    explicit TKvoArtistsBrowser(TUltraComponent* Owner = nullptr);
    ~TKvoArtistsBrowser() override;

    TKvoMediaManager* MediaManager = nullptr;
    int32_t ScrollLeft = 0, ScrollTop = 0;
    int32_t ContentHeight = 0;
    bool ReservedFlag = false;
    QPointer<QScrollBar> ScrollBar;
    QMetaObject::Connection FBarConnection;
    TColor32 BackgroundColor = 0xFFFFFFFF;
    TMouseButton PressButton = mbLeft;
    TShiftState ShiftState = 0;
    std::unique_ptr<TKvoArtistsBrowserCursorPosition> CursorPosition;
    QPoint PressPoint;
    TColor32 RubberBandColor = 0xFFBFBFBF;
    bool Pressed = false;
    QRect RubberBandRect;  // (PressPoint, point), not normalised
    bool RubberBandActive = false;
    TKvoArtistsBrowserHitArea HitArea = bhaNone;
    TKvoMediaShowResource* Res = nullptr;
    bool IgnoreNextPress = false;
    bool PaintingEnabled = true;
    bool Realigning = false;
    bool Painting = false;
    bool DragAllowed = true;
    bool BandSelectionChanged = false;
    QRect BandRect;
    std::unique_ptr<TKvoArtistsBrowserSelectedItems> Selection;
    std::unique_ptr<TKvoArtistsBrowsererItems> Painters;
    std::unique_ptr<TKvoArtistsBrowserScope> Scope;
    std::unique_ptr<TKvoArtistsBrowserMouseOverControls> MouseOver;
    std::unique_ptr<TKvoMediaSongShowEx> SongRowPainter;
    TKvoSelectArtistEvent OnSelectArtist;
    TNotifyEvent OnItemRightClick, OnArtistTitleRightClick, OnAlbumPictureRightClick, OnAlbumAction, OnArtistAction,
        OnSelectionChange, OnSongPress, OnPressEnd;
    bool ActionHandled = false;
    TKvoHeldSong PressedSong;

    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    void Clear() override;
    void Paint(TBitmap32* Buffer) override;
    void MouseWheel(int Lines) override;
    bool MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    bool MouseMove(TShiftState Shift, int X, int Y) override;
    bool MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void DragOver(QObject* Source, int X, int Y, TDragState State, bool& Accept) override;
    void DblClick() override;
    void SetWorkPath(const QString& Path) override;
    void Realign() override;
    bool Dragging() const override;
    QMimeData* CreateDragData() override;

    // The colours of the ground, the artist and album blocks and their
    // bands, from [ArtistsGeneral] of the formats file; each key missing
    // (or the file) leaves the colour the view has always had.
    void LoadFormats();
    // Reads the formats file again (another skin may be in force), the
    // song rows' part too, and lays out and paints anew.
    void ReloadFormats();
    void SetMediaManager(TKvoMediaManager* Manager) { MediaManager = Manager; }
    TKvoMediaManager* GetMediaManager() const { return MediaManager; }
    void AttachScrollBar(QScrollBar* Bar);
    void ScrollTo(int Offset);
    void ScrollBarChange();
    void UpdateShowScope();
    int GetContentHeight();
    void SelectArtist(TKvoArtistItem* Artist);
    void SelectAlbum(TKvoArtistItem* Artist, TKvoAlbumItem* Album);
    void SelectItems(TKvoArtistItem* Artist, TKvoAlbumItem* Album, TKvoSongItem* Song);
    void ClearSelectedSongs();
    void SelectInRect(const QRect& Rect);
    void HitTest(const QPoint& P, TKvoArtistItem*& Artist, TKvoAlbumItem*& Album, TKvoSongItem*& Song);
    void ForEachShownItem(const TKvoArtistsBrowserVisitFunc& Visit);
    QPoint ClampToClient(const QPoint& P) const;
    bool IsCursorOverScrollBar() const;
    bool IsRectVisible(const QRect& Rect) const;
    void PaintContent();
    void PaintRubberBand();
    void ApplySongFont();

    // The press, moved into the client area, in view coordinates.
    QPoint CursorPoint() const { return ClampToClient(CursorInLayer()); }
    // Point rule of the view's rectangles (Right and Bottom excluded).
    static bool PointIn(const QPoint& P, const QRect& R);
    static bool RectsMeet(const QRect& A, const QRect& B);

private:
    void UpdateBar();
    bool FDragStarted = false;
};
