/*
 * Decides whether a search result passes the automatic-download rules, which LoadSettings copies
 * from the search settings. CanAutoDownload checks words, format, link count and engines in turn,
 * and the first check that fails refuses the result. Its words can come from
 * GetFirstBatchKeywordWords. The test does not look at Enabled or WaitTime, so those are left to
 * the caller.
 */
#include "search/kvoautodownload.h"

#include "formats/formats.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "search/kvosearchkeywordutils.h"

void TKvoBatchSearchKeyItem::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    // A target of another type receives only what the base class copies.
    auto* t = dynamic_cast<TKvoBatchSearchKeyItem*>(Target);
    if (!t) return;
    t->Keyword = Keyword;
    t->Value1 = Value1;
    t->Value2 = Value2;
    t->Flag = Flag;
}

TKvoAutoDownload::TKvoAutoDownload(TUltraComponent* Owner, TKvoSearchKeywordUtils* Utils)
    : TUltraItemObject(Owner), BatchKeys(std::make_unique<TKvoBatchSearchKeyItem>(this)), KeywordUtils(Utils) {}

TKvoAutoDownload::~TKvoAutoDownload() = default;

void TKvoAutoDownload::LoadSettings(const TKvoMediaPlayerSetSearch& Search) {
    Enabled = Search.AutoDownloadEnabled;
    // The setting is in seconds: 30 becomes 30000 ms.
    WaitTime = Search.BatchSeachWaitTime * 1000;
    FormatLimited = Search.AutoDownFormatUsed;
    Formats = Search.UsedFormats;
    EngineLimited = Search.AutoDownEngineLimited;
    // Empty entries must go, since every engine text contains the empty string and one would let
    // all results through.
    LimitedEngines = Search.AutoDownLimitedEngines.split(u',', Qt::SkipEmptyParts);
    SingleUrlOnly = Search.AutoDownAutoDownAloneUrlLimited;
    ExactMatch = Search.AutoDownDetectSongInfoExactly;
}

TKvoAutoDownloadSongType TKvoAutoDownload::FormatIndexOfSongType(TKvoSongType SongType) {
    switch (SongType) {
    case mafWMA: return adstWMA;
    case mafRM: return adstRM;
    case mafSWF: return adstSWF;
    // Song types without a case of their own are judged by the MP3 bit.
    default: return adstMP3;
    }
}

bool TKvoAutoDownload::CanAutoDownload(const TKvoAutoDownCheckValidData& Data, const QStringList& Words) const {
    const QString title = TfmUltraGlobalRes::CleanTitle(Data.Title);
    const QString artist = TfmUltraGlobalRes::CleanTitle(Data.Artist);
    const QString album = TfmUltraGlobalRes::CleanTitle(Data.Album);
    const QString info = title + u' ' + artist + u' ' + album;
    for (const QString& w : Words) {
        // An empty word (the blanks around a "-" give them) says nothing
        // about the song; counting it would refuse every such keyword.
        if (w.isEmpty()) continue;
        // Exact matching wants the word to equal a whole field, ignoring case: "moon" fits the
        // title "Moon" but not "Moon River". Otherwise the word may stand anywhere in the joined
        // text, but its case must agree.
        bool ok;
        if (ExactMatch) {
            ok = false;
            for (const QString* t : {&title, &artist, &album})
                if (!t->isEmpty() && w.compare(*t, Qt::CaseInsensitive) == 0) ok = true;
        } else {
            ok = info.contains(w, Qt::CaseSensitive);
        }
        if (!ok) return false;
    }
    // With the default mask of MP3 and WMA, a mafRM song maps to adstRM, whose bit is clear, and
    // is refused.
    if (FormatLimited && !(Formats & (1u << FormatIndexOfSongType(Data.SongType)))) return false;
    if (SingleUrlOnly && Data.UrlCount != 1) return false;
    // An empty engine list sets no limit, even with the option on; otherwise one listed engine
    // found in the text is enough.
    if (EngineLimited && !LimitedEngines.isEmpty()) {
        const QString engines = Data.Engines.toUpper();
        bool any = false;
        for (const QString& e : LimitedEngines)
            if (engines.contains(e.toUpper())) any = true;
        if (!any) return false;
    }
    return true;
}

bool TKvoAutoDownload::GetFirstBatchKeywordWords(QStringList& Words) const {
    Words.clear();
    const TKvoBatchSearchKeyItem* first = BatchKeys->GetKeyItem(0);
    if (!first) return false;
    TKvoSearchKeywordUtils::SplitKeyword(first->Keyword, Words);
    return true;
}
