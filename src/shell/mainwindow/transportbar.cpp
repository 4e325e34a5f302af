// The main window's transport bar.
#include "shell/mainwindow/transportbar.h"
#include "shell/pages/nowplaying/nowplayingpagecontract.h"

#include "foundation/apppaths.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultratext.h"
#include "widgets/standardicons.h"
#include "widgets/ultratransbutton.h"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {
// A label showing a 16-pixel icon as a label shows its picture (left, and
// centred in its height), decoded when it is first painted rather than when
// the window is built.
class TTransportIconLabel final : public QLabel {
public:
    TTransportIconLabel(const QIcon& Icon, QWidget* Parent) : QLabel(Parent), FIcon(Icon) {}
    QSize sizeHint() const override { return {kSide, kSide}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* Event) override {
        QLabel::paintEvent(Event);
        QPainter p(this);
        FIcon.paint(&p, QRect(0, (height() - kSide) / 2, kSide, kSide));
    }

private:
    static constexpr int kSide = 16;
    QIcon FIcon;
};

// The song line: one line of text cut with "…" to the room the bar gives it,
// measured again at each paint, so a resize shows as much as now fits. Its
// size asks for no more than a short title's room: a long title never widens
// the bar and pushes its buttons, the time and the volume out of the window.
// text() keeps what it was given; only the first readable part of it is ever
// laid out.
class TTransportSongLine final : public QLabel {
public:
    explicit TTransportSongLine(QWidget* Parent) : QLabel(Parent) {}
    QSize sizeHint() const override {
        const QFontMetrics metrics = fontMetrics();
        const int room = std::min(metrics.horizontalAdvance(Shown()), metrics.averageCharWidth() * kHintChars);
        return QSize(room, metrics.height()).grownBy(contentsMargins()) + QSize(2 * margin(), 2 * margin());
    }
    QSize minimumSizeHint() const override {
        const QSize hint = sizeHint();
        return {std::min(hint.width(), fontMetrics().averageCharWidth() * kLeastChars), hint.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawFrame(&p);
        if (text().isEmpty()) return;
        const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        const QString line = fontMetrics().elidedText(Shown(), Qt::ElideRight, room.width());
        style()->drawItemText(&p, room, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                              isEnabled(), line, foregroundRole());
    }

private:
    // What a person reads of the text, on one line.
    QString Shown() const {
        QString shown = TUltraText::ReadableCut(text());
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return shown;
    }
    // A title of this many characters shows whole at the window's first size.
    static constexpr int kHintChars = 40;
    // The least the line keeps when the window is at its smallest.
    static constexpr int kLeastChars = 4;
};

// The position bar's look with one change: a left click on the groove
// puts the handle where it lands (and starts a drag there), as a player's
// position bar does, instead of moving it by a page.
class TTransportSeekBarStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                  QStyleHintReturn* Return) const override {
        if (Hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        return QProxyStyle::styleHint(Hint, Option, Widget, Return);
    }
};

// A picture button of the transport or the song panel: its strip of five
// state frames from the program's "Images\Buttons\" folder, drawn over the
// panel behind it, Size pixels square.
TUltraTransButton* TransportPictureButton(QWidget* Parent, const char* Name, const char* Picture, int Size) {
    auto* b = new TUltraTransButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->SetTransparent(true);
    b->SetGlyph(QImage(AppImagesPath() + QStringLiteral("Buttons/") + QLatin1String(Picture))
                    .convertToFormat(QImage::Format_ARGB32));
    b->setFixedSize(Size, Size);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
}  // namespace

