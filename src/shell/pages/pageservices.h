#pragma once
// What every page asks of the rest of the program, the same for each page:
// tell the user something, search the web for a song's lyric or ring, show
// a page, start a search. The main window meets it once for all pages; what
// only one page asks or tells are that page's signals, connected where the
// main window wires its pages (fmzynplayer_wiring.cpp). Main thread only.
#include <QString>
#include <cstdint>

class QWidget;

// How a search that a page starts runs.
enum TKvoSearchStart : uint8_t {
    // The search page searches the keyword; it shows itself when it has
    // something to say, and the search box shows the keyword as searched.
    ssOnSearchPage,
    // As if typed into the search box and entered: an empty keyword is
    // refused at the box, a song under that keyword already in now playing
    // or the downloads is offered instead when the settings say so, and the
    // search page is shown.
    ssThroughSearchBox,
};

class TKvoPageServices {
public:
    // Tells the user something (a tray balloon, or a line in the window
    // when no tray icon shows); an empty Title stands for the program's.
    virtual void Notify(const QString& Title, const QString& Text) = 0;
    // A balloon pointing at Control (Position: a TUltraBalloonPosition).
    virtual void NotifyAt(QWidget* Control, const QString& Text, int Position) = 0;
    // The lyric or ring web search of a song title, in a tab of the browser
    // page; the page shown stays (ShowPage shows the browser).
    virtual void SearchLyricOnWeb(const QString& Title) = 0;
    virtual void SearchRingOnWeb(const QString& Title) = 0;
    // Shows center page Page (a TKvoCenterPage), its catalog root marked.
    virtual void ShowPage(int Page) = 0;
    virtual void StartSearch(const QString& Keyword, TKvoSearchStart How) = 0;

protected:
    ~TKvoPageServices() = default;
};
