// The main window's search box.
#include "shell/mainwindow/searchbox.h"

#include "foundation/apppaths.h"
#include "foundation/ultralangtable.h"
#include "search/kvosearchmodules.h"
#include "shell/core/coresearches.h"
#include "widgets/standardicons.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyleOptionToolButton>
#include <QStylePainter>

// Draws a tool button with room between picture and caption, and runs the keyword row that turns
// user input into signals. Enter and a choice from the list go through Request, which picks the
// signal by the modifiers held; the search button and the menu actions emit theirs directly. File
// type, mode and history live in the searches object given to SetSearches. Until then the getters
// answer 0 or null and the history calls do nothing, so it must come before LoadHistory. The
// constructor sets no captions; RetranslateTexts supplies them.
void TKvoGappedPictureButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Copied before the option is emptied below, because both are drawn by hand after the frame.
    const QIcon icon = option.icon;
    const QString caption = option.text;
    // The frame as the style draws it, with nothing inside.
    option.icon = QIcon();
    option.text.clear();
    p.drawComplexControl(QStyle::CC_ToolButton, option);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    QRect inside = style()
                       ->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, this)
                       .adjusted(frame, frame, -frame, -frame);
    // Shifted before the two boxes are derived from it, so picture and caption move together while
    // the button is pressed.
    if (isDown())
        inside.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                         style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    // The picture where the style puts it, centred in its box.
    const QSize picture = iconSize();
    const QRect pictureBox(inside.left(), inside.top(), picture.width() + 4, inside.height());
    icon.paint(&p, QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, picture, pictureBox), Qt::AlignCenter,
               isEnabled() ? QIcon::Normal : QIcon::Disabled, isChecked() ? QIcon::On : QIcon::Off);
    // With a 16-pixel icon the picture box is 20 wide, so the caption starts 20 + 5 = 25 pixels
    // from the inner left edge. sizeHint adds the same Gap to the width.
    const QRect captionBox = inside.adjusted(pictureBox.width() + Gap, 0, 0, 0);
    p.drawItemText(captionBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(), isEnabled(), caption,
                   QPalette::ButtonText);
}

