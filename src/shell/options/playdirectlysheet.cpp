/*
 * Builds the controls for the play cache and moves their values between the widgets and the
 * DirectPlay settings, converting units on the way. LoadPage and SavePage mirror each other field
 * by field, so a new setting normally needs a line in both. Choosing a preset fills the widgets
 * from a fixed table and marks the page dirty; the settings themselves change when SavePage runs.
 * The order of the preset box, the rows of the table and the stored cache mode all share one
 * index.
 */
#include "shell/options/playdirectlysheet.h"

#include "foundation/kvomediaplayersettings.h"
#include "shell/options/fmoptions.h"
#include "shell/options/optionunits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

// One row per preset, in the order of the entries of cbPresetCacheUserMode, with values in the
// field order of TKvoCachePreset. Times are in seconds, speeds in KB/s and sizes in MB, the units
// of the controls and not of the settings. Row 0, for example, gives 2 s for PlayNowCheckSecond,
// 96 for LimitMiniSpeedKb and 7.0 for LargeSizeMP3. The values are positional, so a field inserted
// in the struct shifts the ones after it.
const std::array<TKvoCachePreset, 4> CachePresets = {{
    {2, 10, 5, 10, 10, 40, 64, 60, 96, true, true, true, 2.0, 1.0, 7.0, 4.0, 3, 5},
    {15, 25, 10, 10, 10, 45, 48, 90, 64, false, true, true, 2.0, 1.0, 7.0, 3.0, 2, 5},
    {1, 20, 10, 10, 10, 30, 32, 60, 48, false, true, true, 1.0, 1.0, 4.0, 2.0, 1, 5},
    {20, 40, 10, 10, 20, 60, 64, 120, 128, true, true, true, 3.0, 3.0, 7.0, 7.0, 1, 5},
}};

