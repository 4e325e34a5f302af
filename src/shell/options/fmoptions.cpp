#include "shell/options/fmoptions.h"

#include "foundation/apppaths.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomainskinitem.h"
#include "foundation/kvomediaplayersettings.h"
#include "search/kvosearchmodules.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/common/targetfolderhistory.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

int MsToSeconds(double Ms) { return int(std::lround(Ms / 1000.0)); }
uint32_t SecondsToMs(int Seconds) { return uint32_t(std::max(Seconds, 0)) * 1000u; }
int BytesPerSecondToKb(double Bytes) { return int(std::lround(Bytes / 1024.0)); }
double KbToBytesPerSecond(int Kb) { return double(Kb) * 1024.0; }
double BytesToMb(int64_t Bytes) { return double(Bytes) / 1048576.0; }
int MbToBytes(double Mb) { return int(std::lround(Mb * 1048576.0)); }

QString UsedEnginesText(const QStringList& Titles, const QList<bool>& Checked) {
    QStringList used;
    for (int i = 0; i < Titles.size() && i < Checked.size(); ++i)
        if (Checked[i]) used << Titles[i];
    return used.size() == Titles.size() ? QString() : used.join(u',');
}

const std::array<TKvoCachePreset, 4> CachePresets = {{
    {2, 10, 5, 10, 10, 40, 64, 60, 96, true, true, true, 2.0, 1.0, 7.0, 4.0, 3, 5},
    {15, 25, 10, 10, 10, 45, 48, 90, 64, false, true, true, 2.0, 1.0, 7.0, 3.0, 2, 5},
    {1, 20, 10, 10, 10, 30, 32, 60, 48, false, true, true, 1.0, 1.0, 4.0, 2.0, 1, 5},
    {20, 40, 10, 10, 20, 60, 64, 120, 128, true, true, true, 3.0, 3.0, 7.0, 7.0, 1, 5},
}};

namespace {

TKvoMediaPlayerSettings* Player() { return fmGlobalResource ? fmGlobalResource->PlayerSettings.get() : nullptr; }
TKvoLocalSettings* Library() { return fmGlobalResource ? fmGlobalResource->LocalSettings.get() : nullptr; }

QSpinBox* Spin(QWidget* Parent, const char* Name, int Min, int Max, const QString& Suffix = QString()) {
    auto* s = new QSpinBox(Parent);
    s->setObjectName(QLatin1String(Name));
    s->setRange(Min, Max);
    if (!Suffix.isEmpty()) s->setSuffix(QLatin1Char(' ') + Suffix);
    return s;
}

QDoubleSpinBox* MbSpin(QWidget* Parent, const char* Name, int Max) {
    auto* s = new QDoubleSpinBox(Parent);
    s->setObjectName(QLatin1String(Name));
    s->setRange(1.0, double(Max));
    s->setDecimals(1);
    s->setSingleStep(0.5);
    s->setSuffix(QStringLiteral(" MB"));
    return s;
}

}  // namespace

TfmOptions::TfmOptions(TfmZynPlayer* Main, QWidget* Parent) : QDialog(Parent), FMain(Main) {
    setObjectName(QStringLiteral("fmOptions"));
    setWindowTitle(Text("TfmOptions"));
    setModal(true);
    CreateControls();
    FCaption = windowTitle();
    FTrackChanges = false;
    FLoadedPages = 0;
    FModified = false;
    cbPresetCacheUserMode->setCurrentIndex(0);
}

TfmOptions::~TfmOptions() = default;

QString TfmOptions::Text(const char* Key) const { return Lang.GetText(QLatin1String(Key)); }

void TfmOptions::CreateControls() {
    auto* root = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    lvCatalogList = new QListWidget(this);
    lvCatalogList->setObjectName(QStringLiteral("lvCatalogList"));
    lvCatalogList->setFixedWidth(132);
    lvCatalogList->setIconSize(QSize(16, 16));
    body->addWidget(lvCatalogList);
    auto* right = new QVBoxLayout;
    lbPageTitle = new QLabel(this);
    lbPageTitle->setObjectName(QStringLiteral("lbPageTitle"));
    QFont f = lbPageTitle->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    lbPageTitle->setFont(f);
    right->addWidget(lbPageTitle);
    pcOptions = new QStackedWidget(this);
    pcOptions->setObjectName(QStringLiteral("pcOptions"));
    right->addWidget(pcOptions, 1);
    body->addLayout(right, 1);
    root->addLayout(body, 1);

    const char* const titles[8] = {"TabTitle_General", "TabTitle_WebBrowser", "TabTitle_Search",
                                   "TabTitle_Download", "TabTitle_PlayDirectly", "TabTitle_Play",
                                   "TabTitle_Skins", "TabTitle_Advance"};
    QWidget* sheets[8] = {CreateGeneralSheet(), CreateWebBrowserSheet(), CreateSearchSheet(),
                          CreateDownloadSheet(), CreatePlayDirectlySheet(), CreatePlaySheet(),
                          CreateSkinsSheet(), CreateAdvanceSheet()};
    const QStyle::StandardPixmap icons[8] = {
        QStyle::SP_ComputerIcon, QStyle::SP_DriveNetIcon, QStyle::SP_FileDialogContentsView,
        QStyle::SP_ArrowDown, QStyle::SP_MediaSeekForward, QStyle::SP_MediaPlay,
        QStyle::SP_DesktopIcon, QStyle::SP_FileDialogDetailedView};
    for (int i = 0; i < 8; ++i) {
        pcOptions->addWidget(sheets[i]);
        new QListWidgetItem(style()->standardIcon(icons[i]), Text(titles[i]), lvCatalogList);
    }
    connect(lvCatalogList, &QListWidget::currentRowChanged, this, [this](int Row) { SelectPage(Row); });
    lvCatalogList->setCurrentRow(0);
    SelectPage(0);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    sButton1 = new QPushButton(Text("sButton1"), this);
    sButton1->setObjectName(QStringLiteral("sButton1"));
    sButton1->setDefault(true);
    sButton2 = new QPushButton(Text("sButton2"), this);
    sButton2->setObjectName(QStringLiteral("sButton2"));
    btnApply = new QPushButton(Text("btnApply"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    for (QPushButton* b : {sButton1, sButton2, btnApply}) buttons->addWidget(b);
    root->addLayout(buttons);
    connect(sButton1, &QPushButton::clicked, this, &QDialog::accept);
    connect(sButton2, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
    resize(640, 470);
}

void TfmOptions::Track(QCheckBox* Box, int Page) {
    connect(Box, &QCheckBox::clicked, this, [this, Page] { MarkDirty(Page); });
}
void TfmOptions::Track(QSpinBox* Edit, int Page) {
    connect(Edit, &QSpinBox::valueChanged, this, [this, Page] { MarkDirty(Page); });
}
void TfmOptions::Track(QDoubleSpinBox* Edit, int Page) {
    connect(Edit, &QDoubleSpinBox::valueChanged, this, [this, Page] { MarkDirty(Page); });
}
void TfmOptions::Track(QLineEdit* Edit, int Page) {
    connect(Edit, &QLineEdit::textChanged, this, [this, Page] { MarkDirty(Page); });
}
void TfmOptions::Track(QComboBox* Box, int Page) {
    connect(Box, &QComboBox::currentIndexChanged, this, [this, Page] { MarkDirty(Page); });
}

QWidget* TfmOptions::CreateGeneralSheet() {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("tsGeneral"));
    auto* l = new QVBoxLayout(sheet);
    auto check = [&](const char* Name, int Page) {
        auto* c = new QCheckBox(Text(Name), sheet);
        c->setObjectName(QLatin1String(Name));
        Track(c, Page);
        l->addWidget(c);
        return c;
    };
    cbAutoStartWhenSystemStartup = check("cbAutoStartWhenSystemStartup", opGeneral);
    cbUpgradeAutomatically = check("cbUpgradeAutomatically", opGeneral);
    cbAutoUpgradeNoAsk = check("cbAutoUpgradeNoAsk", opGeneral);
    // The program installs no new programs, only engine files: the choice
    // is kept but can have no effect, and the box says so.
    cbAutoUpgradeNoAsk->setEnabled(false);
    cbAutoUpgradeNoAsk->setToolTip(Text("Hint_AutoUpgradeNoAsk"));
    cbCursorAutoJumpToButtonEnabled = check("cbCursorAutoJumpToButtonEnabled", opGeneral);
    cbGreetMessageVisibled = check("cbGreetMessageVisibled", opMessages);
    cbProxyUsed = check("cbProxyUsed", opGeneral);
    gbProxy = new QGroupBox(Text("gbProxy"), sheet);
    gbProxy->setObjectName(QStringLiteral("gbProxy"));
    auto* form = new QFormLayout(gbProxy);
    edProxyAddress = new QLineEdit(gbProxy);
    edProxyAddress->setObjectName(QStringLiteral("edProxyAddress"));
    edProxyPort = Spin(gbProxy, "edProxyPort", 0, 65535);
    edProxyUserName = new QLineEdit(gbProxy);
    edProxyUserName->setObjectName(QStringLiteral("edProxyUserName"));
    edProxyPassword = new QLineEdit(gbProxy);
    edProxyPassword->setObjectName(QStringLiteral("edProxyPassword"));
    // The password never shows on screen.
    edProxyPassword->setEchoMode(QLineEdit::Password);
    form->addRow(Text("lbProxyAddress"), edProxyAddress);
    form->addRow(Text("lbProxyPort"), edProxyPort);
    form->addRow(Text("lbProxyUserName"), edProxyUserName);
    form->addRow(Text("lbProxyPassword"), edProxyPassword);
    for (QLineEdit* e : {edProxyAddress, edProxyUserName, edProxyPassword}) Track(e, opGeneral);
    Track(edProxyPort, opGeneral);
    l->addWidget(gbProxy);
    connect(cbProxyUsed, &QCheckBox::toggled, gbProxy, &QWidget::setEnabled);
    l->addStretch(1);
    return sheet;
}

QWidget* TfmOptions::CreateWebBrowserSheet() {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("tsWebBrowser"));
    auto* l = new QVBoxLayout(sheet);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(Text("lbHtmlPagePosition"), sheet));
    cbHtmlPagePosition = new QComboBox(sheet);
    cbHtmlPagePosition->setObjectName(QStringLiteral("cbHtmlPagePosition"));
    cbHtmlPagePosition->addItems({Text("HtmlPagePosition_Top"), Text("HtmlPagePosition_Bottom")});
    Track(cbHtmlPagePosition, opWebBrowser);
    row->addWidget(cbHtmlPagePosition);
    row->addStretch(1);
    l->addLayout(row);
    // The keyword hand-over switches are kept but not offered to the user.
    auto hidden = [&](const char* Name) {
        auto* c = new QCheckBox(sheet);
        c->setObjectName(QLatin1String(Name));
        c->hide();
        Track(c, opWebBrowser);
        return c;
    };
    cbBatchKeywordsEnabled = hidden("cbBatchKeywordsEnabled");
    cbAutoSelectTenAfterHaveValidKeywords = hidden("cbAutoSelectTenAfterHaveValidKeywords");
    cbKeywordsOrganizeUsed = hidden("cbKeywordsOrganizeUsed");
    cbPlaylistClearedBeforeKeywordsPlay = hidden("cbPlaylistClearedBeforeKeywordsPlay");
    cbOnlineSongsClearedBeforeKeywordsPlay = hidden("cbOnlineSongsClearedBeforeKeywordsPlay");
    l->addStretch(1);
    return sheet;
}

