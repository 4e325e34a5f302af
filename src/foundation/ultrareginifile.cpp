/*
 * Typed access to one INI file through a store that opens itself when needed. SetPath only records
 * the new name and marks the store stale; the next access goes through Open, which closes the old
 * file and creates the new IniFile. Each accessor therefore calls Open before it touches FIni,
 * which is null until then. Separately, the store keeps callbacks that its destructor runs, so
 * that holders of a pointer to it can drop that pointer.
 */
#include "foundation/ultrareginifile.h"

#include "foundation/apppaths.h"

TUltraRegIniFile::TUltraRegIniFile(TUltraComponent* Owner) : TUltraComponent(Owner) {}

TUltraRegIniFile::~TUltraRegIniFile() {
    // The map is moved out first, so a callback that calls RemoveFreeNotification does not erase
    // from the map being walked. FIni still exists while the callbacks run.
    auto notify = std::move(FFreeNotify);
    for (auto& n : notify) n.second();
}

void TUltraRegIniFile::AddFreeNotification(const void* Key, std::function<void()> Notify) {
    // One callback per Key: registering the same Key again replaces the earlier one.
    FFreeNotify[Key] = std::move(Notify);
}

void TUltraRegIniFile::RemoveFreeNotification(const void* Key) { FFreeNotify.erase(Key); }

void TUltraRegIniFile::SetPath(const QString& value) {
    // The same path keeps the open file. After a real change Path() gives the new name at once,
    // while the old file stays open until the next access.
    if (value == FPath) return;
    FPath = value;
    FReopen = true;
}

void TUltraRegIniFile::Open() {
    if (!FReopen) return;
    // The old IniFile goes first, so its unsaved changes are on their way out before another file
    // is read.
    FIni.reset();
    // The resolved default is stored, so Path() is no longer empty after the first access.
    if (FPath.isEmpty()) FPath = AppPath() + AppIniFileName();
    FIni = std::make_unique<IniFile>(FPath);
    // Cleared last: if creating the IniFile throws, the next access tries again instead of using a
    // null FIni.
    FReopen = false;
}

bool TUltraRegIniFile::SectionExists(const QString& section) {
    Open();
    return FIni->SectionExists(section);
}

bool TUltraRegIniFile::ReadSectionBool(const QString& section, const QString& ident, bool def) {
    Open();
    return FIni->ReadBool(section, ident, def);
}

void TUltraRegIniFile::WriteSectionBool(const QString& section, const QString& ident, bool value) {
    Open();
    FIni->WriteBool(section, ident, value);
}

QDate TUltraRegIniFile::ReadSectionDate(const QString& section, const QString& ident, const QDate& def) {
    Open();
    return FIni->ReadDate(section, ident, def);
}

void TUltraRegIniFile::WriteSectionDate(const QString& section, const QString& ident, const QDate& value) {
    Open();
    FIni->WriteDate(section, ident, value);
}

double TUltraRegIniFile::ReadSectionFloat(const QString& section, const QString& ident, double def) {
    Open();
    return FIni->ReadFloat(section, ident, def);
}

void TUltraRegIniFile::WriteSectionFloat(const QString& section, const QString& ident, double value) {
    Open();
    FIni->WriteFloat(section, ident, value);
}

int TUltraRegIniFile::ReadSectionInteger(const QString& section, const QString& ident, int def) {
    Open();
    return FIni->ReadInteger(section, ident, def);
}

void TUltraRegIniFile::WriteSectionInteger(const QString& section, const QString& ident, int value) {
    Open();
    FIni->WriteInteger(section, ident, value);
}

QString TUltraRegIniFile::ReadSectionString(const QString& section, const QString& ident, const QString& def) {
    Open();
    return FIni->ReadString(section, ident, def);
}

void TUltraRegIniFile::WriteSectionString(const QString& section, const QString& ident, const QString& value) {
    Open();
    FIni->WriteString(section, ident, value);
}

QStringList TUltraRegIniFile::ReadSections() {
    Open();
    return FIni->ReadSections();
}

QStringList TUltraRegIniFile::ReadSectionKeys(const QString& section) {
    Open();
    return FIni->ReadSection(section);
}

bool TUltraRegIniFile::ValueExists(const QString& section, const QString& ident) {
    Open();
    return FIni->ValueExists(section, ident);
}

void TUltraRegIniFile::DeleteKey(const QString& section, const QString& ident) {
    Open();
    FIni->DeleteKey(section, ident);
}

void TUltraRegIniFile::EraseSection(const QString& section) {
    Open();
    FIni->EraseSection(section);
}

bool TUltraRegIniFile::UpdateFile() {
    // After a SetPath this closes the old file and then updates the new one.
    Open();
    return FIni->UpdateFile();
}
