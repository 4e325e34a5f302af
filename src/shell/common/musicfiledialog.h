#pragma once
// The open-file dialog of music files that every page shows (add local
// songs, import, add songs to a playlist): Qt's own dialog, with the
// format families as Qt filters ("Music files (*.mp3 *.wma ...);;...") in
// the interface language.
#include <QString>
#include <QStringList>

class QWidget;

namespace MusicFileDialog {

// The filters in Qt's form: the all-types entry first, then the MP3, Media
// Player, Real Player, Flash and playlist families, each as "title
// (patterns)". Qt's dialog matches the patterns without regard to case.
QString NameFilters();

// Shows the dialog modally; the chosen files, none when cancelled. Multi
// lets the user choose several.
QStringList Choose(QWidget* Parent, const QString& Title, bool Multi);

}  // namespace MusicFileDialog
