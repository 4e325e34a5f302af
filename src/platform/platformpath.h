#pragma once
// The program's paths are written Windows-style (backslashes, any case).
// On Linux they become '/' paths, and a name that differs only in case from
// an existing file or folder finds that file or folder.
#include <QString>

class PlatformPath {
public:
    // Backslashes to slashes, then the case-insensitive lookup of Resolve.
    static QString ToNative(const QString& path);
    // The existing path whose components equal those of `path` ignoring
    // case (the exact spelling wins when it exists). For a path that does not
    // exist, the longest existing prefix is resolved and the rest kept as is,
    // so a file about to be created lands in the existing folder.
    static QString Resolve(const QString& path);
    // The existing file or folder, or an empty string when none matches.
    static QString FindExisting(const QString& path);
    // Joins a folder and a name with exactly one separator.
    static QString Join(const QString& folder, const QString& name);
    // Ensures a trailing '/'.
    static QString WithSlash(const QString& folder);

    // While one lives on a thread, the lookups of that thread resolve the
    // folder part of each name once per folder and find the last part in a
    // listing of that folder made once (an index by exact and by case-folded
    // name), so a load that looks up many names (a playlist or a download
    // list of missing files beside thousands of others) costs a hash look-up
    // per name, not a walk of the folder per name. The answers are those of
    // the moment each folder was first seen: for loads that create no files
    // meanwhile. Scopes may nest (the outermost one holds the listings).
    class ListingScope {
    public:
        ListingScope();
        ~ListingScope();
        ListingScope(const ListingScope&) = delete;
        ListingScope& operator=(const ListingScope&) = delete;

    private:
        bool FOuter;
    };
    // How many folders the lookups have listed in this process (diagnostics).
    static qint64 FolderListings();
};
