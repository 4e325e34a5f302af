#pragma once
// Typed settings values on top of a settings group's readers and writers:
// values clamped to their valid range, enumerations kept by ordinal, sets
// kept as set texts ("Name" for one member, "[A,B]" for several, "[]" for
// none) and floating-point values read with "." or ",".
#include <QString>
#include <QStringList>
#include <cstdint>

class TUltraSettingObject;

namespace SettingValues {

// An integer clamped to [Low, High]; Default when missing or unreadable.
int ReadClamped(TUltraSettingObject* Group, const QString& Ident, int Default, int Low, int High);
// An ordinal of an enumeration of Count members; Default when missing,
// unreadable or out of range.
int ReadOrdinal(TUltraSettingObject* Group, const QString& Ident, int Default, int Count);

// The set text of Bits (bit 1 << ordinal per member) with member Names.
QString SetToText(uint32_t Bits, const QStringList& Names);
// Bits of a set text; brackets optional, unknown and empty names ignored.
uint32_t TextToSet(const QString& Text, const QStringList& Names);
// A set: Default when the key is missing or its text empty; a stored "[]"
// is the empty set.
uint32_t ReadSet(TUltraSettingObject* Group, const QString& Ident, uint32_t Default, const QStringList& Names);
void WriteSet(TUltraSettingObject* Group, const QString& Ident, uint32_t Bits, const QStringList& Names);

// A number written with "." and read with "." or ","; Default when missing
// or unreadable; clamped to [Low, High].
double ReadFloat(TUltraSettingObject* Group, const QString& Ident, double Default, double Low, double High);

}  // namespace SettingValues