QWidget* TfmOptions::CreateSearchSheet() {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("tsSearch"));
    auto* l = new QVBoxLayout(sheet);
    auto check = [&](const char* Name) {
        auto* c = new QCheckBox(Text(Name), sheet);
        c->setObjectName(QLatin1String(Name));
        Track(c, opSearch);
        return c;
    };
    const QString sec = Text("Unit_Seconds");
    cbStopSearchAfterDownloadClick = check("cbStopSearchAfterDownloadClick");
    l->addWidget(cbStopSearchAfterDownloadClick);
    auto* row = new QHBoxLayout;
    cbStopSearchTimeCountDownUsed = check("cbStopSearchTimeCountDownUsed");
    edStopSearchTimeCountDown = Spin(sheet, "edStopSearchTimeCountDown", 10, 120, sec);
    Track(edStopSearchTimeCountDown, opSearch);
    connect(cbStopSearchTimeCountDownUsed, &QCheckBox::toggled, edStopSearchTimeCountDown, &QWidget::setEnabled);
    row->addWidget(cbStopSearchTimeCountDownUsed);
    row->addWidget(edStopSearchTimeCountDown);
    row->addStretch(1);
    l->addLayout(row);
    cbPowerEnginesUsed = check("cbPowerEnginesUsed");
    cbExistSongsChecked = check("cbExistSongsChecked");
    cbTryPlayAutoDeleted = check("cbTryPlayAutoDeleted");
    for (QCheckBox* c : {cbPowerEnginesUsed, cbExistSongsChecked, cbTryPlayAutoDeleted}) l->addWidget(c);

    auto* mode = new QHBoxLayout;
    mode->addWidget(new QLabel(Text("lbSongLinkCheckMode"), sheet));
    cbSongLinkCheckMode = new QComboBox(sheet);
    cbSongLinkCheckMode->setObjectName(QStringLiteral("cbSongLinkCheckMode"));
    cbSongLinkCheckMode->addItems({Text("SongLinkCheckMode_Download"), Text("SongLinkCheckMode_Connect")});
    connect(cbSongLinkCheckMode, &QComboBox::activated, this, [this] {
        UpdateLinkCheckPanels();
        MarkDirty(opSearch);
    });
    mode->addWidget(cbSongLinkCheckMode);
    auto panel = [&](const char* Name, QSpinBox*& CountDown, const char* CountDownName, QSpinBox*& Items,
                     const char* ItemsName) {
        auto* p = new QWidget(sheet);
        p->setObjectName(QLatin1String(Name));
        auto* pl = new QHBoxLayout(p);
        pl->setContentsMargins(0, 0, 0, 0);
        CountDown = Spin(p, CountDownName, 1, 60, sec);
        Items = Spin(p, ItemsName, 5, 100);
        Track(CountDown, opSearch);
        Track(Items, opSearch);
        pl->addWidget(new QLabel(Text("lbLinkCheckCountDown"), p));
        pl->addWidget(CountDown);
        pl->addWidget(new QLabel(Text("lbLinkCheckItemCount"), p));
        pl->addWidget(Items);
        mode->addWidget(p);
        return p;
    };
    pnlSongLinkDownloadCheck = panel("pnlSongLinkDownloadCheck", edUrlDownloadCheckCountDown,
                                     "edUrlDownloadCheckCountDown", edSongLinkDownloadCheckItemCount,
                                     "edSongLinkDownloadCheckItemCount");
    pnlSongLinkConnectCheck = panel("pnlSongLinkConnectCheck", edUrlConnectCheckCountDown,
                                    "edUrlConnectCheckCountDown", edSongLinkConnectCheckItemCount,
                                    "edSongLinkConnectCheckItemCount");
    mode->addStretch(1);
    l->addLayout(mode);

    auto* lists = new QHBoxLayout;
    auto* hist = new QGroupBox(Text("gbSearchHistories"), sheet);
    auto* hl = new QVBoxLayout(hist);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(Text("lbSearchHistoriesCount"), hist));
    edSearchHistoriesCount = Spin(hist, "edSearchHistoriesCount", 5, 200);
    Track(edSearchHistoriesCount, opSearch);
    countRow->addWidget(edSearchHistoriesCount);
    countRow->addStretch(1);
    hl->addLayout(countRow);
    lvSearchHistories = new QListWidget(hist);
    lvSearchHistories->setObjectName(QStringLiteral("lvSearchHistories"));
    connect(lvSearchHistories, &QListWidget::itemClicked, this, [this] { MarkDirty(opSearch); });
    hl->addWidget(lvSearchHistories);
    auto* hb = new QHBoxLayout;
    btnDeleteSearchHistoriesItem = new QPushButton(Text("btnDeleteSearchHistoriesItem"), hist);
    btnDeleteSearchHistoriesItem->setObjectName(QStringLiteral("btnDeleteSearchHistoriesItem"));
    btnClearSearchHistories = new QPushButton(Text("btnClearSearchHistories"), hist);
    btnClearSearchHistories->setObjectName(QStringLiteral("btnClearSearchHistories"));
    connect(btnDeleteSearchHistoriesItem, &QPushButton::clicked, this, [this] {
        for (int i = lvSearchHistories->count() - 1; i >= 0; --i)
            if (lvSearchHistories->item(i)->checkState() == Qt::Checked) delete lvSearchHistories->takeItem(i);
        MarkDirty(opSearch);
    });
    connect(btnClearSearchHistories, &QPushButton::clicked, this, [this] {
        lvSearchHistories->clear();
        MarkDirty(opSearch);
    });
    hb->addWidget(btnDeleteSearchHistoriesItem);
    hb->addWidget(btnClearSearchHistories);
    hb->addStretch(1);
    hl->addLayout(hb);
    lists->addWidget(hist);
    auto* engines = new QGroupBox(Text("gbSearchUsedEngines"), sheet);
    auto* el = new QVBoxLayout(engines);
    lvSearchUsedEngines = new QListWidget(engines);
    lvSearchUsedEngines->setObjectName(QStringLiteral("lvSearchUsedEngines"));
    connect(lvSearchUsedEngines, &QListWidget::itemChanged, this, [this](QListWidgetItem* Item) {
        if (!FTrackChanges) return;
        // No engine checked would store "" and so mean every engine: the
        // last checked engine stays checked.
        if (Item->checkState() != Qt::Checked) {
            bool any = false;
            for (int i = 0; i < lvSearchUsedEngines->count(); ++i)
                any = any || lvSearchUsedEngines->item(i)->checkState() == Qt::Checked;
            if (!any) {
                const QSignalBlocker block(lvSearchUsedEngines);
                Item->setCheckState(Qt::Checked);
                return;
            }
        }
        MarkDirty(opSearch);
    });
    el->addWidget(lvSearchUsedEngines);
    lists->addWidget(engines);
    l->addLayout(lists, 1);
    return sheet;
}

