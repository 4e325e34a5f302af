#pragma once
// The main window's transport bar: previous, play, pause and next, the song
// panel (the playing song's title, time and position bar with its command
// buttons and menu) and the volume. It holds no page: a press goes out as a
// signal, which the window routes to the now-playing page (CreateControls);
// the window shows the playing song through the setters. Everything here
// runs on the main thread.
#include <QLabel>
#include <QSlider>
#include <QWidget>

class QAction;
class QMenu;
class TUltraLangTable;
class TUltraTransButton;
enum TKvoNowPlayingCommand : int;

class TKvoTransportBar final : public QWidget {
    Q_OBJECT

public:
    // Lang gives the texts; it outlives the bar (the window's own table).
    TKvoTransportBar(TUltraLangTable& Lang, QWidget* Parent);

    TUltraTransButton* btnPrev = nullptr;
    TUltraTransButton* btnPlay = nullptr;
    TUltraTransButton* btnPause = nullptr;
    TUltraTransButton* btnNext = nullptr;
    QWidget* pnlSongInfo = nullptr;
    // One line, cut to its room: it never widens the bar.
    QLabel* lbSongTitle = nullptr;
    QLabel* lbSongTime = nullptr;
    QSlider* tbSongPos = nullptr;
    TUltraTransButton* btnPlayingNextLinkItem = nullptr;
    TUltraTransButton* btnRePlay = nullptr;
    TUltraTransButton* btnPlayLyric = nullptr;
    TUltraTransButton* btnPlayRing = nullptr;
    TUltraTransButton* btnPlayingFunc = nullptr;
    TUltraTransButton* btnSetPlayNowSongRating = nullptr;
    QSlider* tbVolume = nullptr;
    QLabel* gvVolumeLeft = nullptr;
    QLabel* gvVolumeRight = nullptr;
    // Made by CreateMenus (with the window's other menus).
    QMenu* pmPlayPanel = nullptr;
    QMenu* pmRatingPlayNowSong = nullptr;
    void CreateMenus();
    // The hints and the song panel menu's items in the user's language.
    void RetranslateTexts();

    // The buttons follow the now-playing page's actions (enabled, shown:
    // play and pause take turns in one place); a missing action disables
    // its button.
    void FollowCommands(QAction* Play, QAction* Pause, QAction* Prev, QAction* Next);
    // The song panel's commands act on the song that plays.
    void SetSongPanelEnabled(bool Playing);
    // The song line's text and tip, cut to what a person reads; the line
    // shows as much of it as its room holds, with "…" where it is cut.
    void SetSongTitleText(const QString& Text);
    // True while the user drags the position bar's handle.
    bool PositionDragging() const { return FPositionDragging; }
    // Opens the rating menu below its button.
    void PopupRatingMenu();

signals:
    // Previous, play, pause or next pressed.
    void TransportCommand(TKvoNowPlayingCommand Which);
    // A song panel button or menu item of a now-playing command.
    void SongPanelCommand(TKvoNowPlayingCommand Which);
    void ReplayRequested();
    void RatingMenuRequested();
    // The volume bar moved (0..100).
    void VolumeChanged(int Bar);
    // The position bar's handle dragged to Bar (0..100), and let go there.
    void SeekPreviewed(int Bar);
    void SeekRequested(int Bar);

private:
    QString Text(const char* Key) const;

    TUltraLangTable& FLang;
    bool FPositionDragging = false;
};
