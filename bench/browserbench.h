#pragma once
// What the browser benchmarks share: the process set-up the web engine
// needs here, the memory of this process with its engine processes, and
// paying the engine's start-up before either side is timed.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <unistd.h>

#include "browser/webbrowsercenter.h"
#include "platform/webenginemodule.h"

// Before the application object: offscreen unless told otherwise, and no
// engine sandbox for root (it refuses to start there, as in a CI container).
inline void PrepareBrowserBenchProcess() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (getuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine module is built into the program folder beside the benchmarks.
    WebEngineModule::SetFolder(QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path() +
                               QStringLiteral("/program"));
}

// The engine's own profile behind the tabs' shared one, for the bare views
// compared with them.
inline QWebEngineProfile* SharedEngineProfile() {
    webengine::Profile* profile = TKvoWebBrowserCenter::Profile();
    return profile ? qobject_cast<QWebEngineProfile*>(profile->Object()) : nullptr;
}

// RSS in kB of this process and every process below it (the engine's).
inline long TreeRssKb() {
    QHash<int, int> parent;
    QHash<int, long> rss;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok) continue;
        QFile stat("/proc/" + entry + "/status");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : stat.readAll().split('\n')) {
            if (line.startsWith("PPid:")) parent[pid] = line.mid(5).trimmed().toInt();
            if (line.startsWith("VmRSS:")) rss[pid] = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    const int self = static_cast<int>(getpid());
    long total = 0;
    for (auto it = rss.cbegin(); it != rss.cend(); ++it) {
        int p = it.key();
        for (int depth = 0; depth < 16 && p > 1; ++depth) {
            if (p == self) {
                total += it.value();
                break;
            }
            p = parent.value(p, 0);
        }
    }
    return total;
}

// Loads one page in a throw-away view of the shared profile, so the engine's
// start-up is paid before either side is timed. Needs the tests' WaitFor.
inline void WarmUpEngine(const QString& url) {
    QWebEngineView warm;
    warm.setPage(new QWebEnginePage(SharedEngineProfile(), &warm));
    bool loaded = false;
    QObject::connect(warm.page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    warm.load(QUrl(url));
    zyntest::WaitFor([&] { return loaded; }, 60000);
}
