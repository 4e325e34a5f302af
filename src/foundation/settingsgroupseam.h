/*
 * Declares one group of settings with virtual typed readers and writers, and a container that
 * holds many such groups beside a single ini file. The container's GetSetting hands out plain
 * pointers, while the groups themselves stay in its vector. Both types build on TUltraItemObject,
 * and either can be subclassed to replace the load, save, open and close steps.
 */
#pragma once
// Stand-in for the settings-group bases while they are not yet in the
// tree: when "foundation/ultrasettingobject.h" exists it is used, and the
// minimal versions below are not compiled. Remove this file once the real
// header is in place everywhere.
#if __has_include("foundation/ultrasettingobject.h")
#include "foundation/ultrasettingobject.h"
#else
#define ZYN_SETTINGS_GROUP_SEAM 1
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
    void SetOptionsFileName(const QString& Value);
    TUltraRegIniFile* IniFile = nullptr;
    QString Section;

    virtual void LoadSettings();
    virtual void SaveSettings();
    // Opening and closing do nothing at the level of a single group unless a subclass overrides
    // them.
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

class TUltraSettingsObject : public TUltraItemObject {
public:
    explicit TUltraSettingsObject(TUltraComponent* Owner = nullptr);
    ~TUltraSettingsObject() override;

    void AddSetting(TUltraSettingObject* Group);
    void ClearSettings();
    int GetSettingCount() const { return int(FGroups.size()); }
    TUltraSettingObject* GetSetting(int Index) const;
    void SetOptionsFileName(const QString& Name);
    const QString& OptionsFileName() const { return FOptionsFileName; }

    virtual void LoadSettings();
    virtual void SaveSettings();
    virtual void OpenIniFile();
    virtual void CloseIniFile();

private:
    // The type is only forward declared here, so the destructor has to be defined where
    // TUltraRegIniFile is complete.
    std::unique_ptr<TUltraRegIniFile> FIniFile;
    QString FOptionsFileName;
    // Owns the groups, so a pointer from GetSetting dangles once its group leaves this vector.
    // Declared after FIniFile and therefore destroyed before it.
    std::vector<std::unique_ptr<TUltraSettingObject>> FGroups;
};
#endif
