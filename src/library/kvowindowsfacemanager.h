#pragma once
// The songs manager's link to the library's windows: it knows the songs
// manager and the library root, and makes the one song properties window
// the pages share. The library has no windows of its own, so the window
// layer hands in how that window is made (SongPropertiesMaker); the window
// made is the program-wide instance, made once, and freed with the face
// manager that made it. Main thread only.
#include "formats/formatexts.h"
#include "foundation/ultracomponent.h"

#include <QPointer>
#include <QString>
#include <functional>

class QObject;
class TKvoMediaCenter;
class TKvoSongsManager;

enum TKvoVideoPlayMode : uint8_t { vpmPlayCenter, vpmMini };

class TKvoWindowsFaceManager : public TUltraComponent {
public:
    explicit TKvoWindowsFaceManager(TUltraComponent* Owner = nullptr);
    ~TKvoWindowsFaceManager() override;

    TKvoSongsManager* SongsMan() const { return FSongsMan; }
    // Also takes that manager's library root.
    void SetSongsMan(TKvoSongsManager* Value);
    TKvoMediaCenter* MediaCenter = nullptr;
    TKvoVideoPlayMode VideoPlayMode = vpmMini;
    std::function<void(TKvoWindowsFaceManager* Sender, const QString& FileName, TKvoVideoPlayMode Mode,
                       TKvoMediaPlayType PlayType, bool IsVideo)>
        OnSwitchVideoWindow;

    // Makes the song properties window when it does not exist yet (it then
    // has this manager's library root and songs manager); otherwise does
    // nothing.
    void CreateSongPropertiesForm();

    // How the window layer makes the song properties window for a face
    // manager; set once by that layer. Without it nothing is made.
    using TMaker = std::function<QObject*(TKvoWindowsFaceManager* Face)>;
    static void SetSongPropertiesMaker(TMaker Maker);
    // The program-wide song properties window, or nullptr before it is made
    // (and after it was destroyed).
    static QObject* SongPropertiesForm();

private:
    TKvoSongsManager* FSongsMan = nullptr;
    // The window when this face manager made it.
    QPointer<QObject> FMadeForm;
};
