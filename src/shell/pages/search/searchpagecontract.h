#pragma once
// The search page's contract with the main window: what the page offers
// (TKvoSearchPage). The page asks the rest of the program only what every
// page asks (TKvoPageServices); the search machinery is the core's
// (Core.Searches()), and what the window follows are the page's signals
// (TfmSearchCenter). Main thread only.
#include "shell/mainwindow/centerpages.h"
#include "shell/pages/pageservices.h"

#include <QString>

class QWidget;
class TKvoProgramCore;

class TKvoSearchPage : public TKvoDockedPage {
public:
    // Stores the keyword the search box delivers, cleaned as searches are,
    // and tells the box (the page's KeywordChanged).
    virtual void SetKeyword(const QString& Keyword) = 0;
    // Searches Keyword (the page shows itself when it has something to say).
    virtual void Search(const QString& Keyword) = 0;
    // The keyword of the current search ("" before the first).
    virtual QString SearchKeyword() const = 0;
    // The computer's online state changed: offline stops the running search.
    virtual void StopSearchWhenOffline() = 0;
    // The running downloads' pane shows below the results.
    virtual void HostDownloadingPane(QWidget* Pane) = 0;

protected:
    ~TKvoSearchPage() = default;
};

// Builds the search page docked in Parent, a view of Core's searches
// (defined by the page's code).
TKvoSearchPage* CreateSearchPage(QWidget* Parent, TKvoProgramCore& Core, TKvoPageServices& Services);
