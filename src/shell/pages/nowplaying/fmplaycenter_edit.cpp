// The now-playing page's commands that add entries from downloads, search
// results and the library, and that delete, search again, rate, sort and
// save the list.
#include "shell/pages/nowplaying/fmplaycenter.h"

#include "download/kvolocaldownloadmanager.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultratext.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "platform/desktopshell.h"
#include "platform/turnwork.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "shell/common/fmsongproperties.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/pages/nowplaying/playcentershared.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "widgets/fmaskproblem.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ratingmenu.h"
#include "widgets/ultrainputbox.h"

#include <QActionGroup>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <algorithm>
#include <utility>

namespace {

using playcenter::FileExists;
using playcenter::PlayerSettings;

// True when Path lies inside Folder (both made absolute and clean).
bool IsInside(const QString& Path, const QString& Folder) {
    if (Path.isEmpty() || Folder.isEmpty()) return false;
    const QString p = QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
    QString f = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
    if (!f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return p.startsWith(f, Qt::CaseSensitive);
}

}  // namespace

// ---- the library

void TfmPlayCenter::AddToLibrary(const QString& Path) {
    // The list is linked to the library once the core has one; the page
    // makes none. The user is not told of each song.
    if (SongsMan()) FCore.Library().AddFileToLibrary(Path, false);
}

TfmSongProperties* TfmPlayCenter::SongProperties() {
    // The one window every page shares, made by the library's face manager.
    TKvoSongsManager* songs = SongsMan();
    if (!songs) return nullptr;
    songs->FaceMan->CreateSongPropertiesForm();
    return dynamic_cast<TfmSongProperties*>(TKvoWindowsFaceManager::SongPropertiesForm());
}

// ---- adding entries

void TfmPlayCenter::AddAllDownloaded() {
    TKvoLocalDownloadManager* catalog = FCore.Downloads().CatalogMan.get();
    const TKvoLocalDownItemObject* done = catalog ? catalog->CompleteCatalog() : nullptr;
    if (!done) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (int i = 0; i < done->GetCount(); ++i)
        if (const TKvoLocalDownItemObject* n = done->GetItem(i)) FPart.AddFinishedDownload(n->Job());
    QApplication::restoreOverrideCursor();
    RefreshList();
    FPart.Save();
}

int TfmPlayCenter::AddSearchResult(const QString& Keyword, const TKvoOnlineSongLinkDataItem* Result, uint8_t SongType,
                                   const QString& Title, const QString& Artist, const QString& Album, int32_t Size,
                                   bool PlayNow) {
    return FPart.AddSearchResult(Keyword, Result, SongType, Title, Artist, Album, Size, PlayNow);
}

int TfmPlayCenter::AddLibrarySong(TKvoSongItem* Song, int Index) {
    const int at = FPart.AddLibrarySong(Song, Index);
    // An entry searched online (the file is gone) comes into view too.
    ShowNewEntry(at, false);
    return at;
}

// ---- deleting

bool TfmPlayCenter::IsProgramDownload(const QString& Path) const {
    if (IsInside(Path, GetCachesPath())) return true;
    if (FCore.Downloads().IndexOfCompletedEntryPath(Path) < 0) return false;
    const TKvoMediaPlayerSettings* s = PlayerSettings();
    const QString folder = s ? s->Download->DownloadTargetFolder : QString();
    return IsInside(Path, folder.isEmpty() ? TKvoMediaPlayerSetDownload::DefaultDownloadTargetFolder() : folder);
}

void TfmPlayCenter::DropDownloadedFile(TKvoSimplePlaylistItem* Entry) {
    if (!Entry || Entry->FilePath.isEmpty()) return;
    const QString path = Entry->FilePath;
    // A user's own file is never deleted, nor is its finished entry lost.
    if (!IsProgramDownload(path)) return;
    // A finished download leaves the core's catalog with its file (the
    // download page's finished list follows; a file the trash refuses is
    // deleted for good only when the user says so).
    if (FCore.Downloads().IndexOfCompletedEntryPath(path) >= 0) FCore.Downloads().DeleteCompletedEntryByPath(path);
    else if (FileExists(path)) DesktopShell::MoveToTrash(path);
}

void TfmPlayCenter::DeleteSongFiles(QList<int> Rows) {
    std::sort(Rows.begin(), Rows.end());
    Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
    // The files go first: the rows' entries are gone afterwards.
    for (int r : Rows) {
        TKvoSimplePlaylistItem* e = Manager->GetItem(r);
        if (!e) continue;
        if (r == Manager->PlayingIndex) {
            Manager->Stop();
            Manager->PlayingIndex = -1;
        }
        Manager->DiscardCache(e);
        DropDownloadedFile(e);
    }
    const bool wasPlaying = Manager->Playing;
    DeleteRows(Rows);
    if (!wasPlaying) SetPlayingLook(false);
    FPart.Save();
}

void TfmPlayCenter::DeleteOnlineEntries() {
    QList<int> rows;
    for (int i = 0; i < Manager->GetCount(); ++i)
        if (Manager->GetItem(i)->ItemKind == TKvoPlayItemKind::OnlineSong) rows << i;
    LeaveRows(rows);
    // Entries that go drop their play cache; the current one follows.
    FPart.DeleteOnlineEntries();
}

QString TfmPlayCenter::EntryKeyword(const TKvoSimplePlaylistItem* Entry) const {
    if (Entry->LinkGroups && Entry->LinkGroups->GetCount() > 0) {
        const QString k = Entry->KeywordText();
        if (!k.isEmpty()) return k;
    }
    if (!Entry->Keyword.isEmpty()) return Entry->Keyword;
    return Entry->Title;
}

void TfmPlayCenter::ReCacheEntry(int Row, const QString& Keyword) {
    TKvoSimplePlaylistItem* e = Manager->GetItem(Row);
    if (!e || Keyword.isEmpty()) return;
    const bool wasCurrent = Manager->Playing && Row == Manager->PlayingIndex;
    const bool idle = !Manager->Playing;
    if (wasCurrent) Manager->Stop();
    Manager->DiscardCache(e);
    DropDownloadedFile(e);
    if (e->LinkGroups) e->LinkGroups->Clear();
    e->SelectedLink = -1;
    e->Title = Keyword;
    e->Keyword = Keyword;
    // A user's own file stays; the entry now stands for a search.
    e->ItemKind = TKvoPlayItemKind::OnlineSong;
    e->FilePath.clear();
    if (wasCurrent || idle) FPart.PlayIndex(Row);
    else Manager->SearchItemLinks(e);
    RefreshList();
    FPart.Save();
}

void TfmPlayCenter::ReSearchEntry(int Row, const QString& Keyword) {
    TKvoSimplePlaylistItem* e = Manager->GetItem(Row);
    if (!e || Keyword.isEmpty()) return;
    if (!e->LinkGroups || e->LinkGroups->GetCount() == 0) e->Title = Keyword;
    else e->LinkGroups->GetGroupItem(0)->Result->SearchKeyword = Keyword;
    // The search takes over: nothing plays in the entry's place.
    if (Manager->Playing && Row == Manager->PlayingIndex) {
        Manager->Stop();
        SetPlayingLook(false);
    }
    if (Row == Manager->PlayingIndex) Manager->PlayingIndex = -1;
    Manager->DiscardCache(e);
    DropDownloadedFile(e);
    DeleteRows({Row});
    FPart.Save();
    FServices.StartSearch(Keyword, ssOnSearchPage);
}

// ---- library songs of the entries

void TfmPlayCenter::RateSelection(int Rate) {
    TKvoSongsManager* songs = SongsMan();
    if (!songs) return;
    for (int r : SelectedRows())
        if (TKvoSimplePlaylistItem* e = Manager->GetItem(r))
            if (TKvoSongItem* s = e->GetSongItem()) songs->SetSongRate(s, Rate);
    songs->SetDataModified(true);
    FPart.Save();
    RepaintList();
}

int TfmPlayCenter::SelectionRating() const {
    // The stars the selected entries' library songs share (entries without
    // a library song are not rated); -1 when none has one or they differ.
    int stars = -1;
    for (int r : SelectedRows()) {
        TKvoSimplePlaylistItem* e = Manager->GetItem(r);
        const TKvoSongItem* s = e ? e->GetSongItem() : nullptr;
        if (!s) continue;
        const int own = std::clamp(int(s->Rate), 0, 10) / 2;
        if (stars >= 0 && own != stars) return -1;
        stars = own;
    }
    return stars < 0 ? -1 : stars * 2;
}

bool TfmPlayCenter::GetSelectedSongItems(std::vector<TKvoSongItem*>& List) const {
    bool added = false;
    for (int r : SelectedRows())
        if (TKvoSimplePlaylistItem* e = Manager->GetItem(r))
            if (TKvoSongItem* s = e->GetSongItem(); s && std::find(List.begin(), List.end(), s) == List.end()) {
                List.push_back(s);
                added = true;
            }
    return added;
}

int TfmPlayCenter::SaveAsPlaylist(const QString& Title) {
    TKvoSongsManager* songs = SongsMan();
    if (!songs || !songs->LocalMan() || Title.isEmpty() || Manager->GetCount() == 0) return -1;
    // The entries as they are now: what the playlist holds whatever the
    // list does meanwhile. Copies of shared texts and song numbers only.
    auto job = std::make_unique<TSaveAsPlaylistJob>();
    const int count = Manager->GetCount();
    job->Picks.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        TKvoSimplePlaylistItem* e = Manager->GetItem(i);
        job->Picks.push_back({e->SongItem, e->FilePath, e->SongItem.IsHeld() ? QString() : e->KeywordText()});
    }
    TKvoMediaManager* media = songs->LocalMan()->MediaManager.get();
    TKvoPlaylistItems* playlist = media->NewPlaylist();
    playlist->SetTitle(Title);
    const int index = media->Playlists()->AddPlaylist(playlist);
    if (index < 0 || media->Playlists()->AddState == 2) return -1;
    job->PlaylistSerial = playlist->Serial();
    // One at a time: this one waits for the one being filled.
    if (FSaveAsPlaylist) {
        FSaveAsPlaylistQueue.push_back(std::move(job));
        return index;
    }
    FSaveAsPlaylist = std::move(job);
    ++FSaveAsPlaylistSerial;
    SaveAsPlaylistTurn(count <= kSaveAsPlaylistAtOnce);
    return index;
}

