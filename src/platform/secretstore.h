#pragma once
// Small secrets (the proxy password) kept out of the settings files: in the
// desktop's secret service when one is running (through the secret-tool
// client, run without a shell), otherwise in a file that only the user can
// read (folder 0700, file 0600). Secrets are never logged.
#include <QString>

class SecretStore {
public:
    enum class Backend {
        Auto,  // the desktop's secret service when it answers, else the file
        File,  // the user-only file alone
    };

    // Stores `secret` under `key`; an empty secret removes the key.
    // True when the secret is kept somewhere.
    static bool Store(const QString& key, const QString& secret);
    // The secret stored under `key`, empty when none.
    static QString Lookup(const QString& key);
    // Removes `key` from every place it may be kept.
    static void Clear(const QString& key);

    static void SetBackend(Backend backend);
    static Backend CurrentBackend();
    // Folder of the user-only files; default $XDG_CONFIG_HOME/ZynPlayer/secrets.
    static void SetFileFolder(const QString& folder);
    static QString FileFolder();
    // The file that holds `key` when the file store is used.
    static QString FileNameFor(const QString& key);
    // True when the desktop's secret service can be asked.
    static bool DesktopServiceAvailable();
};
