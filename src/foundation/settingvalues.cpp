/*
 * Turns the plain integers and strings of a settings group into checked values, and sets into text
 * and back. ReadSet and ReadFloat first ask KeyExists, so a missing key gives the default before
 * any text is parsed. The functions keep no state of their own.
 */
#include "foundation/settingvalues.h"

#include "foundation/ultrareginifile.h"
#include "foundation/ultrasettingobject.h"

#include <QLocale>
#include <cmath>

namespace SettingValues {

namespace {

// Looks in the section the ini object currently has selected. A group without an ini file counts
// as having no keys.
bool KeyExists(TUltraSettingObject* g, const QString& ident) {
    TUltraRegIniFile* ini = g->IniFile;
    return ini && ini->ValueExists(ini->Section, ident);
}

}  // namespace

int ReadClamped(TUltraSettingObject* Group, const QString& Ident, int Default, int Low, int High) {
    const int v = Group->ReadInteger(Ident, Default);
    // Default passes through the clamp as well: with High 100, a Default of 200 comes back as 100.
    return v < Low ? Low : v > High ? High : v;
}

int ReadOrdinal(TUltraSettingObject* Group, const QString& Ident, int Default, int Count) {
    const int v = Group->ReadInteger(Ident, Default);
    // With Count 4, a stored 4 gives Default, which is itself not checked.
    return v >= 0 && v < Count ? v : Default;
}

QString SetToText(uint32_t Bits, const QStringList& Names) {
    QStringList members;
    for (int i = 0; i < Names.size() && i < 32; ++i)
        if (Bits & (1u << i)) members.append(Names.at(i));
    // With names A, B and C, Bits 5 gives "[A,C]", 1 gives "A" and 0 gives "[]". Bits without a
    // name are dropped.
    if (members.size() == 1) return members.first();
    return QLatin1Char('[') + members.join(QLatin1Char(',')) + QLatin1Char(']');
}

uint32_t TextToSet(const QString& Text, const QStringList& Names) {
    // Each bracket is optional on its own: a text cut short or written by
    // hand still gives the members it names.
    QString t = Text.trimmed();
    if (t.startsWith(QLatin1Char('['))) t.remove(0, 1);
    if (t.endsWith(QLatin1Char(']'))) t.chop(1);
    uint32_t bits = 0;
    // Names are split at commas, so a member name must not contain one.
    for (const QString& piece : t.split(QLatin1Char(','))) {
        const QString name = piece.trimmed();
        if (name.isEmpty()) continue;
        for (int i = 0; i < Names.size() && i < 32; ++i)
            if (Names.at(i).compare(name, Qt::CaseInsensitive) == 0) bits |= 1u << i;
    }
    return bits;
}

uint32_t ReadSet(TUltraSettingObject* Group, const QString& Ident, uint32_t Default, const QStringList& Names) {
    if (!KeyExists(Group, Ident)) return Default;
    // An empty text is a key nobody filled in (other copies write it so):
    // the default. A set emptied on purpose is written as "[]".
    const QString text = Group->ReadString(Ident, QString());
    if (text.trimmed().isEmpty()) return Default;
    return TextToSet(text, Names);
}

void WriteSet(TUltraSettingObject* Group, const QString& Ident, uint32_t Bits, const QStringList& Names) {
    Group->WriteString(Ident, SetToText(Bits, Names));
}

double ReadFloat(TUltraSettingObject* Group, const QString& Ident, double Default, double Low, double High) {
    if (!KeyExists(Group, Ident)) return Default;
    QString t = Group->ReadString(Ident, QString()).trimmed();
    // A comma becomes the decimal mark only when there is no dot: "0,75" is read as 0.75.
    if (!t.contains(QLatin1Char('.'))) t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    // Infinities and NaN are refused here, because a NaN would pass both comparisons of the clamp
    // below.
    if (!ok || !std::isfinite(v)) return Default;
    return v < Low ? Low : v > High ? High : v;
}

}  // namespace SettingValues
