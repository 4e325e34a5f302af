/*
 * Loads tips from an INI file, paints the current one and lets the user step through them in a
 * dialog. TfmTips owns the TUltraTipsData and loads it before handing the view a pointer to it.
 * The data's CurrentIndex is the link between them: NextTip changes it, and TUltraTipsShow reads
 * it at each paint, so ShowNextTip has to invalidate the view afterwards. Execute and Open both
 * choose a new tip before the dialog appears.
 */
#include "shell/messages/fmtips.h"

#include "foundation/apppaths.h"
#include "layers/image32.h"
#include "platform/inifile.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTextLayout>
#include <QVBoxLayout>

// --- Tips data ---------------------------------------------------------------

bool TUltraTipsData::LoadFromFile() {
    QString file = TipsIniFile;
    if (file.isEmpty() || !QFileInfo(file).isFile()) file = AppPath() + QStringLiteral("Tips/Tips.ini");
    if (!QFileInfo(file).isFile()) return false;
    // Image names in the file are relative to the file's own folder, also when the fallback file
    // is used.
    const QString folder = QFileInfo(file).absolutePath() + QLatin1Char('/');
    IniFile ini(file);
    // The old tips go only once a file is known to exist. A TipCount of 0 or less leaves the list
    // empty and still returns true.
    Items.clear();
    const int count = ini.ReadInteger(QStringLiteral("General"), QStringLiteral("TipCount"), 0);
    if (count > 0) {
        // Without a DefaultTipImage entry this is the bare folder path, which fails the isFile
        // test below, so no default picture is loaded.
        DefaultTipImage =
            folder + ini.ReadString(QStringLiteral("General"), QStringLiteral("DefaultTipImage"), QString());
        // Empties the picture of an earlier load, which would otherwise remain when the new
        // default image is missing.
        DefaultPicture.SetSize(0, 0);
        if (QFileInfo(DefaultTipImage).isFile()) DefaultPicture.LoadFromFile(DefaultTipImage);
        for (int i = 0; i < count; ++i) {
            // Sections count from 0: a TipCount of 3 reads TipItem0, TipItem1 and TipItem2. A tip
            // is added even when its texts are empty, so list index and section number stay equal.
            const QString section = QStringLiteral("TipItem") + QString::number(i);
            TUltraTipItem tip;
            tip.Title = ini.ReadString(section, QStringLiteral("Title"), QString());
            tip.Content = ini.ReadString(section, QStringLiteral("Content"), QString());
            const QString image = ini.ReadString(section, QStringLiteral("Image"), QString());
            tip.Image = !image.isEmpty() && QFileInfo(folder + image).isFile() ? folder + image : image;
            Items << tip;
        }
    }
    CurrentIndex = 0;
    return true;
}

void TUltraTipsData::NextTip() {
    const int count = GetCount();
    // With one tip, index 0 is that tip; with none, GetItem(0) returns null and Paint draws no
    // tip.
    if (count < 2) {
        CurrentIndex = 0;
        return;
    }
    // Draws again until the number differs from the current index. At least two tips exist here,
    // so another index is available, but a Random hook that keeps returning the current index
    // would keep the loop running.
    int next = CurrentIndex;
    while (next == CurrentIndex) next = Random ? Random(count) : int(QRandomGenerator::global()->bounded(count));
    CurrentIndex = next;
}

// --- The view ----------------------------------------------------------------

TUltraTipsShow::TUltraTipsShow(TUltraComponent* Owner)
    : TUltraControl(Owner), TitleFont(std::make_unique<TUltraFont>()), TextFont(std::make_unique<TUltraFont>()) {
    // A proportional face that draws bold (Chinese text falls back to the
    // WenQuanYi face): the fixed-pitch Song face's stand-in here has
    // bitmap strikes at these sizes and no bold.
    TitleFont->FontName = QStringLiteral("Liberation Sans");
    TitleFont->FontSize = 12;
    TitleFont->FontStyles = fsBold;
    TitleFont->FontColor = 0xFF7F7F7F;
    TextFont->FontName = QStringLiteral("Liberation Sans");
    TextFont->FontSize = 9;
    TextFont->FontColor = 0xFF3F3F3F;
    BkColor = 0xFFFFFFFF;
}

TUltraTipsShow::~TUltraTipsShow() = default;

