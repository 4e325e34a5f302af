// The main window's search box, transport bar, title and library line.
#include "foundation/ultratext.h"
#include "shell/mainwindow/catalogpanel.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/pages/browser/browserpagecontract.h"
#include "shell/pages/downloads/downloadspagecontract.h"
#include "shell/pages/library/librarypagecontract.h"
#include "shell/pages/nowplaying/nowplayingpagecontract.h"
#include "shell/pages/search/searchpagecontract.h"

#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomediaplayersettings.h"
#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvosearchmodules.h"
#include "search/kvosongsearchcaches.h"
#include "shell/common/mainformats.h"
#include "shell/common/programclock.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/coresearches.h"
#include "shell/core/programcore.h"
#include "shell/messages/fmmessagescenter.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultraballoonhint.h"
#include "widgets/ultratrayicon.h"

#include <QApplication>
#include <QLineEdit>
#include <cmath>

namespace {
// Turns the search box's text, web keywords and the core's state into searches, playback and label
// updates. Searches and web keywords pass through CheckKeywordExists, which looks in the
// now-playing list and then the downloads, and hands its result to a callback that may run after
// the call has returned. Methods that act on playback call NowPlaying(), which builds the page if
// needed, while those that only show state test FPlayPage and leave an unbuilt page alone. The
// title alternates between the song and the download speed through FTitlePhase, FPhaseTick and
// FSpeedText. The helper here counts the existing-song check as on while the settings are not
// there yet.
bool ExistSongsChecked() {
    return !fmGlobalResource || !fmGlobalResource->PlayerSettings ||
           fmGlobalResource->PlayerSettings->Search->ExistSongsChecked;
}
}  // namespace

// Searches only for a keyword that is in neither the now-playing list nor the downloads. The
// search sits in the callback because the check may finish on a later turn of the event loop.
void TfmZynPlayer::actSearchSongExecute() {
    const QString keyword = FSearchBox->cbSearchSong->currentText();
    if (keyword.isEmpty()) {
        ShowBalloonAt(FSearchBox->cbSearchSong, Text("Prompt_InputKeywordToSearch"), bpLeftDown);
        return;
    }
    EnsureSearchCenter();
    CheckKeywordExists(keyword, false, [this, keyword](bool Exists) {
        // The check ran with Quiet false, so PlayExistingSong has already told the user about the
        // song and dealt with it.
        if (Exists) return;
        SwitchToPage(cpSearchCenter);
        if (FSearchPage) {
            // The box shows the keyword as searched, and the search enters
            // it into the history.
            FSearchPage->SetKeyword(keyword);
            FSearchPage->Search(FSearchPage->SearchKeyword());
        }
        ShowPage(cpSearchCenter);
    });
}

// Goes through the same existing-song check as actSearchSongExecute, so a keyword found there is
// not searched.
void TfmZynPlayer::actSearchTrulyExecute() {
    EnsureSearchCenter();
    actSearchSongExecute();
}

// Tries three lyric searches in order and runs the first that fits: the now-playing page's
// command, the search page's command, then the browser with the box's text. A command that is
// missing or disabled falls through to the next case, and the first case does not look at the box
// at all.
void TfmZynPlayer::actSearchLyricExecute() {
    EnsureSearchCenter();
    const QString text = FSearchBox->cbSearchSong->currentText();
    const QString pageKeyword = FSearchPage ? FSearchPage->SearchKeyword() : QString();
    // Case is ignored, so "Blue Sky" in the box matches a page keyword "blue sky". Two empty
    // strings match as well, and then the action's enabled state decides.
    const bool sameKeyword = text.compare(pageKeyword, Qt::CaseInsensitive) == 0;
    bool done = false;
    QWidget* search = PageWidget(cpSearchCenter);
    QAction* playLyric = FPlayPage ? FPlayPage->Command(npcSearchLyric) : nullptr;
    // The action is found by its object name. If the search page gave it another name, this would
    // yield null and the search page's case would be skipped without a message.
    QAction* searchLyric = search ? search->findChild<QAction*>(QStringLiteral("actSearchLyric")) : nullptr;
    if (FCurrentPage == cpPlayCenter && playLyric && playLyric->isEnabled()) {
        playLyric->trigger();
        done = true;
    } else if (FCurrentPage == cpSearchCenter && sameKeyword && searchLyric && searchLyric->isEnabled()) {
        searchLyric->trigger();
        done = true;
    } else if (!text.isEmpty()) {
        // The browser's lyric search is its page's command; without the
        // browser page nothing can show the lyric.
        if (FBrowserPage) {
            FBrowserPage->RunLyricSearch(text);
            done = true;
        }
    }
    if (done) SelectCatalogPage(crBrowser);
    else ShowBalloonAt(FSearchBox->cbSearchSong, Text("Prompt_InputKeywordToSearch"), bpRightDown);
}

