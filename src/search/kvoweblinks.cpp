/*
 * Builds the portal's page addresses and link list from settings files, and turns song details
 * into search addresses that are opened through an event or in the desktop's browser. Settings are
 * read through ReadSetting, which gives an empty text for anything absent, and that empty text
 * travels on through FillTemplate. The commands end in OpenUrl, directly or through
 * OpenCommandUrl, where the address is checked before it is opened.
 */
#include "search/kvoweblinks.h"

#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultrashell.h"
#include "platform/desktopshell.h"
#include "platform/platformpath.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>
#include <QtDebug>

namespace {

// A folder of that name counts as no file: both callers take the empty result as "nothing to
// read".
QString ExistingFile(const QString& Path) {
    const QString found = PlatformPath::FindExisting(Path);
    return !found.isEmpty() && QFileInfo(found).isFile() ? found : QString();
}

// Opens the file anew on each call, so a value edited while the program runs is seen by the next
// command. A missing file and a missing key give the same empty text.
QString ReadSetting(const QString& File, const QString& Section, const QString& Key) {
    const QString path = ExistingFile(File);
    if (path.isEmpty()) return QString();
    TUltraRegIniFile ini;
    ini.SetPath(path);
    return ini.ReadSectionString(Section, Key, QString());
}

QString DefaultSettingsFile() { return AppPath() + GetSettingsIniFileName(); }

}  // namespace

// ---------------------------------------------------------------- links

void TKvoWebLinksItem::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    auto* t = dynamic_cast<TKvoWebLinksItem*>(Target);
    if (!t) return;
    t->Flag = Flag;
    t->Url = Url;
    t->Title = Title;
    t->Text = Text;
}

