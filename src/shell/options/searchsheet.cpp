/*
 * Builds the search page and moves its values between the widgets, the search settings and the
 * search box of the main window. The history and engine lists are working copies: deleting rows or
 * changing checks touches just the widgets and marks the page, and SavePage then carries the
 * result over. LoadPage rebuilds both lists from their sources. At least one engine has to stay
 * checked, because an empty engine text stands for all of them.
 */
#include "shell/options/searchsheet.h"

#include "foundation/kvomediaplayersettings.h"
#include "search/kvosearchmodules.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/options/fmoptions.h"
#include "shell/options/optionunits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

// Joins the titles of the checked engines with commas, or returns an empty text when all are
// checked. Titles A, B, C with the first and last checked give "A,C". With nothing checked the
// result is empty as well, so the caller must rule that case out first. If Checked is shorter than
// Titles, the titles left over count as unchecked.
QString UsedEnginesText(const QStringList& Titles, const QList<bool>& Checked) {
    QStringList used;
    for (int i = 0; i < Titles.size() && i < Checked.size(); ++i)
        if (Checked[i]) used << Titles[i];
    return used.size() == Titles.size() ? QString() : used.join(u',');
}

TSearchSheet::TSearchSheet(TfmOptions* Dialog) : TOptionSheet(Dialog, "tsSearch") {
    auto* l = new QVBoxLayout(this);
    auto check = [&](const char* Name) {
        auto* c = new QCheckBox(Text(Name), this);
        c->setObjectName(QLatin1String(Name));
        Track(c, opSearch);
        return c;
    };
    const QString sec = Text("Unit_Seconds");
    cbStopSearchAfterDownloadClick = check("cbStopSearchAfterDownloadClick");
    l->addWidget(cbStopSearchAfterDownloadClick);
    auto* row = new QHBoxLayout;
    cbStopSearchTimeCountDownUsed = check("cbStopSearchTimeCountDownUsed");
    edStopSearchTimeCountDown = Spin(this, "edStopSearchTimeCountDown", 10, 120, sec);
    Track(edStopSearchTimeCountDown, opSearch);
    // toggled, unlike clicked, also fires when code changes the box, so the edit follows a load as
    // well as a click.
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
    mode->addWidget(new QLabel(Text("lbSongLinkCheckMode"), this));
    cbSongLinkCheckMode = new QComboBox(this);
    cbSongLinkCheckMode->setObjectName(QStringLiteral("cbSongLinkCheckMode"));
    cbSongLinkCheckMode->addItems({Text("SongLinkCheckMode_Download"), Text("SongLinkCheckMode_Connect")});
    // activated fires when the user picks an entry, not on setCurrentIndex. A load therefore marks
    // nothing here, but has to call UpdateLinkCheckPanels itself.
    connect(cbSongLinkCheckMode, &QComboBox::activated, this, [this] {
        UpdateLinkCheckPanels();
        MarkDirty(opSearch);
    });
    mode->addWidget(cbSongLinkCheckMode);
    // Builds one labelled pair of edits for a check mode and stores them through the references to
    // the member pointers. Both panels go into the same row, and UpdateLinkCheckPanels shows one
    // of them at a time.
    auto panel = [&](const char* Name, QSpinBox*& CountDown, const char* CountDownName, QSpinBox*& Items,
                     const char* ItemsName) {
        auto* p = new QWidget(this);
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
    pnlSongLinkDownloadCheck =
        panel("pnlSongLinkDownloadCheck", edUrlDownloadCheckCountDown, "edUrlDownloadCheckCountDown",
              edSongLinkDownloadCheckItemCount, "edSongLinkDownloadCheckItemCount");
    pnlSongLinkConnectCheck = panel("pnlSongLinkConnectCheck", edUrlConnectCheckCountDown, "edUrlConnectCheckCountDown",
                                    edSongLinkConnectCheckItemCount, "edSongLinkConnectCheckItemCount");
    mode->addStretch(1);
    l->addLayout(mode);

    auto* lists = new QHBoxLayout;
    auto* hist = new QGroupBox(Text("gbSearchHistories"), this);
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
    // A check on a history row just selects it for the delete button and is not saved itself.
    connect(lvSearchHistories, &QListWidget::itemClicked, this, [this] { MarkDirty(opSearch); });
    hl->addWidget(lvSearchHistories);
    auto* hb = new QHBoxLayout;
    btnDeleteSearchHistoriesItem = new QPushButton(Text("btnDeleteSearchHistoriesItem"), hist);
    btnDeleteSearchHistoriesItem->setObjectName(QStringLiteral("btnDeleteSearchHistoriesItem"));
    btnClearSearchHistories = new QPushButton(Text("btnClearSearchHistories"), hist);
    btnClearSearchHistories->setObjectName(QStringLiteral("btnClearSearchHistories"));
    connect(btnDeleteSearchHistoriesItem, &QPushButton::clicked, this, [this] {
        // Runs from the bottom up because removing a row moves the later ones up by one; counting
        // upwards would skip the row after each deletion. takeItem hands the item to the caller,
        // so it has to be deleted here.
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
    auto* engines = new QGroupBox(Text("gbSearchUsedEngines"), this);
    auto* el = new QVBoxLayout(engines);
    lvSearchUsedEngines = new QListWidget(engines);
    lvSearchUsedEngines->setObjectName(QStringLiteral("lvSearchUsedEngines"));
    // itemChanged reports changes made by code too, so the handler has to tell a user's click from
    // a load.
    connect(lvSearchUsedEngines, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* Item) { EngineCheckChanged(Item); });
    el->addWidget(lvSearchUsedEngines);
    lists->addWidget(engines);
    l->addLayout(lists, 1);
}

// Accepts or takes back a change to an engine's check. Clearing one of two checked engines marks
// the page; clearing the last one is undone at once.
void TSearchSheet::EngineCheckChanged(QListWidgetItem* Item) {
    // LoadPage sets the checks row by row. Without this return, a first engine loaded as unchecked
    // would look like the last one cleared and be checked again.
    if (!Dialog()->TrackChanges()) return;
    // No engine checked would store "" and so mean every engine: the last
    // checked engine stays checked.
    if (Item->checkState() != Qt::Checked) {
        bool any = false;
        for (int i = 0; i < lvSearchUsedEngines->count(); ++i)
            any = any || lvSearchUsedEngines->item(i)->checkState() == Qt::Checked;
        if (!any) {
            // Setting the check back would fire itemChanged and enter this method again, marking
            // the page although nothing changed in the end. The blocker silences the list widget
            // but not its model, so the row is still redrawn.
            const QSignalBlocker block(lvSearchUsedEngines);
            Item->setCheckState(Qt::Checked);
            return;
        }
    }
    MarkDirty(opSearch);
}

// Index 1 is the connect mode; any other index, including -1, shows the download panel.
void TSearchSheet::UpdateLinkCheckPanels() {
    const bool connectMode = cbSongLinkCheckMode->currentIndex() == 1;
    pnlSongLinkDownloadCheck->setVisible(!connectMode);
    pnlSongLinkConnectCheck->setVisible(connectMode);
}

// Both check modes are loaded whichever is active, so switching the mode shows that mode's stored
// values. The dialog must have tracking off, since the spin edits and the engine list report
// changes made by code.
void TSearchSheet::LoadPage(int Page) {
    if (Page != opSearch) return;
    TKvoMediaPlayerSetSearch* s = Player()->Search;
    cbStopSearchAfterDownloadClick->setChecked(s->StopSearchAfterDownload);
    cbStopSearchTimeCountDownUsed->setChecked(s->StopSearchTimeCountDownUsed);
    // Set directly as well, because toggled does not fire when the box already has the loaded
    // state. On a new sheet the box starts clear, so loading false would otherwise leave the edit
    // enabled.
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

    // Emptied first, so loading again does not add the rows twice.
    lvSearchHistories->clear();
    TKvoSearchBox* box = Dialog()->SearchBox();
    // Without a search box or its history manager the list stays empty and the count edit keeps
    // its value; SavePage makes the same test.
    if (box && box->Histories()) {
        const QStringList items = box->Items();
        const int history = box->Histories()->HistoryCount;
        // A negative HistoryCount takes all items. Otherwise the smaller number wins: a count of 3
        // with 10 items lists the first 3, and a count of 8 with 5 items lists 5.
        const int n = history < 0 ? int(items.size()) : std::min(history, int(items.size()));
        for (int i = 0; i < n; ++i) {
            auto* item = new QListWidgetItem(items[i], lvSearchHistories);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // A row shows its check box once a check state has been set, so even the clear state
            // is set explicitly.
            item->setCheckState(Qt::Unchecked);
        }
        edSearchHistoriesCount->setValue(box->Histories()->MaxCount);
    }

    lvSearchUsedEngines->clear();
    const TfmOptions* d = Dialog();
    // Without the EngineTitles hook the list stays empty, and SavePage then keeps the stored
    // engine choice.
    const QStringList titles = d->EngineTitles ? d->EngineTitles() : QStringList();
    for (const QString& t : titles) {
        auto* item = new QListWidgetItem(t, lvSearchUsedEngines);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Without the EngineUsed hook every listed engine starts checked.
        item->setCheckState(!d->EngineUsed || d->EngineUsed(t) ? Qt::Checked : Qt::Unchecked);
    }
}

// Stores the edits first, then rebuilds the search box's history from the rows left in the list,
// then stores the engine choice. The values of both check modes are written, not just those of the
// mode on show.
void TSearchSheet::SavePage(int Page) {
    if (Page != opSearch) return;
    TKvoMediaPlayerSetSearch* s = Player()->Search;
    s->StopSearchAfterDownload = cbStopSearchAfterDownloadClick->isChecked();
    s->StopSearchTimeCountDownUsed = cbStopSearchTimeCountDownUsed->isChecked();
    // At most 120 s, or 120000 ms, so the cast to int cannot overflow.
    s->StopSearchTimeTickCount = int(SecondsToMs(edStopSearchTimeCountDown->value()));
    s->PowerEnginesUsed = cbPowerEnginesUsed->isChecked();
    s->ExistSongsChecked = cbExistSongsChecked->isChecked();
    s->TryPlayAutoDeleted = cbTryPlayAutoDeleted->isChecked();
    s->SongLinkCheckMode = cbSongLinkCheckMode->currentIndex() == 1 ? slcmConnect : slcmDownload;
    s->UrlCheckCountDownTickCount = int(SecondsToMs(edUrlConnectCheckCountDown->value()));
    s->SongLinkCheckItemCount = edSongLinkConnectCheckItemCount->value();
    s->UrlDownloadCheckCountDownTickCount = int(SecondsToMs(edUrlDownloadCheckCountDown->value()));
    s->SongLinkDownloadCheckItemCount = edSongLinkDownloadCheckItemCount->value();

    TKvoSearchBox* box = Dialog()->SearchBox();
    if (box && box->Histories()) {
        TKvoSearchHistoriesManager* h = box->Histories();
        QStringList rows;
        for (int i = 0; i < lvSearchHistories->count(); ++i) rows << lvSearchHistories->item(i)->text();
        // The old history is cleared before the kept rows are added, so rows deleted on the sheet
        // do not come back. The new limit is set before the adding starts.
        box->ClearHistory();
        h->SetMaxCount(edSearchHistoriesCount->value());
        QStringList items = box->Items();
        // Adds from the last kept row up to row 0, so the top row goes in last. With a count of 5
        // and 8 rows, rows 4 to 0 are added and rows 5 to 7 dropped. With no rows the loop starts
        // at -1 and does nothing.
        for (int i = std::min(edSearchHistoriesCount->value(), int(rows.size())) - 1; i >= 0; --i)
            h->AddKeyword(&items, rows[i]);
        // AddKeyword gets the local list, so the box is given the result here, before the same
        // list is saved.
        box->SetItems(items);
        h->SaveHistory(&items);
    }

    // An empty list means no titles were available, not that the user chose none, so UsedEngines
    // is left alone.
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
