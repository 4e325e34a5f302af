#pragma once
// The proxy that every network transfer of the process uses. The settings
// side publishes it here whenever the user's proxy settings are applied;
// the network layer reads it at the start of each request or transfer.
#include <QString>

enum class NetProxyType { Http };

struct NetProxySettings {
    bool Used = false;  // false: transfers go out without a proxy
    QString Host;
    int Port = 80;
    QString UserName;
    QString Password;  // never logged
    NetProxyType Type = NetProxyType::Http;
};

class NetProxy {
public:
    // A copy of the process-wide settings; safe from any thread.
    static NetProxySettings Current();
    static void SetCurrent(const NetProxySettings& Settings);
};
