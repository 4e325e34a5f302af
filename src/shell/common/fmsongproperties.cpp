/*
 * Builds and runs the window for editing the properties of library songs. Prepare picks the mode
 * and fills the boxes: ShowSong reads one song, while the list mode goes through FillRows,
 * ShowSelection and ShowCommonValues. Every fill runs with FUserEdits off, so that box signals
 * mark a change and set bits in FChangeMask only for the user's edits. ApplyChanges then passes
 * each song to ApplyToSong, which moves it between artists and albums, changes its genre and may
 * write the file's tags through WriteTags. The rows must be rebuilt after that step, because their
 * selection says which songs to change.
 */
#include "shell/common/fmsongproperties.h"

#include "formats/formats.h"
#include "formats/mp3id3v1.h"
#include "foundation/apppaths.h"
#include "foundation/localglobalresource.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultratext.h"
#include "foundation/ultrautils.h"
#include "library/kvoalbumitem.h"
#include "library/kvofileitem.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "library/kvowindowsfacemanager.h"
#include "widgets/fmglobalresource.h"

#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString kSection = QStringLiteral("TrackEditor");
const QString kAutoUpdateTag = QStringLiteral("AutoUpdateTag");

// A folder of that name does not count; callers go on to read the file's size or tags.
bool FileExists(const QString& Path) {
    if (Path.isEmpty()) return false;
    const QFileInfo info(Path);
    return info.exists() && info.isFile();
}

// Megabytes of 1024 * 1024 = 1048576 bytes with two decimals: 5242880 bytes give "5.00MB".
QString SizeText(int64_t Bytes) { return QString::asprintf("%.2fMB", double(Bytes) / 1048576.0); }

// The two parts are joined as they are, so any separator between them has to come from the parts.
QString IniPath() { return AppPath() + AppIniFileName(); }

// Row of the song list: its song's index in the dialog's list, sorted by
// the dialog's comparison of the column.
class TSongRow : public QTreeWidgetItem {
public:
    // The song is held through TKvoHeldSong and not as a bare pointer, so a row can outlive its
    // song: Get then returns null, and the users of the row test for that.
    TSongRow(TKvoSongItem* Song, int Index) : Song(Song), Index(Index) {}
    TKvoHeldSong Song;
    int Index;
    bool operator<(const QTreeWidgetItem& Other) const override {
        // The cast holds because FillRows puts nothing but TSongRow items into the tree; another
        // item type there would break the sort.
        const auto& o = static_cast<const TSongRow&>(Other);
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        TKvoSongItem* a = Song.Get();
        TKvoSongItem* b = o.Song.Get();
        // A row whose song the library has freed sorts first.
        if (!a || !b) return !a && b;
        // Only "less than" is answered here; for a descending sort Qt swaps the roles itself, so
        // Compare has no need to know the direction.
        return Compare(a, b, column) < 0;
    }

    static QString Lower(QString Text) { return Text.toLower(); }
    static int CompareText(const QString& A, const QString& B) { return QString::compare(A, B, Qt::CaseInsensitive); }
    // Returns a negative number, zero or a positive number for A before, equal to or after B. Both
    // songs must be non-null; operator< has sorted out the freed ones before it calls this.
    static int Compare(TKvoSongItem* A, TKvoSongItem* B, int Column) {
        QString a, b;
        switch (Column) {
        case TfmSongProperties::colTitle: return CompareText(A->Title(), B->Title());
        case TfmSongProperties::colArtist:
            A->GetArtistName(a);
            B->GetArtistName(b);
            return CompareText(a, b);
        case TfmSongProperties::colAlbum:
            A->GetAlbumName(a);
            B->GetAlbumName(b);
            return CompareText(a, b);
        case TfmSongProperties::colGenres: return CompareText(A->Genres, B->Genres);
        case TfmSongProperties::colDate: {
            // Songs without album sort before every dated one.
            const TKvoAlbumItem* x = A->GetAlbumItem();
            const TKvoAlbumItem* y = B->GetAlbumItem();
            const QDate dx = x ? x->ReleaseDate : QDate();
            const QDate dy = y ? y->ReleaseDate : QDate();
            // With at least one date invalid, the validity decides: dated against undated gives 1
            // - 0 = 1, so the dated song comes later; two undated songs give 0 and rank equal.
            if (!dx.isValid() || !dy.isValid()) return int(dx.isValid()) - int(dy.isValid());
            return dx < dy ? -1 : (dy < dx ? 1 : 0);
        }
        // The inner comparison is a bool that turns into 1 or 0, so the result is -1, 1 or 0.
        // Lengths of 180 and 200 give -1.
        case TfmSongProperties::colLength: return A->SongLength < B->SongLength ? -1 : (A->SongLength > B->SongLength);
        case TfmSongProperties::colSize: {
            const TKvoFileItem* x = A->GetFileItem();
            const TKvoFileItem* y = B->GetFileItem();
            // A song without a file item counts as size 0 and so sorts with the smallest ones.
            const int64_t sx = x ? x->FileSize : 0, sy = y ? y->FileSize : 0;
            return sx < sy ? -1 : (sx > sy);
        }
        case TfmSongProperties::colFileName:
        case TfmSongProperties::colFolder: {
            A->GetFileName(a);
            B->GetFileName(b);
            const QFileInfo fa(a), fb(b);
            return Column == TfmSongProperties::colFileName ? CompareText(fa.fileName(), fb.fileName())
                                                            : CompareText(fa.path(), fb.path());
        }
        default: return 0;
        }
    }
};

