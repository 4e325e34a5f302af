#pragma once
// Points the secret store at a file store inside a temporary folder of its
// own (dir/secrets) while the object lives, and back to the automatic
// choice afterwards, so tests never touch the user's keyring.
#include <QTemporaryDir>

#include "platform/secretstore.h"

namespace zyntest {

struct FileSecrets {
    QTemporaryDir dir;
    FileSecrets() {
        SecretStore::SetBackend(SecretStore::Backend::File);
        SecretStore::SetFileFolder(dir.filePath("secrets"));
    }
    ~FileSecrets() {
        SecretStore::SetFileFolder(QString());
        SecretStore::SetBackend(SecretStore::Backend::Auto);
    }
};

}  // namespace zyntest
