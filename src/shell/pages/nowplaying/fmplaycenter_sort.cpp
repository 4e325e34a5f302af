// The now-playing page's sort made again over the whole list once the saved
// list is read: a sort asked while it was read sorted only the entries shown
// then. A read list is long, so this sort holds up no turn of the event
// loop: the entries' sort keys are copied a short turn at a time, sorted on
// a thread of their own, and the order is applied in one turn by entry id to
// the entries the list holds then. What the user does meanwhile holds:
// entries deleted stay gone, entries added keep their places, and a Clear or
// another sort drops this one.
#include "shell/pages/nowplaying/fmplaycenter.h"

#include "foundation/ultratext.h"
#include "foundation/ultrathread.h"
#include "foundation/ultrautils.h"
#include "library/kvosongitem.h"
#include "platform/turnwork.h"
#include "shell/core/corenowplaying.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "widgets/ultraskintreeadapter.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QMetaObject>
#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace {

// Where each entry id's key is among the keys taken: a table over the ids'
// range when they lie close together (those of a read list were numbered
// one after the other), a hash otherwise.
class TReadSortKeyOfId {
public:
    void Build(const std::vector<quint64>& Ids) {
        if (Ids.empty()) return;
        const auto [lo, hi] = std::minmax_element(Ids.begin(), Ids.end());
        FFirst = *lo;
        if (*hi - *lo < 4 * quint64(Ids.size()) + 1024) {
            FTable.assign(size_t(*hi - *lo + 1), -1);
            for (size_t k = 0; k < Ids.size(); ++k) FTable[size_t(Ids[k] - FFirst)] = int32_t(k);
            return;
        }
        FHash.reserve(Ids.size());
        for (size_t k = 0; k < Ids.size(); ++k) FHash[Ids[k]] = int32_t(k);
    }
    // The key of Id, or -1 when it had none taken.
    int32_t Find(quint64 Id) const {
        if (!FTable.empty()) return Id >= FFirst && Id - FFirst < FTable.size() ? FTable[size_t(Id - FFirst)] : -1;
        const auto it = FHash.find(Id);
        return it == FHash.end() ? -1 : it->second;
    }

private:
    quint64 FFirst = 0;
    std::vector<int32_t> FTable;
    std::unordered_map<quint64, int32_t> FHash;
};

// The thread noticed it was no longer wanted.
struct TReadSortStopped {};

}  // namespace

struct TfmPlayCenter::TReadSort {
    quint64 Serial = 0;
    int Column = -1;
    Qt::SortOrder Order = Qt::AscendingOrder;
    bool ByHeader = false;
    // Lengths, sizes and ratings sort as numbers; other columns by the text
    // a row shows, compared as the road the user took compares it: the
    // Order menu without case, a header click as the library's lists do,
    // empty cells last.
    enum class TKind { Number, Text, ShownText } Kind = TKind::Text;
    // The core's Clears when the sort began.
    int Clears = 0;
    // One key per entry taken, in the list's order, and the entries' ids.
    std::vector<quint64> Ids;
    std::vector<qlonglong> Numbers;
    std::vector<QString> Texts;
    // The next entry whose key is taken.
    int Next = 0;
    // Made by the thread: each key's place in the sorted order (empty when
    // the sort was stopped), and where each id's key is.
    std::vector<uint32_t> Rank;
    TReadSortKeyOfId KeyOfId;
};

void TfmPlayCenter::NoteSortDuringRead(int Column, Qt::SortOrder Order, bool ByHeader) {
    if (Column < 0 || !FPart.IsReadingList()) return;
    FSortAfterRead = {Column, Order, ByHeader};
}