void TUltraTipsShow::Realign() {
    // The client rectangle, inclusive; the view has no margin.
    const int cl = Left, ct = Top, cr = Left + Width - 1, cb = Top + Height - 1;
    // QRect takes both corners as inclusive, hence the - 1 and + 1 terms. For a view of 615 x 235
    // at 0,0, cr is 614 and the picture spans x 375 to 614.
    ImageRect = QRect(QPoint(cr - ImageWidth + 1, ct), QPoint(cr, ct + ImageHeight - 1));
    // Continuing that example with a title font of 16 pixels, the title spans x 16 to 359 and y 0
    // to 31, and the text x 24 to 351 and y 55 to 210. The text rectangle depends on the title's
    // bottom and the picture's left edge, so the order of the three matters.
    TitleRect = QRect(QPoint(cl + 16, ct), QPoint(ImageRect.left() - 16, ct + TitleFont->GetPixelSize() + 16 - 1));
    TextRect = QRect(QPoint(cl + 24, TitleRect.bottom() + 24), QPoint(ImageRect.left() - 24, cb - 24));
}

void TUltraTipsShow::Paint(TBitmap32* Buffer) {
    TUltraControl::Paint(Buffer);
    // Without data or a current tip, what the base class painted is left as it is.
    if (!Buffer || !TipsData) return;
    const TUltraTipItem* tip = TipsData->GetItem(TipsData->CurrentIndex);
    if (!tip) return;
    Buffer->FillRect(GetBounds(), BkColor);

    const TBitmap32* picture = &TipsData->DefaultPicture;
    // The tip's own picture is used if its file exists and loads; if either fails, the default
    // picture stays chosen.
    if (!tip->Image.isEmpty() && QFileInfo(tip->Image).isFile() && Picture.LoadFromFile(tip->Image)) picture = &Picture;
    if (!picture->Empty()) {
        // The picture is cut and not scaled: one of 300 x 200 shows its left 240 columns at full
        // height in a 240 x 240 rectangle.
        const int w = std::min(ImageRect.width(), picture->Width());
        const int h = std::min(ImageRect.height(), picture->Height());
        Buffer->Draw(QRect(ImageRect.topLeft(), QSize(w, h)), QRect(0, 0, w, h), *picture);
    }
    if (!tip->Title.isEmpty()) {
        TitleFont->ApplyTo(Buffer);
        // Smoothed, as the dialog's other texts are.
        Buffer->Font.AntiAlias = true;
        Buffer->TextOut(TitleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, tip->Title);
    }
    // The separator lies in the gap above the text: with the text starting at 55, the grey line is
    // at 47 and the white one at 46.
    const int y = TextRect.top() - 8;
    Buffer->HorzLine(TextRect.left() + 4, y, TextRect.right() - 4, 0xFF7F7F7F);
    Buffer->HorzLine(TextRect.left() + 4, y - 1, TextRect.right() - 4, 0xFFFFFFFF);
    if (!tip->Content.isEmpty()) {
        TextFont->ApplyTo(Buffer);
        Buffer->Font.AntiAlias = true;
        // The canvas draws single lines: the text is broken at word
        // boundaries (anywhere in Chinese) to the text rectangle's width.
        const QFont font = TBitmap32::MakeFont(Buffer->Font);
        // Measured with a font made from the canvas font just applied, so line breaks and drawing
        // go by the same settings.
        const int lineHeight = QFontMetrics(font).lineSpacing();
        QTextLayout layout(tip->Content, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // Draws only lines that fit whole. In a rectangle from 55 to 210 with a line height of 15,
        // ten lines fit, the last from 190 to 204; text beyond that is not drawn.
        for (int y = TextRect.top(); y + lineHeight - 1 <= TextRect.bottom(); y += lineHeight) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // The width must be set before textStart and textLength are read, because setting it
            // is what decides where the line ends.
            line.setLineWidth(TextRect.width());
            Buffer->TextOut(QRect(TextRect.left(), y, TextRect.width(), lineHeight), Qt::AlignLeft | Qt::AlignTop,
                            tip->Content.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }
}

// --- The dialog --------------------------------------------------------------

namespace {

// The header's picture: a light bulb drawn here, so no file is needed.
QPixmap HeaderGlyph() {
    QPixmap p(48, 48);
    // A new QPixmap has undefined contents, so it is cleared before drawing.
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(255, 255, 255), 2));
    g.setBrush(QColor(255, 236, 120));
    g.drawEllipse(QRectF(10, 4, 28, 28));
    // The socket is drawn after the bulb because it starts at y 31, just inside the bulb's lower
    // edge at 32.
    g.setBrush(QColor(220, 220, 235));
    g.drawRoundedRect(QRectF(17, 31, 14, 11), 3, 3);
    g.drawLine(QPointF(19, 36), QPointF(29, 36));
    return p;
}

}  // namespace

