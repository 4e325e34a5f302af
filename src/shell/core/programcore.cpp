#include "shell/core/programcore.h"

#include "shell/core/coredownloads.h"

TKvoProgramCore::TKvoProgramCore(const TKvoCoreSettings& Settings, QObject* Parent)
    : QObject(Parent), FSettings(Settings) {
    qRegisterMetaType<TKvoFinishedDownload>();
    qRegisterMetaType<TJobSerial>("TJobSerial");
}

TKvoProgramCore::~TKvoProgramCore() {
    // The engines' last events, while they stop, reach no listener.
    blockSignals(true);
    FDownloads.reset();
}

TKvoCoreDownloads& TKvoProgramCore::Downloads() {
    if (!FDownloads) FDownloads = std::make_unique<TKvoCoreDownloads>(*this);
    return *FDownloads;
}

#include "moc_programcore.cpp"
