#pragma once
// Certificates trusted in place of the system's, for the requests of one
// part of the program alone: a setting names a CA file for the online
// upgrade's server, and only the upgrade's own requests to that server
// (NetTransfer::CaFile) and the page of its dialog check their peer
// against that file. Pure functions: any thread.
#include <QByteArray>
#include <QList>
#include <QString>

namespace NetTrust {

// Whether two https addresses are of the same server (host and port).
bool SameServer(const QString& a, const QString& b);
// Whether the certificates a server sent (`chain`, DER, its own first) are
// good for the server of `url` by `caFile`, as a transfer given that file
// checks them: signed by a certificate of that file (an intermediate of the
// file will do), in date, for a server, naming the host. False without a
// file or for an address that is not https.
bool ChainTrusted(const QString& caFile, const QString& url, const QList<QByteArray>& chain);

}  // namespace NetTrust
