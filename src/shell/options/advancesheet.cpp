/*
 * Builds the options sheet with two message-prompt check boxes and three buttons for the local
 * library. The check boxes travel between the player's General settings and the sheet through
 * LoadPage and SavePage. The buttons bypass that path and act at once through function hooks on
 * the dialog, which may be empty; the two that remove data first need a yes from Ask.
 */
#include "shell/options/advancesheet.h"

#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "shell/options/fmoptions.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

TAdvanceSheet::TAdvanceSheet(TfmOptions* Dialog) : TOptionSheet(Dialog, "tsAdvance") {
    auto* l = new QVBoxLayout(this);
    auto* prompts = new QGroupBox(Text("gbMsgPrompt"), this);
    prompts->setObjectName(QStringLiteral("gbMsgPrompt"));
    auto* pl = new QVBoxLayout(prompts);
    cbMsgPrompt_ExitProgram = new QCheckBox(Text("cbMsgPrompt_ExitProgram"), prompts);
    cbMsgPrompt_ExitProgram->setObjectName(QStringLiteral("cbMsgPrompt_ExitProgram"));
    cbMsgPrompt_DeletePlaylist = new QCheckBox(Text("cbMsgPrompt_DeletePlaylist"), prompts);
    cbMsgPrompt_DeletePlaylist->setObjectName(QStringLiteral("cbMsgPrompt_DeletePlaylist"));
    for (QCheckBox* c : {cbMsgPrompt_ExitProgram, cbMsgPrompt_DeletePlaylist}) {
        // Ties both boxes to opGeneral, the one page LoadPage and SavePage respond to.
        Track(c, opGeneral);
        pl->addWidget(c);
    }
    l->addWidget(prompts);
    auto* library = new QGroupBox(Text("gbLocalLibrary"), this);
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
}

// Mirrors SavePage: a new prompt setting needs a line in both, or it would be shown without being
// stored or the reverse.
void TAdvanceSheet::LoadPage(int Page) {
    if (Page != opGeneral) return;
    TKvoMediaPlayerSetGeneral* g = Player()->General;
    cbMsgPrompt_ExitProgram->setChecked(g->MsgPrompt->ExitProgram);
    cbMsgPrompt_DeletePlaylist->setChecked(g->MsgPrompt->DeletePlaylist);
}

void TAdvanceSheet::SavePage(int Page) {
    if (Page != opGeneral) return;
    TKvoMediaPlayerSetGeneral* g = Player()->General;
    g->MsgPrompt->ExitProgram = cbMsgPrompt_ExitProgram->isChecked();
    g->MsgPrompt->DeletePlaylist = cbMsgPrompt_DeletePlaylist->isChecked();
}

bool TAdvanceSheet::Ask(const char* SharedKey) const {
    // The questions come from the shared LocalGlobal table, not from this sheet's own texts.
    const TUltraLangTable shared(QStringLiteral("LocalGlobal"));
    const QString question = shared.GetText(QLatin1String(SharedKey));
    const TfmOptions* d = Dialog();
    // A Confirm hook on the dialog replaces the message box. Since && binds tighter than ?:, the
    // null test belongs to the message box branch alone: with neither a hook nor fmGlobalResource
    // the answer is no, and nothing is deleted.
    return d->Confirm
               ? d->Confirm(question)
               : fmGlobalResource && fmGlobalResource->ShowMessageDlg(question, mtConfirmation, mbYes | mbNo) == mrYes;
}

// Runs without a question, unlike the two buttons that delete.
void TAdvanceSheet::StopLocalScan() {
    if (Dialog()->StopLibraryScan) Dialog()->StopLibraryScan();
}

void TAdvanceSheet::DeleteLocalLibrary() {
    if (Ask("AskClearLibrarys") && Dialog()->ClearLibrary) Dialog()->ClearLibrary();
}

void TAdvanceSheet::DeleteInvalidSongs() {
    if (!Ask("AskSureRunClearInvalidData") || !Dialog()->RemoveMissingSongs) return;
    // Set after the question, so the user answers it with the normal cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Qt stacks override cursors, so this one needs exactly one restore. The guard does it on
    // leaving the function, even if the hook throws.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    Dialog()->RemoveMissingSongs();
}
