#pragma once
// The search page: runs the online searches of the main window's search
// box and shows their tested results in a tree over the active search
// manager's valid list. The search machinery is the program core's (the
// page's engine fields refer to it) and the page follows its search events;
// a result downloaded or played goes to the core's downloads or now playing.
// What the main window follows are the page's signals (KeywordChanged,
// KeywordSearched), connected in one place with the window's other page
// connections. The lower pane shows the download page's running list, which
// the main window hands over (searchpagecontract.h). Main thread only.
#include "foundation/ultralangtable.h"
#include "shell/pages/search/searchpagecontract.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;
class QTreeView;
class QSplitter;
class TImageList;
class TKvoMediaFormatImages;
class TKvoMultiSearchMan;
class TKvoOnlineSongLinkDataItem;
class TKvoProgramCore;
class TKvoSearchModules;
class TKvoSearchResultModel;
class TKvoSongSearchManager;
class TfmSelectMultiDownload;
class TfmPromptSongsProgress;

class TfmSearchCenter : public QWidget, public TKvoSearchPage {
    Q_OBJECT
public:
    TfmSearchCenter(TKvoProgramCore& Core, TKvoPageServices& Services, QWidget* Parent = nullptr);
    ~TfmSearchCenter() override;

    // What the page offers the main window.
    QWidget* Widget() override { return this; }
    void Search(const QString& Keyword) override;
    QString SearchKeyword() const override { return FKeyword; }
    void StopSearchWhenOffline() override;
    void HostDownloadingPane(QWidget* Pane) override;

    TUltraLangTable Lang{QStringLiteral("SearchCenter")};
    QTreeView* treeSearchResult = nullptr;
    QWidget* pnlDownloading = nullptr;  // holds the download page's running list
    QLabel* lbPrompt = nullptr;
    QLabel* lbValidSongLinkCount = nullptr;
    QAction* actStopSearch = nullptr;
    QAction* actDownload = nullptr;
    QAction* actSearch = nullptr;
    QAction* actLuckDownload = nullptr;
    QAction* actDownloadAllValided = nullptr;
    QAction* actSelectAll = nullptr;
    QAction* actSearchLyric = nullptr;
    QAction* actSearchRing = nullptr;
    QAction* actTryPlayNow = nullptr;
    QAction* actTryPlayAddToNowPlayings = nullptr;
    QAction* actClearSearchResults = nullptr;
    QAction* actSearchArtistBySearchResultItem = nullptr;
    QAction* actSearchAlbumBySearchResultItem = nullptr;
    QAction* actSearchSongBySearchResultItem = nullptr;
    QAction* actSelectTargetFolder = nullptr;
    QAction* actBrowserTargetFolder = nullptr;
    // The download folder of the next download (the Download settings).
    QComboBox* cbTargetFolder = nullptr;
    TKvoSearchResultModel* Model = nullptr;

    QString TargetFolder() const;
    // The folder box filled from the download folders used so far.
    void FillTargetFolders();
    // A folder picked from the list becomes the download folder; leaving
    // the box drops what was typed and not confirmed; Enter confirms it.
    void cbTargetFolderCloseUp();
    void cbTargetFolderExit();
    void SetTargetFolder(const QString& Folder);
    // True, after telling the user why, when Folder cannot be the download
    // folder; the folder box then shows the folder in use again.
    bool FolderRefused(const QString& Folder);
    void actSelectTargetFolderExecute();
    void actBrowserTargetFolderExecute();

