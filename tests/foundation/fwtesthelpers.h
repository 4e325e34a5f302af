#pragma once
// Small helpers of the framework tests: hex fixtures and whole-file bytes.
#include <QByteArray>
#include <QFile>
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
