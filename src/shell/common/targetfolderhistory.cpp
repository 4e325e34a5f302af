/*
 * Keeps the used download folders as child items of one list object, with ItemIndex marking the
 * chosen one. Folders get their trailing slash both when stored and when looked up, so "/music"
 * and "/music/" are one entry. AddFolder and LoadFromIni report through OnChange, while
 * FillComboBox and SaveToIni only read the list.
 */
#include "shell/common/targetfolderhistory.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "platform/inifile.h"

namespace {
const QString kSection = QStringLiteral("TargetFolderHistories");
}

QString IncludeTrailingSlash(const QString& Folder) {
    if (Folder.isEmpty() || Folder.endsWith(QLatin1Char('/'))) return Folder;
    return Folder + QLatin1Char('/');
}

TKvoTargetFolderHistoryItem::TKvoTargetFolderHistoryItem(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

void TKvoTargetFolderHistoryItem::SetFolder(const QString& Value) { FFolder = IncludeTrailingSlash(Value); }

int TKvoTargetFolderHistoryItem::IndexOfFolder(const QString& Folder) const {
    const QString f = IncludeTrailingSlash(Folder);
    for (int i = 0; i < GetCount(); ++i)
        if (GetFolderItem(i)->Folder() == f) return i;
    return -1;
}

bool TKvoTargetFolderHistoryItem::AddFolder(const QString& Folder) {
    if (Folder.isEmpty()) return false;
    const int at = IndexOfFolder(Folder);
    // A known folder keeps its place and is only chosen again; OnChange still fires, since the
    // choice may have moved.
    if (at >= 0) {
        ItemIndex = at;
        if (OnChange) OnChange(this);
        return false;
    }
    auto* entry = new TKvoTargetFolderHistoryItem(this);
    entry->SetFolder(Folder);
    Add(entry);
    ItemIndex = GetCount() - 1;
    // Fired after ItemIndex is set, so that a handler reading the list finds the new folder
    // chosen.
    if (OnChange) OnChange(this);
    return true;
}

QStringList TKvoTargetFolderHistoryItem::Folders() const {
    QStringList out;
    for (int i = 0; i < GetCount(); ++i) out << GetFolderItem(i)->Folder();
    return out;
}

bool TKvoTargetFolderHistoryItem::FillComboBox(QComboBox* Combo) const {
    if (!Combo || GetCount() == 0) return false;
    // Clearing and refilling would otherwise send index changes as if the user had picked a
    // folder.
    const QSignalBlocker quiet(Combo);
    Combo->clear();
    Combo->addItems(Folders());
    // The index may come straight from the INI, where nothing checks it against the count; one out
    // of range is not applied.
    if (ItemIndex >= 0 && ItemIndex < Combo->count()) Combo->setCurrentIndex(ItemIndex);
    return true;
}

void TKvoTargetFolderHistoryItem::LoadFromIni(const QString& IniFileName, const QString& DefaultFolder) {
    Clear();
    IniFile ini(IniFileName);
    const int count = ini.ReadInteger(kSection, QStringLiteral("FolderItemCount"), 0);
    if (count <= 0) {
        if (!DefaultFolder.isEmpty()) {
            auto* entry = new TKvoTargetFolderHistoryItem(this);
            entry->SetFolder(DefaultFolder);
            Add(entry);
        }
        // With no default folder either, the list is empty and 0 points at no item.
        ItemIndex = 0;
    } else {
        for (int n = 0; n < count; ++n) {
            auto* entry = new TKvoTargetFolderHistoryItem(this);
            entry->SetFolder(ini.ReadString(kSection, QStringLiteral("FolderItem") + QString::number(n), QString()));
            Add(entry);
        }
        ItemIndex = ini.ReadInteger(kSection, QStringLiteral("FolderItemIndex"), 0);
    }
    if (OnChange) OnChange(this);
}

void TKvoTargetFolderHistoryItem::SaveToIni(const QString& IniFileName) const {
    IniFile ini(IniFileName);
    ini.WriteInteger(kSection, QStringLiteral("FolderItemCount"), GetCount());
    for (int n = 0; n < GetCount(); ++n)
        ini.WriteString(kSection, QStringLiteral("FolderItem") + QString::number(n), GetFolderItem(n)->Folder());
    ini.WriteInteger(kSection, QStringLiteral("FolderItemIndex"), ItemIndex);
}
