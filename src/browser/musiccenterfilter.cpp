/*
 * Recognises playlist pages of configured sites and collects their titles and artists through a
 * background scan. The constructor loads the sites; Run, in mode 1, picks the site for the
 * address, starts its scan and stops the filter chain. The scan reports by registered messages to
 * a message window, where ReceiveMessage gathers the values and hands both lists to OnPlaylist at
 * the end. CurrentSite ties these steps together: only reports of its scan count, and while it is
 * null every report is dropped.
 */
#include "browser/musiccenterfilter.h"

#include "foundation/fmselectlanguage.h"
#include "foundation/messagewindow.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultrautils.h"
#include "platform/platformpath.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>
#include <algorithm>

namespace {

// LoadSite casts the index of a name straight to TWebScanGetMethod, so the order here must follow
// the enum's values, and its loop bound the number of names.
const char* const kMethodNames[] = {"ugmHttp", "ugmWebBrowser", "ugmWebCopy"};

// Gives back the path that FindExisting reports, which callers must use instead of their own; a
// folder of that name counts as missing.
QString ExistingFile(const QString& Path) {
    const QString found = PlatformPath::FindExisting(Path);
    return !found.isEmpty() && QFileInfo(found).isFile() ? found : QString();
}

}  // namespace

// ------------------------------------------------------------------ sites

TKvoIEExtMusicCenterParamsItem::TKvoIEExtMusicCenterParamsItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner), ScanData(std::make_unique<TUltraWebScanData>(this)) {
    // Site order matters, since MatchSites lets the last match win.
    Sorted = false;
}

TKvoIEExtMusicCenterParamsItem::~TKvoIEExtMusicCenterParamsItem() = default;

// Called on the list root, which has the same class as its sites and becomes the new site's owner
// and parent.
TKvoIEExtMusicCenterParamsItem* TKvoIEExtMusicCenterParamsItem::AddSite() {
    auto* site = new TKvoIEExtMusicCenterParamsItem(this);
    TUltraLinkObject::Add(site);
    return site;
}

// ------------------------------------------------------------------ filter

TKvoIEExtMusicCenterPlayFilter::TKvoIEExtMusicCenterPlayFilter(TUltraComponent* Owner, const QString& Folder)
    : TKvoIEExtNewLinkFilterObject(Owner), ParamsItems(std::make_unique<TKvoIEExtMusicCenterParamsItem>()) {
    // ReceiveMessage tells the three kinds of report apart by these numbers, so they are
    // registered before any scan can start.
    FDataMsg = RegisterWindowMessage(QStringLiteral("UltraWebScanDataScanData"));
    FErrorMsg = RegisterWindowMessage(QStringLiteral("UltraWebScanDataScanError"));
    FCompleteMsg = RegisterWindowMessage(QStringLiteral("UltraWebScanDataScanComplete"));
    LoadSites(Folder);
}

TKvoIEExtMusicCenterPlayFilter::~TKvoIEExtMusicCenterPlayFilter() {
    // Scans still running must not report to a window that is gone.
    CurrentSite = nullptr;
    for (int i = 0; i < ParamsItems->GetCount(); ++i)
        if (auto* site = ParamsItems->GetSite(i)) {
            // A report delivered during Stop finds CurrentSite null and is ignored.
            site->ScanData->Stop();
            site->ScanData->ReceiveWnd = nullptr;
        }
    // The window's callback captures this object, so the window must not outlive it.
    if (FReceiver) DestroyMessageWindow(FReceiver);
}

// Accepts only relative names without a parent step. Backslashes are turned first so that
// "..\a.ini" splits into ".." and "a.ini" and is refused, while "sub\a.ini" and "a..b.ini" pass.
// The colon test also catches "C:a.ini", which is not an absolute path.
bool TKvoIEExtMusicCenterPlayFilter::IsSafeSiteName(const QString& Name) {
    if (Name.isEmpty()) return false;
    QString n = Name;
    n.replace(u'\\', u'/');
    if (n.startsWith(u'/') || QDir::isAbsolutePath(n) || n.contains(u':')) return false;
    for (const QString& part : n.split(u'/'))
        if (part == QLatin1String("..")) return false;
    return true;
}

