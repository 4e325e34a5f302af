/*
 * Answers the tree view's questions about the now-playing list from the manager's entries. data
 * takes the entry behind a row and passes it to CellText or HintText, or picks a picture, font or
 * colour by role and column. The model keeps no state of the rows, so whoever changes the list or
 * the playing entry has to tell the views, by Refresh or a change signal. ApplyRowOrder is the one
 * method here that changes the list itself: it moves the entries and carries the views' indexes
 * along.
 */
#include "shell/pages/nowplaying/playlistmodel.h"

#include "download/ultradownloadcaches.h"
#include "formats/formatexts.h"
#include "formats/mediacenterresource.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultratext.h"
#include "foundation/ultrautils.h"
#include "library/kvosongitem.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"

#include <QColor>
#include <QFileInfo>
#include <QFont>
#include <QLocale>
#include <algorithm>
#include <memory>
#include <vector>

// One width per column in the order of the col enum: 160 is colTitle, the three 40s are the lyric,
// ring and play pictures, 500 is colFolder. A column added to the enum needs its width at the same
// place; a list left too short still compiles and gives the last columns width 0.
const std::array<int, TKvoPlaylistModel::ColumnCount> TKvoPlaylistModel::ColumnWidths = {160, 60, 100, 40,  40, 40,
                                                                                         120, 80, 90,  120, 80, 200,
                                                                                         200, 80, 200, 200, 500};

namespace {
// Bytes over 1048576 with two decimals: 3500000 gives "3.34M". asprintf writes a decimal point
// whatever the user's locale.
QString SizeText(qint64 Size) { return QString::asprintf("%.2fM", double(Size) / 1048576.0); }

// The program's own date and time pictures, the same in every language
// (never the system's, which may even name a time zone).
QString DateTimeText(const QDateTime& Value) {
    return Value.toString(TUltraText::ShortDateFormat() + QStringLiteral(" h:mm:ss"));
}

// A number without a name here gives an empty text, and the link's line in HintText then shows
// nothing between artist and size.
QString FormatName(int Type) {
    switch (Type) {
    case 0: return QStringLiteral("MP3");
    case 1: return QStringLiteral("WMA");
    case 3: return QStringLiteral("RM");
    case 6: return QStringLiteral("SWF");
    default: return QString();
    }
}

// Null groups count as none. The text, hint and picture of colPlayOther all test this count, so
// they appear and vanish together.
int GroupCount(const TKvoSimplePlaylistItem* Entry) { return Entry->LinkGroups ? Entry->LinkGroups->GetCount() : 0; }
}  // namespace

// Both pointers are borrowed and used without a null test, so the manager and the language table
// must outlive the model.
TKvoPlaylistModel::TKvoPlaylistModel(TKvoSimplePlaylistManager* Manager, const TUltraLangTable* Lang, QObject* Parent)
    : QAbstractTableModel(Parent), FManager(Manager), FLang(Lang) {}

// The entries have already changed in the manager; the empty reset makes the views read them anew.
// A reset also drops the views' current row and selection, which is why a mere reordering goes
// through ApplyRowOrder.
void TKvoPlaylistModel::Refresh() {
    beginResetModel();
    endResetModel();
}

