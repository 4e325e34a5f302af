/*
 * Turns commented hex text into bytes line by line, calling itself for each line that names
 * another fixture.
 */
#include "support/hexfixture.h"

#include <QFile>
#include <QFileInfo>

namespace zyntest {

QByteArray ReadHexFixture(const QString& RelativePath) {
    QFile f(QStringLiteral(ZYN_FIXTURES_DIR "/") + RelativePath);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString folder = QFileInfo(RelativePath).path();
    QByteArray out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        QByteArray l = line;
        const qsizetype hash = l.indexOf('#');
        if (hash >= 0) l.truncate(hash);
        l = l.trimmed();
        if (l.startsWith('@')) {
            // The name is relative to the including file's folder: "@c.hex" in "a/b.hex" reads
            // "a/c.hex". An unreadable one adds no bytes.
            out += ReadHexFixture(folder + QLatin1Char('/') + QString::fromUtf8(l.mid(1)));
            continue;
        }
        out += QByteArray::fromHex(l.simplified().replace(' ', ""));
    }
    return out;
}

}  // namespace zyntest