TKvoTransportBar::TKvoTransportBar(TUltraLangTable& Lang, QWidget* Parent) : QWidget(Parent), FLang(Lang) {
    setObjectName(QStringLiteral("pnlTransport"));
    auto* transport = new QHBoxLayout(this);
    transport->setContentsMargins(0, 0, 0, 0);
    // The spacing of the window's transport row; as high as the row would be
    // as a layout of the window's own (no taller than its controls allow).
    transport->setSpacing(2);
    transport->setSizeConstraint(QLayout::SetMinAndMaxSize);
    btnPrev = TransportPictureButton(this, "btnPrev", "Prev.bmp", 32);
    btnPlay = TransportPictureButton(this, "btnPlay", "Play.bmp", 40);
    btnPause = TransportPictureButton(this, "btnPause", "Pause.bmp", 40);
    btnNext = TransportPictureButton(this, "btnNext", "Next.bmp", 32);
    for (TUltraTransButton* b : {btnPrev, btnPlay, btnPause, btnNext}) transport->addWidget(b, 0, Qt::AlignVCenter);
    btnPause->hide();
    transport->addSpacing(8);
    pnlSongInfo = new QWidget(this);
    pnlSongInfo->setObjectName(QStringLiteral("pnlSongInfo"));
    auto* song = new QVBoxLayout(pnlSongInfo);
    song->setContentsMargins(0, 0, 0, 0);
    song->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    lbSongTitle = new TTransportSongLine(pnlSongInfo);
    lbSongTitle->setObjectName(QStringLiteral("lbSongTitle"));
    lbSongTitle->setContextMenuPolicy(Qt::CustomContextMenu);
    titleRow->addWidget(lbSongTitle, 1);
    btnPlayingNextLinkItem = TransportPictureButton(pnlSongInfo, "btnPlayingNextLinkItem", "PlayingNextLink.bmp", 18);
    btnRePlay = TransportPictureButton(pnlSongInfo, "btnRePlay", "RePlay.bmp", 18);
    btnPlayLyric = TransportPictureButton(pnlSongInfo, "btnPlayLyric", "PlayLyric.bmp", 18);
    btnPlayRing = TransportPictureButton(pnlSongInfo, "btnPlayRing", "PlayRing.bmp", 18);
    btnSetPlayNowSongRating = TransportPictureButton(pnlSongInfo, "btnSetPlayNowSongRating", "SongRating.bmp", 18);
    btnPlayingFunc = TransportPictureButton(pnlSongInfo, "btnPlayingFunc", "PlayingFunc.bmp", 18);
    for (TUltraTransButton* b :
         {btnPlayingNextLinkItem, btnRePlay, btnPlayLyric, btnPlayRing, btnSetPlayNowSongRating, btnPlayingFunc})
        titleRow->addWidget(b);
    song->addLayout(titleRow);
    auto* posRow = new QHBoxLayout;
    tbSongPos = new QSlider(Qt::Horizontal, pnlSongInfo);
    tbSongPos->setObjectName(QStringLiteral("tbSongPos"));
    tbSongPos->setRange(0, 100);
    auto* seekStyle = new TTransportSeekBarStyle;
    seekStyle->setParent(tbSongPos);
    tbSongPos->setStyle(seekStyle);
    lbSongTime = new QLabel(pnlSongInfo);
    lbSongTime->setObjectName(QStringLiteral("lbSongTime"));
    lbSongTime->setMinimumWidth(90);
    lbSongTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    posRow->addWidget(tbSongPos, 1);
    posRow->addWidget(lbSongTime);
    song->addLayout(posRow);
    transport->addWidget(pnlSongInfo, 1);
    transport->addSpacing(8);
    gvVolumeLeft = new TTransportIconLabel(LazyStandardIcon(QStyle::SP_MediaVolumeMuted), this);
    gvVolumeLeft->setObjectName(QStringLiteral("gvVolumeLeft"));
    tbVolume = new QSlider(Qt::Horizontal, this);
    tbVolume->setObjectName(QStringLiteral("tbVolume"));
    tbVolume->setRange(0, 100);
    tbVolume->setValue(100);
    tbVolume->setFixedWidth(100);
    gvVolumeRight = new TTransportIconLabel(LazyStandardIcon(QStyle::SP_MediaVolume), this);
    gvVolumeRight->setObjectName(QStringLiteral("gvVolumeRight"));
    transport->addWidget(gvVolumeLeft);
    transport->addWidget(tbVolume);
    transport->addWidget(gvVolumeRight);

    const std::pair<TUltraTransButton*, TKvoNowPlayingCommand> buttonCommands[4] = {{btnPlay, npcPlay},
                                                                                    {btnPause, npcPause},
                                                                                    {btnPrev, npcPrev},
                                                                                    {btnNext, npcNext}};
    for (const auto& [button, command] : buttonCommands)
        connect(button, &QToolButton::clicked, this, [this, which = command] { emit TransportCommand(which); });
    connect(tbVolume, &QSlider::valueChanged, this, &TKvoTransportBar::VolumeChanged);
    connect(tbSongPos, &QSlider::sliderPressed, this, [this] { FPositionDragging = true; });
    connect(tbSongPos, &QSlider::sliderMoved, this, &TKvoTransportBar::SeekPreviewed);
    connect(tbSongPos, &QSlider::sliderReleased, this, [this] {
        FPositionDragging = false;
        emit SeekRequested(tbSongPos->value());
    });
}

void TKvoTransportBar::CreateMenus() {
    pmPlayPanel = new QMenu(this);
    pmPlayPanel->setObjectName(QStringLiteral("pmPlayPanel"));
    pmRatingPlayNowSong = new QMenu(this);
    pmRatingPlayNowSong->setObjectName(QStringLiteral("pmRatingPlayNowSong"));
    connect(btnPlayingFunc, &QToolButton::clicked, this,
            [this] { pmPlayPanel->popup(btnPlayingFunc->mapToGlobal(QPoint(0, btnPlayingFunc->height()))); });
    // The song title's own menu is the song panel's, where it was asked for.
    connect(lbSongTitle, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { pmPlayPanel->popup(lbSongTitle->mapToGlobal(At)); });
    connect(btnSetPlayNowSongRating, &QToolButton::clicked, this, &TKvoTransportBar::RatingMenuRequested);
    connect(btnRePlay, &QToolButton::clicked, this, &TKvoTransportBar::ReplayRequested);
    connect(btnPlayLyric, &QToolButton::clicked, this, [this] { emit SongPanelCommand(npcSearchPlayNowLyric); });
    connect(btnPlayRing, &QToolButton::clicked, this, [this] { emit SongPanelCommand(npcSetPlayingSongRing); });
    connect(btnPlayingNextLinkItem, &QToolButton::clicked, this,
            [this] { emit SongPanelCommand(npcPlayPlayingNextLinkItem); });
}

