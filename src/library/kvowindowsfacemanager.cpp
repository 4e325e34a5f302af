/*
 * Keeps the maker and the window in function-local statics, so that all face managers share them.
 */
#include "library/kvowindowsfacemanager.h"

#include "library/kvosongsmanager.h"

#include <QObject>

namespace {

TKvoWindowsFaceManager::TMaker& SongPropertiesMaker() {
    static TKvoWindowsFaceManager::TMaker maker;
    return maker;
}

QPointer<QObject>& Form() {
    static QPointer<QObject> form;
    return form;
}

}  // namespace

TKvoWindowsFaceManager::TKvoWindowsFaceManager(TUltraComponent* Owner) : TUltraComponent(Owner) {}

// FMadeForm is set only in the manager whose call ran the maker, so destroying another one leaves
// the shared window alone.
TKvoWindowsFaceManager::~TKvoWindowsFaceManager() { delete FMadeForm.data(); }

void TKvoWindowsFaceManager::SetSongsMan(TKvoSongsManager* Value) {
    FSongsMan = Value;
    if (Value) MediaCenter = Value->MediaCenter();
}

void TKvoWindowsFaceManager::CreateSongPropertiesForm() {
    // A maker that returned null leaves Form() empty, so a later call tries again.
    if (Form() || !SongPropertiesMaker()) return;
    Form() = SongPropertiesMaker()(this);
    FMadeForm = Form();
}

void TKvoWindowsFaceManager::SetSongPropertiesMaker(TMaker Value) { SongPropertiesMaker() = std::move(Value); }

QObject* TKvoWindowsFaceManager::SongPropertiesForm() { return Form().data(); }
