#pragma once
// Helpers of the benchmarks that time a tool beside the program: running a
// tool with its output discarded and finding the first sound the sound
// device wrote into its output file.
#include <QByteArray>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

inline double CpuSeconds(const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A tool's run: wall and CPU seconds, its peak resident size.
struct ToolRun {
    double Wall = -1, Cpu = -1;
    long PeakKb = 0;
    int Status = -1;
};

// Runs a tool with its output and errors discarded (or written to the files
// given).
inline ToolRun RunTool(const QStringList& argv, const char* out = "/dev/null", const char* err = "/dev/null") {
    std::vector<QByteArray> bytes;
    for (const QString& a : argv) bytes.push_back(a.toLocal8Bit());
    std::vector<char*> args;
    for (auto& b : bytes) args.push_back(b.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ToolRun r;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return r;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    r.Wall = t.nsecsElapsed() / 1e9;
    r.Cpu = CpuSeconds(usage);
    r.PeakKb = usage.ru_maxrss;
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs a tool with its output discarded; returns {wall seconds, CPU seconds}.
inline std::pair<double, double> RunMeasured(const QStringList& argv) {
    const ToolRun r = RunTool(argv);
    return {r.Wall, r.Cpu};
}

// The SHA-256 of a file's bytes in hex (empty input when it cannot be read).
inline QByteArray FileSha(const QString& Path) {
    QFile f(Path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (f.open(QIODevice::ReadOnly)) h.addData(&f);
    return h.result().toHex();
}

// The offset of the first non-zero 16-bit sample at or after `from` in the
// device's output file, or -1 when none is there yet.
inline qint64 FirstSound(QFile& out, qint64 from) {
    if (!out.seek(from)) return -1;
    const QByteArray b = out.readAll();
    const auto* p = reinterpret_cast<const int16_t*>(b.constData());
    for (qsizetype i = 0; i < b.size() / 2; ++i)
        if (p[i] != 0) return from + i * 2;
    return -1;
}

// Where to look on in the device's output file: a rested output opened
// again by Play makes its file anew, and the sound then starts at 0.
inline qint64 ScanFrom(QFile& out, qint64 scanned) { return out.size() < scanned ? 0 : scanned; }

// Polls the device's output file from `from` until a non-zero sample is
// there or `t` passes LimitMs; true when the sound came in time.
inline bool WaitForFirstSound(QFile& out, qint64 from, const QElapsedTimer& t, qint64 LimitMs = 5000) {
    qint64 scanned = from;
    while (t.elapsed() < LimitMs) {
        scanned = ScanFrom(out, scanned);
        if (FirstSound(out, scanned) >= 0) return true;
        scanned = std::max(scanned, out.size() & ~qint64(1));
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}
