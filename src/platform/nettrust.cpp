#include "platform/nettrust.h"

#include <QHash>
#include <QMutex>
#include <QUrl>

namespace NetTrust {

namespace {
QMutex gLock;
QHash<QString, QString> gFiles;  // "host:port" -> CA file

QString ServerKey(const QString& url) {
    const QUrl u(url);
    if (u.scheme() != QLatin1String("https") || u.host().isEmpty()) return {};
    return u.host().toLower() + QLatin1Char(':') + QString::number(u.port(443));
}
}  // namespace

void SetCaFileFor(const QString& server, const QString& caFile) {
    const QString key = ServerKey(server);
    if (key.isEmpty()) return;
    QMutexLocker lock(&gLock);
    if (caFile.isEmpty()) gFiles.remove(key);
    else gFiles.insert(key, caFile);
}

QString CaFileFor(const QString& url) {
    const QString key = ServerKey(url);
    if (key.isEmpty()) return {};
    QMutexLocker lock(&gLock);
    return gFiles.value(key);
}

}  // namespace NetTrust
