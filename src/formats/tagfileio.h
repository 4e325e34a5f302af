#pragma once
// File access shared by the tag readers and writers: bounded reads, and the
// safe rewrite that builds the new file beside the old one and swaps it in
// with a rename, so a failure never leaves a song without its tags or audio.
#include <QByteArray>
#include <QString>
#include <functional>

class QFile;
class QIODevice;

class TTagFileIO {
public:
    // Reads up to `len` bytes at `pos`; the result may be shorter at the end
    // of the file. False on a seek or read error.
    static bool ReadAt(QFile& file, qint64 pos, qint64 len, QByteArray& out);

    // Opens a regular file for reading, unbuffered unless asked (ReadAt then
    // costs one system call; a reader of many small pieces wants the
    // buffer). The name is tried as given first, then as the platform layer
    // resolves it. A named pipe, a folder or a device is refused without
    // waiting on it. `*nativeName` (optional) gets the name opened, `*size`
    // (optional) the file's size.
    static bool OpenRegular(const QString& fileName, QFile& file, QString* nativeName = nullptr, bool buffered = false,
                            qint64* size = nullptr);

    // True for a regular file we may read, found as OpenRegular finds it
    // (without opening it). `*nativeName` (optional) gets the name found.
    static bool IsReadableRegular(const QString& fileName, QString* nativeName = nullptr);

    // True for a regular file the user may change: it carries a write
    // permission bit for its owner and can be opened for writing. (Checking the
    // bit matters because a superuser can open any file for writing.)
    static bool IsChangeable(const QString& fileName);

    // Writes a replacement for the existing file `fileName` through
    // SafeSaveFile: `writer` fills a new file in the same folder, which takes
    // the old file's permissions and is renamed over it once every byte is
    // on disk. On any failure the new file is removed and the old file is
    // left as it was. A symbolic link is followed: the file it names is
    // replaced, the link stays.
    static bool Replace(const QString& fileName, const std::function<bool(QIODevice&)>& writer);

    // Copies `len` bytes (to the end when negative) of `from` starting at
    // `pos` to `to`, in blocks.
    static bool CopyRange(QFile& from, qint64 pos, qint64 len, QIODevice& to);
};
