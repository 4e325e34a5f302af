#pragma once
// One link of a download job: an alternative URL of the file with its own
// connection, its speed, its retry count and an error watchdog. It turns the
// connection's callbacks into the job's inner messages. The same class is
// the container of a job's links (its children, in priority order).
#include <QTimer>
#include <functional>
#include <memory>

#include "download/downloadfileitem.h"
#include "foundation/ultraitemobject.h"

class TUltraMultiLinkDownloadItem;

class TUltraMultiLinkDownloadUrlItem : public TUltraItemObject {
public:
    explicit TUltraMultiLinkDownloadUrlItem(TUltraComponent* Owner = nullptr);
    ~TUltraMultiLinkDownloadUrlItem() override;

    // The owning job; a link created inside a link container takes the
    // container's job.
    TUltraMultiLinkDownloadItem* Job = nullptr;
    QString Url;
    qint32 RetryCount = 0;
    double Speed = 0;
    qint64 StartTick = 0;
    qint64 ErrorTick = 0;
    bool ClosedFlag = false;
    // What happens once a stop asked by the job has completed.
    std::function<void(TUltraMultiLinkDownloadItem*, TUltraMultiLinkDownloadUrlItem*)> ClosedCallback;

    // A process-wide number of this link object: messages name links by it,
    // so a message for a link freed since finds nothing.
    quint64 Serial() const { return FSerial; }
    // Changes whenever the connection is started anew; a message about an
    // earlier run of the connection is dropped.
    quint64 RunSerial() const { return FRunSerial; }
    // A probe of this link is under way (not stored).
    bool Probing = false;
    // The size this link's probe answered (0: none yet; not stored).
    qint64 ProbedSize = 0;

    TUltraDownloadFileItem* Connection() const { return FConnection.get(); }

    // Container operations.
    TUltraMultiLinkDownloadUrlItem* NewLink();
    TUltraMultiLinkDownloadUrlItem* GetLink(int Index) const;
    TUltraMultiLinkDownloadUrlItem* FindBySerial(quint64 Serial) const;

    void SetUrl(const QString& AUrl);
    void RestartConnection();
    void ProbeLink();
    void StopConnection();
    void UpdateSpeed();

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    TUltraLinkObject* CreateItemByClassName(const QString& Name) override;
    QString ClassName() const override { return QStringLiteral("TUltraMultiLinkDownloadUrlItem"); }

private:
    void BindConnection();
    void WatchdogTick();

    std::unique_ptr<TUltraDownloadFileItem> FConnection;
    std::unique_ptr<QTimer> FWatchdog;
    quint64 FSerial;
    quint64 FRunSerial = 0;
};
