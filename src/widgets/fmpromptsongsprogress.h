#pragma once
// The stay-on-top strip shown while many found songs are handed to the
// downloads: the 48-pixel picture of the current song's format, a prompt and
// "artist - title". Updates are throttled: a call within 150 ms of the last
// visible update only stores the song, which appears with the next update
// after the interval. Clock gives the milliseconds of a steady clock
// (tests set their own). Main thread only.
#include "formats/formatexts.h"
#include "foundation/ultralangtable.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;

class TfmPromptSongsProgress : public QWidget {
public:
    static constexpr int ClientWidth = 792;
    static constexpr int ClientHeight = 64;
    static constexpr int UpdateInterval = 150;         // ms
    static constexpr QRgb BackColor = 0xFFFFFFE8u;     // the strip
    static constexpr QRgb IconBoxColor = 0xFFC8C8FFu;  // behind the picture

    explicit TfmPromptSongsProgress(QWidget* Parent = nullptr);

    void ShowProgress();
    void HideProgress();
    void SetPrompt(const QString& Text);
    void UpdateProgress(TKvoSongType SongType, const QString& Title, const QString& Artist);
    // "artist - title", either part left out when empty.
    QString GetSongText() const;

    std::function<qint64()> Clock;

    TUltraLangTable slMain{QStringLiteral("SmallDialogs")};
    QFrame* Panel;
    QWidget* pbIcon;
    QLabel* lbPrompt;
    QLabel* lbSongInfo;

    // Paints the icon box: its colour with the format picture centred.
    void pbIconPaint();
    // How many times the icon box was painted (tests count repaints).
    int IconPaintCount() const { return FIconPaints; }

private:
    class IconBox;
    TKvoSongType FSongType = TKvoSongType(0);
    QString FTitle;
    QString FArtist;
    QImage FIconBuffer;
    QString FPrompt;
    qint64 FLastUpdate = 0;
    bool FShownOnce = false;
    int FIconPaints = 0;
};
