#pragma once
// The program's path and file-name globals, filled once before anything
// reads them (the first reader fills them when InitApplicationPaths has not
// run yet).
//
// AppPath is the program folder: the folder of the executable when it can be
// written (the build lays out a complete program folder there); otherwise a
// per-user data folder, "$XDG_DATA_HOME/<AppName>/", filled on first start
// with the shipped files found beside the executable or in
// "<prefix>/share/<AppName>/".
#include <QString>

class TUltraCommandLine;

// Parses the command line and fills the globals; a second call does nothing.
void InitApplicationPaths();

// The parsed command line (created and parsed by InitApplicationPaths).
TUltraCommandLine* AppCommandLine();

const QString& AppPath();        // program folder, with a trailing "/"
const QString& AppImagesPath();  // AppPath + "Images/"
// AppPath + "SaveNotes/": where saves note the temporary files they write
// beside the user's own files (SafeSaveFile::SetNotesFolder).
QString AppSaveNotesPath();
const QString& AppName();         // program file name without folder and extension
const QString& AppIniFileName();  // AppName + ".ini" (the settings INI, in AppPath)
// The program's title as the user sees it, in the interface language: the
// main window's caption once the window has set it, AppName until then.
// Dialogs, message boxes and balloons are titled with it.
QString AppTitle();
void SetAppTitle(const QString& Title);
// The folder of the skin in force, with a trailing "/"; empty while no skin
// is applied. Set by whoever applies a skin; the painters that read files
// of their own look there before the program folder.
QString SkinPath();
void SetSkinPath(const QString& Path);
const QString& SettingsIniFileName();  // "Settings.ini"
const QString& LanguageIniFileName();  // "Languages/Language.ini"

// Recomputes the globals as if the program file were `programFile` (the
// program folder rule above applies). Tests use it to run against a
// temporary program folder.
void SetApplicationFile(const QString& programFile);

// The full path of the running executable.
QString ApplicationFilePath();