// Adds the box's text as it stands, without the existing-song check. Empty text does nothing and
// shows no balloon.
void TfmZynPlayer::actPlayNowExecute() {
    const QString text = FSearchBox->cbSearchSong->currentText();
    if (text.isEmpty()) return;
    // Comes before the list is touched, because the page loads its saved list while it is being
    // built.
    if (!NowPlaying()) return;
    TKvoCoreNowPlaying& play = FCore.NowPlaying();
    play.AddKeyword(text, !play.IsPlaying(), false);
}

void TfmZynPlayer::actDownloadNowExecute() {
    const QString text = FSearchBox->cbSearchSong->currentText();
    if (text.isEmpty()) return;
    // The search page built applied the play-directly settings the link
    // search works by. A running search (now playing's next entry) goes on;
    // the core hands the result to its downloads.
    EnsureSearchCenter();
    FCore.Searches().Modules->SearchCaches->SearchSongLinks(text, TKvoSearchCaller::Downloads, false, nullptr, false);
}

// Calls Then once: at once with false for an empty keyword or a switched-off check, otherwise when
// the list has been looked over. Callers must put work that depends on the answer into Then, not
// after the call. Quiet holds back the notice and the playing, not the answer.
void TfmZynPlayer::CheckKeywordExists(const QString& Keyword, bool Quiet, std::function<void(bool Exists)> Then) {
    if (Keyword.isEmpty() || !ExistSongsChecked()) {
        Then(false);
        return;
    }
    // The lookups compare this cleaned form, while the notice shows the keyword as it was given.
    const QString key = TfmUltraGlobalRes::CleanTitle(Keyword, QLatin1Char(' '));
    // Everything is captured by value because the lambda can outlive this call. Then is moved into
    // it, so the parameter must not be used below. A negative index means the list holds no match.
    auto found = [this, Keyword, key, Quiet, Then = std::move(Then)](int PlaylistIndex) {
        TKvoExistSongs data;
        if (PlaylistIndex >= 0) {
            data.InPlaylist = true;
            data.PlaylistIndex = PlaylistIndex;
        }
        // Runs even after a match in the list, so several flags can be set together.
        // PlayExistingSong settles which one counts.
        CheckDownloadsFor(key, data);
        if (data.Any() && !Quiet) PlayExistingSong(Keyword, data);
        Then(data.Any());
    };
    // A long list is looked over in turns: the window goes on meanwhile.
    if (NowPlaying()) FCore.NowPlaying().FindKeyword(key, this, std::move(found));
    else found(-1);
}

// Gives its answer on return, unlike CheckKeywordExists, and neither notifies nor plays. It also
// ignores the setting that switches the existing-song check off.
bool TfmZynPlayer::CheckExistSongs(const QString& Keyword, TKvoExistSongs& Data) {
    Data = TKvoExistSongs();
    const QString key = TfmUltraGlobalRes::CleanTitle(Keyword, QLatin1Char(' '));
    if (NowPlaying()) {
        const int i = FCore.NowPlaying().IndexOfKeyword(key);
        if (i >= 0) {
            Data.InPlaylist = true;
            Data.PlaylistIndex = i;
        }
    }
    CheckDownloadsFor(key, Data);
    return Data.Any();
}

