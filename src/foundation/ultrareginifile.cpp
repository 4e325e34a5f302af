#include "foundation/ultrareginifile.h"

#include "foundation/apppaths.h"

TUltraRegIniFile::TUltraRegIniFile(TUltraComponent* Owner) : TUltraComponent(Owner) {}

TUltraRegIniFile::~TUltraRegIniFile() {
    auto notify = std::move(m_freeNotify);
    for (auto& n : notify) n.second();
}

void TUltraRegIniFile::AddFreeNotification(const void* Key, std::function<void()> Notify) {
    m_freeNotify[Key] = std::move(Notify);
}

void TUltraRegIniFile::RemoveFreeNotification(const void* Key) { m_freeNotify.erase(Key); }

void TUltraRegIniFile::SetPath(const QString& value) {
    if (value == m_path) return;
    m_path = value;
    m_reopen = true;
}

void TUltraRegIniFile::Open() {
    if (!m_reopen) return;
    m_ini.reset();
    if (m_path.isEmpty()) m_path = AppPath() + AppIniFileName();
    m_ini = std::make_unique<IniFile>(m_path);
    m_reopen = false;
}

bool TUltraRegIniFile::SectionExists(const QString& section) {
    Open();
    return m_ini->SectionExists(section);
}

bool TUltraRegIniFile::ReadSectionBool(const QString& section, const QString& ident, bool def) {
    Open();
    return m_ini->ReadBool(section, ident, def);
}

void TUltraRegIniFile::WriteSectionBool(const QString& section, const QString& ident, bool value) {
    Open();
    m_ini->WriteBool(section, ident, value);
}

QDate TUltraRegIniFile::ReadSectionDate(const QString& section, const QString& ident,
                                        const QDate& def) {
    Open();
    return m_ini->ReadDate(section, ident, def);
}

void TUltraRegIniFile::WriteSectionDate(const QString& section, const QString& ident,
                                        const QDate& value) {
    Open();
    m_ini->WriteDate(section, ident, value);
}

double TUltraRegIniFile::ReadSectionFloat(const QString& section, const QString& ident,
                                          double def) {
    Open();
    return m_ini->ReadFloat(section, ident, def);
}

void TUltraRegIniFile::WriteSectionFloat(const QString& section, const QString& ident,
                                         double value) {
    Open();
    m_ini->WriteFloat(section, ident, value);
}

int TUltraRegIniFile::ReadSectionInteger(const QString& section, const QString& ident, int def) {
    Open();
    return m_ini->ReadInteger(section, ident, def);
}

void TUltraRegIniFile::WriteSectionInteger(const QString& section, const QString& ident,
                                           int value) {
    Open();
    m_ini->WriteInteger(section, ident, value);
}

QString TUltraRegIniFile::ReadSectionString(const QString& section, const QString& ident,
                                            const QString& def) {
    Open();
    return m_ini->ReadString(section, ident, def);
}

void TUltraRegIniFile::WriteSectionString(const QString& section, const QString& ident,
                                          const QString& value) {
    Open();
    m_ini->WriteString(section, ident, value);
}

QStringList TUltraRegIniFile::ReadSections() {
    Open();
    return m_ini->ReadSections();
}

QStringList TUltraRegIniFile::ReadSectionKeys(const QString& section) {
    Open();
    return m_ini->ReadSection(section);
}

bool TUltraRegIniFile::ValueExists(const QString& section, const QString& ident) {
    Open();
    return m_ini->ValueExists(section, ident);
}

void TUltraRegIniFile::DeleteKey(const QString& section, const QString& ident) {
    Open();
    m_ini->DeleteKey(section, ident);
}

void TUltraRegIniFile::EraseSection(const QString& section) {
    Open();
    m_ini->EraseSection(section);
}

bool TUltraRegIniFile::UpdateFile() {
    Open();
    return m_ini->UpdateFile();
}
