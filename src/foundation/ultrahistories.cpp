#include "foundation/ultrahistories.h"

#include "foundation/ultrareginifile.h"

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

TUltraHistroyItem* TUltraWebBrowserHistories::CreateItem() {
    return new TUltraWebBrowserHistoryItem(this);
}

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

void TUltraMRUItem::LoadFromIni() {
    Clear();
    FMaxItemCount = FIniFile->ReadInteger(QStringLiteral("MaxItemCount"), 20);
    for (int i = 1; i <= FMaxItemCount; ++i) {
        const QString v = FIniFile->ReadString(KeyPrefix + QString::number(i), QString());
        if (!v.isEmpty()) AddNew()->Value = v;
    }
}

void TUltraMRUItem::SaveToIni() {
    FIniFile->WriteInteger(QStringLiteral("MaxItemCount"), FMaxItemCount);
    for (int i = 1; i <= FMaxItemCount; ++i) {
        const TUltraMRUItem* e = GetMRUItem(i - 1);
        FIniFile->WriteString(KeyPrefix + QString::number(i), e ? e->Value : QString());
    }
    FIniFile->UpdateFile();
}