// Only ever sets flags and never clears them, so the caller must pass fresh data or data holding
// just the playlist result. Running and finished downloads are looked up separately, and one key
// can match both.
void TfmZynPlayer::CheckDownloadsFor(const QString& Key, TKvoExistSongs& Data) {
    EnsureDownloadCenter();
    if (FDownloadPage) {
        const int i = FCore.Downloads().IndexOfDownloadingKeyword(Key);
        // An index at or past the count is treated as no match.
        if (i >= 0 && i < FCore.Downloads().DownloadingCount()) {
            Data.Downloading = true;
            Data.DownloadingIndex = i;
        }
    }
    if (FDownloadPage) {
        const int i = FCore.Downloads().IndexOfDownloadedKeyword(Key);
        if (i >= 0 && i < FCore.Downloads().DownloadedCount()) {
            Data.Downloaded = true;
            Data.DownloadedIndex = i;
        }
    }
}

// The notice names the first match in the order playlist, running download, finished download.
// Playing follows the playlist, then the finished download. A song found as both running and
// finished is announced as downloading but played from the finished entry, and one that is only
// running gets the notice alone.
void TfmZynPlayer::PlayExistingSong(const QString& Keyword, const TKvoExistSongs& Data) {
    const char* key = Data.InPlaylist    ? "Prompt_SearchKeyExistInPlaylist"
                      : Data.Downloading ? "Prompt_SearchKeyExistInDownloading"
                                         : "Prompt_SearchKeyExistInDownloaded";
    Notify(Text("TfmZynPlayer"), Text(key).arg(Keyword));
    if (!NowPlaying()) return;
    TKvoCoreNowPlaying& play = FCore.NowPlaying();
    if (Data.InPlaylist) {
        // A song that is already the playing entry is left as it is rather than started again.
        if (Data.PlaylistIndex >= 0 && Data.PlaylistIndex != play.PlayingIndex()) play.PlayIndex(Data.PlaylistIndex);
    } else if (Data.Downloaded) {
        EnsureDownloadCenter();
        // A finished download needs an entry in the now-playing list before it can play. A
        // negative result means there is no entry to play.
        const int index = play.AddFinishedDownloadEntry(Data.DownloadedIndex);
        if (index >= 0) play.PlayIndex(index);
    }
}

// Mode 0 searches the keyword through the search box and mode 1 adds it to now playing. Another
// value only builds the pages. A keyword that cleans to nothing is dropped before any page is
// built.
void TfmZynPlayer::HandleWebKeyword(const QString& Keyword, int Mode, bool Quiet) {
    const QString key = TfmUltraGlobalRes::CleanTitle(Keyword, QLatin1Char(' '));
    if (key.isEmpty()) return;
    EnsureAllCenters();
    if (Mode == 0) {
        FSearchBox->cbSearchSong->setEditText(key);
        // Quiet has no effect on this path, since the search runs its own check with Quiet false.
        actSearchSongExecute();
    } else if (Mode == 1) {
        CheckKeywordExists(key, Quiet, [this, key, Quiet](bool Exists) {
            if (Exists || !NowPlaying()) return;
            TKvoCoreNowPlaying& play = FCore.NowPlaying();
            // The second argument is true only when nothing is playing and Quiet is false. With a
            // song playing, or with Quiet true, it is false.
            play.AddKeyword(key, !play.IsPlaying() && !Quiet, Quiet);
        });
    }
}

// Moves the focus to the catalog only if the search box holds it, so a keyword change does not
// take the focus from another control.
void TfmZynPlayer::SearchKeywordChanged(const QString& Keyword) {
    FSearchBox->cbSearchSong->setEditText(Keyword);
    if (FSearchBox->cbSearchSong->hasFocus() && isVisible() && FCatalog->treeCatalog->isVisible())
        FCatalog->treeCatalog->setFocus();
}

