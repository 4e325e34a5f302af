#pragma once
// Copies a folder's files, for tests and benchmarks that lay out a program
// folder or restore saved data.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace zyntest {

// Copies the files under `from` to the same places under `to`, over any
// file already there (QFile::copy alone leaves an existing file as it was).
inline void CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString dest = to + QLatin1Char('/') + QDir(from).relativeFilePath(f);
        QDir().mkpath(QFileInfo(dest).path());
        QFile::remove(dest);
        QFile::copy(f, dest);
    }
}

}  // namespace zyntest
