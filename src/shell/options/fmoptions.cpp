/*
 * Builds the frame with its eight sheets and drives them by settings page: Execute loads every
 * page and runs the dialog modally, and OK and Apply both go through SaveOptionPages.
 * FTrackChanges gates all marking of changes, so code that fills controls has to run with it off.
 * FLoadedPages keeps a page from being loaded twice in one opening, and FDirtyPages decides which
 * pages are checked and written. Cancel skips the save and lets each sheet undo what it has
 * already done.
 */
#include "shell/options/fmoptions.h"

#include "foundation/apppaths.h"
#include "foundation/kvomediaplayersettings.h"
#include "widgets/fmglobalresource.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

TfmOptions::TfmOptions(TKvoSearchBox* SearchBox, QWidget* Parent) : QDialog(Parent), FSearchBox(SearchBox) {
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

    // Titles, sheets and icons share one index, which is also the row in the list and the page in
    // the stack: 3 is Download in each. A new sheet needs its entry at the same place in all of
    // them.
    const char* const titles[8] = {"TabTitle_General",  "TabTitle_WebBrowser",   "TabTitle_Search",
                                   "TabTitle_Download", "TabTitle_PlayDirectly", "TabTitle_Play",
                                   "TabTitle_Skins",    "TabTitle_Advance"};
    // Every sheet is built before the first joins the page control, so the
    // tab order runs through the sheets in page-list order.
    FSheets = {tsGeneral = new TGeneralSheet(this),
               tsWebBrowser = new TWebBrowserSheet(this),
               tsSearch = new TSearchSheet(this),
               tsDownload = new TDownloadSheet(this),
               tsPlayDirectly = new TPlayDirectlySheet(this),
               tsPlay = new TPlaySheet(this),
               tsSkins = new TSkinsSheet(this),
               tsAdvance = new TAdvanceSheet(this)};
    cbPresetCacheUserMode = tsPlayDirectly->cbPresetCacheUserMode;
    // The program's own pictures: they read on the light and the dark skins.
    const char* const icons[8] = {"General",      "WebBrowser", "Search", "Download",
                                  "PlayDirectly", "Play",       "Skins",  "Advance"};
    for (int i = 0; i < 8; ++i) {
        pcOptions->addWidget(FSheets[size_t(i)]);
        const QIcon icon(AppImagesPath() + QStringLiteral("Options/") + QLatin1String(icons[i]) +
                         QStringLiteral(".png"));
        new QListWidgetItem(icon, Text(titles[i]), lvCatalogList);
    }
    connect(lvCatalogList, &QListWidget::currentRowChanged, this, [this](int Row) { SelectPage(Row); });
    lvCatalogList->setCurrentRow(0);
    // currentRowChanged is sent only when the row changes, so the page and its title are also set
    // directly.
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

void TfmOptions::SelectPage(int Row) {
    if (Row < 0 || Row >= pcOptions->count()) return;
    pcOptions->setCurrentIndex(Row);
    if (QListWidgetItem* item = lvCatalogList->item(Row)) lbPageTitle->setText(item->text());
}

void TfmOptions::SetModified(bool Value) {
    // With tracking off the call is dropped whole, clearing included, so Execute turns tracking on
    // before it resets the state.
    if (!FTrackChanges) return;
    FModified = Value;
    FDirtyPages = Value ? AllOptionPages : 0;
    UpdateCaption();
}

void TfmOptions::SetDirtyPages(uint8_t Value) {
    if (!FTrackChanges) return;
    FDirtyPages = Value;
    // The bits can only raise FModified: setting them to 0 leaves it true, and SetModified(false)
    // is the way to clear it.
    if (!FModified && FDirtyPages) FModified = true;
    UpdateCaption();
}

void TfmOptions::UpdateCaption() { setWindowTitle(FModified ? FCaption + QStringLiteral(" - *") : FCaption); }

void TfmOptions::PrepareOptions() {
    LoadAllPages();
    lvCatalogList->setCurrentRow(0);
    SelectPage(0);
}

void TfmOptions::LoadAllPages() {
    for (int n = 0; n < OptionPageCount; ++n) LoadPage(n);
}

void TfmOptions::LoadPage(int Page) {
    // A second load in one opening would overwrite the user's edits, so a loaded page is skipped
    // until Execute clears the bits.
    if (Page < 0 || Page >= OptionPageCount || (FLoadedPages & OptionPageBit(Page))) return;
    FTrackChanges = false;
    // Runs on each return below and leaves tracking on, whatever it was before the call.
    const auto on = qScopeGuard([this] { FTrackChanges = true; });
    // Returns with the page not marked as loaded, so a later call tries again.
    if (!TOptionSheet::Player() || !TOptionSheet::Library()) return;
    // The controls of one page may lie on several sheets, as those of General do on the Advance
    // sheet, so all are asked.
    for (TOptionSheet* sheet : FSheets) sheet->LoadPage(Page);
    FLoadedPages |= OptionPageBit(Page);
}

bool TfmOptions::Execute() {
    FTrackChanges = true;
    SetModified(false);
    FSaved = false;
    FLoadedPages = 0;
    for (TOptionSheet* sheet : FSheets) sheet->Opened();
    PrepareOptions();
    UpdateCaption();
    // The page loads left tracking on; it goes off again so that setting the preset box marks
    // nothing.
    FTrackChanges = false;
    if (TKvoMediaPlayerSettings* player = TOptionSheet::Player())
        cbPresetCacheUserMode->setCurrentIndex(int(player->DirectPlay->CacheUserMode));
    FTrackChanges = true;
    // False after Cancel even when Apply has saved before; SavedSomething tells that case apart.
    return exec() == QDialog::Accepted;
}

void TfmOptions::accept() {
    // A refused value keeps the dialog open on it.
    if (FModified && !SaveOptionPages()) return;
    QDialog::accept();
}

void TfmOptions::reject() {
    for (TOptionSheet* sheet : FSheets) sheet->Cancelled();
    QDialog::reject();
}

bool TfmOptions::SaveOptionPages() {
    TKvoMediaPlayerSettings* player = TOptionSheet::Player();
    // Nothing to save counts as success, so OK closes the dialog and Apply still runs OnApply.
    if (!FModified || !player || !TOptionSheet::Library()) return true;
    // All dirty pages are checked before the first is written; otherwise a refusal on a late page
    // would leave the earlier ones already changed in the settings.
    for (int page = 0; page < OptionPageCount; ++page) {
        if (!(FDirtyPages & OptionPageBit(page))) continue;
        for (size_t i = 0; i < FSheets.size(); ++i) {
            const QString why = FSheets[i]->Refusal(page);
            if (why.isEmpty()) continue;
            // A sheet's place in FSheets is its list row, so this brings the refusing sheet to the
            // front before the message.
            lvCatalogList->setCurrentRow(int(i));
            if (Inform) Inform(why);
            else if (fmGlobalResource) fmGlobalResource->ShowMessageDlg(why, mtWarning, mbOK);
            return false;
        }
    }
    for (int page = 0; page < OptionPageCount; ++page)
        if (FDirtyPages & OptionPageBit(page))
            for (TOptionSheet* sheet : FSheets) sheet->SavePage(page);
    player->SaveSettings();
    FSaved = true;
    // The dialog stays open after Apply; with the bits cleared, a later OK writes again only if
    // something was changed since.
    SetModified(false);
    return true;
}

void TfmOptions::btnApplyClick() {
    if (!SaveOptionPages()) return;
    if (OnApply) OnApply();
}

void TfmOptions::ApplyPlayDirectlyPreset(int Preset) { tsPlayDirectly->ApplyPreset(Preset); }

// Goes straight to the sheet: the dirty bits are not looked at, Refusal is not asked and
// SaveSettings is not called here.
void TfmOptions::SavePlayDirectlyPage() {
    if (TOptionSheet::Player()) tsPlayDirectly->SavePage(opPlayDirectly);
}