// Runs when playback changes and when the download speed is reported. No timer is started here, so
// the title changes phase only when one of those calls comes.
void TfmZynPlayer::UpdateTitleAndTrayHint() {
    if (fmUltraGlobalRes && fmUltraGlobalRes->ProgramClosing()) return;
    const QString caption = Text("TfmZynPlayer");
    // Message boxes and balloons carry the program's title in the user's
    // language from now on.
    SetAppTitle(caption);
    QString text = caption;
    // Phase 0 shows the playing song and the other phase the download speed. Either one falls back
    // to the plain program title when it has nothing to show.
    if (FTitlePhase == 0) {
        const int playing = FPlayPage ? FCore.NowPlaying().PlayingIndex() : -1;
        if (FPlayPage && FCore.NowPlaying().IsPlaying() && playing >= 0) {
            const TKvoSongInfo song = FCore.NowPlaying().Entry(playing);
            if (song.Valid)
                text = QStringLiteral(" %1 %2 - [ %3 ]")
                           .arg(TUltraText::ReadableCut(song.Title), TUltraText::ReadableCut(song.Artist), caption);
        }
    } else if (FPages[cpSearchCenter] && !FSpeedText.isEmpty()) {
        text = QStringLiteral("%1 %2 - [ %3 ]").arg(FSpeedText, Text("Label_DownloadSpeed"), caption);
    }
    const uint32_t now = ProgramClock::Ticks();
    // The text was chosen above, so a flip shows only from the next call. After a flip at tick
    // 10000, a call at 15000 keeps the phase and one at 15001 changes it.
    if (now - FPhaseTick > 5000) {
        FTitlePhase = FTitlePhase == 1 ? 0 : 1;
        FPhaseTick = now;
    }
    setWindowTitle(text);
    if (FTrayIcon) FTrayIcon->SetHint(text);
}

// Until both the download and the search page are built, the speed text stays as it was and the
// title is not refreshed from here.
void TfmZynPlayer::UpdateTotalDownloadSpeed() {
    if (!FPages[cpDownloadCenter] || !FPages[cpSearchCenter]) return;
    const double sum = FDownloadPage ? FCore.Downloads().TotalDownloadingSpeed() : 0.0;
    FSpeedText = MainFormats::DownloadSpeedText(sum);
    UpdateTitleAndTrayHint();
}

// Without a valid playing entry the title label keeps its text, and ClearPlayingInfo is what
// empties it. The song panel, the time and the volume are brought up to date either way.
void TfmZynPlayer::ShowPlayingSong() {
    const int playing = FPlayPage ? FCore.NowPlaying().PlayingIndex() : -1;
    if (playing >= 0) {
        const TKvoSongInfo song = FCore.NowPlaying().Entry(playing);
        if (song.Valid) {
            FTransportBar->lbSongTitle->setText(TUltraText::ReadableCut(song.Title) + QStringLiteral(" - ") +
                                                TUltraText::ReadableCut(song.Artist));
            FTransportBar->lbSongTitle->setToolTip(QString());
        }
    }
    UpdateSongPanel();
    ClearStaleSongTime();
    ApplySavedVolume();
}

void TfmZynPlayer::ClearStaleSongTime() {
    // A song not open yet (an online one still looking for its link or
    // filling its cache) has no length: the label shows no time rather than
    // the last song's.
    TKvoPlayCore* core = FPlayPage ? FCore.NowPlaying().NowPlayingList->PlayCore.get() : nullptr;
    if (!core || core->GetLength() == 0) FTransportBar->lbSongTime->clear();
}

void TfmZynPlayer::ClearPlayingInfo() {
    FTransportBar->SetSongTitleText(QString());
    FTransportBar->btnSetPlayNowSongRating->setToolTip(QString());
    FTransportBar->lbSongTime->clear();
    UpdateSongPanel();
    ApplySavedVolume();
    FTransportBar->tbSongPos->setValue(0);
}

// The time label: the position, " | " and the length, each in the one form
// every list shows a length in, so a song's length reads alike everywhere.
QString TfmZynPlayer::PlayTimeText(int64_t Position, int64_t Length) {
    // The list is used without a null check, so the now-playing list must exist before this is
    // called. UpdatePlayPosition makes sure of that by finding the engine first.
    const TKvoSimplePlaylistManager* list = FCore.NowPlaying().NowPlayingList.get();
    const QString at = list->FormatPlayTime(Position);
    // If the position formats to nothing, the length stands alone without the separator: "3:45"
    // rather than " | 3:45".
    return at.isEmpty() ? list->FormatPlayTime(Length) : at + QStringLiteral(" | ") + list->FormatPlayTime(Length);
}