TPlayDirectlySheet::TPlayDirectlySheet(TfmOptions* Dialog) : TOptionSheet(Dialog, "tsPlayDirectly") {
    auto* l = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    cbKeywordAction = new QComboBox(this);
    cbKeywordAction->setObjectName(QStringLiteral("cbKeywordAction"));
    // The position carries the meaning: LoadPage and SavePage take index 1 as katPlay and index 0
    // as katSearch.
    cbKeywordAction->addItems({Text("KeywordAction_Search"), Text("KeywordAction_Play")});
    Track(cbKeywordAction, opPlayDirectly);
    cbPresetCacheUserMode = new QComboBox(this);
    cbPresetCacheUserMode->setObjectName(QStringLiteral("cbPresetCacheUserMode"));
    // These entries must stay in step with the rows of CachePresets, and with the values of
    // TKvoSearchCacheUserMode that SavePage casts the index to.
    cbPresetCacheUserMode->addItems(
        {Text("CacheModeHighNet"), Text("CacheModeLowNet"), Text("CacheModePlayFast"), Text("CacheModeHighQuality")});
    // Connected after addItems, because adding the first entry moves the index from -1 to 0 and
    // would count as a choice.
    connect(cbPresetCacheUserMode, &QComboBox::currentIndexChanged, this, [this](int Index) {
        // Index is -1 when nothing is selected. The TrackChanges test keeps an index set from code
        // during a load from overwriting the loaded values with a preset. The this-> is needed
        // because the constructor's parameter Dialog hides the method of that name.
        if (Index >= 0 && this->Dialog()->TrackChanges()) ApplyPreset(Index);
    });
    top->addRow(Text("lbKeywordAction"), cbKeywordAction);
    top->addRow(Text("lbPresetCacheUserMode"), cbPresetCacheUserMode);
    l->addLayout(top);

    const QString sec = Text("Unit_Seconds");
    const QString kb = QStringLiteral("KB/s");
    auto* grid = new QGridLayout;
    int row = 0, column = 0;
    // Places label and edit as a pair, two pairs to a grid row, so the grid has four columns. The
    // third edit added, for example, lands in row 1 at columns 0 and 1. row and column are
    // captured by reference and carry over from call to call.
    auto add = [&](QWidget* Edit, const char* Label) {
        grid->addWidget(new QLabel(Text(Label), this), row, column * 2);
        grid->addWidget(Edit, row, column * 2 + 1);
        if (++column == 2) {
            column = 0;
            ++row;
        }
    };
    // Edit is a reference to the member pointer, so the call itself sets the member. Name serves
    // both as the object name and as the text key of the label, so renaming one renames the other.
    auto spin = [&](QSpinBox*& Edit, const char* Name, int Min, int Max, const QString& Unit) {
        Edit = Spin(this, Name, Min, Max, Unit);
        Track(Edit, opPlayDirectly);
        add(Edit, Name);
    };
    // The order of these calls decides where each edit sits in the grid. The limits also bound
    // what a load can show: a stored value outside them is pulled to the nearest limit, and the
    // next save of the page stores that limit.
    spin(edPlayNowCheckSecond, "edPlayNowCheckSecond", 1, 120, sec);
    spin(edPlayLaterCheckSecond, "edPlayLaterCheckSecond", 1, 120, sec);
    spin(edCacheSongLinkConnectCheckCountDown, "edCacheSongLinkConnectCheckCountDown", 1, 120, sec);
    spin(edCacheSongLinkConnectCheckItemCount, "edCacheSongLinkConnectCheckItemCount", 5, 100, QString());
    spin(edReduceCheckLimitSecond, "edReduceCheckLimitSecond", 1, 120, sec);
    spin(edCacheReduceLimitMiniDownloadSpeed, "edCacheReduceLimitMiniDownloadSpeed", 48, 1024, kb);
    spin(edCacheCheckStopSecond, "edCacheCheckStopSecond", 1, 120, sec);
    spin(edCacheLimitMiniDownloadSpeed, "edCacheLimitMiniDownloadSpeed", 48, 1024, kb);
    spin(edCacheValidResultSongCount, "edCacheValidResultSongCount", 1, 50, QString());
    spin(edMinValidResultSongCount, "edMinValidResultSongCount", 1, 20, QString());
    spin(edCacheDownloadThreadCount, "edCacheDownloadThreadCount", 1, 10, QString());
    l->addLayout(grid);

    auto* formats = new QHBoxLayout;
    cbCacheUseFormat_MP3 = new QCheckBox(QStringLiteral("MP3"), this);
    cbCacheUseFormat_MP3->setObjectName(QStringLiteral("cbCacheUseFormat_MP3"));
    cbCacheUseFormat_WMA = new QCheckBox(QStringLiteral("WMA"), this);
    cbCacheUseFormat_WMA->setObjectName(QStringLiteral("cbCacheUseFormat_WMA"));
    formats->addWidget(new QLabel(Text("lbCacheUseFormat"), this));
    for (QCheckBox* c : {cbCacheUseFormat_MP3, cbCacheUseFormat_WMA}) {
        Track(c, opPlayDirectly);
        formats->addWidget(c);
    }
    formats->addStretch(1);
    l->addLayout(formats);
    cbCacheLimitFileSize = new QCheckBox(Text("cbCacheLimitFileSize"), this);
    cbCacheLimitFileSize->setObjectName(QStringLiteral("cbCacheLimitFileSize"));
    Track(cbCacheLimitFileSize, opPlayDirectly);
    l->addWidget(cbCacheLimitFileSize);
    auto* sizes = new QGridLayout;
    edCacheFileLimitMiniSize_MP3 = MbSpin(this, "edCacheFileLimitMiniSize_MP3", 10);
    edCacheFileLimitMiniSize_WMA = MbSpin(this, "edCacheFileLimitMiniSize_WMA", 10);
    edCacheFileLimitLargeSize_MP3 = MbSpin(this, "edCacheFileLimitLargeSize_MP3", 20);
    edCacheFileLimitLargeSize_WMA = MbSpin(this, "edCacheFileLimitLargeSize_WMA", 20);
    sizes->addWidget(new QLabel(QStringLiteral("MP3"), this), 0, 1);
    sizes->addWidget(new QLabel(QStringLiteral("WMA"), this), 0, 2);
    sizes->addWidget(new QLabel(Text("lbCacheFileLimitMiniSize"), this), 1, 0);
    sizes->addWidget(edCacheFileLimitMiniSize_MP3, 1, 1);
    sizes->addWidget(edCacheFileLimitMiniSize_WMA, 1, 2);
    sizes->addWidget(new QLabel(Text("lbCacheFileLimitLargeSize"), this), 2, 0);
    sizes->addWidget(edCacheFileLimitLargeSize_MP3, 2, 1);
    sizes->addWidget(edCacheFileLimitLargeSize_WMA, 2, 2);
    // Tracked together once all four exist; the loop copies the pointers, so it must come after
    // the MbSpin calls.
    for (QDoubleSpinBox* s : {edCacheFileLimitMiniSize_MP3, edCacheFileLimitMiniSize_WMA, edCacheFileLimitLargeSize_MP3,
                              edCacheFileLimitLargeSize_WMA})
        Track(s, opPlayDirectly);
    l->addLayout(sizes);
    cbCacheDoneMoveToDownloaded = new QCheckBox(Text("cbCacheDoneMoveToDownloaded"), this);
    cbCacheDoneMoveToDownloaded->setObjectName(QStringLiteral("cbCacheDoneMoveToDownloaded"));
    cbAfterStartupDownloadCachesCleared = new QCheckBox(Text("cbAfterStartupDownloadCachesCleared"), this);
    cbAfterStartupDownloadCachesCleared->setObjectName(QStringLiteral("cbAfterStartupDownloadCachesCleared"));
    for (QCheckBox* c : {cbCacheDoneMoveToDownloaded, cbAfterStartupDownloadCachesCleared}) {
        Track(c, opPlayDirectly);
        l->addWidget(c);
    }
    l->addStretch(1);
}

