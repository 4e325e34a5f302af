#pragma once
// Typed reading and writing of values in the sections of one INI file.
// The file is opened lazily: the first access after a change of Path opens
// it. An empty Path means the settings INI in the program folder
// (AppPath + AppIniFileName).
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "foundation/ultracomponent.h"
#include "platform/inifile.h"

class TUltraRegIniFile : public TUltraComponent {
public:
    explicit TUltraRegIniFile(TUltraComponent* Owner = nullptr);
    ~TUltraRegIniFile() override;

    QString Path() const { return FPath; }
    virtual void SetPath(const QString& value);

    // The section the own-section operations use.
    QString Section;

    // Opens the file when the path changed since the last access.
    void Open();

    bool SectionExists(const QString& section);
    bool ReadSectionBool(const QString& section, const QString& ident, bool def);
    void WriteSectionBool(const QString& section, const QString& ident, bool value);
    QDate ReadSectionDate(const QString& section, const QString& ident, const QDate& def);
    void WriteSectionDate(const QString& section, const QString& ident, const QDate& value);
    double ReadSectionFloat(const QString& section, const QString& ident, double def);
    void WriteSectionFloat(const QString& section, const QString& ident, double value);
    int ReadSectionInteger(const QString& section, const QString& ident, int def);
    void WriteSectionInteger(const QString& section, const QString& ident, int value);
    QString ReadSectionString(const QString& section, const QString& ident, const QString& def);
    void WriteSectionString(const QString& section, const QString& ident, const QString& value);

    bool ReadBool(const QString& ident, bool def) { return ReadSectionBool(Section, ident, def); }
    void WriteBool(const QString& ident, bool value) { WriteSectionBool(Section, ident, value); }
    int ReadInteger(const QString& ident, int def) { return ReadSectionInteger(Section, ident, def); }
    void WriteInteger(const QString& ident, int value) { WriteSectionInteger(Section, ident, value); }
    QString ReadString(const QString& ident, const QString& def) { return ReadSectionString(Section, ident, def); }
    void WriteString(const QString& ident, const QString& value) { WriteSectionString(Section, ident, value); }

    // Listing and removal, for files whose sections and keys are not known
    // in advance.
    QStringList ReadSections();
    QStringList ReadSectionKeys(const QString& section);
    bool ValueExists(const QString& section, const QString& ident);
    void DeleteKey(const QString& section, const QString& ident);
    void EraseSection(const QString& section);

    // Writes the changes made so far to disk now (they are otherwise written
    // from the event loop and when the store is freed or re-pointed).
    bool UpdateFile();

    // Components that keep a reference to this store are told when it is
    // freed, and forget it then.
    void AddFreeNotification(const void* Key, std::function<void()> Notify);
    void RemoveFreeNotification(const void* Key);

private:
    std::map<const void*, std::function<void()>> FFreeNotify;
    QString FPath;
    bool FReopen = true;
    std::unique_ptr<IniFile> FIni;
};