void TfmPlayCenter::FinishSaveAsPlaylist() {
    while (FSaveAsPlaylist) SaveAsPlaylistTurn(true);
}

void TfmPlayCenter::NextSaveAsPlaylist() {
    if (FSaveAsPlaylist || FSaveAsPlaylistQueue.empty()) return;
    FSaveAsPlaylist = std::move(FSaveAsPlaylistQueue.front());
    FSaveAsPlaylistQueue.pop_front();
    ++FSaveAsPlaylistSerial;
    PostSaveAsPlaylistTurn();
}

void TfmPlayCenter::PostSaveAsPlaylistTurn() {
    const quint64 serial = FSaveAsPlaylistSerial;
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            if (serial != FSaveAsPlaylistSerial) return;
            try {
                SaveAsPlaylistTurn(false);
            } catch (const std::exception& e) {
                qWarning("now playing: saving as a playlist: %s", e.what());
                DropSaveAsPlaylist();
            }
        },
        Qt::QueuedConnection);
}

void TfmPlayCenter::SaveAsPlaylistTurn(bool Finish) {
    if (!FSaveAsPlaylist) return;
    TSaveAsPlaylistJob& job = *FSaveAsPlaylist;
    TKvoSongsManager* songs = SongsMan();
    TKvoMediaManager* media = songs && songs->LocalMan() ? songs->LocalMan()->MediaManager.get() : nullptr;
    TKvoPlaylistItems* playlist = media ? media->Playlists()->FindPlaylistBySerial(job.PlaylistSerial) : nullptr;
    // The library closed or the user deleted the playlist meanwhile: there
    // is nothing left to fill.
    if (!playlist) {
        DropSaveAsPlaylist();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    std::vector<TKvoSongItem*> found;
    int taken = 0;
    while (job.Next < job.Picks.size()) {
        TSaveAsPlaylistJob::TPick& pick = job.Picks[job.Next++];
        // The entry's library song, else the song of its file, which joins
        // the library when it is not there yet (as the entry's own look-up
        // does).
        TKvoSongItem* song = pick.Song.Refresh();
        if (!song && Manager->HasFile(pick.FilePath)) {
            song = media->FindSongByFileName(pick.FilePath);
            if (!song && Manager->OnAddSongItem) {
                TKvoSimplePlaylistItem file;
                file.FilePath = pick.FilePath;
                Manager->OnAddSongItem(Manager.get(), &file);
                song = media->FindSongByFileName(pick.FilePath);
                if (song) song->SetKeyText(pick.Keyword);
            }
        }
        if (song) found.push_back(song);
        TurnWork::Count();
        ++FSaveAsPlaylistPicksPut;
        if (!Finish && ++taken % 64 == 0) {
            TurnWork::Looked();
            if (clock.elapsed() >= kSaveAsPlaylistTurnMs) break;
        }
    }
    songs->AddSongsToPlaylist(found, playlist);
    if (job.Next < job.Picks.size()) {
        PostSaveAsPlaylistTurn();
        return;
    }
    DropSaveAsPlaylist();
    songs->SetDataModified(true);
    songs->RefreshMediaBrowser();
}

void TfmPlayCenter::DropSaveAsPlaylist() {
    if (!FSaveAsPlaylist) return;
    if (FSaveAsPlaylist->Picks.size() < size_t(TKvoSimplePlaylistManager::kFreeApartFrom)) {
        FSaveAsPlaylist.reset();
        NextSaveAsPlaylist();
        return;
    }
    // The picks of a long list share the entries' texts, and once the list
    // is cleared they are their last holders: a million frees, into the
    // heap of the thread that read the list, which the cleared entries'
    // thread may be giving back to the system meanwhile. They are freed as
    // the entries are, and their memory given back after them.
    std::shared_ptr<TSaveAsPlaylistJob> job(std::move(FSaveAsPlaylist));
    Manager->FreeApart([job](int Most) mutable {
        std::vector<TSaveAsPlaylistJob::TPick>& picks = job->Picks;
        picks.resize(picks.size() - std::min(picks.size(), size_t(Most)));
        if (!picks.empty()) return true;
        job.reset();
        return false;
    });
    NextSaveAsPlaylist();
}

void TfmPlayCenter::ShowProperties() {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) return;
    TKvoSongsManager* songs = SongsMan();
    if (!songs) return;
    TfmSongProperties* dialog = SongProperties();
    if (!dialog) return;
    dialog->MediaCenter = songs->MediaCenter();
    dialog->SetSongsManager(songs);
    dialog->ClearSongs();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TKvoSongItem* single = nullptr;
    for (int r : rows)
        if (TKvoSimplePlaylistItem* e = Manager->GetItem(r))
            if (TKvoSongItem* s = e->GetSongItem()) {
                dialog->AddSong(s);
                single = s;
            }
    QApplication::restoreOverrideCursor();
    if (dialog->Songs().empty()) return;
    songs->PauseAllThreads();
    dialog->OnSongChanged = [this](QObject*, TKvoSongItem* Song) {
        // Every entry of the song's file takes its new tags, those of the
        // saved list still being read too.
        FPart.ShowEditedSong(Song);
        RefreshList();
        // The entries took the song's new tags: the list's file too.
        FPart.Save();
    };
    dialog->Execute(rows.size() == 1 ? single : nullptr);
    dialog->OnSongChanged = nullptr;
    songs->ResumeAllThreads();
}

