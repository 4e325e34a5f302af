#pragma once
// Small free functions used all over the program: whether a file can be
// read, cutting a text at a delimiter, the 8-digit key texts of numeric ids,
// pinyin initials of Chinese characters, play-time texts, file sizes, file
// name cleaning, and the case-insensitive text order of sorted lists.
#include <QByteArray>
#include <QChar>
#include <QString>
#include <cstdint>

// True when the file can be opened for reading (opened read-only and closed
// again at once); false for a missing file, a folder or an unreadable file,
// and for anything that is not a regular file (a named pipe would block the
// open). Accepts the program's backslash paths.
bool FileReadable(const QString& FileName);

// True when the text is empty or starts with the zero character.
bool TextIsEmpty(const QString& Text);

// Head = the text before the first Delimiter; Text loses that part and the
// delimiter. Without the delimiter Head takes the whole text and Text ends
// empty.
void CutToken(const QString& Delimiter, QString& Text, QString& Head);

// Appends "\" unless the path already ends with one; "" stays "".
QString IncludeBackslash(const QString& Path);

// The first folder below the root of a path ("C:\Music\Pop\a.mp3" and
// "/Music/Pop/a.mp3" give "Music"; a file in the root gives its name);
// empty for a relative path or a bare root. "/" counts as "\".
QString GetRootFolderName(const QString& Path);

// The 8-digit zero-padded key text of an id: 12 -> "00000012",
// -5 -> "-00000005"; longer numbers are not cut.
QString IntToKeyText(int64_t Value);

// The first character is a GB2312 hanzi (first byte B0-FE, second A1-FE).
bool IsChineseChar(const QString& Text);
bool IsChineseChar(const QByteArray& AnsiText);

// The capital pinyin initial of the GB2312 level-1 hanzi at the start of the
// text; the zero character when there is none.
QChar GetPinyinInitial(const QString& Text);
QChar GetPinyinInitial(const QByteArray& AnsiText);
// The same for a 16-bit GB2312 code (first byte * 256 + second byte).
QChar GetPinyinInitialOfCode(unsigned Code);

// A play time as "mm:ss" or "hh:mm:ss". Mode 0: Value in milliseconds;
// Mode 1: Value counts frames at Rate frames per second (18 when Rate <= 0).
// A time below half a second gives the empty text.
QString FormatTimeLength(bool ForceHours, int Mode, int Rate, int64_t Value);

// Size of a readable file; 0 when it is not readable.
int64_t GetFileSizeByName(const QString& FileName);

// Replace " * / < > ? | by a space (colons and backslashes stay).
QString ReplaceInvalidPathChars(const QString& Text);
// Replace " * / : < > ? \ | by a space.
QString ReplaceInvalidFileNameChars(const QString& Text);

inline void* OffsetPointer(void* Pointer, intptr_t Count) { return static_cast<char*>(Pointer) + Count; }
inline const void* OffsetPointer(const void* Pointer, intptr_t Count) {
    return static_cast<const char*>(Pointer) + Count;
}

// Process-wide flag that nothing sets.
bool GetMemoryPatchFlag();

// Case-insensitive order of texts as the sorted lists of the data files keep
// it: the GB18030 bytes compared one by one, ASCII letters folded to upper
// case where they are whole characters (never the trail byte of a double-byte
// character); the compare ends at a zero character. Negative, 0 or positive.
int UltraCompareText(const QString& A, const QString& B);
int UltraCompareAnsi(const QByteArray& A, const QByteArray& B);
