#pragma once
// The Advance sheet: the ask-before switches (part of the General page)
// and three library maintenance actions that act at once, without OK, and
// mark nothing. The two that destroy data ask first.
#include "shell/options/optionsheet.h"

class QPushButton;

class TAdvanceSheet : public TOptionSheet {
public:
    explicit TAdvanceSheet(TfmOptions* Dialog);

    void LoadPage(int Page) override;
    void SavePage(int Page) override;

    void StopLocalScan();
    void DeleteLocalLibrary();
    void DeleteInvalidSongs();

    QCheckBox *cbMsgPrompt_ExitProgram, *cbMsgPrompt_DeletePlaylist;
    QPushButton *btnStopLocalScan, *btnDeleteLocalLibrary, *btnDeleteIvalidLocalSongs;

private:
    // The question asked with the dialog's Confirm, else the shared
    // message dialog; true for Yes.
    bool Ask(const char* SharedKey) const;
};