TKvoSearchBox::TKvoSearchBox(TUltraLangTable& Lang, QWidget* Parent) : QWidget(Parent), FLang(Lang) {
    setObjectName(QStringLiteral("pnlSearchBox"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The spacing the window's rows have; as high as the row would be as a
    // layout of the window's own (no taller than its controls allow).
    row->setSpacing(4);
    row->setSizeConstraint(QLayout::SetMinAndMaxSize);
    cbSearchSong = new QComboBox(this);
    cbSearchSong->setObjectName(QStringLiteral("cbSearchSong"));
    cbSearchSong->setEditable(true);
    // The list is filled from the history, so the combo box must not add typed text on its own.
    cbSearchSong->setInsertPolicy(QComboBox::NoInsert);
    // A filter sees the events of the object it is installed on, not those of its children, hence
    // one on the line edit too.
    cbSearchSong->installEventFilter(this);
    cbSearchSong->lineEdit()->installEventFilter(this);
    btnSearch = new TKvoGappedPictureButton(this);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setIcon(LazyStandardIcon(QStyle::SP_FileDialogContentsView));
    btnSearch->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    rbTypeAll = new QRadioButton(this);
    rbTypeAll->setObjectName(QStringLiteral("rbTypeAll"));
    rbTypeMP3 = new QRadioButton(this);
    rbTypeMP3->setObjectName(QStringLiteral("rbTypeMP3"));
    rbTypeWMA = new QRadioButton(this);
    rbTypeWMA->setObjectName(QStringLiteral("rbTypeWMA"));
    row->addWidget(cbSearchSong, 1);
    row->addWidget(btnSearch);
    row->addSpacing(8);
    row->addWidget(rbTypeAll);
    row->addWidget(rbTypeMP3);
    row->addWidget(rbTypeWMA);

    // This bypasses Request, so Shift or Ctrl held during the click makes no difference.
    connect(btnSearch, &QToolButton::clicked, this, [this] { emit SearchRequested(Keyword()); });
    // clicked comes from the user and not from setChecked, so checking a button from code does not
    // write the filter back.
    connect(rbTypeAll, &QRadioButton::clicked, this, [this] { SetFormatFilter(0); });
    connect(rbTypeMP3, &QRadioButton::clicked, this, [this] { SetFormatFilter(1); });
    connect(rbTypeWMA, &QRadioButton::clicked, this, [this] { SetFormatFilter(2); });
    // A keyword chosen from the list searches as Enter does, with the
    // modifiers held then.
    connect(cbSearchSong, qOverload<int>(&QComboBox::activated), this,
            [this](int) { Request(QApplication::keyboardModifiers()); });
}

void TKvoSearchBox::CreateMenus() {
    auto action = [this](const char* Name, const char* Key) {
        auto* a = new QAction(Text(Key), this);
        a->setObjectName(QLatin1String(Name));
        return a;
    };
    actSwitchBatchSearch = action("actSwitchBatchSearch", "Btn_Search");
    actSwitchBatchSearch->setCheckable(true);
    // Unchecked while no searches are set, as SearchMode is then 0; SetSearches brings the switch
    // up to date.
    actSwitchBatchSearch->setChecked(SearchMode() == 1);
    actPlayNow = action("actPlayNow", "Act_PlayNow");
    // The keyword is read when the action is triggered, not when the menu is built.
    connect(actPlayNow, &QAction::triggered, this, [this] { emit PlayNowRequested(Keyword()); });
    actDownloadNow = action("actDownloadNow", "Act_DownloadNow");
    connect(actDownloadNow, &QAction::triggered, this, [this] { emit DownloadNowRequested(Keyword()); });
    // The keyword played or downloaded without showing a search.
    pmSearchMore = new QMenu(this);
    pmSearchMore->setObjectName(QStringLiteral("pmSearchMore"));
    pmSearchMore->addAction(actPlayNow);
    pmSearchMore->addAction(actDownloadNow);
}

void TKvoSearchBox::RetranslateTexts() {
    btnSearch->setText(Text("Btn_Search"));
    btnSearch->setToolTip(Text("Hint_Search"));
    rbTypeAll->setText(Text("Type_All"));
    rbTypeMP3->setText(Text("Type_MP3"));
    rbTypeWMA->setText(Text("Type_WMA"));
}

QString TKvoSearchBox::Text(const char* Key) const { return FLang.GetText(QLatin1String(Key)); }

void TKvoSearchBox::SetSearches(TKvoCoreSearches* Searches) {
    FSearches = Searches;
    // The action is null until CreateMenus has run, so the two calls may come in either order.
    if (actSwitchBatchSearch) actSwitchBatchSearch->setChecked(SearchMode() == 1);
}

TKvoSearchHistoriesManager* TKvoSearchBox::Histories() const {
    return FSearches ? FSearches->BoxHistories.get() : nullptr;
}

uint8_t TKvoSearchBox::FormatFilter() const { return FSearches ? FSearches->FormatFilter : 0; }

void TKvoSearchBox::SetFormatFilter(int Tag) {
    if (Tag < 0 || !FSearches) return;
    // Tags 0 to 4 are stored as they are and a larger one becomes 0: 4 stays 4, 5 gives 0. A
    // negative tag has already returned, leaving the old filter.
    FSearches->FormatFilter = Tag <= 4 ? uint8_t(Tag) : 0;
}

uint8_t TKvoSearchBox::SearchMode() const { return FSearches ? FSearches->SearchMode : 0; }

// The core tells every follower of the change (the window checks the
// switch again from it too, for a mode set elsewhere).
void TKvoSearchBox::SetSearchMode(uint8_t Value) {
    if (FSearches) FSearches->SetSearchMode(Value);
    // Reads the mode back instead of using Value, so the switch shows what the searches hold;
    // without them it is unchecked.
    if (actSwitchBatchSearch) actSwitchBatchSearch->setChecked(SearchMode() == 1);
}

void TKvoSearchBox::Request(Qt::KeyboardModifiers Modifiers) {
    const QString keyword = Keyword();
    // Shift is tested first, so Shift+Ctrl asks for the lyric. Other modifier bits, such as the
    // keypad's, count as a plain search.
    if (Modifiers & Qt::ShiftModifier) emit LyricSearchRequested(keyword);
    else if (Modifiers & Qt::ControlModifier) emit TrulySearchRequested(keyword);
    else emit SearchRequested(keyword);
}

bool TKvoSearchBox::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress && (Watched == cbSearchSong || Watched == cbSearchSong->lineEdit())) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Request(key->modifiers());
            // Stops the event here, so neither the combo box nor its line edit handles Enter as
            // well.
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

QStringList TKvoSearchBox::Items() const {
    QStringList items;
    for (int i = 0; i < cbSearchSong->count(); ++i) items << cbSearchSong->itemText(i);
    return items;
}

void TKvoSearchBox::SetItems(const QStringList& Items) {
    // Saved first, because clearing and refilling an editable combo box overwrites its text.
    const QString text = cbSearchSong->currentText();
    // Keeps the text and index changes of the rebuild from reaching listeners of the combo box.
    const QSignalBlocker block(cbSearchSong);
    cbSearchSong->clear();
    cbSearchSong->addItems(Items);
    cbSearchSong->setEditText(text);
}

void TKvoSearchBox::LoadHistory() {
    TKvoSearchHistoriesManager* histories = Histories();
    if (!histories) return;
    QString preset = Text("PresetSearchKeyIniFileName");
    // The language table gives a name relative to the program's folder. An empty name stays empty
    // rather than turning into the folder itself.
    if (!preset.isEmpty()) preset = AppPath() + preset;
    histories->PresetFile = preset;
    QStringList items;
    QString text;
    histories->LoadHistory(&items, &text);
    cbSearchSong->clear();
    cbSearchSong->addItems(items);
    // Filling an empty combo box selects its first entry; this clears the line again. Unlike
    // SetItems, loading drops what was typed.
    cbSearchSong->setEditText(QString());
}

void TKvoSearchBox::AddHistory(const QString& Keyword) {
    TKvoSearchHistoriesManager* histories = Histories();
    if (!histories) return;
    QStringList items = Items();
    histories->AddKeyword(&items, Keyword);
    // AddKeyword works on a copy of the list, and the combo box is rebuilt only if that copy
    // differs.
    if (items != Items()) SetItems(items);
}

void TKvoSearchBox::ClearHistory() {
    TKvoSearchHistoriesManager* histories = Histories();
    if (!histories) return;
    const QStringList items = Items();
    // A negative count treats the whole list as history.
    const int history = histories->HistoryCount < 0 ? int(items.size()) : histories->HistoryCount;
    // Goes backwards so that a removal does not shift the indexes still to come. With 5 items and
    // a count of 3 it removes 2, 1 and 0, leaving the two presets. The min keeps a count larger
    // than the list within range.
    for (int i = std::min(history, int(items.size())) - 1; i >= 0; --i) cbSearchSong->removeItem(i);
    histories->SetHistoryCount(0);
}

#include "moc_searchbox.cpp"