QWidget* TfmOptions::CreateDownloadSheet() {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("tsDownload"));
    auto* l = new QVBoxLayout(sheet);
    auto* path = new QGroupBox(Text("gbDownloadPath"), sheet);
    auto* pl = new QHBoxLayout(path);
    pl->addWidget(new QLabel(Text("lbDownloadFolder"), path));
    cbDownloadTargetFolder = new QComboBox(path);
    cbDownloadTargetFolder->setObjectName(QStringLiteral("cbDownloadTargetFolder"));
    cbDownloadTargetFolder->setEditable(true);
    cbDownloadTargetFolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(cbDownloadTargetFolder, &QComboBox::activated, this, [this](int Index) {
        if (TKvoTargetFolderHistoryItem* h = FolderHistory ? FolderHistory() : nullptr) {
            h->ItemIndex = Index;
            if (h->OnChange) h->OnChange(h);
        }
        MarkDirty(opDownload);
    });
    connect(cbDownloadTargetFolder, &QComboBox::editTextChanged, this, [this] { MarkDirty(opDownload); });
    pl->addWidget(cbDownloadTargetFolder, 1);
    btnSelectDownloadPath = new QPushButton(Text("btnSelectDownloadPath"), path);
    btnSelectDownloadPath->setObjectName(QStringLiteral("btnSelectDownloadPath"));
    btnSelectDownloadPath->setToolTip(Text("Hint_SelectDownloadPath"));
    connect(btnSelectDownloadPath, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, Text("PromptSelectDownloadPath"),
                                                                 cbDownloadTargetFolder->currentText());
        if (!folder.isEmpty()) SelectDownloadFolder(folder);
    });
    pl->addWidget(btnSelectDownloadPath);
    l->addWidget(path);
    cbMoveSongsToNewFolder = new QCheckBox(sheet);
    cbMoveSongsToNewFolder->setObjectName(QStringLiteral("cbMoveSongsToNewFolder"));
    cbMoveSongsToNewFolder->hide();
    ckDownloadPlay = new QCheckBox(Text("ckDownloadPlay"), sheet);
    ckDownloadPlay->setObjectName(QStringLiteral("ckDownloadPlay"));
    Track(ckDownloadPlay, opDownload);
    l->addWidget(ckDownloadPlay);
    rgDownloadPlay = new QGroupBox(Text("rgDownloadPlay"), sheet);
    rgDownloadPlay->setObjectName(QStringLiteral("rgDownloadPlay"));
    rgDownloadPlayButtons = new QButtonGroup(rgDownloadPlay);
    auto* rl = new QVBoxLayout(rgDownloadPlay);
    const char* const modes[3] = {"DownloadPlay_AfterPlaying", "DownloadPlay_AtEnd", "DownloadPlay_Now"};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(Text(modes[i]), rgDownloadPlay);
        rgDownloadPlayButtons->addButton(r, i);
        rl->addWidget(r);
    }
    connect(rgDownloadPlayButtons, &QButtonGroup::idClicked, this, [this] { MarkDirty(opDownload); });
    connect(ckDownloadPlay, &QCheckBox::toggled, rgDownloadPlay, &QWidget::setEnabled);
    l->addWidget(rgDownloadPlay);
    cbDeleteItemWhenReDownload = new QCheckBox(Text("cbDeleteItemWhenReDownload"), sheet);
    cbDeleteItemWhenReDownload->setObjectName(QStringLiteral("cbDeleteItemWhenReDownload"));
    cbShowDownloadSelectorWindowNextTime = new QCheckBox(Text("cbShowDownloadSelectorWindowNextTime"), sheet);
    cbShowDownloadSelectorWindowNextTime->setObjectName(QStringLiteral("cbShowDownloadSelectorWindowNextTime"));
    for (QCheckBox* c : {cbDeleteItemWhenReDownload, cbShowDownloadSelectorWindowNextTime}) {
        Track(c, opDownload);
        l->addWidget(c);
    }
    auto* params = new QGroupBox(Text("gbDownloadParams"), sheet);
    auto* form = new QFormLayout(params);
    edMaxDownloadJobCount = Spin(params, "edMaxDownloadJobCount", 1, 10);
    edMaxDownloadThreadCount = Spin(params, "edMaxDownloadThreadCount", 1, 50);
    edMaxDownloadRetryCount = Spin(params, "edMaxDownloadRetryCount", 0, 99);
    form->addRow(Text("lbMaxDownloadJobCount"), edMaxDownloadJobCount);
    form->addRow(Text("lbMaxDownloadThreadCount"), edMaxDownloadThreadCount);
    form->addRow(Text("lbMaxDownloadRetryCount"), edMaxDownloadRetryCount);
    for (QSpinBox* s : {edMaxDownloadJobCount, edMaxDownloadThreadCount, edMaxDownloadRetryCount})
        Track(s, opDownload);
    l->addWidget(params);
    l->addStretch(1);
    return sheet;
}

