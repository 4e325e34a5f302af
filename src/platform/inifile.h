#pragma once
// INI files read and written with the rules of the Windows profile-string
// functions, which the program's INI files were made for:
//  - bracketed sections and Key=Value lines; section and key names compare
//    without regard to case; the first matching section and key win;
//  - names and values are trimmed of spaces and tabs, and one pair of
//    enclosing quotes (" or ') is stripped from a value;
//  - lines without "=" inside a section are not keys (comments, blanks);
//  - CRLF or LF line ends; text is GB18030 (UTF-8 when the file starts with
//    a UTF-8 byte-order mark);
//  - a value is read up to 2047 bytes, cut on a character boundary;
//  - writing an existing key rewrites its line in place; a new key goes after
//    the last non-blank line of its section; a new section goes at the end.
//
// Every IniFile object naming the same file shares one parsed copy of it, so
// values written through one are seen at once through the others, however
// the path is spelt (in another case, through a linked folder, through a
// link to the file) and whether the file existed when each was opened.
// Changes are kept in memory and written in one atomic, synced replace of
// the file: from the event loop right after the current call chain (so a
// run of writes is one save), when the last IniFile of that file goes away,
// or on UpdateFile/FlushAll. Such a save on the main thread (the
// application object's), except UpdateFile and FlushAll, is written by a
// writer thread instead, so no window waits for the disk; readers see the
// changes in memory meanwhile. Each file's writes keep their order, and the
// newest text is the one left on disk; the quit's FlushAll, and the
// process's exit, write whatever still waits. So do changes whose write
// failed (a full disk), however short-lived the IniFile that made them:
// they are kept until written, and the next change of the file, UpdateFile,
// FlushAll or the exit tries them again.
// A file changed on disk by someone else is read again before the next access;
// pending changes are then applied on top of the new content. A write that
// leaves the text as it was changes nothing and is not written.
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class IniFile {
public:
    // `fileName` may be written with backslashes and in any case
    // (PlatformPath::ToNative resolves it). FileName() is the file's one
    // name: links followed, the folder's canonical path.
    explicit IniFile(const QString& fileName);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    QString FileName() const { return FFileName; }

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Names of the sections, and of the keys of one section, in file order,
    // each once (the first spelling).
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;
    // Key and value of every key of a section, each key once.
    QList<QPair<QString, QString>> ReadSectionValues(const QString& section) const;

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    double ReadFloat(const QString& section, const QString& key, double def) const;
    QDate ReadDate(const QString& section, const QString& key, const QDate& def) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void WriteFloat(const QString& section, const QString& key, double value);
    void WriteDate(const QString& section, const QString& key, const QDate& value);

    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);

    // The text a file holding Text would hold once these keys of Section
    // were written as WriteString writes them (the same rules, in place),
    // with no file touched: for a writer that puts the file in place itself.
    static QByteArray TextWithValues(const QByteArray& Text, const QString& Section,
                                     const QList<QPair<QString, QString>>& Values);

    // Writes pending changes now, on the calling thread, and waits for the
    // disk. False when the file could not be written (the changes stay
    // pending, the file on disk stays as it was). Code of the windows leaves
    // its saves to the event loop and to the last IniFile of the file,
    // which the writer thread writes.
    bool UpdateFile();
    // Why the last write of this file failed; empty after a write that
    // succeeded.
    QString WriteError() const;
    // Called when writing a file begins to fail, with the file and why: once,
    // not again for that file until one of its writes succeeds. It is called
    // with the INI files' lock held, on whichever thread wrote (or at process
    // exit), so it must not use INI files itself: it queues what it does.
    using WriteFailure = std::function<void(const QString& fileName, const QString& error)>;
    static void SetWriteFailureHandler(WriteFailure handler);
    // Writes the pending changes of every INI file now, on the calling
    // thread, whatever waits for the writer thread among them: the quit's
    // last save, which must be on disk before the process ends. It waits
    // for the disk (and for a write of the writer thread in progress).
    static bool FlushAll();
    // Tests only: called on the writing thread once a write of the file
    // named is over, before its outcome is taken in, with no lock held
    // (nullptr: nothing).
    static void SetAfterWriteForTesting(void (*hook)(const QString& fileName));

    // While one is alive, no INI file is written: changes wait in memory
    // (every reader sees them) and reach each file in one write when the
    // last batch ends, or at process exit. A run of save steps that each
    // open, change and close the same file then writes it once.
    class WriteBatch {
    public:
        WriteBatch();
        ~WriteBatch();
        WriteBatch(const WriteBatch&) = delete;
        WriteBatch& operator=(const WriteBatch&) = delete;
    };

    // Integer text as the profile functions' users read it: optional sign,
    // decimal digits, or hexadecimal after "0x"/"0X"/"$" (up to 32 bits,
    // wrapping like a cast); anything else gives `def`.
    static int ParseInteger(const QString& text, int def);
    static QString FormatFloat(double value);
    static bool ParseFloat(const QString& text, double* value);

    struct Document;

private:
    QString FFileName;
    // Shared with every IniFile of the file and with a write in progress.
    std::shared_ptr<Document> FDoc;
};
