#pragma once
// The choice of the interface language, made once at start-up: the index
// saved in the settings INI, or else the entry of "Languages/Language.ini"
// whose language id is the user's, or else the file's default. The choice
// is saved and activated on the language dispatcher.
//
// TfmSelectLanguage holds the language list and the entries offered for
// choosing (title and language id, in list order). It is never shown: the
// automatic choice always succeeds.
#include "foundation/kvolanguageitem.h"

#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>

class TfmSelectLanguage {
public:
    TfmSelectLanguage();  // loads the list and fills the entries
    virtual ~TfmSelectLanguage();

    struct Entry {
        QString Text;
        int32_t LangId;
    };

    bool Accepted = false;
    std::unique_ptr<TKvoLanguageItem> Languages;
    // The entries offered, and the one selected.
    QVector<Entry> Items;
    int ItemIndex = -1;

    void FillLanguageList();
    // Chooses the entry whose language id equals the user's (compared as
    // 16-bit values), else the default index. Always true.
    bool AutoSelectLanguage();
    bool AutoSelectLanguage(uint16_t UserLangId);
    // Runs the automatic choice.
    void ChooseLanguage();
    // The confirm command: accepts the selected entry and closes with
    // modal result 1.
    void btnOkClick();
    // The Enter key confirms as the button does.
    void FormKeyDown(int Key);
    int ModalResult = 0;
};

// -1 until SelectLanguage has chosen.
extern int LanguageIndex;

// The hidden selection form; created on first use.
TfmSelectLanguage* EnsureSelectLanguageForm();
// Frees the selection form and forgets the choice, so that a later
// SelectLanguage reads the files again (used when the program folder
// changes).
void ResetLanguageSelection();
// Chooses, saves and activates the language.
void SelectLanguage();
// The same with a given user language id in place of the user's locale.
void SelectLanguage(uint16_t UserLangId);
// Writes the choice back to the settings INI.
void SaveLanguageChoice();
// AppPath + the active language's "LanguagePath", or AppPath alone when that
// folder does not exist.
QString GetLanguagePath();
// The active language's "SettingsIniFileName", or "Settings.ini" when it
// has none; relative to the program folder.
QString GetSettingsIniFileName();
