#pragma once
// The web addresses the program opens besides its search engines: the named
// links of the music portal shown in the embedded browser ("WebLinks.ini")
// with the portal's page addresses, and the lyric, ringtone, song and web
// searches for a song, opened through an event (the embedded browser) or in
// the desktop's browser.
//
// No address is built in. The portal base and the search templates come from
// the active language's settings file (GetSettingsIniFileName in the program
// folder): section "Portal", keys "BaseUrl" (the portal's "musics/" folder,
// ending in "/"), "RingSearchUrl", "SongSearchUrl", "WebSearchUrl" and
// "MusicShopUrl"; the lyric template is "SearchUrl" of section "Lyrics", or
// the portal's "lyric_search.html?keyword=%s". In a template the text goes,
// percent-encoded as UTF-8, in place of each "%s"; nothing else is changed.
// Only http and https addresses are ever opened.
#include "foundation/ultracomponent.h"
#include "foundation/ultraitemobject.h"

#include <QString>
#include <cstdint>
#include <functional>

class TKvoWebLinksItem : public TUltraItemObject {
public:
    explicit TKvoWebLinksItem(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    uint8_t Flag = 0;
    QString Url;
    QString Title;
    QString Text;
    void AssignTo(TUltraComponent* Target) const override;
};

class TKvoWebLinksManager : public TUltraItemObject {
public:
    explicit TKvoWebLinksManager(TUltraComponent* Owner = nullptr);

    QString HomeTitle;
    // The embedded browser's home page: the portal base unless replaced.
    QString HomeUrl;
    QString BaseUrl;
    QString LeftFrameUrl;
    QString TopFrameUrl;
    QString LyricBottomFrameUrl;
    QString NormalBottomFrameUrl;
    QString LyricTotalUrl;

    // Reads the links; a missing file changes nothing.
    void LoadFromFile(const QString& FileName) override;
    TKvoWebLinksItem* GetLinkItem(int Index) const { return dynamic_cast<TKvoWebLinksItem*>(GetItem(Index)); }
    // The base + "topframe<1..5>.html", chosen at random; kept in TopFrameUrl.
    QString GetRandomTopFrameUrl();
};

class TKvoMediaFunctionEx;
using TKvoOpenUrlEvent = std::function<void(TKvoMediaFunctionEx* Sender, const QString& Url, const QString& Category)>;
using TKvoSongTextEvent = std::function<void(TKvoMediaFunctionEx* Sender, const QString& Text)>;

class TKvoMediaFunctionEx : public TUltraComponent {
public:
    explicit TKvoMediaFunctionEx(TUltraComponent* Owner = nullptr);

    QString Artist;
    QString Album;
    QString Title;
    // Empty: the portal's lyric search (or the settings file's) is used.
    QString LyricSearchUrl;

    TKvoOpenUrlEvent OnOpenUrl;
    // A command found no address to open (its settings key is absent or
    // empty): the user is told instead of nothing happening.
    std::function<void(TKvoMediaFunctionEx* Sender, const QString& Category)> OnNoAddress;
    TKvoSongTextEvent OnSearchLyric;
    TKvoSongTextEvent OnSearchRing;

    // The settings file read for the portal base and the templates.
    QString SettingsFileName;

    QString GetSongText() const;
    void SearchLyric();
    void SearchRing();
    void SearchSongOnWeb();
    void SearchKeywordOnWeb(const QString& Keyword);
    void OpenMusicShop();
    void ClearSongInfo();
    // Empty address: the portal base. With UseEvent and OnOpenUrl set the
    // event opens it, else the desktop's browser; anything but http and
    // https is refused.
    void OpenUrl(const QString& Url, bool UseEvent, const QString& Category);
    // A command's own address (ring, web search, shop) through the event;
    // an empty one tells OnNoAddress and opens nothing.
    void OpenCommandUrl(const QString& Url, const QString& Category);

    // Template with Text, percent-encoded (UTF-8), in place of each "%s".
    static QString FillTemplate(const QString& Template, const QString& Text);
    // A value of section "Portal" (or of another section) of the settings file.
    QString Setting(const QString& Key, const QString& Section = QStringLiteral("Portal")) const;
    QString PortalBase() const { return Setting(QStringLiteral("BaseUrl")); }
};
