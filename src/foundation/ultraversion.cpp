/*
 * Supplies version strings as "Key=Value" entries and turns the FileVersion entry into four
 * numbers and a title text. TUltraFileVersion is the reader: its strings come from the build or
 * from a given list, and SelectTranslation must run once they are filled, since lookups see only
 * the current table. TUltraVersion owns one reader and parses its FileVersion whenever the reader
 * is replaced or a title is asked for.
 */
#include "foundation/ultraversion.h"

#include "foundation/ultraexception.h"
#include "foundation/ultratext.h"
#include "foundation/ultrautils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#ifndef ZYN_VERSION_TEXT
#define ZYN_VERSION_TEXT "0.0.0.0"
#endif

namespace {

// The order must match the vk numbers in the header, which start at 1: KeyName(4) reads entry 3,
// "FileVersion".
const char* const kKeyNames[] = {
    "Comments",        "CompanyName",      "FileDescription", "FileVersion",    "InternalName", "LegalCopyright",
    "LegalTrademarks", "OriginalFilename", "ProductName",     "ProductVersion", "SpecialBuild", "PrivateBuild",
};

// English (United States), Unicode: the table of the build's strings.
constexpr uint32_t kBuildTableCode = 0x04B00409;

bool IsRunningProgram(const QString& fileName) {
    const QString self = QCoreApplication::applicationFilePath();
    if (self.isEmpty()) return false;
    // Canonical paths resolve links and relative parts, so a symbolic link to the program is
    // accepted as the program itself.
    return QFileInfo(fileName).canonicalFilePath() == QFileInfo(self).canonicalFilePath();
}

// Takes the next piece off the front of text, so that repeated calls walk through the numbers; a
// piece that is no number gives -1.
int NextNumber(const QString& delimiter, QString& text) {
    QString head;
    CutToken(delimiter, text, head);
    return TUltraText::TextToIntDef(head, -1);
}

}  // namespace

TUltraFileVersion::TUltraFileVersion(const QString& FileName) {
    if (!IsRunningProgram(FileName)) {
        // The text the system gives for a file without a version resource.
        throw EUltraException(QStringLiteral("The specified resource type cannot be found in the image file"));
    }
    FillFromBuild();
}

std::unique_ptr<TUltraFileVersion> TUltraFileVersion::FromStrings(const QStringList& KeyValues) {
    std::unique_ptr<TUltraFileVersion> v(new TUltraFileVersion());
    v->FTableCodes = {kBuildTableCode};
    v->FTranslations = {kBuildTableCode};
    v->FAllStrings = KeyValues;
    // One table index per string, all 0 to match the initial FCurrentTable; with another index
    // SelectTranslation would leave the string out.
    v->FAllStringTables = QVector<int>(KeyValues.size(), 0);
    v->SelectTranslation();
    return v;
}

std::unique_ptr<TUltraFileVersion> TUltraFileVersion::ForRunningProgram() {
    std::unique_ptr<TUltraFileVersion> v(new TUltraFileVersion());
    v->FillFromBuild();
    return v;
}

void TUltraFileVersion::FillFromBuild() {
    const QString version = QStringLiteral(ZYN_VERSION_TEXT);
    const QString name = QCoreApplication::applicationName();
    const QString file = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    FTableCodes = {kBuildTableCode};
    FTranslations = {kBuildTableCode};
    FAllStrings.clear();
    FAllStringTables.clear();
    auto add = [this](const char* key, const QString& value) {
        // The two-argument arg fills both places in one pass, so a value that itself contains "%1"
        // is kept as it is.
        FAllStrings.append(QStringLiteral("%1=%2").arg(QLatin1String(key), value));
        FAllStringTables.append(0);
    };
    add("FileDescription", name);
    add("FileVersion", version);
    add("InternalName", name);
    add("OriginalFilename", file);
    add("ProductName", name);
    add("ProductVersion", version);
    FCurrentTable = 0;
    SelectTranslation();
}

QString TUltraFileVersion::KeyName(int Number) {
    if (Number < 1 || Number > int(std::size(kKeyNames))) return QString();
    return QLatin1String(kKeyNames[Number - 1]);
}

void TUltraFileVersion::SelectTranslation() {
    FCurrentStrings.clear();
    for (int i = 0; i < FAllStrings.size(); ++i) {
        if (FAllStringTables.value(i) == FCurrentTable) FCurrentStrings.append(FAllStrings.at(i));
    }
}

QString TUltraFileVersion::GetValue(const QString& Key) const {
    for (const QString& s : FCurrentStrings) {
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        // Only the first "=" splits the entry, so a value may contain more of them. The first
        // matching entry wins.
        if (eq >= 0 && s.left(eq).compare(Key, Qt::CaseInsensitive) == 0) return s.mid(eq + 1);
    }
    return QString();
}

QString TUltraFileVersion::GetKeyValue(int Number) const {
    const QString key = KeyName(Number);
    return key.isEmpty() ? QString() : GetValue(key);
}

TUltraVersion::TUltraVersion(TUltraComponent* Owner)
    : TUltraComponent(Owner), FVersion(TUltraFileVersion::ForRunningProgram()) {
    // The numbers stay 0 until a title is asked for or a file is set.
}

TUltraVersion::~TUltraVersion() = default;

void TUltraVersion::SetVersionReader(std::unique_ptr<TUltraFileVersion> Reader) {
    FVersion = std::move(Reader);
    ParseFileVersion();
}

void TUltraVersion::SetFileName(const QString& Value) {
    FFileName = Value;
    if (!FileReadable(Value)) return;
    // The constructor throws for a readable file other than the running program. FFileName has
    // changed by then, but the old reader and numbers remain because the assignment is not
    // reached.
    FVersion = std::make_unique<TUltraFileVersion>(Value);
    ParseFileVersion();
}

void TUltraVersion::ParseFileVersion() {
    if (FVersion) ParseVersionText(FVersion->GetKeyValue(TUltraFileVersion::vkFileVersion));
}

void TUltraVersion::ParseVersionText(const QString& Text) {
    // The separator is the first character that is not a digit.
    QChar sep = QLatin1Char('.');
    for (QChar c : Text) {
        if (c.unicode() < '0' || c.unicode() > '9') {
            sep = c;
            break;
        }
    }
    // Cut at the first character that is neither digit, space nor separator,
    // then drop the spaces.
    QString s;
    for (QChar c : Text) {
        const bool digit = c.unicode() >= '0' && c.unicode() <= '9';
        if (!digit && c != QLatin1Char(' ') && c != sep) break;
        if (c != QLatin1Char(' ')) s.append(c);
    }
    const QString delimiter(sep);
    FMainVersion = NextNumber(delimiter, s);
    FSubVersion = NextNumber(delimiter, s);
    FSubVersionIndex = NextNumber(delimiter, s);
    FBuildNumber = NextNumber(delimiter, s);
}

QString TUltraVersion::VersionTitle() {
    ParseFileVersion();
    QString t = QStringLiteral("%1.%2").arg(FMainVersion).arg(FSubVersion);
    if (HasOption(voSubVersionIndex)) t += QStringLiteral(".%1").arg(FSubVersionIndex);
    if (HasOption(voBuildNumber)) t += QStringLiteral(" Build %1").arg(FBuildNumber);
    return t;
}

QString TUltraVersion::Title() { return ProgramName + QStringLiteral(" v") + VersionTitle(); }
