#pragma once
// Certificates trusted for one server in place of the system's: a setting
// of the program names a CA file for the server it talks to (the online
// upgrade's), and every https transfer to that server checks its peer
// against that file only. Main thread and transfer threads may read it.
#include <QString>

namespace NetTrust {

// `server`: "https://host[:port]"; an empty `caFile` removes the entry.
void SetCaFileFor(const QString& server, const QString& caFile);
// The CA file for the server of `url`, or empty (the system's certificates).
QString CaFileFor(const QString& url);

}  // namespace NetTrust
