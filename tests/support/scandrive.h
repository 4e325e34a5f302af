#pragma once
// A folder that stands for a fixed drive in tests of the scan of the whole
// computer. That scan leaves the system's temporary folder out on purpose,
// so a drive made under it (or under the working folder of a clone that
// lives there) would be skipped whole, and the test would depend on where
// the clone lives and on the TMPDIR the run inherits. The drive is made in
// a private root of its own, and for the drive's life the process's
// temporary folder is a sibling folder in that root, apart from the drive.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace zyntest {

class ScanDrive {
public:
    ScanDrive() : FOldTmp(qgetenv("TMPDIR")) {
        if (!FRoot.isValid()) return;
        const QString tmp = FRoot.path() + QStringLiteral("/tmp");
        FDrive = FRoot.path() + QStringLiteral("/drive");
        if (!QDir().mkpath(tmp) || !QDir().mkpath(FDrive)) {
            FDrive.clear();
            return;
        }
        qputenv("TMPDIR", QFile::encodeName(tmp));
        FMoved = true;
    }
    ~ScanDrive() {
        if (!FMoved) return;
        if (FOldTmp.isNull()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", FOldTmp);
    }
    ScanDrive(const ScanDrive&) = delete;
    ScanDrive& operator=(const ScanDrive&) = delete;

    bool isValid() const { return FMoved; }
    // The drive's root, without a closing slash.
    QString path() const { return FDrive; }

private:
    QByteArray FOldTmp;
    QTemporaryDir FRoot;
    QString FDrive;
    bool FMoved = false;
};

}  // namespace zyntest
