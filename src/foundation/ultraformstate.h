#pragma once
// A window's placement kept in a section of the settings store: the owner
// copies its placement into the five fields before SaveState, and applies
// them after RestoreState (or centres itself when IsSaved is false).
//
// When hooked to its window (HookForm), showing the window restores the
// state and closing it saves the state, as the window's own handlers would.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "foundation/ultracomponent.h"

class TUltraRegIniFile;

class TUltraFormState : public TUltraComponent {
public:
    explicit TUltraFormState(TUltraComponent* Owner = nullptr);
    ~TUltraFormState() override;

    TUltraRegIniFile* RegIniFile() const { return FRegIniFile; }
    // The store is not owned; when it is freed this component forgets it.
    virtual void SetRegIniFile(TUltraRegIniFile* Value);
    QString Section;

    // The window whose placement this is (its name names the default
    // section); none for a component without a window.
    QPointer<QObject> Form;

    int WindowState = 0;  // normal 0, minimised 1, maximised 2
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::function<void(TUltraFormState* Sender)> OnSaveState;
    std::function<void(TUltraFormState* Sender)> OnRestoreState;

    virtual void HookForm();
    virtual void UnhookForm();
    virtual void SaveState();
    virtual void RestoreState();
    bool IsSaved();
    // Section, else the window's name + "FormState" (its class name when it
    // has no name), else "FormState".
    QString GetSectionName() const;

private:
    class Hook;
    TUltraRegIniFile* FRegIniFile = nullptr;
    std::unique_ptr<Hook> FHook;
};
