#pragma once
// Where a downloaded song goes: <folder>/<artist>/<title>.<EXT>, or
// <folder>/<title>.<EXT> without an artist. Artist, title and the name taken
// from the link are outside text (a search result): each is cleaned as one
// file name, so none can climb out of the download folder or name a hidden
// file, and the result is checked to lie inside the canonical folder.
#include <QString>
#include <QStringList>

struct TKvoTargetNameParts {
    QString Folder;          // the download folder
    QString Artist;          // empty, or the untitled-artist text, for none
    QString Title;           // empty: the link's file name without its extension
    QString LinkPath;        // the link (or a path) whose file name stands in for the title
    int SongType = 0;        // row of the format table: gives the extension
    QString UntitledArtist;  // the "no artist" text of every language, separated by '\n'
};

// The target path; the artist's folder is created. Empty (a refusal) when the
// folder is empty, cannot be made, or the path would leave it. Made, when
// given, gets the folders below the download folder that this call created.
QString BuildDownloadTargetPath(const TKvoTargetNameParts& Parts, QStringList* Made = nullptr);
// Makes Folder and the folders above it that are missing; each folder made
// is added to Made (the highest first) unless it is there already.
bool MakeFolderNoting(const QString& Folder, QStringList& Made);
// Removes, deepest first, the folders of Made that hold nothing, and drops
// them from Made. A folder that holds anything stays (it is never emptied).
void RemoveEmptyMadeFolders(QStringList& Made);
// The file-name part of a link: the last segment of its path, without query
// or fragment, percent-decoded.
QString LinkFileName(const QString& Link);
