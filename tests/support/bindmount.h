#pragma once
// A bind mount a test makes for its own life, and undoes however the test
// ends (a failed assertion included): the folder it covers is left as it
// was, and a temporary folder holding it can be removed without walking
// into what it shows. Only a process allowed to mount (root, as the test
// runs in CI) can make one; elsewhere Mounted() is false and Error() says
// why.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace zyntest {

class BindMount {
public:
    BindMount(const QString& Source, const QString& Target) {
        QDir().mkpath(Target);
        const QByteArray target = QFile::encodeName(Target);
        if (::mount(QFile::encodeName(Source).constData(), target.constData(), nullptr, MS_BIND, nullptr) == 0)
            FTarget = target;
        else FError = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~BindMount() {
        // Detached: nothing of the test may keep it busy past its end.
        if (!FTarget.isEmpty()) ::umount2(FTarget.constData(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool Mounted() const { return !FTarget.isEmpty(); }
    QString Error() const { return FError; }

private:
    QByteArray FTarget;
    QString FError;
};

}  // namespace zyntest
