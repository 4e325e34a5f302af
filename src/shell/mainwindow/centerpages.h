#pragma once
// The center pages the main window docks, by number, and what the main
// window asks of them.
//
// A page has a contract of its own beside its code (pages/<page>/
// *pagecontract.h): what it offers, an interface it implements, and what it
// needs, an interface the main window implements and hands to the page when
// it builds it, so a need nobody meets does not compile. The main window
// connects the contracts in one place (fmzynplayer_wiring.cpp) and never
// includes a page's header; no page includes another page's header.
//
// A page registered under its number (a test's stand-in) is built by its
// factory instead; a page without either is shown as an empty page whose
// commands stay disabled. Everything runs on the main thread.
#include <QList>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>

class QObject;
class QWidget;
class TKvoOnlineSongLinkDataItem;
class TKvoPlayCore;
class TKvoSimplePlaylistManager;
class TKvoSongSearchCacheItem;
class TfmZynPlayer;

enum TKvoCenterPage : int {
    cpPlayCenter = 0,        // now playing
    cpWebBrowser = 1,        // entertainment center
    cpLocalMan = 2,          // library
    cpLocalManPlaylists = 3, // library in its playlists view
    cpSearchCenter = 4,      // search
    cpDownloadCenter = 5,    // download history
    cpSyncCenter = 6,        // device sync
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

// Builds the page of a number (the main window owns the result).
using TKvoCenterPageFactory = std::function<QWidget*(TfmZynPlayer* Main)>;
void RegisterCenterPage(int Page, TKvoCenterPageFactory Factory);
TKvoCenterPageFactory CenterPageFactory(int Page);

// What a library edit, a drop or a search sees of the song it names.
class TKvoSongsManager;
class TUltraMultiLinkDownloadItem;

struct TKvoSongInfo {
    bool Valid = false;
    QString Title, Artist;
    // The library song behind it: its id (0: none) and rating 0..10.
    uint32_t SongId = 0;
    int Rating = -1;
};

// A finished download as the now-playing list takes it.
struct TKvoFinishedDownload {
    QString FileName, Title, Artist, Album, Keyword;
    QStringList Urls;
};

