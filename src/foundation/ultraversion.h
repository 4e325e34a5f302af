#pragma once
// The program's version: the version strings of a program file and the
// numbers and title text that the about box and the online upgrade show and
// compare. A Linux program file carries no version resource; the running
// program's strings come from the build (the project version CMake passes
// in as ZYN_VERSION_TEXT).
#include "foundation/ultracomponent.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <memory>

// Flags of the fixed file information.
enum TUltraFileFlag { uffDebug, uffInfoInferred, uffPatched, uffPreRelease, uffPrivateBuild, uffSpecialBuild };

class TUltraFileVersion {
public:
    // Numbers of the predefined string keys (GetKeyValue).
    enum {
        vkComments = 1,
        vkCompanyName,
        vkFileDescription,
        vkFileVersion,
        vkInternalName,
        vkLegalCopyright,
        vkLegalTrademarks,
        vkOriginalFilename,
        vkProductName,
        vkProductVersion,
        vkSpecialBuild,
        vkPrivateBuild
    };

    // Reads the version strings of FileName. Only the running program file
    // has them; any other file raises EUltraException with the system's
    // "no version resource" text.
    explicit TUltraFileVersion(const QString& FileName);

    // The version strings the build gives the running program.
    static std::unique_ptr<TUltraFileVersion> ForRunningProgram();

    // A reader over given "Key=Value" strings, one table.
    static std::unique_ptr<TUltraFileVersion> FromStrings(const QStringList& KeyValues);

    // The name of a predefined key by its number (1 to 12), empty otherwise.
    static QString KeyName(int Number);
    // The value of a predefined key in the current table, empty when absent.
    QString GetKeyValue(int Number) const;
    // Any key of the current table.
    QString GetValue(const QString& Key) const;
    // Rebuilds the current strings from the current table.
    void SelectTranslation();

    const QStringList& AllStrings() const { return FAllStrings; }
    const QStringList& CurrentStrings() const { return FCurrentStrings; }
    const QVector<uint32_t>& TableCodes() const { return FTableCodes; }
    const QVector<uint32_t>& Translations() const { return FTranslations; }
    int CurrentTable() const { return FCurrentTable; }
    unsigned FileFlags() const { return FFileFlags; }

private:
    TUltraFileVersion() = default;
    void FillFromBuild();

    QStringList FAllStrings;        // "Key=Value" of every table
    QVector<int> FAllStringTables;  // table index of each entry of FAllStrings
    QStringList FCurrentStrings;    // "Key=Value" of the current table
    QVector<uint32_t> FTableCodes;  // language in the low, code page in the high 16 bits
    QVector<uint32_t> FTranslations;
    int FCurrentTable = 0;
    unsigned FFileFlags = 0;  // bit per TUltraFileFlag
};

enum TUltraVersionOption { voBuildNumber, voSubVersionIndex };

class TUltraVersion : public TUltraComponent {
public:
    explicit TUltraVersion(TUltraComponent* Owner = nullptr);
    ~TUltraVersion() override;

    // Bits per TUltraVersionOption; [voBuildNumber] after creation.
    unsigned Options = 1u << voBuildNumber;
    bool HasOption(TUltraVersionOption o) const { return (Options >> o) & 1u; }

    int MainVersion() const { return FMainVersion; }
    int SubVersion() const { return FSubVersion; }
    int SubVersionIndex() const { return FSubVersionIndex; }
    int BuildNumber() const { return FBuildNumber; }

    QString ProgramName;

    const QString& FileName() const { return FFileName; }
    // Stores the name; a readable file replaces the version reader and has
    // its "FileVersion" parsed.
    void SetFileName(const QString& Value);
    // Replaces the version reader and parses its "FileVersion".
    void SetVersionReader(std::unique_ptr<TUltraFileVersion> Reader);

    // ProgramName, " v" and the version text.
    QString Title();
    // MainVersion "." SubVersion ["." SubVersionIndex] [" Build " BuildNumber].
    QString VersionTitle();

    // Sets the four numbers from a version text such as "2.1.0.356" or
    // "2, 1, 0, 356"; numbers that are missing or unreadable become -1.
    void ParseVersionText(const QString& Text);

private:
    void ParseFileVersion();

    std::unique_ptr<TUltraFileVersion> FVersion;
    int FMainVersion = 0;
    int FSubVersion = 0;
    int FSubVersionIndex = 0;
    int FBuildNumber = 0;
    QString FFileName;
};