QWidget* TfmOptions::CreatePlayDirectlySheet() {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("tsPlayDirectly"));
    auto* l = new QVBoxLayout(sheet);
    auto* top = new QFormLayout;
    cbKeywordAction = new QComboBox(sheet);
    cbKeywordAction->setObjectName(QStringLiteral("cbKeywordAction"));
    cbKeywordAction->addItems({Text("KeywordAction_Search"), Text("KeywordAction_Play")});
    Track(cbKeywordAction, opPlayDirectly);
    cbPresetCacheUserMode = new QComboBox(sheet);
    cbPresetCacheUserMode->setObjectName(QStringLiteral("cbPresetCacheUserMode"));
    cbPresetCacheUserMode->addItems({Text("CacheModeHighNet"), Text("CacheModeLowNet"), Text("CacheModePlayFast"),
                                     Text("CacheModeHighQuality")});
    connect(cbPresetCacheUserMode, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (Index >= 0 && FTrackChanges) ApplyPlayDirectlyPreset(Index);
    });
    top->addRow(Text("lbKeywordAction"), cbKeywordAction);
    top->addRow(Text("lbPresetCacheUserMode"), cbPresetCacheUserMode);
    l->addLayout(top);

    const QString sec = Text("Unit_Seconds");
    const QString kb = QStringLiteral("KB/s");
    auto* grid = new QGridLayout;
    int row = 0, column = 0;
    auto add = [&](QWidget* Edit, const char* Label) {
        grid->addWidget(new QLabel(Text(Label), sheet), row, column * 2);
        grid->addWidget(Edit, row, column * 2 + 1);
        if (++column == 2) {
            column = 0;
            ++row;
        }
    };
    auto spin = [&](QSpinBox*& Edit, const char* Name, int Min, int Max, const QString& Unit) {
        Edit = Spin(sheet, Name, Min, Max, Unit);
        Track(Edit, opPlayDirectly);
        add(Edit, Name);
    };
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
    cbCacheUseFormat_MP3 = new QCheckBox(QStringLiteral("MP3"), sheet);
    cbCacheUseFormat_MP3->setObjectName(QStringLiteral("cbCacheUseFormat_MP3"));
    cbCacheUseFormat_WMA = new QCheckBox(QStringLiteral("WMA"), sheet);
    cbCacheUseFormat_WMA->setObjectName(QStringLiteral("cbCacheUseFormat_WMA"));
    formats->addWidget(new QLabel(Text("lbCacheUseFormat"), sheet));
    for (QCheckBox* c : {cbCacheUseFormat_MP3, cbCacheUseFormat_WMA}) {
        Track(c, opPlayDirectly);
        formats->addWidget(c);
    }
    formats->addStretch(1);
    l->addLayout(formats);
    cbCacheLimitFileSize = new QCheckBox(Text("cbCacheLimitFileSize"), sheet);
    cbCacheLimitFileSize->setObjectName(QStringLiteral("cbCacheLimitFileSize"));
    Track(cbCacheLimitFileSize, opPlayDirectly);
    l->addWidget(cbCacheLimitFileSize);
    auto* sizes = new QGridLayout;
    edCacheFileLimitMiniSize_MP3 = MbSpin(sheet, "edCacheFileLimitMiniSize_MP3", 10);
    edCacheFileLimitMiniSize_WMA = MbSpin(sheet, "edCacheFileLimitMiniSize_WMA", 10);
    edCacheFileLimitLargeSize_MP3 = MbSpin(sheet, "edCacheFileLimitLargeSize_MP3", 20);
    edCacheFileLimitLargeSize_WMA = MbSpin(sheet, "edCacheFileLimitLargeSize_WMA", 20);
    sizes->addWidget(new QLabel(QStringLiteral("MP3"), sheet), 0, 1);
    sizes->addWidget(new QLabel(QStringLiteral("WMA"), sheet), 0, 2);
    sizes->addWidget(new QLabel(Text("lbCacheFileLimitMiniSize"), sheet), 1, 0);
    sizes->addWidget(edCacheFileLimitMiniSize_MP3, 1, 1);
    sizes->addWidget(edCacheFileLimitMiniSize_WMA, 1, 2);
    sizes->addWidget(new QLabel(Text("lbCacheFileLimitLargeSize"), sheet), 2, 0);
    sizes->addWidget(edCacheFileLimitLargeSize_MP3, 2, 1);
    sizes->addWidget(edCacheFileLimitLargeSize_WMA, 2, 2);
    for (QDoubleSpinBox* s : {edCacheFileLimitMiniSize_MP3, edCacheFileLimitMiniSize_WMA,
                              edCacheFileLimitLargeSize_MP3, edCacheFileLimitLargeSize_WMA})
        Track(s, opPlayDirectly);
    l->addLayout(sizes);
    cbCacheDoneMoveToDownloaded = new QCheckBox(Text("cbCacheDoneMoveToDownloaded"), sheet);
    cbCacheDoneMoveToDownloaded->setObjectName(QStringLiteral("cbCacheDoneMoveToDownloaded"));
    cbAfterStartupDownloadCachesCleared = new QCheckBox(Text("cbAfterStartupDownloadCachesCleared"), sheet);
    cbAfterStartupDownloadCachesCleared->setObjectName(QStringLiteral("cbAfterStartupDownloadCachesCleared"));
    for (QCheckBox* c : {cbCacheDoneMoveToDownloaded, cbAfterStartupDownloadCachesCleared}) {
        Track(c, opPlayDirectly);
        l->addWidget(c);
    }
    l->addStretch(1);
    return sheet;
}

QWidget* TfmOptions::CreatePlaySheet() {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("tsPlay"));
    auto* l = new QVBoxLayout(sheet);
    auto check = [&](const char* Name, QLayout* In) {
        auto* c = new QCheckBox(Text(Name), sheet);
        c->setObjectName(QLatin1String(Name));
        Track(c, opPlay);
        In->addWidget(c);
        return c;
    };
    cbPlayWhenStartup = check("cbPlayWhenStartup", l);
    cbLastVolumeSaved = check("cbLastVolumeSaved", l);
    cbLastPlayPosSaved = check("cbLastPlayPosSaved", l);
    auto* order = new QGroupBox(Text("gbPlayOrder"), sheet);
    auto* ol = new QVBoxLayout(order);
    cbPlayRepeat = check("cbPlayRepeat", ol);
    cbPlayShuffle = check("cbPlayShuffle", ol);
    l->addWidget(order);
    cbPlayAllPlaylistCleared = check("cbPlayAllPlaylistCleared", l);
    l->addStretch(1);
    return sheet;
}

QWidget* TfmOptions::CreateSkinsSheet() {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("tsSkins"));
    auto* l = new QHBoxLayout(sheet);
    auto* left = new QVBoxLayout;
    lvMainSkins = new QListWidget(sheet);
    lvMainSkins->setObjectName(QStringLiteral("lvMainSkins"));
    left->addWidget(lvMainSkins, 1);
    auto* used = new QHBoxLayout;
    used->addWidget(new QLabel(Text("lbUsedMainSkin"), sheet));
    edUsedMainSkin = new QLineEdit(sheet);
    edUsedMainSkin->setObjectName(QStringLiteral("edUsedMainSkin"));
    edUsedMainSkin->setReadOnly(true);
    used->addWidget(edUsedMainSkin);
    left->addLayout(used);
    l->addLayout(left, 1);
    imgSkinPreview = new QLabel(sheet);
    imgSkinPreview->setObjectName(QStringLiteral("imgSkinPreview"));
    imgSkinPreview->setFixedSize(240, 180);
    imgSkinPreview->setFrameShape(QFrame::StyledPanel);
    imgSkinPreview->setAlignment(Qt::AlignCenter);
    l->addWidget(imgSkinPreview, 0, Qt::AlignTop);
    connect(lvMainSkins, &QListWidget::currentRowChanged, this, [this] { ShowSkinPreview(); });
    connect(lvMainSkins, &QListWidget::itemClicked, this, [this] { MarkDirty(opGeneral); });
    connect(lvMainSkins, &QListWidget::itemDoubleClicked, this, [this] { lvMainSkinsDblClick(); });
    return sheet;
}

