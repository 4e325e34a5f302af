#pragma once
// The main window's search box: the keyword box with its history, the
// search button, the file-type choice and the "more" menu (play or download
// the keyword without showing a search). It holds no page: what the user
// asks for goes out as a signal, which the window routes (CreateControls).
// Everything here runs on the main thread.
#include <QComboBox>
#include <QRadioButton>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

class QAction;
class QMenu;
class TUltraLangTable;
class TKvoCoreSearches;
class TKvoSearchHistoriesManager;

// A tool button with its picture beside its caption and a clear gap
// between them: the style sets the caption right after the picture's box,
// where a Chinese caption (its glyphs have no side bearing) touches the
// picture. The button is as much wider as the gap.
class TKvoGappedPictureButton final : public QToolButton {
public:
    using QToolButton::QToolButton;
    static constexpr int Gap = 5;
    QSize sizeHint() const override { return QToolButton::sizeHint() + QSize(Gap, 0); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
};

class TKvoSearchBox final : public QWidget {
    Q_OBJECT

public:
    // Lang gives the texts; it outlives the box (the window's own table).
    TKvoSearchBox(TUltraLangTable& Lang, QWidget* Parent);

    QComboBox* cbSearchSong = nullptr;
    QToolButton* btnSearch = nullptr;
    QRadioButton* rbTypeAll = nullptr;
    QRadioButton* rbTypeMP3 = nullptr;
    QRadioButton* rbTypeWMA = nullptr;
    // Made by CreateMenus (with the window's other menus).
    QAction* actSwitchBatchSearch = nullptr;
    QAction* actPlayNow = nullptr;
    QAction* actDownloadNow = nullptr;
    QMenu* pmSearchMore = nullptr;
    void CreateMenus();
    void RetranslateTexts();

    // The keyword as typed.
    QString Keyword() const { return cbSearchSong->currentText(); }
    void SetKeyword(const QString& Keyword) { cbSearchSong->setEditText(Keyword); }

    // The file type chosen: 0 every type, 1 MP3, 2 WMA.
    uint8_t FormatFilter() const;
    void SetFormatFilter(int Tag);
    // 1: batch search (the "more" menu's switch checked).
    uint8_t SearchMode() const;
    void SetSearchMode(uint8_t Value);

    // The program's searches, which keep the box's history, file type and
    // mode (set by the window before LoadHistory; they outlive the box).
    void SetSearches(TKvoCoreSearches* Searches);
    TKvoSearchHistoriesManager* Histories() const;
    // The list: history entries first, then the preset keywords.
    QStringList Items() const;
    // Replaces the list, keeping the text typed.
    void SetItems(const QStringList& Items);
    // Reads the saved history and the presets of the user's language.
    void LoadHistory();
    // A search starts: Keyword goes to the top of the history.
    void AddHistory(const QString& Keyword);
    // Drops the history entries, keeping the presets.
    void ClearHistory();

signals:
    // Enter, the search button or a keyword chosen from the list.
    void SearchRequested(const QString& Keyword);
    // Ctrl+Enter: a search even where the keyword is on a list already.
    void TrulySearchRequested(const QString& Keyword);
    // Shift+Enter: the keyword's lyric.
    void LyricSearchRequested(const QString& Keyword);
    void PlayNowRequested(const QString& Keyword);
    void DownloadNowRequested(const QString& Keyword);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Plain, Shift (lyric) or Ctrl (truly) by the modifiers held.
    void Request(Qt::KeyboardModifiers Modifiers);
    QString Text(const char* Key) const;

    TUltraLangTable& FLang;
    TKvoCoreSearches* FSearches = nullptr;
};
