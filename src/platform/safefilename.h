#pragma once
// A file name (no folder) made from outside text: a song title, a page's
// title, a name typed by the user.
//  - control characters are removed;
//  - the characters no file system of the program's targets accepts in a
//    name (" * / : < > ? \ |) become spaces; the result is trimmed;
//  - leading dots go (with the blanks between them), so the name is never
//    hidden; a result left empty (".", "..") becomes `fallback`;
//  - the name is cut to 255 bytes in the file system's encoding, on a
//    character boundary, keeping a short extension.
#include <QString>

QString SafeFileName(const QString& text, const QString& fallback = QStringLiteral("_"));

// Name cut to MaxBytes in the file system's encoding, on a character
// boundary, keeping a short extension; empty when nothing of the name before
// the extension fits.
QString FitFileName(const QString& Name, qsizetype MaxBytes);
