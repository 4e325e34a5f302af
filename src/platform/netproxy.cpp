#include "platform/netproxy.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex& Lock() {
    static QMutex m;
    return m;
}
NetProxySettings& Settings() {
    static NetProxySettings s;
    return s;
}
}  // namespace

NetProxySettings NetProxy::Current() {
    QMutexLocker l(&Lock());
    return Settings();
}

void NetProxy::SetCurrent(const NetProxySettings& s) {
    QMutexLocker l(&Lock());
    Settings() = s;
}