// Rows[i] is the old row that moves to place i, and placeOf is the reverse. With Rows = {2, 0, 1}
// old row 2 comes first, and placeOf becomes {1, 2, 0}: old row 0 is now row 1. A list of the
// wrong length changes nothing.
void TKvoPlaylistModel::ApplyRowOrder(const std::vector<int>& Rows) {
    const int count = FManager->GetCount();
    if (int(Rows.size()) != count) return;
    // Where each row goes; each entry is put in its place once (a look for
    // each entry among the others would take the square of a long list's
    // length).
    std::vector<int> placeOf(static_cast<size_t>(count), -1);
    // Also proves that Rows is a true reordering: count values, each in range and none twice, name
    // each old row exactly once. It has to be done before the first entry moves, since a bad list
    // found later would lose entries.
    for (int i = 0; i < count; ++i) {
        const int r = Rows[size_t(i)];
        if (r < 0 || r >= count || placeOf[size_t(r)] >= 0) return;
        placeOf[size_t(r)] = i;
    }
    // Sent before anything moves, because views save their place as persistent indexes in answer
    // to it. The index list is read after the signal so that it includes those.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<std::unique_ptr<TUltraLinkObject>> taken(static_cast<size_t>(count));
    // Two passes: the first empties each slot and holds the entries in taken, the second fills the
    // slots in the new order. Writing straight into row i would push out an entry that a later row
    // may still need. release hands the ownership back to the list.
    for (int i = 0; i < count; ++i) taken[size_t(i)] = FManager->Items->SetItem(i, nullptr);
    for (int i = 0; i < count; ++i) FManager->Items->SetItem(i, taken[size_t(Rows[size_t(i)])].release());
    QModelIndexList after;
    // Both lists must pair up one to one, so an index outside the list gets an invalid partner
    // instead of being left out.
    for (const QModelIndex& i : before)
        after << (i.row() >= 0 && i.row() < count ? index(placeOf[size_t(i.row())], i.column()) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// The index carries no pointer to its entry; data finds the entry again by row number.
QModelIndex TKvoPlaylistModel::index(int Row, int Column, const QModelIndex& Parent) const {
    if (Parent.isValid() || Row < 0 || Column < 0 || Column >= ColumnCount || Row >= FManager->GetCount()) return {};
    return createIndex(Row, Column);
}

int TKvoPlaylistModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FManager->GetCount(); }

int TKvoPlaylistModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

// Gives an empty text for states that need no words, and also while searching or caching when the
// object that holds the progress is not there.
QString TKvoPlaylistModel::StateText(const TKvoSimplePlaylistItem* Entry) const {
    switch (Entry->PlayState) {
    case kpsSearching:
        if (Entry->SearchItem)
            return FLang->GetText(QStringLiteral("PlayState_SearchCacheBuffering")).arg(Entry->SearchItem->Found);
        return QString();
    case kpsCaching: {
        TUltraDownloadCacheItem* cache = FManager->DownloadCaches ? FManager->DownloadCaches->Item() : nullptr;
        if (!cache) return QString();
        switch (cache->CacheState()) {
        case TUltraDownloadCacheItem::csBuffering: {
            // Without a wait target of its own the cache is measured against PreBufferSize. 65536
            // bytes buffered for a target of 262144 show as 25.00.
            const qint64 target =
                cache->WaitTarget() > 0 ? cache->WaitTarget() : TUltraDownloadCacheItem::PreBufferSize;
            const double pct = target > 0 ? double(cache->BufferedSize) / double(target) * 100.0 : 0.0;
            return FLang->GetText(QStringLiteral("PlayState_DownloadCacheBuffering")).arg(pct, 0, 'f', 2);
        }
        case TUltraDownloadCacheItem::csReady: {
            // The stream's length counts first, the file size stands in when it is not known.
            // 3000000 of 4000000 bytes show as 75.00; with no size at all the text stays at
            // downloading with 0.00 rather than claiming the end.
            const qint64 size = cache->StreamLength() > 0 ? cache->StreamLength() : cache->FileSize;
            const qint64 done = cache->DownloadedSnapshot;
            if (done < size || size <= 0)
                return FLang->GetText(QStringLiteral("PlayState_DownloadCacheDownloading"))
                    .arg(size > 0 ? double(done) / double(size) * 100.0 : 0.0, 0, 'f', 2);
            return FLang->GetText(QStringLiteral("PlayState_DownloadCacheDownloadDone"));
        }
        default: return QString();
        }
    }
    case kpsFileNotFound: return FLang->GetText(QStringLiteral("PlayState_FileNotFound"));
    case kpsConnectFailed: return FLang->GetText(QStringLiteral("PlayState_ConnectFailed"));
    case kpsLinkNotFound: return FLang->GetText(QStringLiteral("PlayState_ValidLinkNotFound"));
    default: return QString();
    }
}

// Returns the full text; data and HintText cut it for the screen. Picture columns fall to the
// default and have no text.
QString TKvoPlaylistModel::CellText(const TKvoSimplePlaylistItem* Entry, int Column) const {
    // The cast serves FindSongItem below, the one call made through this pointer.
    auto* entry = const_cast<TKvoSimplePlaylistItem*>(Entry);
    switch (Column) {
    case colTitle: return Entry->Title;
    case colLength: return FormatTimeLength(false, 0, 0, Entry->Duration);
    case colArtist: return Entry->Artist;
    case colState: return StateText(Entry);
    case colPlayOther: {
        const int n = GroupCount(Entry);
        // SelectedLink counts from 0 and people count from 1: link 0 of 5 is shown as 1 and 5.
        return n > 0 ? FLang->GetText(QStringLiteral("Text_LinkOfLinks")).arg(Entry->SelectedLink + 1).arg(n)
                     : QString();
    }
    case colAlbum: return Entry->Album;
    case colSize:
        // An online song of unknown size gets words instead of "0.00M"; a local file of size 0
        // does show "0.00M".
        if (Entry->ItemKind == TKvoPlayItemKind::OnlineSong && Entry->FileSize <= 0)
            return FLang->GetText(QStringLiteral("TextOnlineFileLength"));
        return SizeText(Entry->FileSize);
    case colKeyword:
        // The first link group's keyword wins, then the entry's own, then the title.
        if (const auto* g = Entry->LinkGroups ? Entry->LinkGroups->GetGroupItem(0) : nullptr)
            return g->Result->SearchKeyword;
        return !Entry->Keyword.isEmpty() ? Entry->Keyword : Entry->Title;
    case colLastPlay:
    case colPlayCount:
    case colAddTime: {
        // These three columns read the library's song, so an entry without one leaves them blank.
        // A play count of 0 is blank too.
        TKvoSongItem* song = entry->FindSongItem();
        if (!song) return QString();
        if (Column == colPlayCount) return song->PlayCount > 0 ? QString::number(song->PlayCount) : QString();
        const QDateTime& t = Column == colLastPlay ? song->LastPlayTime : song->AddTime;
        return t.isValid() ? DateTimeText(t) : QString();
    }
    case colFileName:
        if (Entry->ItemKind == TKvoPlayItemKind::OnlineSong) {
            // An online path is cut by hand at the last slash of either kind. Without a slash both
            // searches give -1, and mid(0) keeps the whole text.
            const int slash =
                std::max(Entry->FilePath.lastIndexOf(QLatin1Char('/')), Entry->FilePath.lastIndexOf(QLatin1Char('\\')));
            return Entry->FilePath.mid(slash + 1);
        }
        return QFileInfo(Entry->FilePath).fileName();
    case colFolder:
        if (Entry->ItemKind == TKvoPlayItemKind::OnlineSong) return Entry->FilePath;
        return Entry->FilePath.isEmpty() ? QString() : QFileInfo(Entry->FilePath).absolutePath();
    default: return QString();
    }
}

QString TKvoPlaylistModel::HintText(const TKvoSimplePlaylistItem* Entry, int Column) const {
    switch (Column) {
    case colLyric:
        return FLang->GetText(QStringLiteral("HintIconSearchLyric"))
            .arg(TUltraText::ReadableCut(Entry->Title), TUltraText::ReadableCut(Entry->Artist));
    case colRing:
        return FLang->GetText(QStringLiteral("HintIconSetSongRing"))
            .arg(TUltraText::ReadableCut(Entry->Title), TUltraText::ReadableCut(Entry->Artist));
    case colPlay: return FLang->GetText(QStringLiteral("HintIconPlay"));
    case colPlayOther: {
        const int n = GroupCount(Entry);
        if (n == 0) return QString();
        QStringList lines;
        for (int i = 0; i < n; ++i) {
            const TKvoOnlineSongLinkDataItem* r = Entry->LinkGroups->GetGroupItem(i)->Result.get();
            // Up to 1048576 bytes the size is in K: 524288 gives "512.00K" and 1048576 still
            // "1024.00K". From 1048577 on it is in M.
            const QString size = r->FileSize < 1048577 ? QString::asprintf("%.2fK", double(r->FileSize) / 1024.0)
                                                       : SizeText(r->FileSize);
            // The four texts go in with one arg call, so a "%4" inside a title is not taken for a
            // place to fill.
            lines << QStringLiteral("%1. %2 %3 %4 %5")
                         .arg(i + 1)
                         .arg(TUltraText::ReadableCut(r->Title), TUltraText::ReadableCut(r->Artist),
                              FormatName(r->FormatType), size);
        }
        return FLang->GetText(QStringLiteral("HintIconPlayNextLinkItem")).arg(lines.join(QStringLiteral("\r\n")));
    }
    default: return TUltraText::ReadableCut(CellText(Entry, Column));
    }
}

QVariant TKvoPlaylistModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid()) return {};
    TKvoSimplePlaylistItem* entry = FManager->GetItem(Index.row());
    if (!entry) return {};
    const int col = Index.column();
    switch (Role) {
    // Titles, artists, albums and addresses come from tags and the web: a
    // row shows what a person reads, so an entry with a title of a megabyte
    // costs the list no more to lay out and paint than any other.
    case Qt::DisplayRole: return TUltraText::ReadableCut(CellText(entry, col));
    case Qt::ToolTipRole: return HintText(entry, col);
    case Qt::DecorationRole:
        switch (col) {
        case colTitle: {
            if (entry->ItemKind == TKvoPlayItemKind::OnlineSong) return RowImages[7];
            // The clamp keeps the picture among the five format icons; from 5 on the same array
            // holds the command pictures. An index of -1 becomes icon 0.
            const int i = FormatImages ? FormatImages->GetImageIndex(TKvoSongType(entry->SongType)) : 0;
            return RowImages[size_t(std::clamp(i, 0, 4))];
        }
        case colLyric: return RowImages[5];
        case colRing: return RowImages[6];
        case colPlay: return RowImages[7];
        case colPlayOther: return GroupCount(entry) > 0 ? QVariant(RowImages[8]) : QVariant();
        case colRating: {
            TKvoSongItem* song = entry->FindSongItem();
            // Two rate points make one picture, rounded down: Rate 7 shows picture 3, Rate 10
            // picture 5.
            return RatingImages[size_t(song ? std::clamp(song->Rate / 2, 0, 6) : 6)];
        }
        default: return {};
        }
    case Qt::FontRole:
        if (FManager->Playing && Index.row() == FManager->PlayingIndex) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    // Greying depends on Playing: with nothing playing, unusable entries keep the normal colour.
    case Qt::ForegroundRole:
        // Selected rows keep the view's own highlight text colour (the
        // delegate uses the palette there).
        if (FManager->Playing && !entry->IsUsable()) return QColor(192, 192, 192);
        return {};
    default: return {};
    }
}

QVariant TKvoPlaylistModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
    // Titles is filled from outside and may still be short or empty; a column without a title gets
    // an empty text.
    return Section >= 0 && Section < Titles.size() ? Titles.at(Section) : QString();
}

Qt::ItemFlags TKvoPlaylistModel::flags(const QModelIndex& Index) const {
    // The drop flag is set for an invalid index too, so that a drop on the free space below the
    // rows is accepted.
    Qt::ItemFlags f = Qt::ItemIsDropEnabled;
    // A flat list: the view need not ask each row for children when it
    // lays out a long list again.
    if (Index.isValid())
        f |= Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    return f;
}

// Qt takes the same set as the allowed drag actions unless the model says otherwise, so this rules
// drags out of the list as well.
Qt::DropActions TKvoPlaylistModel::supportedDropActions() const { return Qt::MoveAction | Qt::CopyAction; }

// The first type is what file managers offer for files, the second is Qt's own for dragged item
// rows.
QStringList TKvoPlaylistModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list"), QStringLiteral("application/x-qabstractitemmodeldatalist")};
}
