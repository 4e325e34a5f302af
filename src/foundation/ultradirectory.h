#pragma once
// Listing a folder tree's files by extension, and deleting folder trees.
//
// Linux specifics: names that cannot be represented as text without
// changing (not valid in the file system's encoding) are left out of
// listings; symbolic links to folders are followed once per real folder, so
// a link loop ends; dangling links, devices, pipes and sockets are not files;
// the kernel's made-up file systems (proc, sysfs, ...) and the system's /dev
// and /run are not walked, however they are reached.
// Deleting never follows a symbolic link and acts only inside the program
// folder or a folder the caller names as its own.
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "foundation/ultracomponent.h"

enum TUltraDirectoryOption { udoFullNames, udoRecursive };

class TUltraDirectory : public TUltraComponent {
public:
    using FileCallback = std::function<bool(const QString& fileName, int attributes)>;

    explicit TUltraDirectory(TUltraComponent* Owner = nullptr);
    ~TUltraDirectory() override;

    // Set of TUltraDirectoryOption bits (1 << option). The listing always
    // gives full names and always recurses.
    unsigned Options = (1u << udoFullNames) | (1u << udoRecursive);

    QString Directory() const { return FDirectory; }
    // Adds a trailing separator, clears Files and lists the folder again.
    void SetDirectory(const QString& value);
    QString ExtFilter() const { return FExtFilter; }
    // Accepted extensions, each with its point and followed by ";"
    // (".MP3;.WMA;"); kept upper-case.
    void SetExtFilter(const QString& value);
    QStringList Files;
    // Asked between the entries of a walk (on the walking thread): true
    // ends it there, Files holding what was found so far. None: never.
    std::function<bool()> Cancelled;

    virtual void ScanFolder(const QString& path);
    virtual void Refresh();

    static bool DeleteFolder(const QString& path, const QString& ownFolder = QString());
    // Deletes a folder tree. `fileCallback` (full name, attributes) decides
    // for each file; none means yes. Answers false, leaving the folder, when
    // anything failed or was refused; `stopOnError` ends the walk at the
    // first failure. Acts only when the folder lies inside the program
    // folder, or inside (or is) `ownFolder`.
    static bool DeleteFolderEx(const QString& path, bool stopOnError, const FileCallback& fileCallback,
                               const QString& ownFolder = QString());
    // Adds the names (without folder) of the entries matching a folder and
    // a file mask ("/music/*.mp3") whose special attributes (hidden, system,
    // folder) are all in `attributes`. True when the listing ended normally
    // with at least one match.
    static bool ListFolder(const QString& pathMask, int attributes, QStringList& list);
    // The path without one trailing separator ("/" stays "/").
    static QString ExcludeBackslash(const QString& path);

private:
    // Device: the folder's own, so a walk sees where another file system begins.
    void Scan(const QByteArray& folder, const QString& shown, quint64 device, QSet<QPair<quint64, quint64>>& seen);
    bool Accepts(const QString& name) const;

    QString FDirectory;
    QString FExtFilter;
    QStringList FAccepted;  // FExtFilter split once
};