QWidget* TfmOptions::CreateAdvanceSheet() {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("tsAdvance"));
    auto* l = new QVBoxLayout(sheet);
    auto* prompts = new QGroupBox(Text("gbMsgPrompt"), sheet);
    prompts->setObjectName(QStringLiteral("gbMsgPrompt"));
    auto* pl = new QVBoxLayout(prompts);
    cbMsgPrompt_ExitProgram = new QCheckBox(Text("cbMsgPrompt_ExitProgram"), prompts);
    cbMsgPrompt_ExitProgram->setObjectName(QStringLiteral("cbMsgPrompt_ExitProgram"));
    cbMsgPrompt_DeletePlaylist = new QCheckBox(Text("cbMsgPrompt_DeletePlaylist"), prompts);
    cbMsgPrompt_DeletePlaylist->setObjectName(QStringLiteral("cbMsgPrompt_DeletePlaylist"));
    for (QCheckBox* c : {cbMsgPrompt_ExitProgram, cbMsgPrompt_DeletePlaylist}) {
        Track(c, opGeneral);
        pl->addWidget(c);
    }
    l->addWidget(prompts);
    auto* library = new QGroupBox(Text("gbLocalLibrary"), sheet);
    auto* ll = new QHBoxLayout(library);
    btnStopLocalScan = new QPushButton(Text("btnStopLocalScan"), library);
    btnStopLocalScan->setObjectName(QStringLiteral("btnStopLocalScan"));
    btnDeleteLocalLibrary = new QPushButton(Text("btnDeleteLocalLibrary"), library);
    btnDeleteLocalLibrary->setObjectName(QStringLiteral("btnDeleteLocalLibrary"));
    btnDeleteIvalidLocalSongs = new QPushButton(Text("btnDeleteIvalidLocalSongs"), library);
    btnDeleteIvalidLocalSongs->setObjectName(QStringLiteral("btnDeleteIvalidLocalSongs"));
    for (QPushButton* b : {btnStopLocalScan, btnDeleteLocalLibrary, btnDeleteIvalidLocalSongs}) ll->addWidget(b);
    connect(btnStopLocalScan, &QPushButton::clicked, this, [this] { StopLocalScan(); });
    connect(btnDeleteLocalLibrary, &QPushButton::clicked, this, [this] { DeleteLocalLibrary(); });
    connect(btnDeleteIvalidLocalSongs, &QPushButton::clicked, this, [this] { DeleteInvalidSongs(); });
    l->addWidget(library);
    l->addStretch(1);
    return sheet;
}

void TfmOptions::SelectPage(int Row) {
    if (Row < 0 || Row >= pcOptions->count()) return;
    pcOptions->setCurrentIndex(Row);
    if (QListWidgetItem* item = lvCatalogList->item(Row)) lbPageTitle->setText(item->text());
}

void TfmOptions::SetModified(bool Value) {
    if (!FTrackChanges) return;
    FModified = Value;
    FDirtyPages = Value ? AllOptionPages : 0;
    UpdateCaption();
}

void TfmOptions::SetDirtyPages(uint8_t Value) {
    if (!FTrackChanges) return;
    FDirtyPages = Value;
    if (!FModified && FDirtyPages) FModified = true;
    UpdateCaption();
}

void TfmOptions::UpdateCaption() {
    setWindowTitle(FModified ? FCaption + QStringLiteral(" - *") : FCaption);
}

void TfmOptions::UpdateLinkCheckPanels() {
    const bool connectMode = cbSongLinkCheckMode->currentIndex() == 1;
    pnlSongLinkDownloadCheck->setVisible(!connectMode);
    pnlSongLinkConnectCheck->setVisible(connectMode);
}

void TfmOptions::PrepareOptions() {
    LoadAllPages();
    lvCatalogList->setCurrentRow(0);
    SelectPage(0);
}

void TfmOptions::LoadAllPages() {
    for (int n = 0; n < OptionPageCount; ++n) LoadPage(n);
}

void TfmOptions::LoadPage(int Page) {
    if (Page < 0 || Page >= OptionPageCount || (FLoadedPages & OptionPageBit(Page))) return;
    FTrackChanges = false;
    const auto on = qScopeGuard([this] { FTrackChanges = true; });
    if (!Player() || !Library()) return;
    switch (Page) {
    case opGeneral: LoadGeneralPage(); break;
    case opWebBrowser: LoadWebBrowserPage(); break;
    case opSearch: LoadSearchPage(); break;
    case opDownload: LoadDownloadPage(); break;
    case opPlayDirectly: LoadPlayDirectlyPage(); break;
    case opPlay: LoadPlayPage(); break;
    case opMessages: LoadMessagesPage(); break;
    }
    FLoadedPages |= OptionPageBit(Page);
}

bool TfmOptions::Execute() {
    FTrackChanges = true;
    SetModified(false);
    FSaved = false;
    FLoadedPages = 0;
    FSkinAtOpen = Player() ? Player()->General->MainSkinName : QString();
    FSkinApplied = false;
    PrepareOptions();
    UpdateCaption();
    FTrackChanges = false;
    if (Player()) cbPresetCacheUserMode->setCurrentIndex(int(Player()->DirectPlay->CacheUserMode));
    FTrackChanges = true;
    return exec() == QDialog::Accepted;
}

void TfmOptions::accept() {
    if (FModified) SaveOptionPages();
    QDialog::accept();
}

void TfmOptions::reject() {
    RestoreHistorySelection();
    // A skin tried by double click is put back: otherwise the settings
    // saved at shutdown would keep the skin the user cancelled.
    if (FSkinApplied && Player() && fmGlobalResource) {
        Player()->General->MainSkinName = FSkinAtOpen;
        fmGlobalResource->ApplySkin();
        FSkinApplied = false;
    }
    QDialog::reject();
}

void TfmOptions::RestoreHistorySelection() {
    TKvoTargetFolderHistoryItem* h = FolderHistory ? FolderHistory() : nullptr;
    if (!h || !Player()) return;
    const int index = h->IndexOfFolder(Player()->Download->DownloadTargetFolder);
    if (index >= 0) {
        h->ItemIndex = index;
        if (h->OnChange) h->OnChange(h);
    }
}

void TfmOptions::SaveOptionPages() {
    if (!FModified || !Player() || !Library()) return;
    if (FDirtyPages & OptionPageBit(opGeneral)) {
        SaveGeneralPage();
        // The saved skin is the one to keep from now on.
        FSkinAtOpen = Player()->General->MainSkinName;
        FSkinApplied = false;
    }
    if (FDirtyPages & OptionPageBit(opWebBrowser)) SaveWebBrowserPage();
    if (FDirtyPages & OptionPageBit(opSearch)) SaveSearchPage();
    if (FDirtyPages & OptionPageBit(opDownload)) SaveDownloadPage();
    if (FDirtyPages & OptionPageBit(opPlayDirectly)) SavePlayDirectlyPage();
    if (FDirtyPages & OptionPageBit(opPlay)) SavePlayPage();
    if (FDirtyPages & OptionPageBit(opMessages)) SaveMessagesPage();
    Player()->SaveSettings();
    FSaved = true;
    SetModified(false);
}

void TfmOptions::btnApplyClick() {
    SaveOptionPages();
    if (OnApply) OnApply();
}

// --- Page 0: General (with the skins and the ask-before switches) ---------

