#include "shell/core/programcore.h"

#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/coresearches.h"

TKvoProgramCore::TKvoProgramCore(const TKvoCoreSettings& Settings, QObject* Parent)
    : QObject(Parent), FSettings(Settings) {
    qRegisterMetaType<TKvoFinishedDownload>();
    qRegisterMetaType<TJobSerial>("TJobSerial");
}

TKvoProgramCore::~TKvoProgramCore() {
    // The engines' last events, while they stop, reach no listener.
    blockSignals(true);
    // Now playing first (it plays finished downloads and library songs),
    // then the searches that feed it, the downloads, and the library last.
    FNowPlaying.reset();
    FSearches.reset();
    FDownloads.reset();
    FLibrary.reset();
}

TKvoCoreDownloads& TKvoProgramCore::Downloads() {
    if (!FDownloads) FDownloads = std::make_unique<TKvoCoreDownloads>(*this);
    return *FDownloads;
}

TKvoCoreNowPlaying& TKvoProgramCore::NowPlaying() {
    if (!FNowPlaying) FNowPlaying = std::make_unique<TKvoCoreNowPlaying>(*this);
    return *FNowPlaying;
}

TKvoCoreSearches& TKvoProgramCore::Searches() {
    if (!FSearches) FSearches = std::make_unique<TKvoCoreSearches>(*this);
    return *FSearches;
}

TKvoCoreLibrary& TKvoProgramCore::Library() {
    if (!FLibrary) FLibrary = std::make_unique<TKvoCoreLibrary>(*this);
    return *FLibrary;
}

#include "moc_programcore.cpp"
