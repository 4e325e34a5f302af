/*
 * Builds one visible combo box and five hidden check boxes, then copies them to and from the
 * player's browser settings. LoadPage fills the controls and SavePage writes them back, and both
 * ignore a page other than opWebBrowser. Neither tests Player(), so a player must exist by the
 * time that page is loaded or saved.
 */
#include "shell/options/webbrowsersheet.h"

#include "foundation/kvomediaplayersettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TWebBrowserSheet::TWebBrowserSheet(TfmOptions* Dialog) : TOptionSheet(Dialog, "tsWebBrowser") {
    auto* l = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(Text("lbHtmlPagePosition"), this));
    cbHtmlPagePosition = new QComboBox(this);
    cbHtmlPagePosition->setObjectName(QStringLiteral("cbHtmlPagePosition"));
    cbHtmlPagePosition->addItems({Text("HtmlPagePosition_Top"), Text("HtmlPagePosition_Bottom")});
    Track(cbHtmlPagePosition, opWebBrowser);
    row->addWidget(cbHtmlPagePosition);
    row->addStretch(1);
    l->addLayout(row);
    // The keyword hand-over switches are kept but not offered to the user.
    auto hidden = [&](const char* Name) {
        // A hidden box still carries its setting: LoadPage ticks it from the stored value and
        // SavePage writes the same state back. A switch handled in only one of the two would lose
        // its stored value when the page is saved.
        auto* c = new QCheckBox(this);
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
}

void TWebBrowserSheet::LoadPage(int Page) {
    if (Page != opWebBrowser) return;
    TKvoMediaPlayerSetWebBrowser* w = Player()->WebBrowser;
    // A stored value other than 1 shows as the first item: a stored 7 selects index 0, and the
    // next save writes 0 in its place.
    cbHtmlPagePosition->setCurrentIndex(w->HtmlPagePosition == 1 ? 1 : 0);
    cbBatchKeywordsEnabled->setChecked(w->BatchKeywordsEnabled);
    cbAutoSelectTenAfterHaveValidKeywords->setChecked(w->AutoSelectTenAfterHaveValidKeywords);
    cbKeywordsOrganizeUsed->setChecked(w->KeywordsOrganizeUsed);
    cbPlaylistClearedBeforeKeywordsPlay->setChecked(w->PlaylistClearedBeforeKeywordsPlay);
    cbOnlineSongsClearedBeforeKeywordsPlay->setChecked(w->OnlineSongsClearedBeforeKeywordsPlay);
}

void TWebBrowserSheet::SavePage(int Page) {
    if (Page != opWebBrowser) return;
    TKvoMediaPlayerSetWebBrowser* w = Player()->WebBrowser;
    // With nothing selected the index is -1, which is stored as 0, so the setting leaves here as 0
    // or 1.
    w->HtmlPagePosition = cbHtmlPagePosition->currentIndex() == 1 ? 1 : 0;
    w->BatchKeywordsEnabled = cbBatchKeywordsEnabled->isChecked();
    w->AutoSelectTenAfterHaveValidKeywords = cbAutoSelectTenAfterHaveValidKeywords->isChecked();
    w->KeywordsOrganizeUsed = cbKeywordsOrganizeUsed->isChecked();
    w->PlaylistClearedBeforeKeywordsPlay = cbPlaylistClearedBeforeKeywordsPlay->isChecked();
    w->OnlineSongsClearedBeforeKeywordsPlay = cbOnlineSongsClearedBeforeKeywordsPlay->isChecked();
}
