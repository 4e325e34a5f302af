/*
 * Turns one fuzz input into one load of a data file. The first byte chooses the class, the
 * remaining bytes are written into a folder of this process, and the class reads them back through
 * its own loading code. EUltraException is the accepted refusal and is swallowed; another
 * exception or a crash gets through to the caller.
 */
#include "fuzzentry.h"

#include "download/downloadfileitem.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrawebproxy.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/ultrawebscandata.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

// Created once per process. The process id in the name keeps fuzzers running side by side from
// overwriting each other's record.dat.
QString FuzzFolder() {
    static const QString dir = [] {
        const QString d =
            QDir::tempPath() + QStringLiteral("/zyn-fuzz-download-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(d);
        return d;
    }();
    return dir;
}

bool WriteFile(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(bytes);
    return true;
}

template <class T>
void LoadTree(const QString& file) {
    T t;
    try {
        t.LoadFromFile(file);
    } catch (const EUltraException&) {
    }
}

}  // namespace

void DownloadFuzzOne(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString file = FuzzFolder() + QStringLiteral("/record.dat");
    // The remainder gives every byte value a loader: 7 % 6 is 1, the job list. The seeds of the
    // smoke test rely on these case numbers.
    switch (data[0] % 6) {
    case 0:
        if (WriteFile(file, bytes)) LoadTree<TKvoOnlineSongLinkDataItem>(file);
        break;
    case 1:
        if (WriteFile(file, bytes)) LoadTree<TUltraMultiLinkDownloadMan>(file);
        break;
    case 2: {
        // The resume file next to a job's target ("<target>.cfg").
        TUltraMultiLinkDownloadItem job;
        job.SetTargetPath(FuzzFolder() + QStringLiteral("/song.mp3"));
        const QString cfg = job.CfgPath();
        // Written after SetTargetPath, so LoadCfg is the call that meets the damaged bytes.
        if (!WriteFile(cfg, bytes)) break;
        try {
            job.LoadCfg();
        } catch (const EUltraException&) {
        }
        QFile::remove(cfg);
        break;
    }
    case 3:
        if (WriteFile(file, bytes)) LoadTree<TUltraDownloadFileItem>(file);
        break;
    case 4:
        if (WriteFile(file, bytes)) LoadTree<TUltraWebProxy>(file);
        break;
    case 5:
        if (WriteFile(file, bytes)) LoadTree<TUltraWebScanData>(file);
        break;
    }
    QFile::remove(file);
}