// ---- web functions

void TfmPlayCenter::WebFunction(TKvoSimplePlaylistItem* Entry, const char* BrowserAction) {
    if (!Entry) return;
    // A web search asks for words a person reads: a title of a megabyte from
    // a tag or a page is cut as a window shows it (without the ellipsis)
    // before it is cleaned, so a song's start costs no time in its length.
    QString title = TUltraText::ReadableCut(Entry->Title);
    if (title.size() < Entry->Title.size()) title.chop(1);
    QString text = TfmUltraGlobalRes::CleanTitle(title);
    if (text.isEmpty()) text = QFileInfo(Entry->FilePath).completeBaseName();
    if (text.isEmpty()) return;
    if (qstrcmp(BrowserAction, "actSearchRing") == 0) FServices.SearchRingOnWeb(text);
    else FServices.SearchLyricOnWeb(text);
}

// ---- sorting

void TfmPlayCenter::SortByColumn(int Column, Qt::SortOrder Order) {
    if (Column < 0 || Column >= TKvoPlaylistModel::ColumnCount) return;
    // This sort comes after any still under way.
    StopReadSort();
    // The entries still being read are sorted with the rest once they are in.
    NoteSortDuringRead(Column, Order, false);
    if (Manager->GetCount() < 2) return;
    const TKvoSimplePlaylistItem* current = Manager->PlayingItem();
    // Entries are compared by the texts they show; rating by the library
    // song's rate (6 without one), length and size by number.
    auto key = [this, Column](TKvoSimplePlaylistItem* e) -> QVariant {
        switch (Column) {
        case TKvoPlaylistModel::colLength: return qlonglong(e->Duration);
        case TKvoPlaylistModel::colSize: return qlonglong(e->FileSize);
        case TKvoPlaylistModel::colRating: {
            const TKvoSongItem* s = e->GetSongItem();
            return qlonglong(s ? s->Rate : 6);
        }
        default: return Model->CellText(e, Column);
        }
    };
    std::vector<std::pair<QVariant, int>> keys;
    for (int i = 0; i < Manager->GetCount(); ++i) keys.emplace_back(key(Manager->GetItem(i)), i);
    std::stable_sort(keys.begin(), keys.end(), [Order](const auto& a, const auto& b) {
        int c;
        if (a.first.typeId() == QMetaType::LongLong)
            c = a.first.toLongLong() < b.first.toLongLong() ? -1 : (a.first.toLongLong() > b.first.toLongLong());
        else c = QString::compare(a.first.toString(), b.first.toString(), Qt::CaseInsensitive);
        return Order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    // The list takes the shown order, each entry put in its place once: a
    // look for each entry among the others would take the square of a long
    // list's length.
    const int count = Manager->GetCount();
    std::vector<std::unique_ptr<TUltraLinkObject>> taken(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) taken[size_t(i)] = Manager->Items->SetItem(i, nullptr);
    for (int i = 0; i < count; ++i) Manager->Items->SetItem(i, taken[size_t(keys[size_t(i)].second)].release());
    if (current) Manager->PlayingIndex = Manager->IndexOfItem(current);
    SortColumnIndex = Column;
    SortOrderValue = Order;
    treePlaylist->header()->setSortIndicator(Column, Order);
    RefreshList();
    FPart.Save();
}

// ---- the commands

void TfmPlayCenter::CreateEditActions() {
    actAddAllDownloaded = MakeAction("actAddAllDownloaded", "Caption_AddAllDownloaded");
    actDeleteSongFile = MakeAction("actDeleteSongFile", "Caption_DeleteSongFile");
    actDeletePlaylistOnlineSongs = MakeAction("actDeletePlaylistOnlineSongs", "Caption_DeletePlaylistOnlineSongs");
    actDeletePlayNowSong = MakeAction("actDeletePlayNowSong", "Caption_DeletePlayNowSong");
    actReCacheSong = MakeAction("actReCacheSong", "Caption_ReCacheSong");
    actReSearchSong = MakeAction("actReSearchSong", "Caption_ReSearchSong");
    actSearchLyric = MakeAction("actSearchLyric", "Caption_SearchLyric");
    actSearchPlayNowLyric = MakeAction("actSearchPlayNowLyric", "Caption_SearchLyric");
    actSetSongRing = MakeAction("actSetSongRing", "Caption_SetSongRing");
    actSetPlayingSongRing = MakeAction("actSetPlayingSongRing", "Caption_SetSongRing");
    actShowProperties = MakeAction("actShowProperties", "Caption_ShowProperties");
    actShowProperties->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return));
    actShowProperties->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actSaveNowPlayingsAsNewPlaylist =
        MakeAction("actSaveNowPlayingsAsNewPlaylist", "Caption_SaveNowPlayingsAsNewPlaylist");

    if (!InputText)
        InputText = [this](const QString& Prompt, const QString& Value) {
            QString t = Value;
            return UltraInputBox::Ask(this, AppTitle(), Prompt, t) ? t : QString();
        };

    connect(actAddAllDownloaded, &QAction::triggered, this, [this] { AddAllDownloaded(); });
    connect(actDeleteSongFile, &QAction::triggered, this, [this] {
        const QList<int> rows = SelectedRows();
        if (rows.isEmpty() || !fmGlobalResource) return;
        // Only the files this program downloaded go to the trash: the
        // question names the user's own files that stay rather than promise
        // a deletion that will not happen.
        QStringList kept;
        bool someGo = false;
        for (int r : rows) {
            const TKvoSimplePlaylistItem* e = Manager->GetItem(r);
            if (!e || !FileExists(e->FilePath)) continue;
            if (IsProgramDownload(e->FilePath)) someGo = true;
            else if (!kept.contains(e->FilePath)) kept << e->FilePath;
        }
        QString question = Text("PromptDeleteSongFile");
        if (!kept.isEmpty()) {
            // A long selection names its first files only.
            constexpr qsizetype named = 10;
            QStringList shown;
            for (const QString& file : kept.mid(0, named)) shown << TUltraText::ReadableCut(file);
            QString files = shown.join(QLatin1Char('\n'));
            if (kept.size() > named)
                files += QLatin1Char('\n') + Text("PromptDeleteSongFileMore").arg(kept.size() - named);
            question = Text(someGo ? "PromptDeleteSongFileKeepsSome" : "PromptDeleteSongFileKeepsAll").arg(files);
        }
        if (fmGlobalResource->ShowMessageDlg(question, mtConfirmation, mbYes | mbNo) != mrYes) return;
        DeleteSongFiles(rows);
        treePlaylist->clearSelection();
    });
    connect(actDeletePlaylistOnlineSongs, &QAction::triggered, this, [this] { DeleteOnlineEntries(); });
    connect(actDeletePlayNowSong, &QAction::triggered, this, [this] {
        if (!Manager->Playing || !Manager->PlayingItem()) return;
        DeleteRows({Manager->PlayingIndex});
        FPart.Save();
    });
    auto focused = [this] { return treePlaylist->currentIndex().isValid() ? treePlaylist->currentIndex().row() : -1; };
    connect(actReCacheSong, &QAction::triggered, this, [this, focused] {
        const int row = focused();
        TKvoSimplePlaylistItem* e = Manager->GetItem(row);
        if (!e) return;
        const QString keyword = InputText(Text("Prompt_CachePlayReinputKeyword"), EntryKeyword(e)).trimmed();
        if (!keyword.isEmpty()) ReCacheEntry(row, keyword);
    });
    connect(actReSearchSong, &QAction::triggered, this, [this, focused] {
        const int row = focused();
        TKvoSimplePlaylistItem* e = Manager->GetItem(row);
        if (!e) return;
        const QString keyword = InputText(Text("Prompt_SearchReinputKeyword"), EntryKeyword(e)).trimmed();
        if (!keyword.isEmpty()) ReSearchEntry(row, keyword);
    });
    connect(actSearchLyric, &QAction::triggered, this, [this, focused] {
        TKvoSimplePlaylistItem* e = Manager->GetItem(focused());
        if (!e && Manager->Playing) e = Manager->PlayingItem();
        if (!e && Manager->GetCount() > 0) {
            e = Manager->GetItem(0);
            treePlaylist->setCurrentIndex(Model->index(0, 0));
        }
        WebFunction(e, "actSearchLyric");
        if (e) FServices.ShowPage(cpWebBrowser);
    });
    connect(actSearchPlayNowLyric, &QAction::triggered, this, [this] {
        if (!Manager->Playing) return;
        WebFunction(Manager->PlayingItem(), "actSearchLyric");
        FServices.ShowPage(cpWebBrowser);
    });
    connect(actSetSongRing, &QAction::triggered, this, [this, focused] {
        TKvoSimplePlaylistItem* e = Manager->Playing ? Manager->PlayingItem() : nullptr;
        if (!e) e = Manager->GetItem(focused());
        if (!e) e = Manager->GetItem(0);
        WebFunction(e, "actSearchRing");
        if (e) FServices.ShowPage(cpWebBrowser);
    });
    connect(actSetPlayingSongRing, &QAction::triggered, this, [this] {
        if (!Manager->Playing) return;
        WebFunction(Manager->PlayingItem(), "actSearchRing");
        FServices.ShowPage(cpWebBrowser);
    });
    connect(actShowProperties, &QAction::triggered, this, [this] { ShowProperties(); });
    connect(actSaveNowPlayingsAsNewPlaylist, &QAction::triggered, this, [this] {
        if (Manager->GetCount() == 0) return;
        const QDateTime now = QDateTime::currentDateTime();
        const QString title =
            Text("DefaultPlaylistTitle").arg(now.toString(TUltraText::ShortDateFormat() + QStringLiteral(" h:mm:ss")));
        const QString chosen = InputText(Text("PromptNewPlaylistTitle"), title).trimmed();
        if (!chosen.isEmpty()) SaveAsPlaylist(chosen);
    });

    // Ratings 5 down to 0 stars; a star is worth 2 on the library's scale.
    pmRating = new QMenu(this);
    pmRating->setObjectName(QStringLiteral("pmRating"));
    siSongRating = new QMenu(Text("Caption_Rating"), this);
    siSongRating->setObjectName(QStringLiteral("siSongRating"));
    for (QMenu* menu : {pmRating, siSongRating}) {
        auto* group = new QActionGroup(menu);
        group->setExclusive(true);
        for (int stars = 5; stars >= 0; --stars) {
            QAction* a = menu->addAction(Text(QStringLiteral("Rating_%1").arg(stars).toLatin1().constData()));
            a->setCheckable(true);
            a->setData(stars);
            group->addAction(a);
            connect(a, &QAction::triggered, this, [this, stars] { RateSelection(stars * 2); });
        }
        // It opens with the rating of the songs it will rate ticked, not the
        // last choice made in it.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { ShowRatingInMenu(menu, SelectionRating()); });
    }
    siOrder = new QMenu(Text("Caption_Order"), this);
    siOrder->setObjectName(QStringLiteral("siOrder"));
}