void TfmPlayCenter::SortAfterRead() {
    if (FSortAfterRead.Column < 0 || FPart.IsReadingList()) return;
    const TSortAfterRead asked = std::exchange(FSortAfterRead, {});
    StopReadSort();
    auto sort = std::make_shared<TReadSort>();
    sort->Serial = ++FReadSortSerial;
    sort->Column = asked.Column;
    sort->Order = asked.Order;
    sort->ByHeader = asked.ByHeader && FSortAdapter;
    const int c = asked.Column;
    sort->Kind =
        c == TKvoPlaylistModel::colLength || c == TKvoPlaylistModel::colSize || c == TKvoPlaylistModel::colRating
            ? TReadSort::TKind::Number
        : sort->ByHeader ? TReadSort::TKind::ShownText
                         : TReadSort::TKind::Text;
    sort->Clears = FPart.Clears();
    FReadSort = sort;
    // The turn that took the read entries in is long enough: the keys are
    // taken from the next one on.
    QMetaObject::invokeMethod(
        this, [this, serial = sort->Serial] { ReadSortTurn(serial); }, Qt::QueuedConnection);
}

void TfmPlayCenter::StopReadSort() {
    FReadSort.reset();
    if (FReadSortThread) {
        // Its end finds no sort to apply; the page waits for nothing.
        FReadSortThread->OnTerminate = nullptr;
        TUltraThread::Abandon(std::move(FReadSortThread));
    }
}

void TfmPlayCenter::ReadSortTurn(quint64 Serial) {
    if (!FReadSort || FReadSort->Serial != Serial || FReadSortThread) return;
    try {
        TReadSort& s = *FReadSort;
        // A Clear meanwhile wins: there is nothing of the list left to sort.
        if (FPart.Clears() != s.Clears) {
            StopReadSort();
            return;
        }
        // The entries whose keys were taken no longer lead the list (some
        // before the next one went or came in, or moved): the keys are taken
        // again. Entries that come or go after them change nothing taken.
        const int count = Manager->GetCount();
        if (s.Next > 0 && (s.Next > count || Manager->GetItem(s.Next - 1)->EntryId() != s.Ids.back())) {
            s.Next = 0;
            s.Ids.clear();
            s.Numbers.clear();
            s.Texts.clear();
        }
        QElapsedTimer turn;
        turn.start();
        while (s.Next < count) {
            TKvoSimplePlaylistItem* e = Manager->GetItem(s.Next);
            s.Ids.push_back(e->EntryId());
            switch (s.Kind) {
            case TReadSort::TKind::Number: {
                qlonglong key = 0;
                if (s.Column == TKvoPlaylistModel::colLength) key = e->Duration;
                else if (s.Column == TKvoPlaylistModel::colSize) key = e->FileSize;
                else if (const TKvoSongItem* song = e->GetSongItem()) key = song->Rate;
                else key = 6;  // no library song: the middle of the scale
                s.Numbers.push_back(key);
                break;
            }
            case TReadSort::TKind::Text: s.Texts.push_back(Model->CellText(e, s.Column)); break;
            // As the row shows it.
            case TReadSort::TKind::ShownText:
                s.Texts.push_back(TUltraText::ReadableCut(Model->CellText(e, s.Column)));
                break;
            }
            ++s.Next;
            TurnWork::Count();
            if ((s.Next & 255) == 0) {
                TurnWork::Looked();
                if (turn.elapsed() >= kReadSortTurnMs) break;
            }
        }
        if (s.Next < count) {
            QMetaObject::invokeMethod(
                this, [this, Serial] { ReadSortTurn(Serial); }, Qt::QueuedConnection);
            return;
        }
        // Every key is taken: they are sorted apart, and the window goes on.
        FReadSortThread = std::make_unique<TUltraThread>();
        FReadSortThread->OnExecute = [sort = FReadSort, begins = ReadSortBegins](TUltraThread* Thread) {
            if (begins) begins();
            const size_t n = sort->Ids.size();
            std::vector<uint32_t> order(n);
            std::iota(order.begin(), order.end(), 0u);
            const bool ascending = sort->Order == Qt::AscendingOrder;
            size_t compares = 0;
            // Negative, 0 or positive, as the road the user took compares.
            auto compare = [&](uint32_t A, uint32_t B) -> int {
                if ((++compares & 0xFFFF) == 0 && Thread->Terminated()) throw TReadSortStopped();
                switch (sort->Kind) {
                case TReadSort::TKind::Number: {
                    const qlonglong a = sort->Numbers[A], b = sort->Numbers[B];
                    return a < b ? -1 : a > b ? 1 : 0;
                }
                case TReadSort::TKind::Text:
                    return QString::compare(sort->Texts[A], sort->Texts[B], Qt::CaseInsensitive);
                case TReadSort::TKind::ShownText: {
                    const QString& a = sort->Texts[A];
                    const QString& b = sort->Texts[B];
                    if (a.isEmpty() || b.isEmpty()) {
                        // Empty cells last, whichever the direction.
                        if (a.isEmpty() && b.isEmpty()) return 0;
                        return a.isEmpty() == ascending ? 1 : -1;
                    }
                    return UltraCompareText(a, b);
                }
                }
                return 0;
            };
            try {
                // Entries of equal keys keep their order, as in any sort of
                // the list.
                std::stable_sort(order.begin(), order.end(), [&](uint32_t A, uint32_t B) {
                    const int c = compare(A, B);
                    return ascending ? c < 0 : c > 0;
                });
            } catch (const TReadSortStopped&) {
                return;
            }
            // The keys go here, not on the main thread.
            sort->Texts = {};
            sort->Numbers = {};
            sort->Rank.resize(n);
            for (size_t r = 0; r < n; ++r) sort->Rank[order[r]] = uint32_t(r);
            sort->KeyOfId.Build(sort->Ids);
            sort->Ids = {};
        };
        FReadSortThread->OnTerminate = [this, Serial](TUltraThread*) { ReadSortSorted(Serial); };
        FReadSortThread->Resume();
    } catch (const std::exception& e) {
        qWarning("now playing: sorting the list: %s", e.what());
        StopReadSort();
    }
}