TKvoWebLinksManager::TKvoWebLinksManager(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      HomeTitle(TUltraLangTable(QStringLiteral("WebLinks")).GetText(QStringLiteral("HomeTitle"))) {
    // Used when the language table has no text for the title.
    if (HomeTitle.isEmpty()) HomeTitle = QString::fromUtf8("首页");
    BaseUrl = ReadSetting(DefaultSettingsFile(), QStringLiteral("Portal"), QStringLiteral("BaseUrl"));
    HomeUrl = BaseUrl;
    LeftFrameUrl = BaseUrl + QStringLiteral("leftframe.html");
    LyricBottomFrameUrl = BaseUrl + QStringLiteral("bottomframelyric.html");
    NormalBottomFrameUrl = BaseUrl + QStringLiteral("bottomframenormal.html");
    LyricTotalUrl = BaseUrl + QStringLiteral("lyrictop.html");
}

void TKvoWebLinksManager::LoadFromFile(const QString& FileName) {
    const QString path = ExistingFile(FileName);
    if (path.isEmpty()) return;
    // Cleared only after the file was found, so a missing file leaves the earlier links in place.
    Clear();
    TUltraRegIniFile ini;
    ini.SetPath(path);
    const int count = ini.ReadSectionInteger(QStringLiteral("Global"), QStringLiteral("LinkCount"), 0);
    // Names are read as the count says, up to the last name the file really
    // has: a count of billions would otherwise hang the browser's start.
    int last = -1;
    for (const QString& key : ini.ReadSectionKeys(QStringLiteral("Global"))) {
        if (!key.startsWith(QStringLiteral("LinkName"), Qt::CaseInsensitive)) continue;
        bool ok = false;
        // 8 is the length of "LinkName": "LinkName12" gives 12, while a key with no number after
        // the prefix fails the conversion and is passed over.
        const int n = key.mid(8).toInt(&ok);
        if (ok && n > last) last = n;
    }
    // With a count of 1000 and "LinkName4" as the highest name, limit is 5 and the loop reads
    // names 0 to 4.
    const int limit = last + 1;
    for (int i = 0; i < count && i < limit; ++i) {
        const QString name =
            ini.ReadSectionString(QStringLiteral("Global"), QStringLiteral("LinkName%1").arg(i), QString());
        auto* link = new TKvoWebLinksItem(this);
        link->Title = ini.ReadSectionString(name, QStringLiteral("Title"), QString());
        link->Url = ini.ReadSectionString(name, QStringLiteral("Url"), QString());
        Add(link);
    }
    LyricTotalUrl = ini.ReadSectionString(QStringLiteral("Links"), QStringLiteral("LyricTotalUrl"),
                                          BaseUrl + QStringLiteral("lyrictop.html"));
}

QString TKvoWebLinksManager::GetRandomTopFrameUrl() {
    // The upper bound is exclusive, so n is 1 to 5.
    const int n = QRandomGenerator::global()->bounded(1, 6);
    TopFrameUrl = BaseUrl + QStringLiteral("topframe%1.html").arg(n);
    return TopFrameUrl;
}

// ---------------------------------------------------------------- song functions

TKvoMediaFunctionEx::TKvoMediaFunctionEx(TUltraComponent* Owner)
    : TUltraComponent(Owner), SettingsFileName(DefaultSettingsFile()) {}

QString TKvoMediaFunctionEx::Setting(const QString& Key, const QString& Section) const {
    return ReadSetting(SettingsFileName, Section, Key);
}

QString TKvoMediaFunctionEx::FillTemplate(const QString& Template, const QString& Text) {
    // An empty template must stay empty: the callers take an empty address as "nothing set".
    if (Template.isEmpty()) return QString();
    // The encoded text is plain ASCII, so Latin-1 loses nothing. "a b&c" becomes "a%20b%26c",
    // which keeps the "&" from starting another query parameter.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(Text));
    QString out = Template;
    out.replace(QStringLiteral("%s"), encoded);
    return out;
}

QString TKvoMediaFunctionEx::GetSongText() const { return Artist.isEmpty() ? Title : Title + u' ' + Artist; }

// The template is taken from LyricSearchUrl, then from the settings file, then from the portal
// base. It stays empty only when the portal base is empty too, so OpenUrl has no page to fall back
// on and the user is told through OnNoAddress.
void TKvoMediaFunctionEx::SearchLyric() {
    const QString text = GetSongText();
    if (OnSearchLyric) OnSearchLyric(this, text);
    QString tpl = LyricSearchUrl;
    if (tpl.isEmpty()) tpl = Setting(QStringLiteral("SearchUrl"), QStringLiteral("Lyrics"));
    if (tpl.isEmpty()) {
        const QString base = PortalBase();
        if (!base.isEmpty()) tpl = base + QStringLiteral("lyric_search.html?keyword=%s");
    }
    OpenUrl(FillTemplate(tpl, text), true, QStringLiteral("Lyric"));
}

void TKvoMediaFunctionEx::SearchRing() {
    const QString text = GetSongText();
    // The event comes in addition to the page: the address is opened whether or not a handler is
    // set.
    if (OnSearchRing) OnSearchRing(this, text);
    OpenCommandUrl(FillTemplate(Setting(QStringLiteral("RingSearchUrl")), text), QStringLiteral("Ring"));
}

void TKvoMediaFunctionEx::SearchSongOnWeb() {
    OpenCommandUrl(FillTemplate(Setting(QStringLiteral("SongSearchUrl")), GetSongText()), QStringLiteral("SongSearch"));
}

void TKvoMediaFunctionEx::SearchKeywordOnWeb(const QString& Keyword) {
    OpenCommandUrl(FillTemplate(Setting(QStringLiteral("WebSearchUrl")), Keyword), QStringLiteral("SongSearch"));
}

void TKvoMediaFunctionEx::OpenMusicShop() { OpenCommandUrl(Setting(QStringLiteral("MusicShopUrl")), QString()); }

void TKvoMediaFunctionEx::OpenCommandUrl(const QString& Url, const QString& Category) {
    // A command without an address of its own says so: the portal's home
    // page is no search result nor shop, and the library's search box would
    // otherwise leave for it on every Enter.
    if (Url.isEmpty()) {
        if (OnNoAddress) OnNoAddress(this, Category);
        return;
    }
    OpenUrl(Url, true, Category);
}

void TKvoMediaFunctionEx::ClearSongInfo() {
    Artist.clear();
    Album.clear();
    Title.clear();
}

void TKvoMediaFunctionEx::OpenUrl(const QString& Url, bool UseEvent, const QString& Category) {
    // Only an empty address falls back to the portal base. One that is filled but no web address
    // is logged and dropped, without OnNoAddress.
    const QString address = Url.isEmpty() ? PortalBase() : Url;
    // Settings files and templates are text anyone can edit: nothing but a
    // web page is opened from them.
    if (!DesktopShell::IsWebAddress(address)) {
        if (!address.isEmpty()) qWarning("Not a web address, not opened: %s", qPrintable(address));
        else if (OnNoAddress) OnNoAddress(this, Category);
        return;
    }
    if (UseEvent && OnOpenUrl) {
        OnOpenUrl(this, address, Category);
        return;
    }
    OpenUrlInBrowser(address);
}