// The library's face manager makes the program's one song properties
// window through this: it opens on the face manager's library root and is
// bound to its songs manager.
const bool SongPropertiesMakerSet = [] {
    // This runs while static objects are initialised, before a QApplication can be relied on. So
    // only the maker is handed over here, and the widgets are built when the maker is called.
    TKvoWindowsFaceManager::SetSongPropertiesMaker([](TKvoWindowsFaceManager* Face) -> QObject* {
        auto* form = new TfmSongProperties;
        // Both bindings are needed before use: Prepare refuses to open without MediaCenter, and
        // ApplyToSong does nothing without a songs manager.
        form->MediaCenter = Face->MediaCenter;
        form->SetSongsManager(Face->SongsMan());
        return form;
    });
    return true;
}();

}  // namespace

TfmSongProperties::TfmSongProperties(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("fmSongProperties"));
    CreateGlobalResource();

    pnlProperties = new QWidget(this);
    auto* top = new QVBoxLayout(pnlProperties);
    auto* fileRow = new QHBoxLayout;
    // Labels are collected in the order they are created, and Retranslate gives them texts by that
    // position: first the file label, then five for the song group, then five for the frame group.
    // A label added in between shifts all later captions unless its key is put at the same place
    // there.
    auto label = [this](QWidget* Owner) {
        auto* l = new QLabel(Owner);
        FLabels << l;
        return l;
    };
    fileRow->addWidget(label(pnlProperties));
    edFileName = new QLineEdit(pnlProperties);
    edFileName->setReadOnly(true);
    fileRow->addWidget(edFileName, 1);
    top->addLayout(fileRow);

    auto* groups = new QHBoxLayout;
    gbSongInfo = new QGroupBox(pnlProperties);
    auto* info = new QGridLayout(gbSongInfo);
    edSongName = new QLineEdit(gbSongInfo);
    auto combo = [this] {
        auto* c = new QComboBox(gbSongInfo);
        c->setEditable(true);
        // The user's text is taken as typed: no completion from the list.
        c->setCompleter(nullptr);
        // Without this, pressing Enter would add the typed text to the drop-down list.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMinimumWidth(200);
        return c;
    };
    edArtistName = combo();
    edAlbumName = combo();
    edGenre = combo();
    edReleaseDate = new QDateEdit(gbSongInfo);
    edReleaseDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    edReleaseDate->setCalendarPopup(true);
    // The library's date of an album whose year no tag gave: shown as no
    // date, never as a year of its own.
    edReleaseDate->setMinimumDate(UnknownReleaseDate());
    // A blank and not an empty text, since Qt takes an empty special value as none and would show
    // the minimum date itself. An album dated 1900/01/01 thus appears with an empty-looking date
    // box.
    edReleaseDate->setSpecialValueText(QStringLiteral(" "));
    QWidget* infoBoxes[] = {edSongName, edArtistName, edAlbumName, edGenre, edReleaseDate};
    for (int i = 0; i < 5; ++i) {
        info->addWidget(label(gbSongInfo), i, 0);
        info->addWidget(infoBoxes[i], i, 1);
    }
    cbAutoUpdateTag = new QCheckBox(gbSongInfo);
    info->addWidget(cbAutoUpdateTag, 5, 0, 1, 2);
    groups->addWidget(gbSongInfo, 3);

    gbSongFrame = new QGroupBox(pnlProperties);
    auto* frame = new QGridLayout(gbSongFrame);
    // Pointers to the members, so that one loop can create the boxes and store them. Their order
    // has to match the last five label keys in Retranslate, from track length to frequency.
    QLineEdit** frameBoxes[] = {&edTrackLength, &edFileSize, &edBitrate, &edStereo, &edFrequency};
    for (int i = 0; i < 5; ++i) {
        *frameBoxes[i] = new QLineEdit(gbSongFrame);
        (*frameBoxes[i])->setReadOnly(true);
        frame->addWidget(label(gbSongFrame), i, 0);
        frame->addWidget(*frameBoxes[i], i, 1);
    }
    frame->setRowStretch(5, 1);
    groups->addWidget(gbSongFrame, 2);
    top->addLayout(groups);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnApply = new QPushButton(pnlProperties);
    btnClose = new QPushButton(pnlProperties);
    buttons->addWidget(btnApply);
    buttons->addWidget(btnClose);
    top->addLayout(buttons);

    pnlSongList = new QWidget(this);
    auto* listLayout = new QVBoxLayout(pnlSongList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    treeSongs = new QTreeWidget(pnlSongList);
    treeSongs->setColumnCount(colCount);
    treeSongs->setRootIsDecorated(false);
    treeSongs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeSongs->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeSongs->setUniformRowHeights(true);
    // One width for each column of the enum in the header, in its order; a new column needs its
    // width here and its case in RowText and Compare.
    const int widths[colCount] = {150, 100, 100, 100, 100, 80, 100, 120, 120};
    for (int i = 0; i < colCount; ++i) treeSongs->setColumnWidth(i, widths[i]);
    treeSongs->header()->setSectionsClickable(true);
    treeSongs->header()->setSortIndicatorShown(true);
    listLayout->addWidget(PlaceWithSkinScrollBars(treeSongs, pnlSongList, "sbvbSongs", "sbhbSongs"));
    actSelectAllSongs = new QAction(this);
    actSelectAllSongs->setShortcut(QKeySequence::SelectAll);
    // The shortcut works only while the list or one of its children has the focus, so the text
    // boxes keep their own "select all".
    actSelectAllSongs->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    treeSongs->addAction(actSelectAllSongs);
    treeSongs->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* all = new QVBoxLayout(this);
    all->addWidget(pnlProperties);
    all->addWidget(pnlSongList, 1);

    // A change the user makes (never one the window makes while filling).
    auto watch = [this](QWidget* Box, uint8_t Bit) {
        return [this, Box, Bit] {
            // Filling a box from code emits the same signals as typing does. This test is what
            // keeps a freshly filled window from counting as modified.
            if (!FUserEdits) return;
            SetModified(true);
            NoteChange(Bit, Box);
        };
    };
    connect(edSongName, &QLineEdit::textChanged, this, watch(edSongName, fmTitle));
    connect(edArtistName, &QComboBox::currentTextChanged, this, watch(edArtistName, fmArtist));
    connect(edAlbumName, &QComboBox::currentTextChanged, this, watch(edAlbumName, fmAlbum));
    connect(edGenre, &QComboBox::currentTextChanged, this, watch(edGenre, fmGenre));
    connect(edReleaseDate, &QDateEdit::dateChanged, this, watch(edReleaseDate, fmDate));
    // The clicked signal comes only from the user, not from setChecked, so loading the setting
    // does not write it straight back.
    connect(cbAutoUpdateTag, &QCheckBox::clicked, this, [this] { SaveSettings(); });
    connect(btnApply, &QPushButton::clicked, this, [this] { ApplyChanges(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
    // In single mode the list is hidden and the boxes belong to FSong, so the selection must not
    // refill them.
    connect(treeSongs, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (FMode == modeMulti) ShowSelection();
    });
    connect(treeSongs->header(), &QHeaderView::sectionClicked, this, [this](int Column) {
        // The sort column flips; another column sorts ascending.
        const Qt::SortOrder order =
            Column == FSortColumn && FSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        SortBy(Column, order);
    });
    connect(actSelectAllSongs, &QAction::triggered, treeSongs, &QTreeWidget::selectAll);

    // The tick set here is the default: LoadSettings passes the current state as the value to use
    // when the ini file has none.
    cbAutoUpdateTag->setChecked(true);
    LoadSettings();
    setModal(true);
    // Comes last because it sets texts on boxes, labels and list headers, which all have to exist
    // by then.
    Retranslate();
}

// The child widgets are still alive here, as QWidget's own destructor deletes them later, so the
// check box can still be read.
TfmSongProperties::~TfmSongProperties() { SaveSettings(); }

void TfmSongProperties::Retranslate() {
    static const char* const labels[] = {"FileLocation", "SongName",    "ArtistName",  "AlbumName",
                                         "Genre",        "ReleaseDate", "TrackLength", "FileSize",
                                         "Bitrate",      "Channels",    "Frequency"};
    // Bounded by both lists, so a count that differs leaves labels untouched and never reads past
    // the keys.
    for (int i = 0; i < FLabels.size() && i < int(std::size(labels)); ++i) FLabels[i]->setText(Text(labels[i]));
    gbSongInfo->setTitle(Text("SongInfo"));
    gbSongFrame->setTitle(Text("SongFrame"));
    cbAutoUpdateTag->setText(Text("AutoUpdateTag"));
    btnApply->setText(Text("Apply"));
    btnClose->setText(Text("Close"));
    actSelectAllSongs->setText(Text("SelectAll"));
    QStringList titles;
    // The column titles have the keys Column_0 to Column_8, numbered by the column enum;
    // reordering the enum therefore moves the titles too.
    for (int i = 0; i < colCount; ++i) titles << Text(QStringLiteral("Column_%1").arg(i).toLatin1().constData());
    treeSongs->setHeaderLabels(titles);
    // The flag does not change here; the call rebuilds the caption in the current language and
    // keeps its star.
    SetModified(FModified);
}

void TfmSongProperties::SetSongsManager(TKvoSongsManager* Manager) {
    FSongsManager = Manager;
    // Borrowed from the local manager, which keeps owning it. The lookups of files, albums and
    // genres below go through this pointer and are skipped while it is null.
    if (Manager && Manager->LocalMan()) FMediaManager = Manager->LocalMan()->MediaManager.get();
}

void TfmSongProperties::ClearSongs() {
    FSongs.clear();
    treeSongs->clear();
}

void TfmSongProperties::AddSong(TKvoSongItem* Song) {
    // Null is ignored, but a song added twice is listed twice.
    if (Song) FSongs.push_back(Song);
}

// Keeps the order of AddSong and leaves out freed songs, so the result can be shorter than the
// list. The pointers are plain ones: hold on to them no longer than the library is sure to keep
// the songs.
std::vector<TKvoSongItem*> TfmSongProperties::Songs() const {
    std::vector<TKvoSongItem*> out;
    for (const TKvoHeldSong& held : FSongs)
        if (TKvoSongItem* s = held.Get()) out.push_back(s);
    return out;
}

bool TfmSongProperties::Prepare(TKvoSongItem* Song) {
    // Turned off before the first box is touched and back on only when everything is filled. When
    // the media center is missing, it stays off and the boxes stay cleared.
    FUserEdits = false;
    Retranslate();
    ClearFields();
    if (!MediaCenter) return false;
    FSong = Song;
    // Set before filling, because the list's selection signal calls ShowSelection only in multi
    // mode.
    FMode = Song ? modeSingle : modeMulti;
    FChangeMask = 0;
    pnlSongList->setVisible(FMode == modeMulti);
    // The list panel has just been shown or hidden, so the window is fitted to what is left
    // visible.
    adjustSize();
    if (FMode == modeSingle) ShowSong(Song);
    else ShowSongList();
    SetModified(false);
    FUserEdits = true;
    return true;
}

int TfmSongProperties::Execute(TKvoSongItem* Song) {
    // A window that could not be prepared reports the same result as one the user closed without
    // applying.
    if (!Prepare(Song)) return QDialog::Rejected;
    return exec();
}

void TfmSongProperties::ClearFields() {
    // The old state is saved and put back, not simply turned on, so that this can run inside
    // Prepare without switching user edits on too early.
    const bool edits = FUserEdits;
    FUserEdits = false;
    edFileName->clear();
    edSongName->clear();
    edArtistName->setCurrentText(QString());
    edAlbumName->setCurrentText(QString());
    edReleaseDate->setDate(QDate::currentDate());
    FillGenres();
    // Has to follow FillGenres: adding items to an empty combo box makes the first one current,
    // which would otherwise show as the song's genre.
    edGenre->setCurrentText(QString());
    for (QLineEdit* e : {edTrackLength, edFileSize, edBitrate, edStereo, edFrequency}) e->clear();
    FUserEdits = edits;
}

void TfmSongProperties::FillGenres() {
    QStringList names;
    // Numbers without a name are skipped, so a position in the sorted list is not the genre's
    // number; the rest of the code works with the text alone.
    for (int i = 0; i <= 126; ++i) {
        const QString n = TMP3Id3v1::Genre2string(i);
        if (!n.isEmpty()) names << n;
    }
    names.sort(Qt::CaseInsensitive);
    edGenre->clear();
    edGenre->addItems(names);
}

void TfmSongProperties::SetModified(bool Value) {
    FModified = Value;
    const QString caption = Text("Caption") + (Value ? QStringLiteral(" *") : QString());
    // The title is set only when it differs, which spares the window a repaint at each key typed
    // after the first change.
    if (QString::compare(caption, windowTitle(), Qt::CaseInsensitive) != 0) setWindowTitle(caption);
}

void TfmSongProperties::ShowSong(TKvoSongItem* Song) {
    if (!Song) return;
    // A song without an id may still stand for a known file. The file's data is shown first, then
    // the first song the library has for that file lends its id, which is stored in the caller's
    // song object. With no file id either, the boxes stay as they were cleared.
    if (Song->SongId < 1) {
        if (Song->FileId() < 1) return;
        ShowFileInfo(Song);
        std::vector<int32_t> ids;
        if (FMediaManager) FMediaManager->GetSongIdsOfFile(Song->FileId(), ids);
        if (!ids.empty()) {
            Song->SongId = ids.front();
            ShowSongInfo(Song);
        }
        return;
    }
    ShowSongInfo(Song);
    if (Song->FileId() > 0) ShowFileInfo(Song);
}

void TfmSongProperties::ShowFileInfo(TKvoSongItem* Song) {
    const TKvoFileItem* file = FMediaManager ? FMediaManager->Files()->FindFileById(Song->FileId()) : nullptr;
    if (!file) return;
    edFileName->setText(file->FileName());
    // The path is shown even when the file is gone from the disk; only the size needs the file
    // itself.
    if (FileExists(file->FileName())) edFileSize->setText(SizeText(GetFileSizeByName(file->FileName())));
}

void TfmSongProperties::ShowSongInfo(TKvoSongItem* Song) {
    edSongName->setText(Song->Title());
    if (Song->ArtistId() > 0 && FSongsManager && FSongsManager->LocalMan())
        edArtistName->setCurrentText(FSongsManager->LocalMan()->GetArtistName(Song->ArtistId()));
    // Without an album, the name and date boxes keep what the clearing before left: no name and
    // today's date. ApplyToSong accounts for that date through yearKnown.
    const TKvoAlbumItem* album =
        Song->AlbumId() > 0 && FMediaManager ? FMediaManager->Albums()->FindAlbumById(Song->AlbumId()) : nullptr;
    if (album) {
        edAlbumName->setCurrentText(album->AlbumName());
        edReleaseDate->setDate(album->ReleaseDate);
    }
    // The genre belongs to the song: shown with or without an album, so
    // that applying another field keeps it.
    edGenre->setCurrentText(Song->Genres);
    edTrackLength->setText(FormatTimeLength(false, 0, 0, Song->SongLength));
    edBitrate->setText(QString::number(Song->FrameData.BitRate) + QStringLiteral(" Kbps"));
    edStereo->setText(Text(Song->FrameData.Stereo ? "Title_StereoSong" : "Title_MonoSong"));
    edFrequency->setText(QString::number(Song->FrameData.SampleRate) + QStringLiteral(" Hz"));
}

QString TfmSongProperties::RowText(TKvoSongItem* Song, int Column) {
    QString t;
    switch (Column) {
    case colTitle: return Song->Title();
    case colArtist: Song->GetArtistName(t); return t;
    case colAlbum: Song->GetAlbumName(t); return t;
    case colGenres: return Song->Genres;
    case colDate: {
        const TKvoAlbumItem* a = Song->GetAlbumItem();
        return a ? a->ReleaseDate.toString(TUltraText::ShortDateFormat()) : QString();
    }
    case colLength: return FormatTimeLength(false, 0, 0, Song->SongLength);
    case colSize: {
        TKvoFileItem* f = Song->GetFileItem();
        if (!f) return {};
        // A size not known yet is read from the disk and kept in the library's file item. FillRows
        // makes the texts before it sorts, so the size comparison finds the same value the cell
        // shows.
        if (f->FileSize <= 0) f->FileSize = int32_t(GetFileSizeByName(f->FileName()));
        return SizeText(f->FileSize);
    }
    case colFileName:
    case colFolder: {
        Song->GetFileName(t);
        if (t.isEmpty()) return {};
        const QFileInfo info(t);
        return Column == colFileName ? info.fileName() : info.path();
    }
    default: return {};
    }
}

void TfmSongProperties::FillRows() {
    const bool edits = FUserEdits;
    FUserEdits = false;
    // Clearing the tree would otherwise emit a selection change and let ShowSelection reset the
    // boxes halfway through the rebuild.
    const QSignalBlocker block(treeSongs);
    treeSongs->clear();
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < int(FSongs.size()); ++i) {
        TKvoSongItem* song = FSongs[size_t(i)].Get();
        if (!song) continue;
        // The index is the position in FSongs, not the row: with the second of three songs freed,
        // the two rows carry 0 and 2.
        auto* row = new TSongRow(song, i);
        for (int c = 0; c < colCount; ++c) row->setText(c, RowText(song, c));
        rows << row;
    }
    treeSongs->addTopLevelItems(rows);
    // Minus one means no column was chosen yet, and the rows stay in the order the songs were
    // added.
    if (FSortColumn >= 0) treeSongs->sortItems(FSortColumn, FSortOrder);
    FUserEdits = edits;
}

void TfmSongProperties::ShowSongList() {
    FillRows();
    if (treeSongs->topLevelItemCount() > 0) {
        QTreeWidgetItem* first = treeSongs->topLevelItem(0);
        treeSongs->setCurrentItem(first);  // selects it; the selection is shown
        first->setSelected(true);
        treeSongs->scrollToItem(first);
    }
    // Needed for an empty list as well, where no selection signal comes and the boxes still have
    // to be reset.
    ShowSelection();
}

void TfmSongProperties::SortBy(int Column, Qt::SortOrder Order) {
    // A column outside the list is ignored, and the previous sort stays in force.
    if (Column < 0 || Column >= colCount) return;
    FSortColumn = Column;
    FSortOrder = Order;
    treeSongs->sortItems(Column, Order);
    treeSongs->header()->setSortIndicator(Column, Order);
}

// Gives the selected rows in their present sort order, as holders and not pointers. The caller
// resolves each one when its turn comes and gets null for a song freed in between.
std::vector<TKvoHeldSong> TfmSongProperties::SelectedSongs() const {
    std::vector<TKvoHeldSong> out;
    for (int i = 0; i < treeSongs->topLevelItemCount(); ++i) {
        auto* row = static_cast<TSongRow*>(treeSongs->topLevelItem(i));
        if (row->isSelected()) out.push_back(row->Song);
    }
    return out;
}

void TfmSongProperties::SetGreyed(QWidget* Box, bool Grey) {
    // The property is the state that IsGreyed reads; the palette below is only its look. Both are
    // set together so that they agree, and the box stays editable.
    Box->setProperty("greyed", Grey);
    QPalette p = Box->palette();
    p.setColor(QPalette::Base,
               Grey ? QApplication::palette().color(QPalette::Button) : QApplication::palette().color(QPalette::Base));
    Box->setPalette(p);
}

bool TfmSongProperties::IsGreyed(QWidget* Box) const { return Box->property("greyed").toBool(); }

void TfmSongProperties::ResetEdits() {
    // All seven field bits: 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127 = 0x7f. Each field counts as common
    // until a song proves otherwise.
    FSameMask = 0x7f;
    edSongName->clear();
    edArtistName->setCurrentText(QString());
    edAlbumName->setCurrentText(QString());
    edGenre->setCurrentText(QString());
    for (QWidget* w : std::initializer_list<QWidget*>{edSongName, edArtistName, edAlbumName, edGenre, edReleaseDate}) {
        SetGreyed(w, false);
        w->setEnabled(true);
    }
    edReleaseDate->setDate(QDate::currentDate());
}

void TfmSongProperties::ShowSelection() {
    FUserEdits = false;
    ResetEdits();
    const std::vector<TKvoHeldSong> selected = SelectedSongs();
    // A single selected row is shown like a single song, but FMode stays modeMulti, so applying
    // still writes only the fields that have a bit in FChangeMask. With no row selected, the other
    // branch runs over no songs and leaves the edit boxes empty.
    if (selected.size() == 1) {
        ShowSong(selected.front().Get());
    } else {
        edFileName->clear();
        ShowCommonValues();
        FChangeMask = 0;
    }
    FUserEdits = true;
}

void TfmSongProperties::ShowCommonValues() {
    // A field is common only when every selected song has the same value:
    // the first song sets it, each later one that differs clears and greys
    // it (an empty value counts as a value).
    struct Field {
        uint8_t Bit;
        QWidget* Box;
        std::function<QString(TKvoSongItem*)> Value;
        std::function<void(const QString&)> Set;
        std::function<QString()> Get;
    };
    // A line edit and a combo box have different calls for their text. These helpers turn either
    // into a pair of setter and getter, so the loop below treats all fields alike.
    auto line = [](QLineEdit* e) {
        return std::make_pair([e](const QString& t) { e->setText(t); }, [e] { return e->text(); });
    };
    auto combo = [](QComboBox* c) {
        return std::make_pair([c](const QString& t) { c->setCurrentText(t); }, [c] { return c->currentText(); });
    };
    const auto title = line(edSongName), length = line(edTrackLength), size = line(edFileSize);
    const auto artist = combo(edArtistName), album = combo(edAlbumName), genre = combo(edGenre);
    const Field fields[] = {
        {fmTitle, edSongName, [](TKvoSongItem* s) { return s->Title(); }, title.first, title.second},
        {fmArtist, edArtistName,
         [](TKvoSongItem* s) {
             QString t;
             s->GetArtistName(t);
             return t;
         },
         artist.first, artist.second},
        {fmAlbum, edAlbumName,
         [](TKvoSongItem* s) {
             QString t;
             s->GetAlbumName(t);
             return t;
         },
         album.first, album.second},
        {fmGenre, edGenre, [](TKvoSongItem* s) { return s->Genres; }, genre.first, genre.second},
        {fmLength, edTrackLength,
         [](TKvoSongItem* s) { return s->SongLength > 0 ? FormatTimeLength(false, 0, 0, s->SongLength) : QString(); },
         length.first, length.second},
        {fmSize, edFileSize,
         [](TKvoSongItem* s) {
             const TKvoFileItem* f = s->GetFileItem();
             return f && f->FileSize > 0 ? SizeText(f->FileSize) : QString();
         },
         size.first, size.second},
    };
    bool first = true;
    for (const TKvoHeldSong& held : SelectedSongs()) {
        TKvoSongItem* song = held.Get();
        if (!song) continue;
        for (const Field& f : fields) {
            // A field already found to differ is left alone for the remaining songs. With artists
            // "A", "A" and "B", the first song fills the box, the second agrees, and the third
            // empties and greys it and takes the mask from 0x7f to 0x7d; a fourth song is no
            // longer compared.
            if (!(FSameMask & f.Bit)) continue;
            const QString v = f.Value(song);
            if (first) {
                f.Set(v);
            } else if (QString::compare(f.Get(), v, Qt::CaseInsensitive) != 0) {
                f.Set(QString());
                SetGreyed(f.Box, true);
                FSameMask &= uint8_t(~f.Bit);
            }
        }
        if (FSameMask & fmDate) {
            const TKvoAlbumItem* a = song->GetAlbumItem();
            if (a && a->ReleaseDate != edReleaseDate->date()) {
                edReleaseDate->setDate(QDate::currentDate());
                SetGreyed(edReleaseDate, true);
                FSameMask &= uint8_t(~fmDate);
            }
        }
        // Cleared only after a song was really read, so freed songs at the front do not use up the
        // turn of the one that fills the boxes.
        first = false;
    }
}

void TfmSongProperties::NoteChange(uint8_t Bit, QWidget* Box) {
    // Bits add up over several edits. The grey goes away because the typed value now stands for
    // all selected songs, whatever they had before.
    FChangeMask |= Bit;
    SetGreyed(Box, false);
}

void TfmSongProperties::ApplyChanges() {
    // Without a change nothing is written and the window stays open, since accept is reached only
    // at the end.
    if (!FModified) return;
    if (FMode == modeSingle) {
        ApplyToSong(FSong.Get());
    } else {
        // Each song is looked up as its turn comes: a change to one (its
        // artist or album) can merge another into an equal song.
        for (const TKvoHeldSong& s : SelectedSongs()) ApplyToSong(s.Get());
        FChangeMask = 0;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Clears the selection along with the rows, so it has to come after the loop that reads
    // SelectedSongs. It also shows the new values, sorted anew by the current column.
    FillRows();
    if (FSongsManager) {
        FSongsManager->RefreshMediaBrowser();
        FSongsManager->SetDataModified(true);
    }
    QApplication::restoreOverrideCursor();
    SetModified(false);
    accept();
}

void TfmSongProperties::ApplyToSong(TKvoSongItem* Song) {
    if (!Song || !FSongsManager || !FSongsManager->LocalMan()) return;
    const bool edits = FUserEdits;
    // The title fallback below writes into a box, and its signal must not count as a user's edit.
    FUserEdits = false;
    TKvoLocalManager* local = FSongsManager->LocalMan();
    // A song without album, or an album whose year is unknown, shows no date
    // of its own: its year tag is written only when the user set a date.
    const bool yearKnown =
        edReleaseDate->date() != UnknownReleaseDate() && (Song->GetAlbumItem() != nullptr || (FChangeMask & fmDate));
    auto setTitle = [&] {
        QString title = edSongName->text();
        // An empty title is replaced by the file name without folder and last suffix:
        // "01.Intro.mp3" gives "01.Intro". The box gets it too, because WriteTags takes the title
        // from there.
        if (title.isEmpty()) {
            QString file;
            Song->GetFileName(file);
            title = QFileInfo(file).completeBaseName();
            edSongName->setText(title);
        }
        Song->SetTitle(title);
    };
    if (FMode == modeSingle) {
        setTitle();
        // The move can give the song an album it did not have. That is why yearKnown was worked
        // out before: today's date, left in the box of a song without album, does not become the
        // release date of the new album.
        FSongsManager->MoveSongTo(Song, edArtistName->currentText(), edAlbumName->currentText());
        // The album is asked for again, as the song may now belong to another one. The date is
        // kept in the album and not in the song, so it changes for every song of that album.
        if (TKvoAlbumItem* a = Song->GetAlbumItem(); a && yearKnown) a->ReleaseDate = edReleaseDate->date();
        ChangeGenre(edGenre->currentText(), Song);
        local->AlbumChanged(Song->GetAlbumItem());
    } else {
        if (FChangeMask & fmTitle) setTitle();
        // Artist and album move in one call, so the one the user left alone is taken from the song
        // itself. With only the artist changed (mask 2), the songs of a mixed selection go to the
        // new artist and each keeps its own album name.
        if (FChangeMask & (fmArtist | fmAlbum)) {
            QString artist, album;
            if (FChangeMask & fmArtist) artist = edArtistName->currentText();
            else Song->GetArtistName(artist);
            if (FChangeMask & fmAlbum) album = edAlbumName->currentText();
            else Song->GetAlbumName(album);
            FSongsManager->MoveSongTo(Song, artist, album);
        }
        if (FChangeMask & fmDate)
            if (TKvoAlbumItem* a = Song->GetAlbumItem()) a->ReleaseDate = edReleaseDate->date();
        if (FChangeMask & fmGenre) ChangeGenre(edGenre->currentText(), Song);
    }
    // Comes after the library changes, so that a title filled in by setTitle is already in the
    // box.
    if (cbAutoUpdateTag->isChecked()) WriteTags(Song, yearKnown);
    FUserEdits = edits;
    // Called once for each song, after its library data and tags are done and the edit state is
    // restored.
    if (OnSongChanged) OnSongChanged(this, Song);
}

// The parameter Text hides the method of that name here, so no interface text can be looked up by
// the short call.
void TfmSongProperties::ChangeGenre(const QString& Text, TKvoSongItem* Song) {
    // A difference in case alone is no change: "rock" typed over "Rock" leaves the song and both
    // genre lists as they are.
    if (QString::compare(Text, Song->Genres, Qt::CaseInsensitive) == 0 || !FSongsManager) return;
    // Kept before the song's field is overwritten, since the old name is needed below to find the
    // list the song has to leave.
    const QString old = Song->Genres;
    FSongsManager->LocalMan()->AddSongToGenre(Text, Song);
    Song->Genres = Text;
    if (!FMediaManager) return;
    // The old genre loses the song; a genre or reference not found is left
    // alone.
    if (TKvoGenreItems* g = FMediaManager->Genres()->FindGenreByName(old)) {
        const int i = g->IndexOfSongId(Song->SongId);
        // A negative index means the old genre did not list the song, and there is nothing to
        // delete.
        if (i >= 0) g->Delete(i);
    }
}

namespace {

// A genre the tags can carry: not empty, and not the name the library files
// songs without a genre under ("None", in any interface language).
bool KnownGenre(const QString& Text) {
    // Spaces around the name are ignored for the test only; the callers write the text as it
    // stands in the box.
    const QString genre = Text.trimmed();
    if (genre.isEmpty()) return false;
    const TUltraLangTable& texts = fmLocalGlobalResource()->langGlobal();
    // Asks for the name in each language by number and not in the current one, because a song's
    // genre text may come from a time when another language was set.
    for (int language = 1; language <= 3; ++language)
        if (genre.compare(texts.GetTextIn(QStringLiteral("UntitledGenreTitle"), language), Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

}  // namespace

// Takes the new values from the boxes and not from Song, which only leads to the file. YearKnown
// matters in single mode; the multi mode looks at the change mask and the date itself.
void TfmSongProperties::WriteTags(TKvoSongItem* Song, bool YearKnown) {
    const TKvoFileItem* file = Song->GetFileItem();
    if (!file || !FileExists(file->FileName())) return;
    TKvoFormats formats;
    formats.SetFileName(file->FileName());
    // Without an item for this file there is no tag to read or write, and the file is left as it
    // is.
    if (!formats.Item) return;
    // Read first, so that the fields not set below keep the file's values.
    formats.Item->LoadDetail();
    TKvoSongData* d = formats.Item->Detail.get();
    // The tag gets the year alone: 2004/05/01 is written as "2004", so month and day live only in
    // the library.
    const QString year = edReleaseDate->date().toString(QStringLiteral("yyyy"));
    if (FMode == modeSingle) {
        d->SongName = edSongName->text();
        d->ArtistName = edArtistName->currentText();
        d->AlbumName = edAlbumName->currentText();
        // An unknown genre is none to write: the file keeps what it had.
        if (KnownGenre(edGenre->currentText())) d->Genres = edGenre->currentText();
        if (YearKnown) d->ReleaseDate = year;
        formats.Item->SaveDetail();
        return;
    }
    // Stays false when no changed field can be written, for example when only the genre was
    // changed and it is the name for "no genre". The file is then not rewritten at all.
    bool any = false;
    if (FChangeMask & fmTitle) d->SongName = edSongName->text(), any = true;
    if (FChangeMask & fmArtist) d->ArtistName = edArtistName->currentText(), any = true;
    if (FChangeMask & fmAlbum) d->AlbumName = edAlbumName->currentText(), any = true;
    if ((FChangeMask & fmDate) && edReleaseDate->date() != UnknownReleaseDate()) d->ReleaseDate = year, any = true;
    if ((FChangeMask & fmGenre) && KnownGenre(edGenre->currentText())) d->Genres = edGenre->currentText(), any = true;
    if (any) formats.Item->SaveDetail();
}

void TfmSongProperties::reject() {
    // Both the close button and Qt's own ways of dismissing a dialog arrive here. Without the
    // global resource no question can be asked, and the answer counts as Cancel: the window stays
    // open and the edits are kept.
    if (FModified) {
        const int answer = fmGlobalResource ? fmGlobalResource->ShowMessageDlg(Text("PromptSaveData"), mtConfirmation,
                                                                               mbYes | mbNo | mbCancel)
                                            : mrCancel;
        if (answer == mrCancel) return;
        if (answer == mrYes) {
            ApplyChanges();  // closes the window
            return;
        }
        // The user chose to drop the edits; the flag is cleared so that the star leaves the
        // caption and no second question follows.
        SetModified(false);
    }
    QDialog::reject();
}

void TfmSongProperties::LoadSettings() {
    TUltraRegIniFile ini;
    ini.SetPath(IniPath());
    // The present state of the box is the fallback, so a missing entry changes nothing.
    cbAutoUpdateTag->setChecked(ini.ReadSectionBool(kSection, kAutoUpdateTag, cbAutoUpdateTag->isChecked()));
}

void TfmSongProperties::SaveSettings() {
    TUltraRegIniFile ini;
    ini.SetPath(IniPath());
    ini.WriteSectionBool(kSection, kAutoUpdateTag, cbAutoUpdateTag->isChecked());
    // Comes after the value is set, so that the file is updated with the new state.
    ini.UpdateFile();
}
