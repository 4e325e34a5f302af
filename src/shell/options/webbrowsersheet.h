#pragma once
// The Browser sheet (the Browser page): where the browser page shows its
// tabs, and the keyword hand-over switches, kept but not offered.
#include "shell/options/optionsheet.h"

class TWebBrowserSheet : public TOptionSheet {
public:
    explicit TWebBrowserSheet(TfmOptions* Dialog);

    void LoadPage(int Page) override;
    void SavePage(int Page) override;

    QComboBox* cbHtmlPagePosition;
    QCheckBox *cbBatchKeywordsEnabled, *cbAutoSelectTenAfterHaveValidKeywords, *cbKeywordsOrganizeUsed,
        *cbPlaylistClearedBeforeKeywordsPlay, *cbOnlineSongsClearedBeforeKeywordsPlay;
};
