#pragma once
// Certificates trusted for one server in place of the system's: a setting
// of the program names a CA file for the server it talks to (the online
// upgrade's), and every https transfer to that server checks its peer
// against that file only. Main thread and transfer threads may read it.
#include <QByteArray>
#include <QList>
#include <QString>

namespace NetTrust {

// `server`: "https://host[:port]"; an empty `caFile` removes the entry.
void SetCaFileFor(const QString& server, const QString& caFile);
// The CA file for the server of `url`, or empty (the system's certificates).
QString CaFileFor(const QString& url);
// Whether the certificates a server sent (`chain`, DER, its own first) are
// good for the server of `url` by the CA file set for that server, as a
// transfer to it checks them: signed by a certificate of that file (an
// intermediate of the file will do), in date, for a server, naming the
// host. False for a server without a CA file.
bool ChainTrusted(const QString& url, const QList<QByteArray>& chain);

}  // namespace NetTrust