    QString Keyword() const { return FKeyword; }
    // The text the empty result list shows.
    QString EmptyListTip() const;
    void SetKeyword(const QString& Keyword) override;
    void actSearchExecute();
    void SearchKeyword(const QString& Keyword);
    void StartSearch(const QString& Keyword);
    void actStopSearchExecute();
    void actClearSearchResultsExecute();
    void ClearResults();
    void InitSearchEngine();
    void SetUsedEngines(const QString& Titles);
    TKvoSongSearchManager* GetActiveSearchManager();
    TKvoMultiSearchMan* GetMultiSearchMan();
    void EnableResultActions(bool Value);
    void RefreshResults(TKvoSongSearchManager* Manager, bool NodeCountChanged);
    void SearchTimer();
    void StopTimer();
    QString Prompt() const;
    int AcceptedCount() const { return FAcceptedCount; }
    bool TimerActive() const;
    TKvoSearchModules* Modules() const { return FModules.get(); }

    // The focused result (the current row), nullptr without one.
    TKvoOnlineSongLinkDataItem* FocusedResult() const;
    void actDownloadExecute();
    void DownloadResult(TKvoOnlineSongLinkDataItem* Result, const QString& TargetPath);
    void actTryPlayNowExecute();
    void actTryPlayAddToNowPlayingsExecute();
    // The browser page searches the focused result's lyric or ring tone.
    void actSearchLyricExecute();
    void actSearchRingExecute();
    // Downloads the first good result that the automatic-download rules
    // accept for the keyword's words, then stops the search.
    void actLuckDownloadExecute();
    void LuckyDownload();
    // The row of the first result in list order that the rules accept; -1
    // for none.
    int FindAutoDownloadNode(const QStringList& Words) const;
    // Downloads the selected good results into one folder chosen in the
    // batch dialog; a single selection downloads as a double click does.
    void actDownloadAllValidedExecute();
    void actSelectAllExecute();
    // Searches the focused result's artist, album or title from the main
    // window's search box, which keeps it in its history.
    void actSearchArtistBySearchResultItemExecute();
    void actSearchAlbumBySearchResultItemExecute();
    void actSearchSongBySearchResultItemExecute();
    void PrepareResultMenu();
    TfmSelectMultiDownload* EnsureSelectMultiDownload();
    // The tree's thirteen pictures from the program's image folder.
    void LoadImages();
    // The hint of an icon column's cell.
    QString ResultHint(const TKvoOnlineSongLinkDataItem& R, int Column) const;

protected:
    void changeEvent(QEvent* E) override;
    bool eventFilter(QObject* Watched, QEvent* E) override;

private:
    void FollowCore();
    void SearchDone(TKvoSongSearchManager* Manager);
    void SetPrompt(const QString& Text);
    void ShowValidCount();
    void ApplyColumnTitles();
    void ApplyCheckModeColumns();
    void SortResults();
    void ShowSortArrow();
    void TryPlay(bool Play);
    void ColumnClicked(const QModelIndex& Index);
    void SearchByResult(const QString& Text);
    void BrowserFunction(const char* BrowserAction);

    TKvoProgramCore& FCore;
    TKvoPageServices& FServices;
    // The core's searches (shell/core/coresearches.h).
    std::unique_ptr<TKvoMultiSearchMan>& FMulti;
    std::unique_ptr<TKvoSearchModules>& FModules;
    QString FKeyword;
    QTimer* FTimer = nullptr;
    uint32_t FSearchStartTick = 0;
    uint32_t FAutoStopTick = 0;
    uint32_t FElapsed = 0;
    int FAcceptedCount = 0;
    // The last search ended with no result: the empty list says so rather
    // than inviting a first search.
    bool FFoundNothing = false;
    QMenu* pmSearchResult = nullptr;
    std::unique_ptr<TImageList> FImageList;
    std::unique_ptr<TKvoMediaFormatImages> FFormatImages;
    std::unique_ptr<TfmSelectMultiDownload> FSelectMulti;

public:
    // The strip the last batch download showed (tests look at it); it is
    // hidden and freed when the batch ends.
    std::function<void(TfmPromptSongsProgress*)> OnBatchProgress;

signals:
    // The page's keyword changed (SetKeyword): the search box shows it.
    void KeywordChanged(const QString& Keyword);
    // A search of Keyword starts: it goes to the top of the search box's
    // history.
    void KeywordSearched(const QString& Keyword);
};