void TKvoIEExtMusicCenterPlayFilter::LoadSites(const QString& Folder) {
    // CurrentSite points into the list about to be cleared, so it is reset first. Without a list
    // file the filter ends up with no sites and matches nothing.
    CurrentSite = nullptr;
    ParamsItems->Clear();
    FFolder = Folder.isEmpty() ? GetLanguagePath() : Folder;
    FFolder = PlatformPath::WithSlash(FFolder);
    const QString list = ExistingFile(FFolder + QStringLiteral("MusicCenterParams.ini"));
    if (list.isEmpty()) return;
    TUltraRegIniFile ini;
    ini.SetPath(list);
    const QString section = QStringLiteral("Sites");
    // The number of keys caps a wrong Count: with Count=1000 and the keys Count, Site0 and Site1
    // the loop runs 3 times, and the empty Site2 is skipped.
    const int count = std::min(ini.ReadSectionInteger(section, QStringLiteral("Count"), 0),
                               static_cast<int>(ini.ReadSectionKeys(section).size()));
    for (int n = 0; n < count; ++n) {
        const QString name = ini.ReadSectionString(section, QStringLiteral("Site%1").arg(n), QString());
        if (name.isEmpty()) continue;
        // The list names files beside it; nothing outside that folder is read.
        if (!IsSafeSiteName(name)) {
            qWarning("Site file name refused (not inside its folder): %s", qPrintable(name));
            continue;
        }
        const QString file = ExistingFile(FFolder + name);
        if (file.isEmpty()) continue;
        LoadSite(ParamsItems->AddSite(), file);
    }
}

void TKvoIEExtMusicCenterPlayFilter::LoadSite(TKvoIEExtMusicCenterParamsItem* Site, const QString& FileName) {
    if (!Site) return;
    TUltraRegIniFile ini;
    ini.SetPath(FileName);
    const QString general = QStringLiteral("General");
    Site->PlaylistPartUrls.clear();
    const int count = std::min(ini.ReadSectionInteger(general, QStringLiteral("PlaylistPartUrlCount"), 0),
                               static_cast<int>(ini.ReadSectionKeys(general).size()));
    for (int n = 0; n < count; ++n) {
        const QString prefix = ini.ReadSectionString(general, QStringLiteral("PlaylistPartUrl%1").arg(n), QString());
        // An empty prefix would match every address in MatchSites, so it is never stored.
        if (!prefix.isEmpty()) Site->PlaylistPartUrls.append(prefix);
    }
    const QString method = ini.ReadSectionString(general, QStringLiteral("DataGetMethod"), QString()).trimmed();
    // Set before the name is looked up, so a missing name gets the browser fetch without a
    // warning.
    Site->DataGetMethod = ugmWebBrowser;
    if (!method.isEmpty()) {
        bool found = false;
        for (int i = 0; i < 3; ++i)
            if (method.compare(QLatin1String(kMethodNames[i]), Qt::CaseInsensitive) == 0) {
                Site->DataGetMethod = static_cast<TWebScanGetMethod>(i);
                found = true;
            }
        // A name the program does not know keeps the browser fetch, so one
        // typing error does not cost the site.
        if (!found)
            qWarning("Unknown DataGetMethod \"%s\" in %s; the browser fetch is used", qPrintable(method),
                     qPrintable(FileName));
    }
    Site->ScanData->Items->Clear();
    try {
        Site->ScanData->LoadFromIni(&ini, QStringLiteral("PartnerParamsScanFields"));
    } catch (const std::exception& e) {
        // A broken rule section leaves the site without rules: its scans
        // fail at once and hand over an empty playlist.
        qWarning("Scan rules of %s not loaded: %s", qPrintable(FileName), e.what());
        // Some rules may have been added before the exception; a partial set is not kept.
        Site->ScanData->Items->Clear();
    }
}

