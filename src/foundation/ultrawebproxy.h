#pragma once
// One set of HTTP proxy settings. The player settings own the user's set
// (stored in the settings INI); the process-wide set, a copy of it, is what
// every network transfer uses and what download resume files record.
//
// The password never goes into a file in clear: the INI and the stream
// record hold an empty text in its place, and the INI's owner keeps the real
// password in the secret store (the desktop's, or a user-only file).
#include "foundation/ultraitemobject.h"

#include <QString>
#include <cstdint>

class TUltraRegIniFile;
class TUltraStream;

class TUltraWebProxy : public TUltraItemObject {
public:
    explicit TUltraWebProxy(TUltraComponent* Owner = nullptr);
    ~TUltraWebProxy() override;

    bool Used = false;
    QString Address;
    int32_t Port = 80;
    QString UserName;
    QString Password;  // never logged, never written in clear

    // Read and write "ProxyUsed", "ProxyAddress", "ProxyPort",
    // "ProxyUserName" and "ProxyPassword" in Section; nothing without an
    // INI object. The password itself goes to the secret store.
    void LoadFromIni(TUltraRegIniFile* IniFile, const QString& Section);
    void SaveToIni(TUltraRegIniFile* IniFile, const QString& Section);

    // Record: version 1, Used, Address, Port, UserName, an empty password,
    // then the item record. Another version fails the load.
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    void AssignTo(TUltraComponent* Target) const override;

    // The secret-store key of the password kept for an INI section.
    static QString SecretKey(const QString& IniPath, const QString& Section);
};

// The process-wide proxy that every network transfer reads at its start.
const TUltraWebProxy* ProcessProxy();
// Copies Source into the process-wide proxy and hands it to the network
// layer.
void ApplyProcessProxy(const TUltraWebProxy* Source);
