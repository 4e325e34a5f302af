#pragma once
// Small helpers of the framework tests: hex fixtures, whole-file bytes and
// copied folders.
#include "support/copytree.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

inline QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

inline QByteArray FileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

// The file's bytes, or "<missing>" where it cannot be read, so that a
// missing file never passes for an empty one.
inline QByteArray FileBytesOrMissing(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

using zyntest::CopyTree;
