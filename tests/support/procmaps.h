#pragma once
// The kernel's own account of the test process's memory.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace zyntest {

// One field of the mapping that holds Address, as /proc/self/smaps lists it
// ("VmFlags", where "hg" says huge pages were asked for; "Rss").
inline QByteArray FieldOfMappingAt(std::uintptr_t Address, const QByteArray& Field) {
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    bool inside = false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QByteArray first = line.left(line.indexOf(' '));
        if (first.endsWith(':')) {
            if (inside && first == Field + ':') return line.mid(first.size()).trimmed();
            continue;
        }
        const int dash = first.indexOf('-');
        bool ok1 = false, ok2 = false;
        const auto from = first.left(dash).toULongLong(&ok1, 16);
        const auto to = first.mid(dash + 1).toULongLong(&ok2, 16);
        inside = dash > 0 && ok1 && ok2 && Address >= from && Address < to;
    }
    return {};
}

// How many of the pages of [From, From + Length) are in memory (0 when the
// range is not mapped).
inline std::size_t PresentPages(const void* From, std::size_t Length) {
    const std::size_t page = static_cast<std::size_t>(::getpagesize());
    std::vector<unsigned char> present((Length + page - 1) / page);
    if (::mincore(const_cast<void*>(From), Length, present.data()) != 0) return 0;
    std::size_t n = 0;
    for (unsigned char p : present) n += p & 1;
    return n;
}

// The files a process has mapped (its libraries among them), from
// /proc/<pid>/maps.
inline QStringList MappedFilesOf(qint64 Pid) {
    QFile f(QStringLiteral("/proc/%1/maps").arg(Pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0) continue;
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        if (!out.contains(path)) out << path;
    }
    return out;
}

// The names (as the kernel keeps them, at most 15 bytes) of the processes
// whose parent is Pid.
inline QStringList ChildNamesOf(qint64 Pid) {
    QStringList out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        entry.toLongLong(&ok);
        if (!ok) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == Pid)
            out << QString::fromLocal8Bit(text.mid(open + 1, close - open - 1));
    }
    return out;
}

}  // namespace zyntest