void TfmOptions::LoadGeneralPage() {
    TKvoMediaPlayerSetGeneral* g = Player()->General;
    // The box shows whether the program does start with the system (its
    // autostart entry is there), whatever the setting says; only the save
    // touches the entry, making it what the box shows.
    cbAutoStartWhenSystemStartup->setChecked(fmGlobalResource ? fmGlobalResource->IsAutoRunRegistered()
                                                              : g->RunMeWhenStartup);
    cbProxyUsed->setChecked(g->Proxy->Used);
    gbProxy->setEnabled(g->Proxy->Used);
    edProxyAddress->setText(g->Proxy->Address);
    edProxyPort->setValue(g->Proxy->Port);
    edProxyUserName->setText(g->Proxy->UserName);
    edProxyPassword->setText(g->Proxy->Password);
    cbUpgradeAutomatically->setChecked(g->UpgradeAutomatically);
    cbCursorAutoJumpToButtonEnabled->setChecked(g->CursorAutoJumpToButtonEnabled);
    cbAutoUpgradeNoAsk->setChecked(g->AutoUpgradeNoAsk);
    FillMainSkins();
    cbMsgPrompt_ExitProgram->setChecked(g->MsgPrompt->ExitProgram);
    cbMsgPrompt_DeletePlaylist->setChecked(g->MsgPrompt->DeletePlaylist);
}

void TfmOptions::SaveGeneralPage() {
    TKvoMediaPlayerSetGeneral* g = Player()->General;
    g->RunMeWhenStartup = cbAutoStartWhenSystemStartup->isChecked();
    if (fmGlobalResource) fmGlobalResource->ApplyAutoRun();
    g->Proxy->Used = cbProxyUsed->isChecked();
    g->Proxy->Address = edProxyAddress->text().trimmed();
    g->Proxy->Port = edProxyPort->value();
    g->Proxy->UserName = edProxyUserName->text();
    g->Proxy->Password = edProxyPassword->text();
    g->UpgradeAutomatically = cbUpgradeAutomatically->isChecked();
    g->CursorAutoJumpToButtonEnabled = cbCursorAutoJumpToButtonEnabled->isChecked();
    g->AutoUpgradeNoAsk = cbAutoUpgradeNoAsk->isChecked();
    StoreMainSkin();
    g->MsgPrompt->ExitProgram = cbMsgPrompt_ExitProgram->isChecked();
    g->MsgPrompt->DeletePlaylist = cbMsgPrompt_DeletePlaylist->isChecked();
}

void TfmOptions::FillMainSkins() {
    lvMainSkins->clear();
    edUsedMainSkin->clear();
    TKvoMainSkinItem* skins = fmGlobalResource ? fmGlobalResource->MainSkins.get() : nullptr;
    if (!skins) return;
    for (int i = 0; i < skins->GetCount(); ++i)
        if (TKvoMainSkinItem* s = skins->GetSkin(i)) lvMainSkins->addItem(s->SkinTitle);
    const QString name = Player()->General->MainSkinName;
    const int index = name.isEmpty() ? -1 : skins->IndexOfSkin(name);
    if (index >= 0) {
        lvMainSkins->setCurrentRow(index);
        if (TKvoMainSkinItem* s = skins->GetSkin(index)) edUsedMainSkin->setText(s->SkinTitle);
    }
}

void TfmOptions::ShowSkinPreview() {
    TKvoMainSkinItem* skins = fmGlobalResource ? fmGlobalResource->MainSkins.get() : nullptr;
    const int row = lvMainSkins->currentRow();
    TKvoMainSkinItem* s = skins && row >= 0 ? skins->GetSkin(row) : nullptr;
    if (!s) return;
    edUsedMainSkin->setText(s->SkinTitle);
    if (s->SkinName.isEmpty()) return;
    const QString file = AppPath() + QStringLiteral("Skins/Preview/") + s->SkinName + QStringLiteral(".png");
    QPixmap preview;
    // A missing preview leaves the previous one.
    if (QFileInfo::exists(file) && preview.load(file))
        imgSkinPreview->setPixmap(preview.scaled(imgSkinPreview->size() - QSize(4, 4), Qt::KeepAspectRatio,
                                                 Qt::SmoothTransformation));
}

void TfmOptions::StoreMainSkin() {
    TKvoMainSkinItem* skins = fmGlobalResource ? fmGlobalResource->MainSkins.get() : nullptr;
    const int row = lvMainSkins->currentRow();
    if (!skins || edUsedMainSkin->text().isEmpty() || row < 0) return;
    if (TKvoMainSkinItem* s = skins->GetSkin(row)) Player()->General->MainSkinName = s->SkinName;
}

void TfmOptions::lvMainSkinsDblClick() {
    if (!Player() || !fmGlobalResource) return;
    StoreMainSkin();
    fmGlobalResource->ApplySkin();
    FSkinApplied = true;
}

// --- Page 1: Browser --------------------------------------------------------

void TfmOptions::LoadWebBrowserPage() {
    TKvoMediaPlayerSetWebBrowser* w = Player()->WebBrowser;
    cbHtmlPagePosition->setCurrentIndex(w->HtmlPagePosition == 1 ? 1 : 0);
    cbBatchKeywordsEnabled->setChecked(w->BatchKeywordsEnabled);
    cbAutoSelectTenAfterHaveValidKeywords->setChecked(w->AutoSelectTenAfterHaveValidKeywords);
    cbKeywordsOrganizeUsed->setChecked(w->KeywordsOrganizeUsed);
    cbPlaylistClearedBeforeKeywordsPlay->setChecked(w->PlaylistClearedBeforeKeywordsPlay);
    cbOnlineSongsClearedBeforeKeywordsPlay->setChecked(w->OnlineSongsClearedBeforeKeywordsPlay);
}

void TfmOptions::SaveWebBrowserPage() {
    TKvoMediaPlayerSetWebBrowser* w = Player()->WebBrowser;
    w->HtmlPagePosition = cbHtmlPagePosition->currentIndex() == 1 ? 1 : 0;
    w->BatchKeywordsEnabled = cbBatchKeywordsEnabled->isChecked();
    w->AutoSelectTenAfterHaveValidKeywords = cbAutoSelectTenAfterHaveValidKeywords->isChecked();
    w->KeywordsOrganizeUsed = cbKeywordsOrganizeUsed->isChecked();
    w->PlaylistClearedBeforeKeywordsPlay = cbPlaylistClearedBeforeKeywordsPlay->isChecked();
    w->OnlineSongsClearedBeforeKeywordsPlay = cbOnlineSongsClearedBeforeKeywordsPlay->isChecked();
}

// --- Page 2: Search -----------------------------------------------------------

