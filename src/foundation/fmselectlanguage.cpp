/*
 * Picks the interface language and answers which folder and settings file go with it.
 * SelectLanguage drives the work: it gets the single form, whose constructor loads the list, keeps
 * a choice already in that list or matches one by language id, then saves it and activates it on
 * the dispatcher. The form, LanguageIndex and g_listLoaded are shared state that
 * ResetLanguageSelection clears together. The two path getters read the "Global" table, so they
 * depend on the language activated before.
 */
#include "foundation/fmselectlanguage.h"

#include "foundation/apppaths.h"
#include "foundation/ultralangtable.h"

#include <QFileInfo>

int LanguageIndex = -1;

namespace {
// A local static is built on the first call, so the form does not depend on the start-up order of
// globals.
std::unique_ptr<TfmSelectLanguage>& SelectLanguageForm() {
    static std::unique_ptr<TfmSelectLanguage> f;
    return f;
}

TUltraLangTable GlobalTable() { return TUltraLangTable(QStringLiteral("Global")); }

// Whether the file list could be read; without it the choice is not saved.
bool g_listLoaded = false;
}  // namespace

TfmSelectLanguage::TfmSelectLanguage() : Languages(std::make_unique<TKvoLanguageItem>()) {
    g_listLoaded = Languages->LoadLanguages();
    FillLanguageList();
}

TfmSelectLanguage::~TfmSelectLanguage() = default;

void TfmSelectLanguage::FillLanguageList() {
    Items.clear();
    for (int i = 0; i < Languages->GetCount(); ++i) {
        const TKvoLanguageItem* e = Languages->GetLanguage(i);
        Items.append({e->Title, e->LangId});
    }
    ItemIndex = Languages->ChosenIndex >= 0 ? Languages->ChosenIndex : Languages->DefaultIndex;
    // An index past the end falls back to the first entry: with 3 entries, 5 becomes 0. An empty
    // list gives -1.
    if (ItemIndex >= Items.size()) ItemIndex = Items.isEmpty() ? -1 : 0;
}

bool TfmSelectLanguage::AutoSelectLanguage() { return AutoSelectLanguage(UserDefaultLangId()); }

bool TfmSelectLanguage::AutoSelectLanguage(uint16_t UserLangId) {
    for (int i = 0; i < Items.size(); ++i) {
        // The cast keeps the low 16 bits, so an entry of 0x10409 matches a user id of 0x0409.
        if (uint16_t(Items.at(i).LangId) == UserLangId) {
            Languages->SetChosenIndex(i);
            return true;
        }
    }
    Languages->SetChosenIndex(Languages->DefaultIndex);
    return true;
}

void TfmSelectLanguage::ChooseLanguage() { AutoSelectLanguage(); }

void TfmSelectLanguage::btnOkClick() {
    Accepted = true;
    ModalResult = 1;
}

void TfmSelectLanguage::FormKeyDown(int Key) {
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) btnOkClick();
}

TfmSelectLanguage* EnsureSelectLanguageForm() {
    if (!SelectLanguageForm()) SelectLanguageForm() = std::make_unique<TfmSelectLanguage>();
    return SelectLanguageForm().get();
}

void ResetLanguageSelection() {
    SelectLanguageForm().reset();
    LanguageIndex = -1;
    g_listLoaded = false;
}

void SaveLanguageChoice() {
    // Must precede the flag test, because the form's constructor sets g_listLoaded.
    TfmSelectLanguage* f = EnsureSelectLanguageForm();
    // Without the language list there is nothing to choose from: a saved
    // choice is left as it is.
    if (!g_listLoaded) return;
    f->Languages->SaveActiveLanguage();
}

void SelectLanguage() { SelectLanguage(UserDefaultLangId()); }

void SelectLanguage(uint16_t UserLangId) {
    TfmSelectLanguage* f = EnsureSelectLanguageForm();
    if (f->Languages->ChosenIndex < 0) f->AutoSelectLanguage(UserLangId);
    if (f->Languages->ChosenIndex >= 0) LanguageIndex = f->Languages->ChosenIndex;
    if (LanguageIndex >= 0) {
        SaveLanguageChoice();
        // The dispatcher gets the list index plus one: entry 0 is activated as 1.
        TUltraLangDispatcher::SetActiveLanguage(LanguageIndex + 1);
    }
}

QString GetLanguagePath() {
    const QString rel = GlobalTable().GetText(QStringLiteral("LanguagePath"));
    const QString path = AppPath() + rel;
    if (rel.isEmpty() || !QFileInfo(path).isDir()) return AppPath();
    return path;
}

QString GetSettingsIniFileName() {
    const QString name = GlobalTable().GetText(QStringLiteral("SettingsIniFileName"));
    return name.isEmpty() ? SettingsIniFileName() : name;
}