QString TKvoTransportBar::Text(const char* Key) const { return FLang.GetText(QLatin1String(Key)); }

void TKvoTransportBar::RetranslateTexts() {
    btnPlay->setToolTip(Text("Hint_Play"));
    btnPause->setToolTip(Text("Hint_Pause"));
    btnPrev->setToolTip(Text("Hint_Prev"));
    btnNext->setToolTip(Text("Hint_Next"));
    tbVolume->setToolTip(Text("Hint_Volume"));
    tbSongPos->setToolTip(Text("Hint_SongPos"));
    btnPlayingFunc->setToolTip(Text("Hint_PlayingFunc"));
    btnRePlay->setToolTip(Text("Hint_RePlay"));
    btnPlayLyric->setToolTip(Text("Hint_PlayLyric"));
    btnPlayRing->setToolTip(Text("Hint_PlayRing"));
    btnPlayingNextLinkItem->setToolTip(Text("Hint_PlayingNextLink"));
    struct TPanelItem {
        const char* Name;
        const char* Key;
        std::function<void()> Run;
    };
    const TPanelItem panelItems[5] = {
        {"miSearchPlayNowLyric", "Act_SearchLyric", [this] { emit SongPanelCommand(npcSearchPlayNowLyric); }},
        {"miPlayNowRing", "Act_SearchRing", [this] { emit SongPanelCommand(npcSetPlayingSongRing); }},
        {"actRePlayNow", "Act_RePlayNow", [this] { emit ReplayRequested(); }},
        {"actSetPlayNowSongRating", "Act_SetPlayNowSongRating", [this] { emit RatingMenuRequested(); }},
        {"miDeletePlayNowSong", "Act_DeletePlayNowSong", [this] { emit SongPanelCommand(npcDeletePlayNowSong); }}};
    pmPlayPanel->clear();
    for (int i = 0; i < 5; ++i) {
        if (i == 4) pmPlayPanel->addSeparator();
        QAction* a = pmPlayPanel->addAction(Text(panelItems[i].Key));
        a->setObjectName(QLatin1String(panelItems[i].Name));
        connect(a, &QAction::triggered, this, panelItems[i].Run);
    }
}

void TKvoTransportBar::FollowCommands(QAction* Play, QAction* Pause, QAction* Prev, QAction* Next) {
    const std::pair<TUltraTransButton*, QAction*> buttons[4] = {{btnPlay, Play},
                                                                {btnPause, Pause},
                                                                {btnPrev, Prev},
                                                                {btnNext, Next}};
    for (const auto& pair : buttons) {
        // Named copies: clang (before 16) lets no lambda capture a structured
        // binding.
        TUltraTransButton* const button = pair.first;
        QAction* const a = pair.second;
        if (!a) {
            button->setEnabled(false);
            continue;
        }
        // The button keeps its own picture and hint and follows the action's
        // state, its visibility too: play and pause take turns in one place.
        // (A default action would give the button the action's text for a
        // picture, and never hide it.)
        const auto follow = [button, a] {
            button->setEnabled(a->isEnabled());
            button->setVisible(a->isVisible());
        };
        connect(a, &QAction::changed, button, follow);
        follow();
    }
}

void TKvoTransportBar::SetSongPanelEnabled(bool Playing) {
    for (TUltraTransButton* b : {btnPlayingNextLinkItem, btnRePlay, btnPlayLyric, btnPlayRing, btnSetPlayNowSongRating})
        b->setEnabled(Playing);
    for (QAction* a : pmPlayPanel->actions())
        if (!a->isSeparator()) a->setEnabled(Playing);
}

void TKvoTransportBar::SetSongTitleText(const QString& Text) {
    // The state texts of the play core and the caches name the song as it
    // came (a title of a megabyte): the line and its tip take what a person
    // reads of it.
    const QString shown = TUltraText::ReadableCut(Text);
    lbSongTitle->setText(shown);
    lbSongTitle->setToolTip(shown);
}

void TKvoTransportBar::PopupRatingMenu() {
    pmRatingPlayNowSong->popup(btnSetPlayNowSongRating->mapToGlobal(QPoint(0, btnSetPlayNowSongRating->height())));
}

#include "moc_transportbar.cpp"
