/*
 * Drives a small strip window that reports songs one after another. A caller shows it, sets the
 * prompt and then calls UpdateProgress per song, which stores the song first and touches the
 * widgets only when its throttle lets it through. The picture takes a detour: repainting the paint
 * box calls back into the form, which composes the picture from the last stored song type in a
 * buffer.
 */
#include "widgets/fmpromptsongsprogress.h"

#include "formats/mediacenterresource.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

// The paint box of the picture: its paint is the form's pbIconPaint.
class TfmPromptSongsProgress::IconBox : public QWidget {
public:
    // pbIconPaint covers the whole box from its buffer, so Qt is told not to erase it first, which
    // could flicker.
    IconBox(TfmPromptSongsProgress* Form, QWidget* Parent) : QWidget(Parent), FForm(Form) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override { FForm->pbIconPaint(); }

private:
    TfmPromptSongsProgress* FForm;
};

namespace {
qint64 SteadyMilliseconds() {
    // The clock starts at the first call, so the first reading is about 0.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
}  // namespace

TfmPromptSongsProgress::TfmPromptSongsProgress(QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), Clock(SteadyMilliseconds) {
    setObjectName(QStringLiteral("fmPromptSongsProgress"));
    setFixedSize(ClientWidth, ClientHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(BackColor));
    setPalette(pal);
    setAutoFillBackground(true);

    Panel = new QFrame(this);
    Panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel->setLineWidth(1);
    Panel->setGeometry(rect());
    const QRect inside = Panel->contentsRect();
    pbIcon = new IconBox(this, Panel);
    pbIcon->setObjectName(QStringLiteral("pbIcon"));
    pbIcon->setGeometry(inside.left(), inside.top(), 64, inside.height());
    lbPrompt = new QLabel(Panel);
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    // With the one-pixel frame the box ends at x = 64, so the text starts at 73 and, 710 wide,
    // ends 8 pixels before the frame's inner edge.
    lbPrompt->setGeometry(pbIcon->geometry().right() + 9, 8, inside.right() - 80, 18);
    lbSongInfo = new QLabel(Panel);
    lbSongInfo->setObjectName(QStringLiteral("lbSongInfo"));
    lbSongInfo->setWordWrap(true);
    lbSongInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbSongInfo->setGeometry(lbPrompt->x(), 28, lbPrompt->width(), inside.bottom() - 28);
}

void TfmPromptSongsProgress::ShowProgress() {
    // Restarts the throttle; the labels keep their old texts until the first update.
    FLastUpdate = 0;
    FShownOnce = false;
    if (isWindow()) {
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (screen) move(screen->availableGeometry().center() - rect().center());
    }
    show();
    raise();
}

void TfmPromptSongsProgress::HideProgress() { hide(); }

void TfmPromptSongsProgress::SetPrompt(const QString& Text) { FPrompt = Text; }

void TfmPromptSongsProgress::UpdateProgress(TKvoSongType SongType, const QString& Title, const QString& Artist) {
    FSongType = SongType;
    FTitle = Title;
    FArtist = Artist;
    const qint64 now = Clock ? Clock() : SteadyMilliseconds();
    // The first update after showing always shows, whatever the clock reads.
    if (FShownOnce && now - FLastUpdate <= UpdateInterval) return;
    lbSongInfo->setText(GetSongText());
    lbPrompt->setText(FPrompt);
    // Paints at once, so the picture changes even if the caller's loop does not return to the
    // event loop.
    pbIcon->repaint();
    FLastUpdate = now;
    FShownOnce = true;
}

QString TfmPromptSongsProgress::GetSongText() const {
    QString text = FArtist;
    if (!FTitle.isEmpty()) text += QStringLiteral(" - ") + FTitle;
    return text;
}

void TfmPromptSongsProgress::pbIconPaint() {
    ++FIconPaints;
    if (FIconBuffer.size() != pbIcon->size()) FIconBuffer = QImage(pbIcon->size(), QImage::Format_ARGB32_Premultiplied);
    FIconBuffer.fill(QColor::fromRgb(IconBoxColor));
    TBitmap32* picture = fmMediaCenterResource()->GetFormatBitmap(FSongType);
    if (picture && !picture->Empty()) {
        QPainter p(&FIconBuffer);
        // A 48 by 48 picture in the 64 by 62 box lands at (8, 7).
        p.drawImage((FIconBuffer.width() - picture->Width()) / 2, (FIconBuffer.height() - picture->Height()) / 2,
                    picture->Image());
    }
    // The painter on the buffer has ended with its block, so the finished buffer can now be copied
    // to the box.
    QPainter p(pbIcon);
    p.drawImage(0, 0, FIconBuffer);
}
