/*
 * Binds settings groups to a store and lets a set of groups share one. The set's load and save
 * open the store, hand its pointer to the groups, run them in order and close it again. The
 * groups' helpers work on the store's current Section, which the base LoadSettings or SaveSettings
 * must have set first. Since the pointer is not owned, it is valid only between the set's
 * OpenIniFile and CloseIniFile.
 */
#include "foundation/ultrasettingobject.h"

#include "foundation/ultrareginifile.h"

TUltraSettingObject::TUltraSettingObject(TUltraComponent* Owner) : TUltraItemObject(Owner) {}
TUltraSettingObject::~TUltraSettingObject() = default;

void TUltraSettingObject::SetOptionsFileName(const QString& Value) {
    // Stored before the hook runs, so an OpenIniFile override can read the new name.
    OptionsFileName = Value;
    if (Value.isEmpty()) CloseIniFile();
    else OpenIniFile();
}

void TUltraSettingObject::LoadSettings() {
    if (IniFile) IniFile->Section = Section;
}

void TUltraSettingObject::SaveSettings() {
    if (IniFile) IniFile->Section = Section;
}

int TUltraSettingObject::ReadInteger(const QString& Ident, int Default) {
    return IniFile ? IniFile->ReadInteger(Ident, Default) : Default;
}

QString TUltraSettingObject::ReadString(const QString& Ident, const QString& Default) {
    return IniFile ? IniFile->ReadString(Ident, Default) : Default;
}

bool TUltraSettingObject::ReadBool(const QString& Ident, bool Default) {
    return IniFile ? IniFile->ReadBool(Ident, Default) : Default;
}

double TUltraSettingObject::ReadFloat(const QString& Ident, double Default) {
    // The section comes from the store, not from this group: without the base LoadSettings call it
    // would still be the previous group's.
    return IniFile ? IniFile->ReadSectionFloat(IniFile->Section, Ident, Default) : Default;
}

void TUltraSettingObject::WriteInteger(const QString& Ident, int Value) {
    if (IniFile) IniFile->WriteInteger(Ident, Value);
}

void TUltraSettingObject::WriteString(const QString& Ident, const QString& Value) {
    if (IniFile) IniFile->WriteString(Ident, Value);
}

void TUltraSettingObject::WriteBool(const QString& Ident, bool Value) {
    if (IniFile) IniFile->WriteBool(Ident, Value);
}

void TUltraSettingObject::WriteFloat(const QString& Ident, double Value) {
    if (IniFile) IniFile->WriteSectionFloat(IniFile->Section, Ident, Value);
}

TUltraSettingsObject::TUltraSettingsObject(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

// Inside a destructor this reaches the class's own CloseIniFile, not an override.
TUltraSettingsObject::~TUltraSettingsObject() { CloseIniFile(); }

void TUltraSettingsObject::AddSetting(TUltraSettingObject* Group) {
    // Null is ignored. A group may be added only once, as each entry deletes its pointer. One
    // added while a store is open gets it at the next OpenIniFile.
    if (Group) FGroups.emplace_back(Group);
}

void TUltraSettingsObject::ClearSettings() {
    CloseIniFile();
    FGroups.clear();
}

TUltraSettingObject* TUltraSettingsObject::GetSetting(int Index) const {
    // The range is tested before the cast, which would turn -1 into a huge index.
    return Index >= 0 && Index < GetSettingCount() ? FGroups[static_cast<size_t>(Index)].get() : nullptr;
}

void TUltraSettingsObject::SetOptionsFileName(const QString& Name) {
    FOptionsFileName = Name;
    // This runs the groups' own open or close hooks; the set's store keeps its old path until the
    // next OpenIniFile.
    for (auto& g : FGroups) g->SetOptionsFileName(Name);
}

void TUltraSettingsObject::OpenIniFile() {
    if (FOptionsFileName.isEmpty()) {
        CloseIniFile();
        return;
    }
    CloseIniFile();
    FIniFile = std::make_unique<TUltraRegIniFile>(this);
    // Nothing is read yet; the first access by a group opens the file.
    FIniFile->SetPath(FOptionsFileName);
    for (auto& g : FGroups) g->IniFile = FIniFile.get();
}

void TUltraSettingsObject::CloseIniFile() {
    // The pointers are cleared before the store is freed, so no group is left with a dangling one.
    for (auto& g : FGroups) g->IniFile = nullptr;
    FIniFile.reset();
}

// Without a file name no store is opened, yet the groups still run and their helpers answer the
// defaults.
void TUltraSettingsObject::LoadSettings() { RunSettingGroups(*this, FGroups, &TUltraSettingObject::LoadSettings); }

void TUltraSettingsObject::SaveSettings() { RunSettingGroups(*this, FGroups, &TUltraSettingObject::SaveSettings); }
