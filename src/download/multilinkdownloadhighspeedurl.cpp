/*
 * Keeps a list of URLs ordered by speed, with one class serving as both list and entry. The
 * constructor turns sorting on, AddUrl hands new entries to the base Add, and Compare supplies the
 * order and the test for equal speeds.
 */
#include "download/multilinkdownloadhighspeedurl.h"

#include <cmath>

TUltraMultiLinkDownloadHighSpeedUrl::TUltraMultiLinkDownloadHighSpeedUrl(TUltraComponent* Owner)
    : TUltraItemObject(Owner) {
    SetSorted(true);
}

TUltraMultiLinkDownloadHighSpeedUrl* TUltraMultiLinkDownloadHighSpeedUrl::GetUrlItem(int Index) const {
    return static_cast<TUltraMultiLinkDownloadHighSpeedUrl*>(GetItem(Index));
}

int TUltraMultiLinkDownloadHighSpeedUrl::AddUrl(const QString& AUrl, double ASpeed) {
    auto item = std::make_unique<TUltraMultiLinkDownloadHighSpeedUrl>(this);
    item->Url = AUrl;
    item->Speed = ASpeed;
    auto* raw = item.get();
    const int index = Add(raw);
    if (AddState == 2) return index;  // an equal item is listed: ours is dropped
    // Ownership passes to the list only here; on the early return above, the unique_ptr still
    // deletes the unused entry.
    item.release();
    return index;
}

int TUltraMultiLinkDownloadHighSpeedUrl::IndexOfUrl(const QString& AUrl) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetUrlItem(i)->Url.compare(AUrl, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int TUltraMultiLinkDownloadHighSpeedUrl::Compare(const TUltraLinkObject* Other) const {
    auto* o = dynamic_cast<const TUltraMultiLinkDownloadHighSpeedUrl*>(Other);
    if (!o) return TUltraItemObject::Compare(Other);
    // Fastest first; speeds within one byte per second compare equal.
    return static_cast<int>(std::trunc(std::clamp(o->Speed - Speed, -2.0e9, 2.0e9)));
}

void TUltraMultiLinkDownloadHighSpeedUrl::ExchangeData(TUltraLinkObject* Other) {
    auto* o = dynamic_cast<TUltraMultiLinkDownloadHighSpeedUrl*>(Other);
    if (!o) return;
    std::swap(Url, o->Url);
    std::swap(Speed, o->Speed);
}