// Fills the controls from the stored values, turning milliseconds into seconds, bytes per second
// into KB/s and bytes into MB. Player() is used without a null test, which rests on the dialog
// calling this while the settings trees exist. The setValue calls fire the change handlers, so the
// dialog must have change tracking off meanwhile.
void TPlayDirectlySheet::LoadPage(int Page) {
    if (Page != opPlayDirectly) return;
    TKvoMediaPlayerSetDirectPlay* p = Player()->DirectPlay;
    cbKeywordAction->setCurrentIndex(p->KeywordActionType == katPlay ? 1 : 0);
    edPlayNowCheckSecond->setValue(MsToSeconds(p->PlayNowCheckTickCount));
    edPlayLaterCheckSecond->setValue(MsToSeconds(p->PlayLaterCheckTickCount));
    edCacheSongLinkConnectCheckCountDown->setValue(MsToSeconds(p->CacheSongLinkConnectCheckCountDown));
    edCacheSongLinkConnectCheckItemCount->setValue(p->CacheSongLinkConnectCheckItemCount);
    edReduceCheckLimitSecond->setValue(MsToSeconds(p->ReduceCheckLimitTickCount));
    // A stored 98304 bytes per second shows as 96.
    edCacheReduceLimitMiniDownloadSpeed->setValue(BytesPerSecondToKb(p->CacheReduceLimitMiniDownloadSpeed));
    edCacheCheckStopSecond->setValue(MsToSeconds(p->CacheCheckStopTickCount));
    edCacheLimitMiniDownloadSpeed->setValue(BytesPerSecondToKb(p->CacheLimitMiniDownloadSpeed));
    // AutoDownSongTypes is a bit set with the format's enum value as the bit number, so each
    // format is tested by its own shifted bit.
    cbCacheUseFormat_MP3->setChecked(p->AutoDownSongTypes & (1u << astMP3));
    cbCacheUseFormat_WMA->setChecked(p->AutoDownSongTypes & (1u << astWMA));
    edCacheValidResultSongCount->setValue(p->CacheValidResultSongCount);
    edMinValidResultSongCount->setValue(p->MinValidResultSongCount);
    cbCacheLimitFileSize->setChecked(p->CacheFileSizeLimited);
    // The edit rounds to one decimal: 2500000 bytes is about 2.38 MB and shows as 2.4, which a
    // later save writes back as 2516582 bytes.
    edCacheFileLimitMiniSize_MP3->setValue(BytesToMb(p->CacheFileLimitMiniSize_MP3));
    edCacheFileLimitMiniSize_WMA->setValue(BytesToMb(p->CacheFileLimitMiniSize_WMA));
    edCacheFileLimitLargeSize_MP3->setValue(BytesToMb(p->CacheFileLimitLargeSize_MP3));
    edCacheFileLimitLargeSize_WMA->setValue(BytesToMb(p->CacheFileLimitLargeSize_WMA));
    cbCacheDoneMoveToDownloaded->setChecked(p->CacheDoneMoveToDownloaded);
    edCacheDownloadThreadCount->setValue(p->CacheDownloadThreadCount);
    cbAfterStartupDownloadCachesCleared->setChecked(p->AfterStartupDownloadCachesCleared);
}

