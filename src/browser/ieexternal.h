#pragma once
// The navigation filters of the embedded browser: every address a tab is
// about to open (and every new window a page asks for) runs through a chain
// of filters before the tab lets it load. A filter may take the navigation
// over; the tab then cancels it and the filter turns the address into an
// action of the program:
//   1. the search-song filter finds the keyword of a web search site's
//      result address ("IEExternal.ini", section "SearchSongUrlTags") and
//      hands it to OnKeyword;
//   2. the play-URL filter reports addresses of media files to OnPlayUrl
//      (it never takes a navigation over);
//   3. the music-center filter (musiccenterfilter.h) turns a portal's
//      playlist page into a background scan of titles and artists.
//
// Only navigations a user or the program started reach the chain: the tab
// decides that (htmlviewwnd.h). Everything runs on the main thread; the
// chain's Url, Handled and GoBackRequested describe its last run only.
#include "foundation/ultracomponent.h"
#include "foundation/ultraitemobject.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TUltraRegIniFile;
class TKvoIEExtMusicCenterPlayFilter;

class TKvoIEExtFilterObject : public TUltraItemObject {
public:
    explicit TKvoIEExtFilterObject(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}

    uint8_t FilterKinds = 0;  // bit 0: takes the address about to be opened
    bool Handled = false;
    bool ContinueChain = true;
    bool GoBackRequested = false;

    virtual void SetHandled() { Handled = true; }
    virtual void StopChain() { ContinueChain = false; }
    virtual void RequestGoBack() { GoBackRequested = true; }
    virtual void LoadSettings(TUltraRegIniFile* Ini) {}
    virtual void SaveSettings(TUltraRegIniFile* Ini) {}
    // The base step every filter's run starts with: clears the run's flags.
    virtual void Run();
};

class TKvoIEExtNewLinkFilterObject : public TKvoIEExtFilterObject {
public:
    explicit TKvoIEExtNewLinkFilterObject(TUltraComponent* Owner = nullptr) : TKvoIEExtFilterObject(Owner) {
        FilterKinds = 1;
    }
    QString Url;
    virtual void SetUrl(const QString& Value) { Url = Value; }
};

// One search-address rule; the four texts are kept upper-cased.
class TKvoIEExtSearchUrlTag : public TUltraItemObject {
public:
    explicit TKvoIEExtSearchUrlTag(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    QString UrlPrefix;    // UrlItem<n>
    QString KeyText;      // KeyItem<n>
    QString CheckText;    // CheckItem<n>
    QString UncheckText;  // UncheckItem<n>

    void AssignTo(TUltraComponent* Target) const override;
    // On a list root: appends a new empty rule.
    TKvoIEExtSearchUrlTag* Add();
    TKvoIEExtSearchUrlTag* GetTag(int Index) const { return dynamic_cast<TKvoIEExtSearchUrlTag*>(GetItem(Index)); }
};

class TKvoIEExtSearchSongUrlFilter : public TKvoIEExtNewLinkFilterObject {
public:
    explicit TKvoIEExtSearchSongUrlFilter(TUltraComponent* Owner = nullptr);
    ~TKvoIEExtSearchSongUrlFilter() override;

    std::unique_ptr<TKvoIEExtSearchUrlTag> Tags;
    std::function<void(TKvoIEExtSearchSongUrlFilter* Sender, const QString& Keyword)> OnKeyword;

    void Run() override;
    // The index of the first matching rule and the raw (undecoded) keyword;
    // -1 and an empty keyword when none matches.
    int MatchUrl(const QString& Url, QString& Keyword) const;
    int IsSearchUrl(const QString& Url) const {
        QString k;
        return MatchUrl(Url, k);
    }
    void LoadSettings(TUltraRegIniFile* Ini) override;
    void SaveSettings(TUltraRegIniFile* Ini) override;

    // A raw keyword as the user typed it: entities and character references
    // decoded, and each run of percent-escapes read as UTF-8 when it is
    // valid UTF-8, else as GB18030 (the two encodings search sites use).
    // "+" stays "+".
    static QString DecodeKeyword(const QString& Raw);
};

class TKvoIEExtPlayUrlFilter : public TKvoIEExtNewLinkFilterObject {
public:
    explicit TKvoIEExtPlayUrlFilter(TUltraComponent* Owner = nullptr) : TKvoIEExtNewLinkFilterObject(Owner) {}
    std::function<void(TKvoIEExtPlayUrlFilter* Sender, const QString& Url)> OnPlayUrl;
    void Run() override;
};

class TKvoIEExtFilters : public TUltraItemObject {
public:
    explicit TKvoIEExtFilters(TUltraComponent* Owner = nullptr);
    ~TKvoIEExtFilters() override;

    QString Url;
    bool Handled = false;
    bool GoBackRequested = false;
    TKvoIEExtSearchSongUrlFilter* SearchSongFilter = nullptr;     // first child
    TKvoIEExtPlayUrlFilter* PlayUrlFilter = nullptr;              // second child
    TKvoIEExtMusicCenterPlayFilter* MusicCenterFilter = nullptr;  // third child

    // Reads every filter's settings from a readable INI file.
    void LoadFromFile(const QString& Path) override;
    // Stores Url and runs the chain; read Handled and GoBackRequested after.
    void FilterUrl(const QString& Url);
    // True when a filter stopped the chain.
    virtual bool RunFilters();
};

class TKvoIEExternal : public TUltraComponent {
public:
    explicit TKvoIEExternal(TUltraComponent* Owner = nullptr);
    ~TKvoIEExternal() override;

    std::unique_ptr<TKvoIEExtFilters> Filters;
    // The language's rules file; empty, or a file that is not there:
    // AppPath + "IEExternal.ini", where older copies kept their rules.
    QString IniFileName;

    void LoadFilters();
};
