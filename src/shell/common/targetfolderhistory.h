#pragma once
// The history of download folders: every folder the user downloaded into,
// in the order first used, and the one chosen last. Kept in the program's
// INI under [TargetFolderHistories]. One class is the list and its entries.
#include <functional>

#include "foundation/ultraitemobject.h"

class QComboBox;

class TKvoTargetFolderHistoryItem : public TUltraItemObject {
public:
    explicit TKvoTargetFolderHistoryItem(TUltraComponent* Owner = nullptr);

    // An entry's folder, always with a trailing "/".
    const QString& Folder() const { return FFolder; }
    void SetFolder(const QString& Value);
    int ItemIndex = 0;
    std::function<void(TKvoTargetFolderHistoryItem* Sender)> OnChange;

    TKvoTargetFolderHistoryItem* GetFolderItem(int Index) const {
        return static_cast<TKvoTargetFolderHistoryItem*>(GetItem(Index));
    }
    // Paths compare exactly: on Linux a folder differing in case is another folder.
    int IndexOfFolder(const QString& Folder) const;
    // True when the folder was new (appended); either way it becomes the chosen one.
    bool AddFolder(const QString& Folder);
    QStringList Folders() const;
    // Refills a folder box with the history and selects the chosen folder;
    // false (the box untouched) without a box or without folders.
    bool FillComboBox(QComboBox* Combo) const;

    // [TargetFolderHistories] of IniFileName; without entries there, the
    // default folder (when set) is the only one.
    void LoadFromIni(const QString& IniFileName, const QString& DefaultFolder);
    void SaveToIni(const QString& IniFileName) const;

private:
    QString FFolder;
};

QString IncludeTrailingSlash(const QString& Folder);
