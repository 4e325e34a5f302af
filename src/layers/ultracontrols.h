#pragma once
// The skinnable control on a layer (TUltraControl) with the small value
// objects the controls share (margin, client area, font) and three simple
// controls: an image button, a panel and a label. Every control of the
// library views and the tips view derives from TUltraControl.
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

#include "layers/image32.h"

class QMenu;
class QTimer;
class TUltraRegIniFile;
class TUltraStream;

// A picture inside a data record (the stream format of TBitmap32).
void WriteBitmap32(TUltraStream* Stream, const TBitmap32& Bitmap);
// A short or impossible picture raises EUltraStreamError in strict reads
// and leaves the picture empty otherwise.
void ReadBitmap32(TUltraStream* Stream, TBitmap32& Bitmap);

class TUltraMargin : public TUltraItemObject {
public:
    explicit TUltraMargin(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    // Reads Left, Top, Right, Bottom (default 0); nothing without both.
    void LoadFromIni(TUltraRegIniFile* Ini, const QString& Section);
    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

class TUltraClientArea : public TUltraItemObject {
public:
    explicit TUltraClientArea(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    int Left = 0, Top = 0, Width = 0, Height = 0;
    // Inclusive: (Left, Top, Left + Width - 1, Top + Height - 1).
    QRect GetRect() const { return QRect(Left, Top, Width, Height); }
    void Set(int L, int T, int W, int H) {
        Left = L;
        Top = T;
        Width = W;
        Height = H;
    }
    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

// Bits of the stored font style set.
enum : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = int;

class TUltraFont : public TUltraItemObject {
public:
    explicit TUltraFont(TUltraComponent* Owner = nullptr);
    ~TUltraFont() override;
    QString FontName = QStringLiteral("MS Sans Serif");
    int FontSize = 10;  // points
    TColor32 FontColor = 0xFF7F7F7F;
    TColor32 BkColor = 0xFFFFFFFF;
    TFontStyles FontStyles = 0;

    // The canvas font of Bitmap: name, colour (alpha dropped), size, styles.
    virtual void ApplyTo(TBitmap32* Bitmap) const;
    // FontSize / 0.72 rounded, halves to even.
    int GetPixelSize() const { return TBitmap32::PointsToPixels(FontSize); }
    void LoadFromIni(TUltraRegIniFile* Ini, const QString& Section);
    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

using TContextPopupEvent = std::function<void(TUltraComponent* Sender, QPoint MousePos, bool& Handled)>;

class TUltraControl : public TCustomLayer32 {
public:
    explicit TUltraControl(TUltraComponent* Owner = nullptr);
    ~TUltraControl() override;

    QString StoredText;
    QString Caption;
    std::unique_ptr<TUltraFont> Font;
    TColor32 BkColor = 0;
    TColor32 BorderColor = 0;
    QMenu* PopupMenu = nullptr;  // not owned
    TBitmap32* PaintBuffer = nullptr;
    std::unique_ptr<TUltraMargin> Margin;
    std::unique_ptr<TUltraClientArea> Client;
    bool Resizing = false;
    bool SwallowNextMouseDown = false;
    int WheelLength = 1;
    QString WorkPath;
    QString ImagePath;
    bool SizeAutoAdjusted = false;
    TContextPopupEvent OnContentPopup;

    virtual void SetImagePath(const QString& Path) { ImagePath = Path; }
    virtual void SetWorkPath(const QString& Path) { WorkPath = Path; }
    virtual void Realign() {}
    virtual void AdjustSizeToHost();

    void Paint(TBitmap32* Buffer) override;
    void Resize() override;
    void DblClick() override;
    bool MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void BeginDrag(bool Immediate, int Threshold) override;
    void MouseWheel(int Lines) override {}

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

enum TUltraButtonState { ubsUp, ubsDown, ubsActive, ubsDisable };

class TUltraButton : public TUltraControl {
public:
    explicit TUltraButton(TUltraComponent* Owner = nullptr);
    ~TUltraButton() override;

    QString ButtonName() const { return FButtonName; }
    // Loads ImagePath + name + ".png", "Down.png", "Active.png",
    // "Disable.png" (unreadable files skipped); the size follows UpBmp.
    void SetButtonName(const QString& Value);
    TBitmap32 UpBmp, DownBmp, ActiveBmp, DisableBmp;
    TUltraButtonState ButtonState = ubsUp;
    bool ClickLooped = false;
    bool BackgroundCleared = true;
    TNotifyEvent OnClick;

    bool MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    bool MouseMove(TShiftState Shift, int X, int Y) override;
    bool MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseLeave() override;
    void Paint(TBitmap32* Buffer) override;

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;

private:
    bool CursorInside() const;
    void StopTimer();
    QString FButtonName;
    std::unique_ptr<QTimer> FTimer;
    int FInterval = 1;
};

namespace UltraControls {

class TUltraPanel : public TUltraControl {
public:
    explicit TUltraPanel(TUltraComponent* Owner = nullptr);
    void Paint(TBitmap32* Buffer) override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

}  // namespace UltraControls

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TUltraLabel : public TUltraControl {
public:
    explicit TUltraLabel(TUltraComponent* Owner = nullptr);
    TAlignment Alignment = taLeftJustify;
    int BorderWidth = 2;
    bool AntiAliasing = false;

    void Realign() override;
    void Paint(TBitmap32* Buffer) override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

// Registers the streamable classes of the layer controls (once).
void RegisterUltraControlClasses();
