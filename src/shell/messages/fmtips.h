#pragma once
// Tips of the day: the tips read from the language's "Tips/Tips.ini", the
// layer control that paints the current tip (title, separator, wrapped
// text and a 240 x 240 picture at the top right), and the dialog that
// shows one tip at a time, never the same one twice in a row, and keeps
// the user's "show at start-up" choice. Main thread only.
#include "foundation/ultralangtable.h"
#include "layers/ultracontrols.h"

#include <QDialog>
#include <QList>
#include <QRect>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class TImage32;

struct TUltraTipItem {
    QString Title;
    QString Content;
    QString Image;  // the full path when the file exists, else as written
};

class TUltraTipsData {
public:
    QString DefaultTipImage;  // full path
    TBitmap32 DefaultPicture;
    QList<TUltraTipItem> Items;
    int CurrentIndex = 0;
    QString TipsIniFile;
    // A random number in 0 .. Bound - 1; empty: the process's generator.
    std::function<int(int Bound)> Random;

    // Reads TipsIniFile, or "Tips/Tips.ini" in the program folder when
    // that file is missing; false when neither exists (nothing changes).
    bool LoadFromFile();
    // A tip other than the current one (the only one with fewer than two).
    void NextTip();
    int GetCount() const { return int(Items.size()); }
    const TUltraTipItem* GetItem(int Index) const {
        return Index >= 0 && Index < Items.size() ? &Items[Index] : nullptr;
    }
};

class TUltraTipsShow : public TUltraControl {
public:
    explicit TUltraTipsShow(TUltraComponent* Owner = nullptr);
    ~TUltraTipsShow() override;

    TUltraTipsData* TipsData = nullptr;  // not owned
    int ImageWidth = 240;
    int ImageHeight = 240;
    // Inclusive rectangles, computed by Realign.
    QRect TitleRect, TextRect, ImageRect;
    std::unique_ptr<TUltraFont> TitleFont;
    std::unique_ptr<TUltraFont> TextFont;
    TBitmap32 Picture;

    void SetTipsData(TUltraTipsData* Data) { TipsData = Data; }
    void Paint(TBitmap32* Buffer) override;
    void Realign() override;
};

class TfmTips : public QDialog {
public:
    explicit TfmTips(QWidget* Parent = nullptr);
    ~TfmTips() override;

    TUltraLangTable Lang{QStringLiteral("Tips")};
    TUltraTipsData TipsData;

    QLabel* wizHeader = nullptr;
    TImage32* imgTips = nullptr;
    TUltraTipsShow* TipsShow = nullptr;  // owned by imgTips
    QCheckBox* cbShowWhenStartup = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* sButton1 = nullptr;

    // Shows the dialog modally; ShowWhenStartup goes in and comes back as
    // the check box left it.
    void Execute(bool& ShowWhenStartup);
    // The same without blocking: Done gets the check box state on close.
    void Open(bool ShowWhenStartup, std::function<void(bool ShowWhenStartup)> Done);
    void ShowNextTip();
};
