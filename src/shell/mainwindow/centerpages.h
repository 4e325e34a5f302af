#pragma once
// The center pages the main window docks, by number, and what the main
// window asks of them.
//
// A page has a contract of its own beside its code (pages/<page>/
// *pagecontract.h): what it offers, an interface it implements, and what it
// needs, an interface the main window implements and hands to the page when
// it builds it, so a need nobody meets does not compile. The engines are
// the program core's (shell/core): each page takes them from the core, and
// the main window hands none out. The main window builds the pages through
// their contracts and, in fmzynplayer_wiring.cpp, the one file that includes
// pages' own headers, connects the signals of the search, download, library
// and browser pages; no page includes another page's header. Everything runs
// on the main thread.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "shell/core/coretypes.h"

enum TKvoCenterPage : int {
    cpPlayCenter = 0,         // now playing
    cpWebBrowser = 1,         // entertainment center
    cpLocalMan = 2,           // library
    cpLocalManPlaylists = 3,  // library in its playlists view
    cpSearchCenter = 4,       // search
    cpDownloadCenter = 5,     // download history
    cpSyncCenter = 6,         // device sync
};
constexpr int CenterPageCount = 7;

// What every page with a contract offers: the widget the main window docks
// (the page itself; the main window owns it).
class TKvoDockedPage {
public:
    virtual QWidget* Widget() = 0;

protected:
    ~TKvoDockedPage() = default;
};

// A page's contract as the main window keeps it: empty until the page is
// built and again once its widget is gone.
template <class Page>
class TKvoPageRef {
public:
    void Set(Page* Value) {
        FPage = Value;
        FWidget = Value ? Value->Widget() : nullptr;
    }
    Page* get() const { return FWidget ? FPage : nullptr; }
    Page* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    Page* FPage = nullptr;
    QPointer<QWidget> FWidget;
};
