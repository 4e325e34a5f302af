#pragma once
// The music-center filter, third of the navigation chain (ieexternal.h): it
// knows music portals ("sites"), each described by a small INI file listed
// in "MusicCenterParams.ini" (the language folder, or the program folder
// when there is none). An address that begins with one of a site's playlist
// prefixes is taken over: the page is fetched and scanned in the background
// with the site's scan rules (ultrawebscandata.h), and the values of the
// rules titled "SongTitle" and "ArtistTitle" are collected in page order and
// handed to OnPlaylist when the scan ends (also after a failed scan, with
// what was collected, usually nothing).
//
// Site file names are relative names inside the list's folder; absolute
// names and names leading out of it ("..") are skipped. Of several
// matching (site, prefix) pairs only the last is scanned: it is the one
// whose values would be collected. Any later address that reaches the
// filter ends the collection of a scan still running.
//
// Main thread only. The scanner reports through messages to the filter's
// own hidden window; OnPlaylist receives copies of the lists.
#include "browser/ieexternal.h"
#include "search/ultrawebscandata.h"

#include <QStringList>
#include <memory>

class TUltraMessageWindow;
struct TMessage;

class TKvoIEExtMusicCenterParamsItem : public TUltraItemObject {
public:
    explicit TKvoIEExtMusicCenterParamsItem(TUltraComponent* Owner = nullptr);
    ~TKvoIEExtMusicCenterParamsItem() override;

    QStringList PlaylistPartUrls;
    std::unique_ptr<TUltraWebScanData> ScanData;
    TWebScanGetMethod DataGetMethod = ugmWebBrowser;

    // On the list root: appends a new site.
    TKvoIEExtMusicCenterParamsItem* AddSite();
    TKvoIEExtMusicCenterParamsItem* GetSite(int Index) const {
        return dynamic_cast<TKvoIEExtMusicCenterParamsItem*>(GetItem(Index));
    }
};

class TKvoIEExtMusicCenterPlayFilter : public TKvoIEExtNewLinkFilterObject {
public:
    // Loads the sites (LoadSites) from Folder, or from the language folder
    // (the program folder when that does not exist) when Folder is empty.
    explicit TKvoIEExtMusicCenterPlayFilter(TUltraComponent* Owner = nullptr, const QString& Folder = QString());
    ~TKvoIEExtMusicCenterPlayFilter() override;

    uint8_t Mode = 1;  // 1: site mode (the only mode the program uses)
    std::unique_ptr<TKvoIEExtMusicCenterParamsItem> ParamsItems;
    TKvoIEExtMusicCenterParamsItem* CurrentSite = nullptr;

    std::function<void(TKvoIEExtMusicCenterPlayFilter* Sender)> OnStarting;
    std::function<void(TKvoIEExtMusicCenterPlayFilter* Sender, const QStringList& Titles, const QStringList& Artists)>
        OnPlaylist;

    const QStringList& Titles() const { return FTitles; }
    const QStringList& Artists() const { return FArtists; }
    QString SitesFolder() const { return FFolder; }

    void LoadSites(const QString& Folder = QString());
    void LoadSite(TKvoIEExtMusicCenterParamsItem* Site, const QString& FileName);
    void Run() override;
    void MatchSites();
    void ScanPlaylistPage(const QString& Url);

    // True when Name is a plain relative file name inside its folder.
    static bool IsSafeSiteName(const QString& Name);

private:
    void ReceiveMessage(TMessage& msg);
    TUltraMessageWindow* ReceiveWindow();

    QString FFolder;
    QStringList FTitles;
    QStringList FArtists;
    TUltraMessageWindow* FReceiver = nullptr;
    unsigned FDataMsg = 0, FErrorMsg = 0, FCompleteMsg = 0;
};
