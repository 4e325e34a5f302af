#pragma once
// Settings groups over the settings store.
//
// TUltraSettingObject is one group bound to a section: groups set their
// defaults in their constructors, override LoadSettings/SaveSettings, call
// the base first (it points the store at the group's Section) and then read
// or write their keys with the typed helpers, which answer the defaults and
// write nothing while the group has no store.
//
// TUltraSettingsObject is a set of groups (owned) sharing one store that is
// opened for each load or save and closed again afterwards, also when a
// group raised.
#include "foundation/ultraitemobject.h"

#include <QString>
#include <memory>
#include <vector>

class TUltraRegIniFile;

class TUltraSettingObject : public TUltraItemObject {
public:
    explicit TUltraSettingObject(TUltraComponent* Owner = nullptr);
    ~TUltraSettingObject() override;

    QString OptionsFileName;
    // Stores the name, then CloseIniFile when it is empty, else OpenIniFile.
    void SetOptionsFileName(const QString& Value);
    TUltraRegIniFile* IniFile = nullptr;  // not owned
    QString Section;

    virtual void LoadSettings();
    virtual void SaveSettings();
    virtual void OpenIniFile() {}
    virtual void CloseIniFile() {}
    virtual int ReadInteger(const QString& Ident, int Default);
    virtual QString ReadString(const QString& Ident, const QString& Default);
    virtual bool ReadBool(const QString& Ident, bool Default);
    virtual double ReadFloat(const QString& Ident, double Default);
    virtual void WriteInteger(const QString& Ident, int Value);
    virtual void WriteString(const QString& Ident, const QString& Value);
    virtual void WriteBool(const QString& Ident, bool Value);
    virtual void WriteFloat(const QString& Ident, double Value);
};

// Opens the store of Owner, runs Slot (LoadSettings or SaveSettings) of
// every group in order and closes the store again, also when a group raises.
// Shared by the group sets that keep their groups in a list of their own.
template <class TOwner>
void RunSettingGroups(TOwner& Owner, const std::vector<std::unique_ptr<TUltraSettingObject>>& Groups,
                      void (TUltraSettingObject::*Slot)()) {
    Owner.OpenIniFile();
    try {
        for (auto& g : Groups) ((*g).*Slot)();
    } catch (...) {
        Owner.CloseIniFile();
        throw;
    }
    Owner.CloseIniFile();
}

class TUltraSettingsObject : public TUltraItemObject {
public:
    explicit TUltraSettingsObject(TUltraComponent* Owner = nullptr);
    ~TUltraSettingsObject() override;

    // Appends a group; the set owns it from now on.
    void AddSetting(TUltraSettingObject* Group);
    void ClearSettings();
    int GetSettingCount() const { return static_cast<int>(FGroups.size()); }
    TUltraSettingObject* GetSetting(int Index) const;
    // Stores the name and passes it to every group's OptionsFileName.
    void SetOptionsFileName(const QString& Name);
    const QString& OptionsFileName() const { return FOptionsFileName; }

    virtual void LoadSettings();
    virtual void SaveSettings();
    // With a file name: a new store on it, given to every group; without
    // one: closes any open store.
    virtual void OpenIniFile();
    // Frees the store (writing what the groups changed); the groups forget it.
    virtual void CloseIniFile();

private:
    std::unique_ptr<TUltraRegIniFile> FIniFile;
    QString FOptionsFileName;
    std::vector<std::unique_ptr<TUltraSettingObject>> FGroups;
};