// Writes all of the page's fields, not just those the user changed, so values that were rounded or
// limited on loading are stored in that form.
void TPlayDirectlySheet::SavePage(int Page) {
    if (Page != opPlayDirectly) return;
    TKvoMediaPlayerSetDirectPlay* p = Player()->DirectPlay;
    p->KeywordActionType = cbKeywordAction->currentIndex() == 1 ? katPlay : katSearch;
    // The clamp turns an index of -1, no selection, into 0, so the cast gets a number from 0 to 3.
    p->CacheUserMode = TKvoSearchCacheUserMode(std::clamp(cbPresetCacheUserMode->currentIndex(), 0, 3));
    p->PlayNowCheckTickCount = SecondsToMs(edPlayNowCheckSecond->value());
    p->PlayLaterCheckTickCount = SecondsToMs(edPlayLaterCheckSecond->value());
    p->CacheSongLinkConnectCheckCountDown = SecondsToMs(edCacheSongLinkConnectCheckCountDown->value());
    p->CacheSongLinkConnectCheckItemCount = edCacheSongLinkConnectCheckItemCount->value();
    p->ReduceCheckLimitTickCount = SecondsToMs(edReduceCheckLimitSecond->value());
    // The edit ends at 1024 KB/s, or 1048576 bytes per second, and whole multiples of 1024 up to
    // there fit a float exactly.
    p->CacheReduceLimitMiniDownloadSpeed = float(KbToBytesPerSecond(edCacheReduceLimitMiniDownloadSpeed->value()));
    p->CacheCheckStopTickCount = SecondsToMs(edCacheCheckStopSecond->value());
    p->CacheLimitMiniDownloadSpeed = float(KbToBytesPerSecond(edCacheLimitMiniDownloadSpeed->value()));
    // The set is built from zero, so after a save it holds no bits but those of MP3 and WMA; with
    // both boxes clear it is 0.
    TKvoSongSearchCacheAutoSongFormats types = 0;
    if (cbCacheUseFormat_MP3->isChecked()) types |= 1u << astMP3;
    if (cbCacheUseFormat_WMA->isChecked()) types |= 1u << astWMA;
    p->AutoDownSongTypes = types;
    p->CacheValidResultSongCount = edCacheValidResultSongCount->value();
    p->MinValidResultSongCount = edMinValidResultSongCount->value();
    p->CacheFileSizeLimited = cbCacheLimitFileSize->isChecked();
    // An entry of 2.0 is stored as 2097152 bytes.
    p->CacheFileLimitMiniSize_MP3 = MbToBytes(edCacheFileLimitMiniSize_MP3->value());
    p->CacheFileLimitMiniSize_WMA = MbToBytes(edCacheFileLimitMiniSize_WMA->value());
    p->CacheFileLimitLargeSize_MP3 = MbToBytes(edCacheFileLimitLargeSize_MP3->value());
    p->CacheFileLimitLargeSize_WMA = MbToBytes(edCacheFileLimitLargeSize_WMA->value());
    p->CacheDoneMoveToDownloaded = cbCacheDoneMoveToDownloaded->isChecked();
    p->CacheDownloadThreadCount = edCacheDownloadThreadCount->value();
    p->AfterStartupDownloadCachesCleared = cbAfterStartupDownloadCachesCleared->isChecked();
}

// Copies one table row into the controls without unit conversion, since the table already uses
// their units. The preset box, the keyword action and the two check boxes at the bottom of the
// sheet are left as they are. Nothing reaches the settings until SavePage reads the controls.
void TPlayDirectlySheet::ApplyPreset(int Preset) {
    if (Preset < 0 || Preset >= int(CachePresets.size())) return;
    const TKvoCachePreset& p = CachePresets[size_t(Preset)];
    // The controls' own change handlers would mark the page one by one;
    // the preset marks it once at the end.
    const bool quiet = FQuiet;
    // Needed for the spin edits, whose change signals also fire on setValue; the check boxes are
    // tracked by click and would stay silent anyway.
    FQuiet = true;
    edPlayNowCheckSecond->setValue(p.PlayNowCheckSecond);
    edPlayLaterCheckSecond->setValue(p.PlayLaterCheckSecond);
    edCacheSongLinkConnectCheckCountDown->setValue(p.ConnectCheckCountDown);
    edCacheSongLinkConnectCheckItemCount->setValue(p.ConnectCheckItemCount);
    edCacheValidResultSongCount->setValue(p.ValidResultSongCount);
    edReduceCheckLimitSecond->setValue(p.ReduceCheckLimitSecond);
    edCacheReduceLimitMiniDownloadSpeed->setValue(p.ReduceLimitMiniSpeedKb);
    edCacheCheckStopSecond->setValue(p.CheckStopSecond);
    edCacheLimitMiniDownloadSpeed->setValue(p.LimitMiniSpeedKb);
    cbCacheUseFormat_MP3->setChecked(p.FormatMP3);
    cbCacheUseFormat_WMA->setChecked(p.FormatWMA);
    cbCacheLimitFileSize->setChecked(p.LimitFileSize);
    edCacheFileLimitMiniSize_MP3->setValue(p.MiniSizeMP3);
    edCacheFileLimitMiniSize_WMA->setValue(p.MiniSizeWMA);
    edCacheFileLimitLargeSize_MP3->setValue(p.LargeSizeMP3);
    edCacheFileLimitLargeSize_WMA->setValue(p.LargeSizeWMA);
    edMinValidResultSongCount->setValue(p.MinValidResultSongCount);
    edCacheDownloadThreadCount->setValue(p.DownloadThreadCount);
    // Puts back the earlier value instead of false, so a caller that had already set FQuiet keeps
    // it set.
    FQuiet = quiet;
    // Must follow the restore: while FQuiet is true MarkDirty does nothing, and the page would not
    // count as changed.
    MarkDirty(opPlayDirectly);
}