void TfmPlayCenter::ReadSortSorted(quint64 Serial) {
    if (!FReadSort || FReadSort->Serial != Serial) return;
    const std::shared_ptr<TReadSort> sort = std::move(FReadSort);
    FReadSortThread.reset();
    if (sort->Rank.empty() || FPart.Clears() != sort->Clears) return;
    try {
        // The entries sorted that the list still holds take the places such
        // entries hold now, in the sorted order; entries added meanwhile
        // keep theirs, and entries deleted meanwhile are not there to take
        // any.
        const int count = Manager->GetCount();
        std::vector<int> rowOfRank(sort->Rank.size(), -1);
        std::vector<int> places;
        places.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const int32_t key = sort->KeyOfId.Find(Manager->GetItem(i)->EntryId());
            if (key < 0) continue;
            rowOfRank[sort->Rank[size_t(key)]] = i;
            places.push_back(i);
        }
        std::vector<int> rows(static_cast<size_t>(count));
        std::iota(rows.begin(), rows.end(), 0);
        size_t next = 0;
        for (const int row : rowOfRank)
            if (row >= 0) rows[size_t(places[next++])] = row;
        const int playing = Manager->PlayingIndex;
        // The selection and the focus follow their entries.
        Model->ApplyRowOrder(rows);
        if (playing >= 0 && playing < count)
            Manager->PlayingIndex = int(std::find(rows.begin(), rows.end(), playing) - rows.begin());
        SortColumnIndex = sort->Column;
        SortOrderValue = sort->Order;
        // The next header click turns the order round from this one.
        if (sort->ByHeader && FSortAdapter) FSortAdapter->SetSortDirection(sort->Order);
        treePlaylist->header()->setSortIndicator(sort->Column, sort->Order);
        RefreshList();
        FPart.Save();
    } catch (const std::exception& e) {
        qWarning("now playing: sorting the list: %s", e.what());
    }
}