TfmTips::TfmTips(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("fmTips"));
    setWindowTitle(Lang.GetText(QStringLiteral("TfmTips")));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("pnlHeader"));
    header->setFixedHeight(65);
    header->setAutoFillBackground(true);
    QPalette hp = header->palette();
    hp.setColor(QPalette::Window, QColor(128, 128, 255));
    header->setPalette(hp);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(16, 0, 12, 0);
    wizHeader = new QLabel(Lang.GetText(QStringLiteral("HeaderCaption")), header);
    wizHeader->setObjectName(QStringLiteral("wizHeader"));
    QFont hf = wizHeader->font();
    hf.setPixelSize(21);
    hf.setBold(true);
    wizHeader->setFont(hf);
    QPalette lp = wizHeader->palette();
    lp.setColor(QPalette::WindowText, Qt::white);
    wizHeader->setPalette(lp);
    hl->addWidget(wizHeader, 1);
    auto* glyph = new QLabel(header);
    glyph->setPixmap(HeaderGlyph());
    hl->addWidget(glyph);
    root->addWidget(header);

    imgTips = new TImage32(this);
    imgTips->setObjectName(QStringLiteral("imgTips"));
    imgTips->setFixedSize(615, 235);
    imgTips->Color = QColor(232, 232, 255);
    root->addWidget(imgTips);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 10, 12, 12);
    cbShowWhenStartup = new QCheckBox(Lang.GetText(QStringLiteral("cbShowWhenStartup")), this);
    cbShowWhenStartup->setObjectName(QStringLiteral("cbShowWhenStartup"));
    bottom->addWidget(cbShowWhenStartup, 1);
    btnNext = new QPushButton(Lang.GetText(QStringLiteral("btnNext")), this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    // Enter moves to the next tip, not to the closing button.
    btnNext->setDefault(true);
    sButton1 = new QPushButton(Lang.GetText(QStringLiteral("sButton1")), this);
    sButton1->setObjectName(QStringLiteral("sButton1"));
    bottom->addWidget(btnNext);
    bottom->addWidget(sButton1);
    root->addLayout(bottom);
    connect(btnNext, &QPushButton::clicked, this, [this] { ShowNextTip(); });
    connect(sButton1, &QPushButton::clicked, this, &QDialog::reject);
    // The header's 65 and the view's 235 pixels leave 61 for the row with the check box and
    // buttons.
    setFixedSize(615, 361);

    // The language table gives a path relative to the program folder. The result of LoadFromFile
    // is not needed: with no file the list is empty and the view copes with that.
    TipsData.TipsIniFile = AppPath() + Lang.GetText(QStringLiteral("TipsIniFile"));
    TipsData.LoadFromFile();
    TipsShow = new TUltraTipsShow(imgTips);
    TipsShow->SizeAutoAdjusted = true;
    TipsShow->SetTipsData(&TipsData);
    TipsShow->AdjustSizeToHost();
}

TfmTips::~TfmTips() = default;

void TfmTips::ShowNextTip() {
    TipsData.NextTip();
    TipsShow->AdjustSizeToHost();
    TipsShow->Resize();
    TipsShow->Invalidate();
}

void TfmTips::Execute(bool& ShowWhenStartup) {
    cbShowWhenStartup->setChecked(ShowWhenStartup);
    ShowNextTip();
    exec();
    // Read whatever exec() returned, so the choice is also kept when the dialog is closed from the
    // title bar.
    ShowWhenStartup = cbShowWhenStartup->isChecked();
}

void TfmTips::Open(bool ShowWhenStartup, std::function<void(bool)> Done) {
    cbShowWhenStartup->setChecked(ShowWhenStartup);
    ShowNextTip();
    // Removes the connection of an earlier Open, whose Done would otherwise be called again. It
    // also removes connections that others made to this dialog's finished signal.
    disconnect(this, &QDialog::finished, nullptr, nullptr);
    connect(this, &QDialog::finished, this, [this, Done] {
        // The check box is read at closing time; Done itself was copied into the lambda, so the
        // caller's function need not outlive this call.
        if (Done) Done(cbShowWhenStartup->isChecked());
    });
    // Returns at once, so the connection above has to be in place before it.
    open();
}
