/*
 * Holds one process-wide proxy record behind a mutex, both created on first use.
 */
#include "platform/netproxy.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex& ProxyLock() {
    static QMutex m;
    return m;
}
NetProxySettings& SharedProxySettings() {
    static NetProxySettings s;
    return s;
}
}  // namespace

NetProxySettings NetProxy::Current() {
    QMutexLocker l(&ProxyLock());
    // The returned copy is made before the lock is released.
    return SharedProxySettings();
}

void NetProxy::SetCurrent(const NetProxySettings& s) {
    QMutexLocker l(&ProxyLock());
    SharedProxySettings() = s;
}
