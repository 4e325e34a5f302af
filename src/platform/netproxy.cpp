#include "platform/netproxy.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_proxyLock;
NetProxySettings g_proxy;
}  // namespace

NetProxySettings NetProxySettings::Process() {
    QMutexLocker lock(&g_proxyLock);
    return g_proxy;
}

void NetProxySettings::SetProcess(const NetProxySettings& settings) {
    QMutexLocker lock(&g_proxyLock);
    g_proxy = settings;
}
