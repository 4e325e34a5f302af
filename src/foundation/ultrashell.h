#pragma once
// Shell services: deleting files (to the trash when asked), opening folders
// and showing files in the file manager, the autostart entry, opening web
// addresses.
//
// Only http and https addresses go to the browser and only existing local
// folders to the file manager; nothing is run through a shell, nothing is
// expanded, nothing else is executed. The autostart entry is the user's XDG
// autostart desktop file.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "foundation/ultracomponent.h"

class TUltraShell : public TUltraComponent {
public:
    explicit TUltraShell(TUltraComponent* Owner = nullptr);
    ~TUltraShell() override;

    enum : int { foSilent = 1, foAllowUndo = 2, foFilesOnly = 4 };

    // Deletes one name, or several separated by zero characters. With
    // foAllowUndo they go to the trash; otherwise files are deleted and
    // folders (not with foFilesOnly) removed without following links, and
    // only inside the program folder. True when every name was dealt with.
    static bool DeleteFiles(QObject* window, const QString& files, int options);
    static bool IsFolder(const QString& path);
    static bool ExploreFolder(const QString& path, QObject* window = nullptr);
    static bool SelectInExplorer(const QString& fileName, QObject* window = nullptr);
    static bool AutoRunExists(const QString& name);
    // Enabled: writes the entry starting "ExeFile" with `params`, answers
    // whether it now exists. Disabled: removes it, answers whether it is now
    // absent.
    // A failed write leaves an entry already there as it was; `*error`
    // (optional) says why.
    static bool SetAutoRun(const QString& name, const QString& exeFile, bool enabled, const QString& params,
                           QString* error = nullptr);
};

// Opens a web address in the browser or a local folder in the file manager;
// anything else is refused (false). Verb may be empty, "open" or "explore".
bool ShellExecuteFile(const QString& fileName, const QString& params = QString(), const QString& verb = QString(),
                      int showCommand = 1);
void OpenUrlInBrowser(const QString& url);

// Attribute modes of FindFiles.
enum : int { famAny = 0, famEqual = 1, famAll = 2, famOnly = 3, famCallback = 4 };
// Options of FindFiles.
enum : int { ffoFullNames = 1, ffoRecursive = 2, ffoFolderMask = 4 };

// Finds the entries matching FileSpec's name part in its folder (with
// ffoRecursive in every folder below, breadth first; with ffoFolderMask only
// in folders whose path, ending in a separator, matches FolderMask) whose
// attributes pass AttributeMode against Attributes (63 means 39: no folders,
// no volume labels). Always true.
bool FindFiles(const QString& fileSpec, int attributes, QStringList& list, int attributeMode, const QString& folderMask,
               int options, const std::function<bool(int attributes, const QString& name)>& callback = nullptr);

// Text from its 1-based position Start matches Mask ("*" any run, "?" any one
// character; case counts). A null mask or text never matches.
bool MatchWildcard(const QString& mask, const QString& text, int start = 1);
