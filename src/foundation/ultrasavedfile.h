#pragma once
// Saves that may find nothing changed. The program saves its data files at
// quit and after edits; most of the time the lists are what the files
// already hold. A record is made in memory first and the file is written
// only when its bytes differ, so an unchanged file keeps its inode and time
// stamp and the save costs no disk sync.
#include <QByteArray>
#include <QString>

class TUltraComponent;

// True when the regular file holds exactly Bytes (an empty file holds empty
// bytes); false for a missing, unreadable or different file. Accepts the
// program's backslash paths.
bool FileHoldsBytes(const QString& FileName, const QByteArray& Bytes);

// Component->SaveToFile(FileName), skipped when the file already holds the
// same record. Same errors as SaveToFile (EUltraStreamError naming the file;
// the old file stays as it was). True when the file was written.
bool SaveToFileIfChanged(TUltraComponent* Component, const QString& FileName);

// Bytes put in place of FileName (temporary file, sync, rename) unless the
// file holds them already. False when the write failed (the old file
// stays; Error, when given, says why); Written tells whether the disk was
// touched.
bool WriteBytesIfChanged(const QString& FileName, const QByteArray& Bytes, bool* Written = nullptr,
                         QString* Error = nullptr);