void TKvoIEExtMusicCenterPlayFilter::Run() {
    TKvoIEExtFilterObject::Run();
    // In any other mode the filter only resets its flags and the chain goes on.
    if (Mode == 1) MatchSites();
}

void TKvoIEExtMusicCenterPlayFilter::MatchSites() {
    if (Url.isEmpty()) return;
    // From here on reports of an earlier scan are dropped, even if no site matches the new
    // address. An empty address returns before this and leaves that scan's site in place.
    CurrentSite = nullptr;
    // Every matching pair would start the scan again and only the last one
    // is collected: find that one and start it once.
    TKvoIEExtMusicCenterParamsItem* last = nullptr;
    // The loop runs to its end on purpose: if sites 0 and 2 both match, site 2 is used. Prefixes
    // are compared without regard to case.
    for (int i = 0; i < ParamsItems->GetCount(); ++i) {
        TKvoIEExtMusicCenterParamsItem* site = ParamsItems->GetSite(i);
        if (!site) continue;
        for (const QString& prefix : site->PlaylistPartUrls)
            if (Url.size() >= prefix.size() &&
                QStringView(Url).left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0)
                last = site;
    }
    if (!last) return;
    CurrentSite = last;
    ScanPlaylistPage(Url);
}

void TKvoIEExtMusicCenterPlayFilter::ScanPlaylistPage(const QString& Address) {
    if (Address.isEmpty() || !CurrentSite) return;
    if (OnStarting) OnStarting(this);
    if (!CurrentSite) return;  // the handler may have reloaded the sites
    FTitles.clear();
    FArtists.clear();
    // Taken only after OnStarting has returned, since a reload there replaces the site objects.
    TUltraWebScanData* scan = CurrentSite->ScanData.get();
    // A scan of this site still running ends without a word: its "stopped"
    // report must not hand over the new scan's empty lists.
    scan->ReceiveWnd = nullptr;
    scan->Stop();
    // Method, window and address all have to be set before Start.
    scan->GetMethod = CurrentSite->DataGetMethod;
    scan->ReceiveWnd = ReceiveWindow();
    scan->SetURL(Address);
    scan->Start();
    // Reached only once a scan was started; an address that fits no site leaves the flags alone
    // and opens normally.
    SetHandled();
    StopChain();
}

TUltraMessageWindow* TKvoIEExtMusicCenterPlayFilter::ReceiveWindow() {
    // Created at the first scan and then shared by all sites, so reports are told apart by their
    // WParam.
    if (!FReceiver)
        FReceiver = CreateMessageWindow(QStringLiteral("TKvoIEExtMusicCenterReceiver"),
                                        [this](TMessage& msg) { ReceiveMessage(msg); });
    return FReceiver;
}

void TKvoIEExtMusicCenterPlayFilter::ReceiveMessage(TMessage& msg) {
    if (!CurrentSite) return;
    TUltraWebScanData* scan = CurrentSite->ScanData.get();
    // WParam holds the address of the reporting scan and is only compared, never followed, so a
    // late report from another site's scan is harmless.
    if (msg.WParam != reinterpret_cast<quintptr>(scan)) return;
    if (msg.Msg == FDataMsg) {
        const QString value = scan->ScanResult;
        // The message carries no text; value and rule are read from the scan object. Empty values
        // are skipped, so the two lists can differ in length.
        if (value.isEmpty() || !scan->ScanItem) return;
        if (scan->ScanItem->Title.compare(QLatin1String("SongTitle"), Qt::CaseInsensitive) == 0) FTitles.append(value);
        else if (scan->ScanItem->Title.compare(QLatin1String("ArtistTitle"), Qt::CaseInsensitive) == 0)
            FArtists.append(value);
    } else if (msg.Msg == FErrorMsg || msg.Msg == FCompleteMsg) {
        // An error is followed by the completion: hand the lists over once.
        CurrentSite = nullptr;
        // The handler gets copies because it may start another scan, which clears both members.
        const QStringList titles = FTitles;
        const QStringList artists = FArtists;
        if (OnPlaylist) OnPlaylist(this, titles, artists);
    }
}
