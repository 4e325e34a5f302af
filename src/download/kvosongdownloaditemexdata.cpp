/*
 * Carries a song's search result, target catalog and per-link entries along with a download job,
 * and writes them to and reads them from a stream. An entry reaches its link through its parent's
 * Job, so Job must be set before Link() can find anything. Serials stand in for pointers to links
 * and catalogs, and 0 means none. Neither Job nor the serials go into the record, so they have to
 * be set again after a load into a new object.
 */
#include "download/kvosongdownloaditemexdata.h"

#include "download/kvolocaldownloadmanager.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadurlitem.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "search/kvoonlinesonglinkdataitem.h"

ULTRA_REGISTER_CLASS(TKvoSongDownloadItemExData);
ULTRA_REGISTER_CLASS(TKvoSongDownloadUrlItemExData);

TUltraComponent* JobUserData(const TUltraMultiLinkDownloadItem* Job) {
    return Job ? static_cast<TUltraComponent*>(Job->Data()) : nullptr;
}

void SetJobUserData(TUltraMultiLinkDownloadItem* Job, TUltraComponent* UserData) {
    if (Job) Job->SetData(static_cast<void*>(UserData));
}

TKvoSongDownloadUrlItemExNotifyMsg::TKvoSongDownloadUrlItemExNotifyMsg(TUltraComponent* Owner)
    : TUltraItemObject(Owner), Time(QDateTime::currentDateTime()) {}

// ------------------------------------------------------------ per-link entry

TKvoSongDownloadUrlItemExData::TKvoSongDownloadUrlItemExData(TUltraComponent* Owner)
    : TUltraItemObject(Owner), NotifyMsg(std::make_unique<TKvoSongDownloadUrlItemExNotifyMsg>(this)) {}

TUltraMultiLinkDownloadUrlItem* TKvoSongDownloadUrlItemExData::Link() const {
    if (FLinkSerial == 0) return nullptr;
    // The cast also gives null for an entry that has no parent or sits under a parent of another
    // class.
    const auto* data = dynamic_cast<const TKvoSongDownloadItemExData*>(ParentLink());
    if (!data || !data->Job) return nullptr;
    return data->Job->Urls()->FindBySerial(FLinkSerial);
}

void TKvoSongDownloadUrlItemExData::SetLink(TUltraMultiLinkDownloadUrlItem* ALink) {
    FLinkSerial = ALink ? ALink->Serial() : 0;
}

void TKvoSongDownloadUrlItemExData::AssignTo(TUltraComponent* Target) const {
    // Only the serial is copied, so the target looks it up in its own parent's job, which may give
    // nullptr.
    if (auto* t = dynamic_cast<TKvoSongDownloadUrlItemExData*>(Target)) t->FLinkSerial = FLinkSerial;
}

// ------------------------------------------------------------ user data

TKvoSongDownloadItemExData::TKvoSongDownloadItemExData(TUltraComponent* Owner)
    : TUltraItemObject(Owner), SearchResult(std::make_unique<TKvoOnlineSongLinkDataItem>()) {}

TKvoSongDownloadItemExData::~TKvoSongDownloadItemExData() { FreeAll(); }

TKvoLocalDownItemObject* TKvoSongDownloadItemExData::Catalog() const {
    return TKvoLocalDownItemObject::FindBySerial(FCatalogSerial);
}

void TKvoSongDownloadItemExData::SetCatalogItem(TKvoLocalDownItemObject* Node) {
    const quint64 serial = Node ? Node->Serial() : 0;
    // While the serial is still 0, passing no node returns here, so a title read from a record
    // survives.
    if (serial == FCatalogSerial) return;
    FCatalogSerial = serial;
    CatalogTitle = Node ? Node->Title : QString();
}

void TKvoSongDownloadItemExData::ResetUrlEntries(int Count) {
    Clear();
    for (int i = 0; i < Count; ++i) Add(new TKvoSongDownloadUrlItemExData(this));
}

TKvoSongDownloadUrlItemExData* TKvoSongDownloadItemExData::GetEntry(int Index) const {
    // Relies on the children being per-link entries, the one class that ResetUrlEntries and
    // CreateItemByClassName make.
    return static_cast<TKvoSongDownloadUrlItemExData*>(GetItem(Index));
}

void TKvoSongDownloadItemExData::AssignTo(TUltraComponent* Target) const {
    auto* t = dynamic_cast<TKvoSongDownloadItemExData*>(Target);
    if (!t) return;
    SearchResult->AssignTo(t->SearchResult.get());
    t->Job = Job;
    // This call may take the node's current title, or clear the target's title when the node was
    // deleted, so the stored title must be copied after it.
    t->SetCatalogItem(Catalog());
    t->CatalogTitle = CatalogTitle;
}

TUltraLinkObject* TKvoSongDownloadItemExData::CreateItemByClassName(const QString& Name) {
    if (Name.compare(QLatin1String("TKvoSongDownloadUrlItemExData"), Qt::CaseInsensitive) != 0) return nullptr;
    return new TKvoSongDownloadUrlItemExData(this);
}

void TKvoSongDownloadItemExData::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    SearchResult->SaveToStream(Stream);
    Stream->WriteString(CatalogTitle);
    TUltraItemObject::SaveToStream(Stream);
}

void TKvoSongDownloadItemExData::LoadFromStream(TUltraStream* Stream) {
    const qint32 version = Stream->ReadInteger();
    // Checked before any field is touched, so a refused record leaves this object as it was.
    if (version != 1)
        throw EUltraStreamError(QStringLiteral("The download's song data has the unknown version %1.").arg(version));
    SearchResult->LoadFromStream(Stream);
    CatalogTitle = Stream->ReadString();
    TUltraItemObject::LoadFromStream(Stream);
}
