#pragma once
// What the online upgrade trusts: a manifest of one upgrade stage (version,
// release page, files with size and sha256), taken only when its minisign
// signature (Ed25519) verifies against the public key in the settings.
//
// Manifest text (UTF-8, one "key=value" a line, "#" starts a comment):
//   version=1.2.0.0
//   release=https://host/release.html        (program stage: its page)
//   file=<name> <size> <sha256 hex> <https url>
#include <QByteArray>
#include <QList>
#include <QString>

struct TKvoUpgradeFile {
    QString Name;  // file name only, no folder
    qint64 Size = -1;
    QByteArray Sha256;  // 32 raw bytes
    QString Url;
};

struct TKvoUpgradeManifest {
    QString Version;
    QString ReleasePage;
    QList<TKvoUpgradeFile> Files;
};

namespace UpgradeTrust {

// True when `signature` (the text of a ".minisig" file) is a signature of
// `message` made by the key `publicKey` (the base64 key line of a minisign
// public key file, or the whole file), its trusted comment included.
bool VerifyMinisign(const QByteArray& message, const QByteArray& signature, const QString& publicKey);

// Reads a manifest; false when a line is malformed, a file entry lacks a
// field, a size is negative or a hash is not 64 hex digits.
bool ParseManifest(const QByteArray& text, TKvoUpgradeManifest& out);

// Dotted version numbers compared part by part as numbers (missing parts
// are 0). -1, 0, 1; `ok` false when a part is not a number.
int CompareVersions(const QString& a, const QString& b, bool* ok = nullptr);

// An absolute https address with a host.
bool IsHttpsUrl(const QString& url);

// A downloaded engine file: its name without the last extension must be a
// plain engine INI name ("^[A-Za-z0-9_-]+\.ini$"); that name, or empty.
QString EngineTargetName(const QString& fileName);

}  // namespace UpgradeTrust
