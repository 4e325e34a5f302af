#pragma once
// The proxy every network transfer of the process uses, read at the start of
// each transfer (never once for all). The settings object of the program
// (its process-wide proxy settings) fills it whenever the options are
// applied; the network layer applies it through libcurl's proxy options,
// never by writing credentials into a URL.
#include <QString>

struct NetProxySettings {
    enum class Kind { Http = 0, Socks5 = 1 };
    bool Used = false;
    QString Address;    // host name or address
    int Port = 80;
    QString UserName;
    QString Password;
    Kind Type = Kind::Http;

    bool operator==(const NetProxySettings&) const = default;

    // The process-wide copy (thread-safe; the copier thread reads it too).
    static NetProxySettings Process();
    static void SetProcess(const NetProxySettings& settings);
};
