/*
 * Keeps a form's position, size and window state in an ini file, saving on close and restoring on
 * show. An event filter on the form triggers both, and the values pass between the file and this
 * object's fields. The form's geometry is neither read nor set here, so the fields must be current
 * before SaveState, and OnRestoreState is where restored values can be applied.
 */
#include "foundation/ultraformstate.h"

#include <QEvent>
#include <QMetaObject>
#include <QtDebug>

#include "foundation/ultrareginifile.h"

class TUltraFormState::Hook : public QObject {
public:
    explicit Hook(TUltraFormState* state) : FState(state) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt does not support exceptions leaving an event handler, so a failed save or load is
        // logged and the form still gets its event.
        try {
            if (event->type() == QEvent::Show) FState->RestoreState();
            else if (event->type() == QEvent::Close) FState->SaveState();
        } catch (const std::exception& e) {
            qWarning("TUltraFormState: %s", e.what());
        }
        // The base answers false, which lets the event go on to the form. The filter runs first,
        // so the state is saved even when the form then refuses to close.
        return QObject::eventFilter(watched, event);
    }

private:
    TUltraFormState* FState;
};

TUltraFormState::TUltraFormState(TUltraComponent* Owner) : TUltraComponent(Owner) {}

TUltraFormState::~TUltraFormState() {
    // The hook holds a plain pointer to this object and must be off the form before the object
    // goes.
    UnhookForm();
    if (FRegIniFile) FRegIniFile->RemoveFreeNotification(this);
}

void TUltraFormState::SetRegIniFile(TUltraRegIniFile* Value) {
    if (Value == FRegIniFile) return;
    if (FRegIniFile) FRegIniFile->RemoveFreeNotification(this);
    FRegIniFile = Value;
    // The callback captures this object, which is why the destructor and a change of file both
    // withdraw it.
    if (FRegIniFile) FRegIniFile->AddFreeNotification(this, [this] { FRegIniFile = nullptr; });
}

void TUltraFormState::HookForm() {
    // A second call changes nothing. Call UnhookForm before giving Form another value, as it
    // removes the filter from whatever Form is then.
    if (!Form || FHook) return;
    FHook = std::make_unique<Hook>(this);
    Form->installEventFilter(FHook.get());
}

void TUltraFormState::UnhookForm() {
    if (!FHook) return;
    if (Form) Form->removeEventFilter(FHook.get());
    FHook.reset();
}

QString TUltraFormState::GetSectionName() const {
    // An explicit Section wins. Otherwise a form named "Main" uses "MainFormState", and unnamed
    // forms of one class share a section.
    if (!Section.isEmpty()) return Section;
    if (Form) {
        const QString name = Form->objectName();
        return (name.isEmpty() ? QString::fromLatin1(Form->metaObject()->className()) : name) +
               QStringLiteral("FormState");
    }
    return QStringLiteral("FormState");
}

void TUltraFormState::SaveState() {
    if (!FRegIniFile) return;
    const QString s = GetSectionName();
    FRegIniFile->WriteSectionInteger(s, QStringLiteral("WindowState"), WindowState);
    FRegIniFile->WriteSectionInteger(s, QStringLiteral("Left"), Left);
    FRegIniFile->WriteSectionInteger(s, QStringLiteral("Top"), Top);
    FRegIniFile->WriteSectionInteger(s, QStringLiteral("Width"), Width);
    FRegIniFile->WriteSectionInteger(s, QStringLiteral("Height"), Height);
    FRegIniFile->WriteSectionBool(s, QStringLiteral("Saved"), true);
    // Called last, so a handler can add its own values after the standard ones.
    if (OnSaveState) OnSaveState(this);
}

void TUltraFormState::RestoreState() {
    if (!FRegIniFile) return;
    const QString s = GetSectionName();
    // Without a stored value the window state falls back to 0, while the position and size keep
    // what the fields already hold.
    WindowState = FRegIniFile->ReadSectionInteger(s, QStringLiteral("WindowState"), 0);
    Left = FRegIniFile->ReadSectionInteger(s, QStringLiteral("Left"), Left);
    Top = FRegIniFile->ReadSectionInteger(s, QStringLiteral("Top"), Top);
    Width = FRegIniFile->ReadSectionInteger(s, QStringLiteral("Width"), Width);
    Height = FRegIniFile->ReadSectionInteger(s, QStringLiteral("Height"), Height);
    if (OnRestoreState) OnRestoreState(this);
}

bool TUltraFormState::IsSaved() {
    return FRegIniFile && FRegIniFile->ReadSectionBool(GetSectionName(), QStringLiteral("Saved"), false);
}
