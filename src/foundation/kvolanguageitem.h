#pragma once
// The list of interface languages read from "Languages/Language.ini" in the
// program folder, and the index chosen in the settings INI ([Languages]
// "ActiveLanguage"). The same class is the list and its entries.
#include "foundation/ultraitemobject.h"

#include <QLocale>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TKvoLanguageItem : public TUltraItemObject {
public:
    explicit TKvoLanguageItem(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}

    QString Title;          // the name shown (entries)
    QString Language;       // the language name, kept
    int32_t LangId = 1033;  // the Windows language identifier
    int ChosenIndex = -1;   // on the list: the chosen language, -1 for none yet
    int DefaultIndex = 0;   // on the list: the file's default index

    // Reads the list. False, with the list empty and the saved choice not
    // read, when the file is missing. A saved choice outside the list is
    // treated as none.
    bool LoadLanguages();
    // Writes ChosenIndex as [Languages] "ActiveLanguage" of the settings INI.
    void SaveActiveLanguage();
    // Creates and appends an entry.
    TKvoLanguageItem* AddLanguage();
    // The entry at Index, nil when out of range.
    TKvoLanguageItem* GetLanguage(int Index) const;
    void SetChosenIndex(int Value) { ChosenIndex = Value; }

    // "$0804", "0804" -> 0x0804; an empty or unreadable text gives 1033.
    static int32_t ParseLangId(const QString& Text);
};

// The Windows language identifier (primary language in the low 10 bits,
// sub-language above) of a locale; 0 for a language the table lacks.
uint16_t LangIdFromLocale(const QLocale& Locale);
// That of the user's locale.
uint16_t UserDefaultLangId();
