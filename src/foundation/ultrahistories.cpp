#include "foundation/ultrahistories.h"

#include "foundation/ultrareginifile.h"

#include <QList>
#include <algorithm>

TUltraHistories::TUltraHistories(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

TUltraHistroyItem* TUltraHistories::CreateItem() { return new TUltraHistroyItem(this); }

bool TUltraHistories::Back() {
    if (FPosition < 1) return false;
    --FPosition;
    if (FPosition < 1) {
        FBof = true;
        DoChange();
    }
    return true;
}

bool TUltraHistories::Forward() {
    if (FPosition >= GetCount() - 1) return false;
    ++FPosition;
    if (FPosition >= GetCount() - 1) {
        FEof = true;
        DoChange();
    }
    return true;
}

TUltraHistroyItem* TUltraWebBrowserHistories::CreateItem() { return new TUltraWebBrowserHistoryItem(this); }

TUltraWebBrowserHistoryItem* TUltraWebBrowserHistories::CurrentBrowserItem() const {
    return GetBrowserItem(Position());
}

TUltraMRUItem::TUltraMRUItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner), FIniFile(std::make_unique<TUltraRegIniFile>(this)) {}

TUltraMRUItem::~TUltraMRUItem() = default;

TUltraMRUItem* TUltraMRUItem::AddNew() {
    auto* item = new TUltraMRUItem(this);
    Add(item);
    return item;
}

namespace {

// Up to this many numbered keys are read and written one by one. A larger
// "MaxItemCount" (the file is the user's; nothing bounds the number) would
// mean billions of keys: past this count only the numbered keys the section
// really holds are read, or blanked on save, which gives the same list.
constexpr int kDenseKeyCount = 4096;

// The numbers n in (from, to] for which the section holds the key
// KeyPrefix + n, in ascending order.
QList<int> NumberedKeysPresent(TUltraRegIniFile* ini, const QString& prefix, int from, int to) {
    QList<int> out;
    // The lookup trims the key's start, so the prefix is matched that way.
    QString folded = (prefix + QLatin1Char('0')).trimmed().toCaseFolded();
    folded.chop(1);
    for (const QString& key : ini->ReadSectionKeys(ini->Section)) {
        const QString k = key.toCaseFolded();
        if (!k.startsWith(folded)) continue;
        const QString digits = k.mid(folded.size());
        bool ok = false;
        const int n = digits.toInt(&ok);
        // Only the spelling the numbered lookup uses: no sign, no leading 0.
        if (!ok || n <= from || n > to || QString::number(n) != digits) continue;
        if ((prefix + digits).trimmed().toCaseFolded() != k) continue;
        out.append(n);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

void TUltraMRUItem::LoadFromIni() {
    Clear();
    FMaxItemCount = FIniFile->ReadInteger(QStringLiteral("MaxItemCount"), 20);
    auto take = [this](int i) {
        const QString v = FIniFile->ReadString(KeyPrefix + QString::number(i), QString());
        if (!v.isEmpty()) AddNew()->Value = v;
    };
    const int dense = std::min(FMaxItemCount, kDenseKeyCount);
    for (int i = 1; i <= dense; ++i) take(i);
    if (FMaxItemCount > dense) {
        for (int i : NumberedKeysPresent(FIniFile.get(), KeyPrefix, dense, FMaxItemCount)) take(i);
    }
}

void TUltraMRUItem::SaveToIni() {
    FIniFile->WriteInteger(QStringLiteral("MaxItemCount"), FMaxItemCount);
    auto put = [this](int i) {
        const TUltraMRUItem* e = GetMRUItem(i - 1);
        FIniFile->WriteString(KeyPrefix + QString::number(i), e ? e->Value : QString());
    };
    const int dense = std::min(FMaxItemCount, std::max(kDenseKeyCount, GetCount()));
    for (int i = 1; i <= dense; ++i) put(i);
    if (FMaxItemCount > dense) {
        for (int i : NumberedKeysPresent(FIniFile.get(), KeyPrefix, dense, FMaxItemCount)) put(i);
    }
    FIniFile->UpdateFile();
}