void TfmOptions::LoadSearchPage() {
    TKvoMediaPlayerSetSearch* s = Player()->Search;
    cbStopSearchAfterDownloadClick->setChecked(s->StopSearchAfterDownload);
    cbStopSearchTimeCountDownUsed->setChecked(s->StopSearchTimeCountDownUsed);
    edStopSearchTimeCountDown->setEnabled(s->StopSearchTimeCountDownUsed);
    edStopSearchTimeCountDown->setValue(MsToSeconds(s->StopSearchTimeTickCount));
    cbPowerEnginesUsed->setChecked(s->PowerEnginesUsed);
    cbExistSongsChecked->setChecked(s->ExistSongsChecked);
    cbTryPlayAutoDeleted->setChecked(s->TryPlayAutoDeleted);
    cbSongLinkCheckMode->setCurrentIndex(s->SongLinkCheckMode == slcmConnect ? 1 : 0);
    UpdateLinkCheckPanels();
    edUrlConnectCheckCountDown->setValue(MsToSeconds(s->UrlCheckCountDownTickCount));
    edSongLinkConnectCheckItemCount->setValue(s->SongLinkCheckItemCount);
    edUrlDownloadCheckCountDown->setValue(MsToSeconds(s->UrlDownloadCheckCountDownTickCount));
    edSongLinkDownloadCheckItemCount->setValue(s->SongLinkDownloadCheckItemCount);

    lvSearchHistories->clear();
    if (FMain && FMain->SearchHistories()) {
        const QStringList items = FMain->SearchBoxItems();
        const int history = FMain->SearchHistories()->HistoryCount;
        const int n = history < 0 ? int(items.size()) : std::min(history, int(items.size()));
        for (int i = 0; i < n; ++i) {
            auto* item = new QListWidgetItem(items[i], lvSearchHistories);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        edSearchHistoriesCount->setValue(FMain->SearchHistories()->MaxCount);
    }

    lvSearchUsedEngines->clear();
    const QStringList titles = EngineTitles ? EngineTitles() : QStringList();
    for (const QString& t : titles) {
        auto* item = new QListWidgetItem(t, lvSearchUsedEngines);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(!EngineUsed || EngineUsed(t) ? Qt::Checked : Qt::Unchecked);
    }
}

void TfmOptions::SaveSearchPage() {
    TKvoMediaPlayerSetSearch* s = Player()->Search;
    s->StopSearchAfterDownload = cbStopSearchAfterDownloadClick->isChecked();
    s->StopSearchTimeCountDownUsed = cbStopSearchTimeCountDownUsed->isChecked();
    s->StopSearchTimeTickCount = int(SecondsToMs(edStopSearchTimeCountDown->value()));
    s->PowerEnginesUsed = cbPowerEnginesUsed->isChecked();
    s->ExistSongsChecked = cbExistSongsChecked->isChecked();
    s->TryPlayAutoDeleted = cbTryPlayAutoDeleted->isChecked();
    s->SongLinkCheckMode = cbSongLinkCheckMode->currentIndex() == 1 ? slcmConnect : slcmDownload;
    s->UrlCheckCountDownTickCount = int(SecondsToMs(edUrlConnectCheckCountDown->value()));
    s->SongLinkCheckItemCount = edSongLinkConnectCheckItemCount->value();
    s->UrlDownloadCheckCountDownTickCount = int(SecondsToMs(edUrlDownloadCheckCountDown->value()));
    s->SongLinkDownloadCheckItemCount = edSongLinkDownloadCheckItemCount->value();

    if (FMain && FMain->SearchHistories()) {
        TKvoSearchHistoriesManager* h = FMain->SearchHistories();
        QStringList rows;
        for (int i = 0; i < lvSearchHistories->count(); ++i) rows << lvSearchHistories->item(i)->text();
        FMain->ClearSearchHistory();
        h->SetMaxCount(edSearchHistoriesCount->value());
        QStringList items = FMain->SearchBoxItems();
        for (int i = std::min(edSearchHistoriesCount->value(), int(rows.size())) - 1; i >= 0; --i)
            h->AddKeyword(&items, rows[i]);
        FMain->SetSearchBoxItems(items);
        h->SaveHistory(&items);
    }

    if (lvSearchUsedEngines->count() > 0) {
        QStringList titles;
        QList<bool> checked;
        for (int i = 0; i < lvSearchUsedEngines->count(); ++i) {
            titles << lvSearchUsedEngines->item(i)->text();
            checked << (lvSearchUsedEngines->item(i)->checkState() == Qt::Checked);
        }
        // Nothing checked is refused: "" would mean every engine.
        if (checked.contains(true)) s->UsedEngines = UsedEnginesText(titles, checked);
    }
}

// --- Page 3: Download -------------------------------------------------------

void TfmOptions::LoadDownloadPage() {
    TKvoMediaPlayerSetDownload* d = Player()->Download;
    cbDownloadTargetFolder->clear();
    TKvoTargetFolderHistoryItem* h = FolderHistory ? FolderHistory() : nullptr;
    if (h) {
        cbDownloadTargetFolder->addItems(h->Folders());
        cbDownloadTargetFolder->setCurrentIndex(h->ItemIndex);
    }
    const int index = cbDownloadTargetFolder->findText(IncludeTrailingSlash(d->DownloadTargetFolder));
    if (index >= 0) cbDownloadTargetFolder->setCurrentIndex(index);
    else cbDownloadTargetFolder->setEditText(d->DownloadTargetFolder);
    cbMoveSongsToNewFolder->setChecked(false);
    ckDownloadPlay->setChecked(d->PlayWhenDownloadComplete);
    rgDownloadPlay->setEnabled(d->PlayWhenDownloadComplete);
    if (QAbstractButton* b = rgDownloadPlayButtons->button(std::min<int>(d->PlayCompleteMode, 2))) b->setChecked(true);
    cbDeleteItemWhenReDownload->setChecked(d->DeleteSongWhenReDownload);
    cbShowDownloadSelectorWindowNextTime->setChecked(d->DownloadSelectorVisible);
    edMaxDownloadJobCount->setValue(d->MaxDownloadJobCount);
    edMaxDownloadThreadCount->setValue(d->MaxDownloadThreadCount);
    edMaxDownloadRetryCount->setValue(d->MaxDownloadRetryCount);
}

void TfmOptions::SelectDownloadFolder(const QString& Folder) {
    const QString folder = IncludeTrailingSlash(QDir::cleanPath(Folder));
    cbDownloadTargetFolder->setEditText(folder);
    if (TKvoTargetFolderHistoryItem* h = FolderHistory ? FolderHistory() : nullptr) {
        h->AddFolder(folder);
        const QSignalBlocker block(cbDownloadTargetFolder);
        cbDownloadTargetFolder->clear();
        cbDownloadTargetFolder->addItems(h->Folders());
        cbDownloadTargetFolder->setCurrentIndex(h->IndexOfFolder(folder));
    }
    MarkDirty(opDownload);
}

void TfmOptions::SaveDownloadPage() {
    TKvoMediaPlayerSetDownload* d = Player()->Download;
    const QString oldFolder = IncludeTrailingSlash(d->DownloadTargetFolder);
    const QString text = cbDownloadTargetFolder->currentText().trimmed();
    const QString newFolder = text.isEmpty() ? QString() : IncludeTrailingSlash(text);
    // Exact comparison: on Linux a folder differing in case is another folder.
    if (!newFolder.isEmpty() && newFolder != oldFolder) {
        QDir().mkpath(newFolder);
        d->SetDownloadTargetFolder(newFolder);
    }
    // The move switch is not offered: it is saved as shown (off), so no
    // files are moved.
    d->MoveSongsToNewFolder = cbMoveSongsToNewFolder->isChecked();
    d->PlayWhenDownloadComplete = ckDownloadPlay->isChecked();
    d->PlayCompleteMode = uint8_t(std::max(rgDownloadPlayButtons->checkedId(), 0));
    d->DeleteSongWhenReDownload = cbDeleteItemWhenReDownload->isChecked();
    d->DownloadSelectorVisible = cbShowDownloadSelectorWindowNextTime->isChecked();
    d->MaxDownloadJobCount = edMaxDownloadJobCount->value();
    d->MaxDownloadThreadCount = edMaxDownloadThreadCount->value();
    d->MaxDownloadRetryCount = edMaxDownloadRetryCount->value();
}

// --- Page 4: Play directly ----------------------------------------------------

void TfmOptions::LoadPlayDirectlyPage() {
    TKvoMediaPlayerSetDirectPlay* p = Player()->DirectPlay;
    cbKeywordAction->setCurrentIndex(p->KeywordActionType == katPlay ? 1 : 0);
    edPlayNowCheckSecond->setValue(MsToSeconds(p->PlayNowCheckTickCount));
    edPlayLaterCheckSecond->setValue(MsToSeconds(p->PlayLaterCheckTickCount));
    edCacheSongLinkConnectCheckCountDown->setValue(MsToSeconds(p->CacheSongLinkConnectCheckCountDown));
    edCacheSongLinkConnectCheckItemCount->setValue(p->CacheSongLinkConnectCheckItemCount);
    edReduceCheckLimitSecond->setValue(MsToSeconds(p->ReduceCheckLimitTickCount));
    edCacheReduceLimitMiniDownloadSpeed->setValue(BytesPerSecondToKb(p->CacheReduceLimitMiniDownloadSpeed));
    edCacheCheckStopSecond->setValue(MsToSeconds(p->CacheCheckStopTickCount));
    edCacheLimitMiniDownloadSpeed->setValue(BytesPerSecondToKb(p->CacheLimitMiniDownloadSpeed));
    cbCacheUseFormat_MP3->setChecked(p->AutoDownSongTypes & (1u << astMP3));
    cbCacheUseFormat_WMA->setChecked(p->AutoDownSongTypes & (1u << astWMA));
    edCacheValidResultSongCount->setValue(p->CacheValidResultSongCount);
    edMinValidResultSongCount->setValue(p->MinValidResultSongCount);
    cbCacheLimitFileSize->setChecked(p->CacheFileSizeLimited);
    edCacheFileLimitMiniSize_MP3->setValue(BytesToMb(p->CacheFileLimitMiniSize_MP3));
    edCacheFileLimitMiniSize_WMA->setValue(BytesToMb(p->CacheFileLimitMiniSize_WMA));
    edCacheFileLimitLargeSize_MP3->setValue(BytesToMb(p->CacheFileLimitLargeSize_MP3));
    edCacheFileLimitLargeSize_WMA->setValue(BytesToMb(p->CacheFileLimitLargeSize_WMA));
    cbCacheDoneMoveToDownloaded->setChecked(p->CacheDoneMoveToDownloaded);
    edCacheDownloadThreadCount->setValue(p->CacheDownloadThreadCount);
    cbAfterStartupDownloadCachesCleared->setChecked(p->AfterStartupDownloadCachesCleared);
}

void TfmOptions::SavePlayDirectlyPage() {
    if (!Player()) return;
    TKvoMediaPlayerSetDirectPlay* p = Player()->DirectPlay;
    p->KeywordActionType = cbKeywordAction->currentIndex() == 1 ? katPlay : katSearch;
    p->CacheUserMode = TKvoSearchCacheUserMode(std::clamp(cbPresetCacheUserMode->currentIndex(), 0, 3));
    p->PlayNowCheckTickCount = SecondsToMs(edPlayNowCheckSecond->value());
    p->PlayLaterCheckTickCount = SecondsToMs(edPlayLaterCheckSecond->value());
    p->CacheSongLinkConnectCheckCountDown = SecondsToMs(edCacheSongLinkConnectCheckCountDown->value());
    p->CacheSongLinkConnectCheckItemCount = edCacheSongLinkConnectCheckItemCount->value();
    p->ReduceCheckLimitTickCount = SecondsToMs(edReduceCheckLimitSecond->value());
    p->CacheReduceLimitMiniDownloadSpeed = float(KbToBytesPerSecond(edCacheReduceLimitMiniDownloadSpeed->value()));
    p->CacheCheckStopTickCount = SecondsToMs(edCacheCheckStopSecond->value());
    p->CacheLimitMiniDownloadSpeed = float(KbToBytesPerSecond(edCacheLimitMiniDownloadSpeed->value()));
    TKvoSongSearchCacheAutoSongFormats types = 0;
    if (cbCacheUseFormat_MP3->isChecked()) types |= 1u << astMP3;
    if (cbCacheUseFormat_WMA->isChecked()) types |= 1u << astWMA;
    p->AutoDownSongTypes = types;
    p->CacheValidResultSongCount = edCacheValidResultSongCount->value();
    p->MinValidResultSongCount = edMinValidResultSongCount->value();
    p->CacheFileSizeLimited = cbCacheLimitFileSize->isChecked();
    p->CacheFileLimitMiniSize_MP3 = MbToBytes(edCacheFileLimitMiniSize_MP3->value());
    p->CacheFileLimitMiniSize_WMA = MbToBytes(edCacheFileLimitMiniSize_WMA->value());
    p->CacheFileLimitLargeSize_MP3 = MbToBytes(edCacheFileLimitLargeSize_MP3->value());
    p->CacheFileLimitLargeSize_WMA = MbToBytes(edCacheFileLimitLargeSize_WMA->value());
    p->CacheDoneMoveToDownloaded = cbCacheDoneMoveToDownloaded->isChecked();
    p->CacheDownloadThreadCount = edCacheDownloadThreadCount->value();
    p->AfterStartupDownloadCachesCleared = cbAfterStartupDownloadCachesCleared->isChecked();
}

void TfmOptions::ApplyPlayDirectlyPreset(int Preset) {
    if (Preset < 0 || Preset >= int(CachePresets.size())) return;
    const TKvoCachePreset& p = CachePresets[size_t(Preset)];
    const bool track = FTrackChanges;
    // The controls' own change handlers would mark the page one by one;
    // the preset marks it once at the end.
    FTrackChanges = false;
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
    FTrackChanges = track;
    MarkDirty(opPlayDirectly);
}

// --- Pages 5 and 6: Play and Messages (library settings) ---------------------

void TfmOptions::LoadPlayPage() {
    TKvoPlayKernelSetting* p = Library()->PlaySet();
    cbPlayWhenStartup->setChecked(p->StartupPlayed);
    cbLastVolumeSaved->setChecked(p->LastVolumeSaved);
    cbPlayRepeat->setChecked(p->Repeated);
    cbPlayShuffle->setChecked(p->Shuffled);
    cbLastPlayPosSaved->setChecked(p->LastPlayPosSaved);
    cbPlayAllPlaylistCleared->setChecked(Library()->PlaylistSet()->PlayAllPlaylistCleared);
}

void TfmOptions::SavePlayPage() {
    TKvoPlayKernelSetting* p = Library()->PlaySet();
    p->StartupPlayed = cbPlayWhenStartup->isChecked();
    p->LastVolumeSaved = cbLastVolumeSaved->isChecked();
    p->Repeated = cbPlayRepeat->isChecked();
    p->Shuffled = cbPlayShuffle->isChecked();
    p->LastPlayPosSaved = cbLastPlayPosSaved->isChecked();
    Library()->PlaylistSet()->PlayAllPlaylistCleared = cbPlayAllPlaylistCleared->isChecked();
}

void TfmOptions::LoadMessagesPage() {
    cbGreetMessageVisibled->setChecked(Library()->MessagesSetting()->GreetMessageGroupVisibled);
}

void TfmOptions::SaveMessagesPage() {
    Library()->MessagesSetting()->GreetMessageGroupVisibled = cbGreetMessageVisibled->isChecked();
}

// --- Library maintenance ------------------------------------------------------

void TfmOptions::StopLocalScan() {
    if (StopLibraryScan) StopLibraryScan();
}

void TfmOptions::DeleteLocalLibrary() {
    const TUltraLangTable shared(QStringLiteral("LocalGlobal"));
    const QString question = shared.GetText(QStringLiteral("AskClearLibrarys"));
    const bool yes = Confirm ? Confirm(question)
                             : fmGlobalResource &&
                                   fmGlobalResource->ShowMessageDlg(question, mtConfirmation, mbYes | mbNo) == mrYes;
    if (yes && ClearLibrary) ClearLibrary();
}

void TfmOptions::DeleteInvalidSongs() {
    const TUltraLangTable shared(QStringLiteral("LocalGlobal"));
    const QString question = shared.GetText(QStringLiteral("AskSureRunClearInvalidData"));
    const bool yes = Confirm ? Confirm(question)
                             : fmGlobalResource &&
                                   fmGlobalResource->ShowMessageDlg(question, mtConfirmation, mbYes | mbNo) == mrYes;
    if (!yes || !RemoveMissingSongs) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    RemoveMissingSongs();
}
