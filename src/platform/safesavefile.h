#pragma once
// Replacing a file so that a failed save never costs the old one.
//
// The new content goes to a temporary file in the target's folder; every
// write is checked, and so are the final fsync and close, and only when all
// of that succeeded is the temporary file renamed over the target (and the
// folder synced). On any failure the temporary file is removed, the old file
// stays as it was byte for byte, and errorString() says why. There is no
// writing in place: a folder where no temporary file can be made is a failed
// save, never a half-overwritten file.
//
// (QSaveFile is not used: opened buffered, its commit() meets a full disk
// only while flushing its buffer, and then still renames the short file over
// the old one.)
//
// The temporary files are named ".<name>.<pid>-<8 hex digits>.zyn-save"
// (<name> shortened when it is long), hidden, and told apart from any real
// file; a save killed half-way leaves one behind, which RemoveStale removes
// at the next start from the folders the program keeps its files in.
//
// Saves beside a person's own files (a song's tags, a copy into a folder of
// theirs) leave it where the program does not look. Once the program names a
// notes folder of its own (SetNotesFolder), each save first writes a note
// there naming its temporary file, and removes it when the save is done or
// dropped; RemoveNoted, at the next start, removes the temporary files that
// notes of writers now gone name, and nothing else in those folders.
#include <QIODevice>
#include <QString>
#include <QStringList>

class SafeSaveFile : public QIODevice {
public:
    explicit SafeSaveFile(const QString& fileName);
    // An uncommitted save is dropped: the temporary file goes.
    ~SafeSaveFile() override;
    SafeSaveFile(const SafeSaveFile&) = delete;
    SafeSaveFile& operator=(const SafeSaveFile&) = delete;

    QString fileName() const { return FFileName; }

    // Write only (Append and reading are refused). A symbolic link is
    // followed: the file it names is replaced in its own folder, the link
    // stays. A replacement keeps the old file's permissions (and its owner
    // when we may); a new file gets 0666 less the umask.
    bool open(OpenMode mode) override;
    // The saved file is readable and writable by the user alone (0600),
    // whatever rights an old file had: for secrets. Set before open().
    void SetUserOnly(bool userOnly) { FUserOnly = userOnly; }
    // A symbolic link in the file's place is replaced by the new file
    // itself, never followed: for files the program alone writes, where a
    // link can only have been planted. Set before open().
    void SetReplaceLink(bool replaceLink) { FReplaceLink = replaceLink; }
    // Syncs, closes and renames the temporary file over the target. False
    // when any write, the sync, the close or the rename failed: the old file
    // is then untouched and the temporary file removed.
    bool commit();
    // Drops the save: the temporary file goes, the target is not touched.
    void cancelWriting();
    bool isSequential() const override { return true; }

    // Writes `data` in place of `fileName` (see above). Returns an empty
    // text on success, otherwise what went wrong, naming the file.
    static QString WriteWhole(const QString& fileName, const QByteArray& data, bool userOnly = false);
    // The same, replacing a link in the file's place (SetReplaceLink).
    static QString WriteWholeOwn(const QString& fileName, const QByteArray& data);

    // True for a name this class gives its temporary files.
    static bool IsTemporaryName(const QString& name);
    // Removes from `folder` (not its subfolders) the temporary files of
    // saves that were cut off: regular files with a temporary name whose
    // writing process is gone. Returns how many were removed.
    static int RemoveStale(const QString& folder);

    // The folder (of the program's own) where saves note their temporary
    // files; empty (the default): no notes. The folder is made when the
    // first note is written; a note that cannot be written does not stop
    // the save. Saves into one of `swept` (folders RemoveStale already
    // visits at each start) write no note.
    static void SetNotesFolder(const QString& folder, const QStringList& swept = {});
    // Removes what the notes in `notesFolder` of processes now gone record:
    // the temporary file each names, when it is still a regular file with a
    // temporary name of that process, and the note. Returns how many
    // temporary files were removed.
    static int RemoveNoted(const QString& notesFolder);

    // Tests only: called in commit() after the content is on disk, just
    // before the rename (nullptr: nothing).
    static void SetBeforeRenameForTesting(void (*hook)());

    // Tests only: from now on, writes of every save fail with "No space
    // left on device" once that many bytes were written in all (counting
    // from this call); a negative value ends it.
    static void SetWriteBudgetForTesting(qint64 bytes);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void Fail(const QString& what, int error);
    void Discard();
    void DropNote();

    QString FFileName;
    QByteArray FTarget;  // the file replaced, encoded, links followed
    QByteArray FTemp;    // the temporary file, encoded
    QByteArray FNote;    // its note, encoded; empty when none was written
    int FFd = -1;
    bool FFailed = false;
    bool FHadOld = false;
    bool FUserOnly = false;
    bool FReplaceLink = false;
    unsigned FOldMode = 0;
    unsigned FOldUid = 0;
    unsigned FOldGid = 0;
};
