/*
 * Moves the search box's keywords between the settings INI and the item list, and owns the search
 * page's helpers. The list holds history entries first and presets after them, with HistoryCount
 * as the border. LoadHistory sets that border and MaxCount, AddKeyword moves the border as entries
 * come and go, and SaveHistory uses it to leave the presets out.
 */
#include "search/kvosearchmodules.h"

#include "foundation/apppaths.h"
#include "foundation/ultrahistories.h"
#include "foundation/ultrareginifile.h"
#include "platform/platformpath.h"
#include "search/kvoautodownload.h"
#include "search/kvosearchkeywordutils.h"
#include "search/kvosongsearchcaches.h"

#include <algorithm>

namespace {

const QString& HistorySection() {
    static const QString s = QStringLiteral("SearchKeyList");
    return s;
}

// A preset file is the user's: past this many keys only the ones written
// are worth a look, and reading billions of absent keys would hang the page.
constexpr int kMaxPresetKeys = 10000;

// A path that is not found comes back unchanged, so the INI object still has a file name to work
// with.
QString ExistingOr(const QString& Path) {
    const QString found = PlatformPath::FindExisting(Path);
    return found.isEmpty() ? Path : found;
}

// Loading and saving share this setup so that both meet the same section and keys. The empty
// prefix goes with the plain number keys "1", "2" and so on that LoadHistory reads itself.
void PrepareMru(TUltraMRUItem& Mru) {
    Mru.IniFile()->SetPath(ExistingOr(AppPath() + AppIniFileName()));
    Mru.IniFile()->Section = HistorySection();
    Mru.KeyPrefix.clear();
}

}  // namespace

int TKvoSearchHistoriesManager::HistoryEntries(const QStringList& Items) const {
    if (HistoryCount < 0) return static_cast<int>(Items.size());
    // The list belongs to the caller and may have become shorter than the stored count: 7 against
    // 5 items gives 5.
    return std::min(HistoryCount, static_cast<int32_t>(Items.size()));
}

void TKvoSearchHistoriesManager::LoadHistory(QStringList* Items, QString* Text) {
    if (!Items) return;
    TUltraMRUItem mru;
    PrepareMru(mru);
    mru.LoadFromIni();
    Items->clear();
    if (mru.MaxItemCount() < 1) {
        // A count below 1 would keep no history at all: it reads as the
        // default, and the entries up to it are taken.
        MaxCount = 20;
        for (int i = 1; i <= MaxCount; ++i) {
            const QString v = mru.IniFile()->ReadString(QString::number(i), QString());
            if (!v.isEmpty()) Items->append(v);
        }
    } else {
        MaxCount = mru.MaxItemCount();
        for (int i = 0; i < mru.GetCount() && i < MaxCount; ++i) Items->append(mru.GetMRUItem(i)->Value);
    }
    if (Text) Text->clear();
    // Has to come last, because the list size at this moment becomes the border between history
    // and presets.
    LoadPresetKeys(Items);
}

void TKvoSearchHistoriesManager::LoadPresetKeys(QStringList* Items) {
    if (!Items) return;
    TUltraRegIniFile ini;
    ini.SetPath(ExistingOr(PresetFile.isEmpty() ? AppPath() + QStringLiteral("PresetSearchKeys.ini") : PresetFile));
    const QString section = QStringLiteral("SearchKeys");
    const int count = ini.ReadSectionInteger(section, QStringLiteral("Count"), 0);
    if (count <= 0) {
        HistoryCount = -1;
        return;
    }
    // Taken before the presets are appended: 3 history entries and 4 presets give a count of 3 in
    // a list of 7.
    HistoryCount = static_cast<int32_t>(Items->size());
    const int n = std::min(count, kMaxPresetKeys);
    for (int i = 0; i < n; ++i)
        Items->append(ini.ReadSectionString(section, QStringLiteral("Item%1").arg(i), QString()));
}

void TKvoSearchHistoriesManager::AddKeyword(QStringList* Items, const QString& Keyword) {
    if (!Items || Keyword.isEmpty()) return;
    qsizetype found = -1;
    for (qsizetype i = 0; i < Items->size(); ++i) {
        if (Items->at(i).compare(Keyword, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        Items->prepend(Keyword);
        // At -1 the whole list is history and its size is the count, so there is nothing to raise.
        if (HistoryCount >= 0) ++HistoryCount;
    } else if (found < HistoryEntries(*Items)) {
        Items->removeAt(found);
        Items->prepend(Keyword);
    } else {
        return;  // a preset keyword stays where it is
    }
    // At most MaxCount history entries, the oldest dropped first; the
    // presets below them are never touched.
    while (HistoryEntries(*Items) > std::max(MaxCount, 0) && HistoryEntries(*Items) > 0) {
        Items->removeAt(HistoryEntries(*Items) - 1);
        if (HistoryCount > 0) --HistoryCount;
    }
}

void TKvoSearchHistoriesManager::SaveHistory(const QStringList* Items) {
    if (!Items) return;
    TUltraMRUItem mru;
    PrepareMru(mru);
    mru.SetMaxItemCount(MaxCount);
    const int n = std::min(HistoryEntries(*Items), MaxCount);
    // Written in list order, so the newest keyword is stored first.
    for (int i = 0; i < n; ++i) mru.AddNew()->Value = Items->at(i);
    mru.SaveToIni();
}

// The limits apply in this setter alone; LoadHistory takes over a stored count of 1 or more as it
// is.
void TKvoSearchHistoriesManager::SetMaxCount(int32_t Value) { MaxCount = std::clamp(Value, 5, 50); }

// Members are built in the order the class declares them, so KeywordUtils exists when its pointer
// is handed to AutoDownload.
TKvoSearchModules::TKvoSearchModules(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      KeywordUtils(std::make_unique<TKvoSearchKeywordUtils>()),
      Histories(std::make_unique<TKvoSearchHistoriesManager>(this)),
      AutoDownload(std::make_unique<TKvoAutoDownload>(this, KeywordUtils.get())),
      SearchCaches(std::make_unique<TKvoSongSearchCaches>(this)) {}

// Reverse of construction: AutoDownload goes before the KeywordUtils object it was given a pointer
// to.
TKvoSearchModules::~TKvoSearchModules() {
    SearchCaches.reset();
    AutoDownload.reset();
    Histories.reset();
    KeywordUtils.reset();
}
