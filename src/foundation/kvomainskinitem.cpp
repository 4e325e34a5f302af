/*
 * Fills a list of skins from an INI file in the program folder and finds entries by name.
 * LoadMainSkins settles which numbered entries exist and how many there are before it clears the
 * list, so a load given up early costs nothing of the previous list.
 */
#include "foundation/kvomainskinitem.h"

#include "foundation/apppaths.h"
#include "foundation/ultrareginifile.h"
#include "platform/numberedkeys.h"
#include "platform/platformpath.h"

#include <QtDebug>

TKvoMainSkinItem::TKvoMainSkinItem(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

TKvoMainSkinItem::~TKvoMainSkinItem() = default;

void TKvoMainSkinItem::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    // A target of another class gets only what the base class copies.
    if (auto* t = dynamic_cast<TKvoMainSkinItem*>(Target)) {
        t->SkinName = SkinName;
        t->SkinTitle = SkinTitle;
    }
}

void TKvoMainSkinItem::LoadMainSkins() {
    const QString file = PlatformPath::FindExisting(AppPath() + QStringLiteral("Skins/MainSkins.ini"));
    if (file.isEmpty()) return;
    TUltraRegIniFile ini;
    ini.SetPath(file);
    const QString section = QStringLiteral("Skins");
    const std::vector<int> entries = NumberedKeys::Present(ini.ReadSectionInteger(section, QStringLiteral("Count"), 0),
                                                           ini.ReadSectionKeys(section), {QStringLiteral("SkinName")});
    if (entries.size() > size_t(kMaxMainSkins)) {
        qWarning("Skin list \"%s\" refused: it lists %d skins, more than the %d offered", qPrintable(file),
                 int(entries.size()), kMaxMainSkins);
        return;
    }
    Clear();
    // The numbers in entries are key numbers, not list positions. If SkinName1 is empty, the skin
    // of SkinName2 ends up at index 1.
    for (int i : entries) {
        const QString name = ini.ReadSectionString(section, QStringLiteral("SkinName%1").arg(i), QString());
        if (name.isEmpty()) continue;
        TKvoMainSkinItem* skin = AddSkin();
        skin->SkinName = name;
        skin->SkinTitle = ini.ReadSectionString(section, QStringLiteral("SkinTitle%1").arg(i), QString());
    }
}

TKvoMainSkinItem* TKvoMainSkinItem::AddSkin() {
    auto* skin = new TKvoMainSkinItem(this);
    Add(skin);
    return skin;
}

// Gives null when the entry is missing or of another class, which is why IndexOfSkin tests the
// pointer before comparing.
TKvoMainSkinItem* TKvoMainSkinItem::GetSkin(int Index) const { return dynamic_cast<TKvoMainSkinItem*>(GetItem(Index)); }

int TKvoMainSkinItem::IndexOfSkin(const QString& Name) const {
    for (int i = 0; i < GetCount(); ++i)
        if (const TKvoMainSkinItem* s = GetSkin(i); s && s->SkinName.compare(Name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}
