#include "download/multilinkdownloadurlitem.h"

#include <atomic>

#include "download/downloadtick.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultrastream.h"

namespace {
std::atomic<quint64> gNextLinkSerial{1};
}

ULTRA_REGISTER_CLASS(TUltraMultiLinkDownloadUrlItem);

TUltraMultiLinkDownloadUrlItem::TUltraMultiLinkDownloadUrlItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner), FConnection(std::make_unique<TUltraDownloadFileItem>()), FSerial(gNextLinkSerial++) {
    if (auto* container = dynamic_cast<TUltraMultiLinkDownloadUrlItem*>(Owner)) Job = container->Job;
    BindConnection();
}

TUltraMultiLinkDownloadUrlItem::~TUltraMultiLinkDownloadUrlItem() {
    if (FWatchdog) FWatchdog->stop();
    FConnection.reset();
}

TUltraMultiLinkDownloadUrlItem* TUltraMultiLinkDownloadUrlItem::NewLink() {
    return new TUltraMultiLinkDownloadUrlItem(this);
}

TUltraMultiLinkDownloadUrlItem* TUltraMultiLinkDownloadUrlItem::GetLink(int Index) const {
    return static_cast<TUltraMultiLinkDownloadUrlItem*>(GetItem(Index));
}

TUltraMultiLinkDownloadUrlItem* TUltraMultiLinkDownloadUrlItem::FindBySerial(quint64 Serial) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetLink(i)->Serial() == Serial) return GetLink(i);
    return nullptr;
}

TUltraLinkObject* TUltraMultiLinkDownloadUrlItem::CreateItemByClassName(const QString& Name) {
    // Links read from a record belong to this container's job.
    if (Name.compare(QLatin1String("TUltraMultiLinkDownloadUrlItem"), Qt::CaseInsensitive) == 0)
        return new TUltraMultiLinkDownloadUrlItem(this);
    return TUltraItemObject::CreateItemByClassName(Name);
}

void TUltraMultiLinkDownloadUrlItem::BindConnection() {
    TUltraDownloadFileItem* c = FConnection.get();
    c->OnData = [this](TUltraDownloadFileItem*, QByteArrayView chunk) -> qint64 {
        UpdateSpeed();
        if (!Job) return 0;
        // Handled before the callback returns: the chunk is valid only now.
        return Job->HandleDataArrived(this, chunk);
    };
    c->OnRangeEnding = [this](TUltraDownloadFileItem*) {
        if (Job) Job->ExtendWholeFileLink(this);
    };
    c->OnDone = [this](TUltraDownloadFileItem*) {
        UpdateSpeed();
        if (!Job || !Job->Man) return;
        Job->Man->PostOutward(7, Job, 0);
        Job->Man->PostInner(TUltraMultiLinkDownloadMan::imRangeDone, Job, this);
    };
    c->OnFailed = [this](TUltraDownloadFileItem*) {
        ErrorTick = TDownloadTick::Now();
        if (!FWatchdog) {
            FWatchdog = std::make_unique<QTimer>();
            FWatchdog->setSingleShot(true);
            QObject::connect(FWatchdog.get(), &QTimer::timeout, [this] { WatchdogTick(); });
        }
        const int ms = Job && Job->Man ? Job->Man->LinkWatchdogMs : 5000;
        FWatchdog->start(std::max(0, ms));
    };
    c->OnClosed = [this](TUltraDownloadFileItem*) {
        ClosedFlag = true;
        if (ClosedCallback) {
            auto callback = std::move(ClosedCallback);
            ClosedCallback = nullptr;
            callback(Job, this);
        }
    };
}

void TUltraMultiLinkDownloadUrlItem::WatchdogTick() {
    // A failure is told to the job only when the link was not stopped since.
    if (Job && Job->Man && Job->IsActive()) Job->Man->PostInner(TUltraMultiLinkDownloadMan::imUrlFailed, Job, this);
}

void TUltraMultiLinkDownloadUrlItem::SetUrl(const QString& AUrl) {
    Url = AUrl;
    FConnection->SetUrl(AUrl);
}

void TUltraMultiLinkDownloadUrlItem::RestartConnection() {
    if (FWatchdog) FWatchdog->stop();
    ClosedFlag = false;
    Probing = false;
    ++FRunSerial;
    FConnection->OnHeader = nullptr;
    if (Job && Job->Man) FConnection->StallTimeoutMs = Job->Man->StallTimeoutMs;
    FConnection->SetUrl(Url);
    FConnection->Start();
    Speed = 0;
    StartTick = TDownloadTick::Now();
}

void TUltraMultiLinkDownloadUrlItem::ProbeLink() {
    if (FWatchdog) FWatchdog->stop();
    ++FRunSerial;
    Probing = true;
    FConnection->OnHeader = [this](TUltraDownloadFileItem*) {
        if (Job && Job->Man) Job->Man->PostInner(TUltraMultiLinkDownloadMan::imHeaderEnd, Job, this);
    };
    if (Job && Job->Man) FConnection->StallTimeoutMs = Job->Man->StallTimeoutMs;
    FConnection->StartProbe();
}

void TUltraMultiLinkDownloadUrlItem::StopConnection() {
    if (FWatchdog) FWatchdog->stop();
    ++FRunSerial;
    Probing = false;
    FConnection->Stop();
    UpdateSpeed();
}

void TUltraMultiLinkDownloadUrlItem::UpdateSpeed() {
    const qint64 elapsed = TDownloadTick::Now() - StartTick;
    if (elapsed > 0) Speed = FConnection->Received / (elapsed / 1000.0);
}

void TUltraMultiLinkDownloadUrlItem::AssignTo(TUltraComponent* Target) const {
    auto* t = dynamic_cast<TUltraMultiLinkDownloadUrlItem*>(Target);
    if (!t) return;
    t->SetUrl(Url);
    FConnection->AssignTo(t->FConnection.get());
}

void TUltraMultiLinkDownloadUrlItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteString(Url);
    FConnection->SaveToStream(Stream);
    TUltraItemObject::SaveToStream(Stream);
}

void TUltraMultiLinkDownloadUrlItem::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) {
        Url = Stream->ReadString();
        FConnection->LoadFromStream(Stream);
        // The URL decides the credentials; the parts are derived again.
        const QString user = FConnection->UserName, pass = FConnection->Password;
        FConnection->SetUrl(Url);
        if (FConnection->UserName.isEmpty()) FConnection->UserName = user;
        if (FConnection->Password.isEmpty()) FConnection->Password = pass;
    }
    TUltraItemObject::LoadFromStream(Stream);
    for (int i = 0; i < GetCount(); ++i) GetLink(i)->Job = Job;
}
