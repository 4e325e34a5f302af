#pragma once
// The search page's contract with the main window: what the page offers
// (TKvoSearchPage) and what it needs from the rest of the program
// (TKvoSearchPageNeeds, handed to it when it is built). Main thread only.
#include "shell/mainwindow/centerpages.h"
#include "shell/pages/pageservices.h"

#include <QString>
#include <cstdint>

class QWidget;
class TKvoProgramCore;
class TKvoOnlineSongLinkDataItem;
class TKvoSongSearchCaches;
class TKvoSongSearchManager;
class TKvoTargetFolderHistoryItem;

class TKvoSearchPageNeeds : public TKvoPageServices {
public:
    // The page's keyword changed.
    virtual void SearchKeywordChanged() = 0;
    // The format filter of the search box (0 all, 1 MP3, 2 WMA).
    virtual uint8_t FormatFilter() = 0;
    // A search starts: its keyword goes to the top of the search box's
    // history.
    virtual void AddSearchHistory(const QString& Keyword) = 0;
    // Makes and starts a download of a result into TargetPath (empty: named
    // after the result): the job's serial, or 0 with Why set (Why empty: the
    // user cancelled).
    virtual uint32_t DownloadSearchResult(TKvoSongSearchManager* Manager, TKvoOnlineSongLinkDataItem* Result,
                                          const QString& TargetPath, QString& Why) = 0;
    // Adds a result to now playing (and plays it when Play): the new
    // entry's index, or -1.
    virtual int AddOnlineSongToNowPlaying(const QString& Keyword, TKvoOnlineSongLinkDataItem* Result, bool Play) = 0;
    // The download folders used so far (the folder box's list).
    virtual TKvoTargetFolderHistoryItem* TargetFolderHistory() = 0;

protected:
    ~TKvoSearchPageNeeds() = default;
};

class TKvoSearchPage : public TKvoDockedPage {
public:
    // Stores the keyword the search box delivers, cleaned as searches are,
    // and tells the box (SearchKeywordChanged).
    virtual void SetKeyword(const QString& Keyword) = 0;
    // Searches Keyword (the page shows itself when it has something to say).
    virtual void Search(const QString& Keyword) = 0;
    // The keyword of the current search ("" before the first).
    virtual QString SearchKeyword() const = 0;
    virtual void StopSearches() = 0;
    // The computer's online state changed: offline stops the running search.
    virtual void StopSearchWhenOffline() = 0;
    // Loads the engine files and the search settings again: true when at
    // least one engine loaded.
    virtual bool ReloadEngines() = 0;
    // The manager of the current search (its engine list), and the link
    // search for single songs that now playing uses.
    virtual TKvoSongSearchManager* ActiveSearchManager() = 0;
    virtual TKvoSongSearchCaches* SearchCaches() = 0;
    // The folder history changed: the folder box is filled again.
    virtual void TargetFoldersChanged() = 0;
    // The running downloads' pane shows below the results.
    virtual void HostDownloadingPane(QWidget* Pane) = 0;

protected:
    ~TKvoSearchPage() = default;
};

// Builds the search page docked in Parent, a view of Core's searches
// (defined by the page's code).
TKvoSearchPage* CreateSearchPage(QWidget* Parent, TKvoProgramCore& Core, TKvoSearchPageNeeds& Needs);