void TfmZynPlayer::UpdatePlayPosition() {
    // While the user drags the slider, both it and the time label are left alone, or playback
    // would pull the slider away from the mouse.
    if (FTransportBar->PositionDragging()) return;
    TKvoPlayCore* core = FPlayPage ? FCore.NowPlaying().NowPlayingList->PlayCore.get() : nullptr;
    if (!core) return;
    const int64_t position = core->GetPosition();
    const int64_t length = core->GetLength();
    if (length > 0) {
        // The length the list shows for the song: the engine's, except
        // where the two differ by the encoder's padding alone.
        const TKvoSimplePlaylistItem* entry = FCore.NowPlaying().NowPlayingList->PlayingItem();
        FTransportBar->lbSongTime->setText(
            PlayTimeText(position, entry && entry->Duration > 0 ? entry->Duration : length));
    } else {
        FTransportBar->lbSongTime->clear();
    }
    // Blocks the slider's signals until the method ends, so that playback progress is not reported
    // as a move by the user.
    const QSignalBlocker quiet(FTransportBar->tbSongPos);
    // The slider shows a percentage of the engine's length, not of the list's duration. Position
    // 50 of 400 is 12.5 and rounds to 13. A length of zero gives 0 and avoids the division.
    FTransportBar->tbSongPos->setValue(length > 0 ? int(std::lround(double(position) / double(length) * 100.0)) : 0);
}

// Maps the slider's percentage onto the engine's volume range and saves the result. Without an
// engine the range is 0 to 100 and the value equals the slider's.
void TfmZynPlayer::SetVolumeFromBar(int Bar) {
    TKvoPlayCore* core = FPlayPage ? FCore.NowPlaying().NowPlayingList->PlayCore.get() : nullptr;
    const int32_t min = core ? core->VolumeMin : 0;
    const int32_t max = core ? core->VolumeMax : 100;
    // With a range of 0 to 255, a slider at 50 gives 127.5, which rounds to 128.
    const int32_t v = int32_t(std::lround(min + double(max - min) * Bar / 100.0));
    if (core) core->SetVolume(v);
    // Saved even when there is no engine, so ApplySavedVolume can hand the value over once there
    // is one.
    if (fmGlobalResource && fmGlobalResource->LocalSettings) {
        fmGlobalResource->LocalSettings->PlaySet()->PlayVolume = v;
        fmGlobalResource->LocalSettings->SaveAll();
    }
}

void TfmZynPlayer::ApplySavedVolume() {
    if (!fmGlobalResource || !fmGlobalResource->LocalSettings) return;
    const int volume = fmGlobalResource->LocalSettings->PlaySet()->PlayVolume;
    if (TKvoPlayCore* core = FPlayPage ? FCore.NowPlaying().NowPlayingList->PlayCore.get() : nullptr)
        core->SetVolume(volume);
    // The slider only displays the saved value here, so its signals are held back and the change
    // does not look like a new choice by the user.
    const QSignalBlocker quiet(FTransportBar->tbVolume);
    FTransportBar->tbVolume->setValue(volume);
}

// Runs whenever the core reports a changed library size, once the library page is wired. With no
// library open, the labels keep their last text.
void TfmZynPlayer::UpdateLibraryLabels() {
    const TKvoCoreLibrary* library = FCore.OpenedLibrary();
    if (!library) return;
    const int songs = library->SongCount();
    // The singular text is for exactly one song, so zero takes the plural.
    lbMediaSongCount->setText(Text(songs == 1 ? "SongCountTitle_One" : "SongCountTitle").arg(songs));
    const int64_t space = library->MediaFilesSpace();
    lbMediaSongsSpace->setText(MainFormats::LibrarySpaceText(space, Text("SongSpaceMTitle"), Text("SongSpaceGTitle")));
    // The message window's library figures are refreshed only while it is showing a message.
    if (FMessagesCenter && FMessagesCenter->Center->MessageShown) FMessagesCenter->Center->RefreshLibraryInfo();
}
