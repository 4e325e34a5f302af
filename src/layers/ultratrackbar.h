#pragma once
// The background painter (a tile repeated across a rectangle, or a colour
// fill) and the skinned slider layer built on it.
#include "layers/ultracontrols.h"

enum TUltraTileMode { tdHorizontal, tdVertical, tdPanoramic, tdStretch, tdCenter, tdFillColor };

class TUltraBkgndDraw : public TUltraComponent {
public:
    explicit TUltraBkgndDraw(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}
    TBitmap32* BkgndBitmap = nullptr;  // target, not owned
    TBitmap32* TileBitmap = nullptr;   // source, not owned
    TUltraTileMode TileMode = tdFillColor;
    TColor32 BkColor = 0xFFDFDFDF;
    QRect DestRect = QRect(0, 0, 0, 0);    // in the target, exclusive
    QRect SourceRect = QRect(0, 0, 0, 0);  // in the tile, exclusive
    // Nothing without a tile; a source of zero or negative extent in the
    // repeating direction draws nothing.
    void Draw();
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

enum TUTrackBarSizeMode { tbsmBarToBkgnd, tbsmBkgndToBar };
enum TUTrackBarDirect { tbdHorizonal, tbdVertical };
enum TUTrackBarItemType { tbitThumb, tbitWorkArea };
enum TUTrackBarBkgndMode { tbbmNormal, tbbmHorzTile, tbbmVertTile, tbbmStretch };

class TUltraTrackBar : public TUltraControl {
public:
    explicit TUltraTrackBar(TUltraComponent* Owner = nullptr);
    ~TUltraTrackBar() override;

    QString ResourceName;
    TBitmap32 BkgndBitmap, ValidBitmap, ThumbBitmap;
    TUTrackBarSizeMode SizeMode = tbsmBarToBkgnd;
    TUTrackBarDirect Direct = tbdHorizonal;
    TUTrackBarItemType ItemType = tbitWorkArea;
    int ThumbLocatePos = 0, ThumbStartPos = 0, ThumbEndPos = 0;
    int BkgndTilePos = 0, BkgndTileLen = 0;
    TNotifyEvent OnChanged;

    int Max() const { return FMax; }
    int Min() const { return FMin; }
    int Value() const { return FValue; }
    void SetMax(int V);
    void SetMin(int V);
    void SetValue(int V);
    TUTrackBarBkgndMode BkgndTileMode() const { return FBkgndTileMode; }
    void SetBkgndTileMode(TUTrackBarBkgndMode V);
    // The thumb's top-left corner and the filled part, layer coordinates.
    QPoint ThumbPos() const { return FThumb; }
    QRect FilledRect() const { return FFilled; }

    void SetWorkPath(const QString& Path) override;
    bool MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    bool MouseMove(TShiftState Shift, int X, int Y) override;
    bool MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void Paint(TBitmap32* Buffer) override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;

private:
    void PlaceThumb();
    void FollowBackground();
    void MoveThumbTo(int Pos);
    void ValueFromThumb();
    void DrawPicture(TBitmap32* Buffer, const TBitmap32& Pic, const TBitmap32& Tile, const QRect& Dest);
    int FMax = 0, FMin = 0, FValue = 0;
    bool FTracking = false;
    int FGrab = 0;
    QPoint FThumb;
    QRect FFilled;
    TUTrackBarBkgndMode FBkgndTileMode = tbbmNormal;
    TUltraBkgndDraw FPainter;
    TBitmap32 FBkgndTile, FValidTile;
};
