#pragma once
// The now-playing page on its own, without a main window: what it asks of
// the rest of the program is done by nobody, except that it may be given the
// library's songs manager.
#include "shell/pages/nowplaying/nowplayingpagecontract.h"

struct TNowPlayingPageAlone final : TKvoNowPlayingPageNeeds {
    explicit TNowPlayingPageAlone(TKvoSongsManager* Songs = nullptr) : songs(Songs) {}
    void PlayingChanged() override {}
    void ShowPlayingSong() override {}
    void PlayPositionChanged() override {}
    void PlayDone() override {}
    void PlaybackStopped() override {}
    void ShowPlayState(const QString&) override {}
    void Notify(const QString&, const QString&) override {}
    void NotifyAt(QWidget*, const QString&, int) override {}
    TKvoSongsManager* SongsManager() override { return songs; }
    void AddFileToLibrary(const QString&, bool) override {}
    void StartSearch(const QString&, TKvoSearchStart) override {}
    void SearchLyricOnWeb(const QString&) override {}
    void SearchRingOnWeb(const QString&) override {}
    void ShowPage(int) override {}
    TKvoLocalDownloadManager* DownloadCatalog() override { return nullptr; }
    void DeleteFinishedDownload(const QString&) override {}
    TKvoSongsManager* songs;
};
