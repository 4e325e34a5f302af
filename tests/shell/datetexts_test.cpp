// Dates as a person reads them in the window the program's own start
// builds: the now-playing list's date columns are written as the program
// writes dates ("yyyy-M-d" and "h:mm:ss"), the same in every interface
// language and never in the system's or Qt's locale form ("12/15/26
// 7:37:20 PM UTC", "2026/12/15 下午7:37").
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/library/librarypagecontract.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "shell/programstart.h"

#include <QTreeView>

namespace {

class NowPlayingDates : public ProgramWindowTest {};

}  // namespace

TEST_F(NowPlayingDates, TheDateColumnsReadAsTheProgramWritesDatesInEveryLanguage) {
    const QString song = MakeTaggedSong(music.path(), "dated", "Dated", "Band");
    ASSERT_FALSE(song.isEmpty()) << "ffmpeg or lame failed";
    struct Cell {
        int column;
        QDateTime when;
        const char* text;
    };
    // An evening (no "PM", no leading zeros in month and day) and a morning
    // (one-digit hour, two-digit minutes and seconds).
    const Cell cells[] = {
        {TKvoPlaylistModel::colAddTime, QDateTime(QDate(2026, 12, 15), QTime(19, 37, 20)), "2026-12-15 19:37:20"},
        {TKvoPlaylistModel::colLastPlay, QDateTime(QDate(2027, 3, 5), QTime(7, 8, 9)), "2027-3-5 7:08:09"},
    };
    for (int language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        SCOPED_TRACE(language);
        TUltraLangDispatcher::SetActiveLanguage(language);
        ASSERT_NO_FATAL_FAILURE(Start());
        const TKvoSongInfo added = window->AddFileToLibrary(song, false);
        ASSERT_TRUE(added.Valid);
        TKvoSongItem* item = window->Core().Library().SongsManager->LocalMan()->MediaManager->Songs()->FindSongById(
            int32_t(added.SongId));
        ASSERT_NE(item, nullptr);
        for (const Cell& c : cells)
            (c.column == TKvoPlaylistModel::colAddTime ? item->AddTime : item->LastPlayTime) = c.when;
        // The library's command that puts a song into the now-playing list.
        window->EnsurePlayCenter();
        auto* page = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
        ASSERT_TRUE(page);
        const int row = window->Core().Library().SongsManager->AddSongToNowPlayings(item);
        ASSERT_GE(row, 0);
        window->SwitchToPage(cpPlayCenter);
        for (const Cell& c : cells) {
            const QModelIndex cell = page->treePlaylist->model()->index(row, c.column);
            EXPECT_EQ(cell.data().toString(), QString::fromUtf8(c.text)) << c.column;
        }
        window.reset();
        ForgetProgramStart();
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}
