#pragma once
// Files the window tests share: a copy of the program folder, the
// screenshots folder and the text of a settings file once flushed.
#include "platform/inifile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

inline void CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString dest = to + '/' + QDir(from).relativeFilePath(f);
        QDir().mkpath(QFileInfo(dest).path());
        QFile::copy(f, dest);
    }
}

inline QString ScreenshotDir() {
    const QString dir = QStringLiteral(ZYN_PROGRAM_DIR "/../screenshots");
    QDir().mkpath(dir);
    return dir;
}

inline QString IniText(const QString& path) {
    IniFile::FlushAll();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).remove('\r');
}
