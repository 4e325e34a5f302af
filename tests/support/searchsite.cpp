/*
 * Brings up a fixture site from two servers, nginx for the pages and a socket that accepts and
 * stays silent, and writes engine files that point at both. Both ports must be known before
 * Prepare can put addresses into a text, so SearchSite::Start starts the servers first and adds
 * the pages to the running nginx afterwards. Tests then read what was asked for from nginx's
 * access log.
 */
#include "support/searchsite.h"

#include "platform/textcodec.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpSocket>

namespace zyntest {

SilentServer::SilentServer() {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            ++accepted_;
            if (Drop) s->abort();
            sockets_.append(s);
        }
    });
}

// The sockets are children of server_, so they are deleted while it still lives: each one leaves
// its parent's list, and none is deleted twice.
SilentServer::~SilentServer() {
    server_.close();
    qDeleteAll(sockets_);
}

bool SilentServer::Start() { return server_.listen(QHostAddress::LocalHost, 0); }

QString SilentServer::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

SearchSite::SearchSite() = default;

QString SearchSite::Base() const {
    QString b = Url("/");
    if (b.endsWith(u'/')) b.chop(1);
    return b;
}

QString SearchSite::Prepare(QString text) const {
    text.replace(QStringLiteral("{{BASE}}"), Base());
    QString hang = silent.Url("");
    text.replace(QStringLiteral("{{HANG}}"), hang);
    return text;
}

static QString ReadUtf8(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

bool SearchSite::Start() {
    if (!dir_.isValid() || !silent.Start()) return false;
    web.ListenV6 = UseV6 && NginxServer::HasIpv6Loopback();
    if (!web.Start()) return false;
    const QString site = QStringLiteral(ZYN_FIXTURES_DIR "/search/site");
    QDirIterator it(site, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(site).relativeFilePath(path);
        web.AddFile(rel, TextCodec::ToAnsi(Prepare(ReadUtf8(path))));
    }
    const QString engines = QStringLiteral(ZYN_FIXTURES_DIR "/search/engines");
    QDir().mkpath(dir_.path() + "/Engines");
    QDirIterator eit(engines, QDir::Files);
    while (eit.hasNext()) {
        const QString path = eit.next();
        WriteEngineFile(QFileInfo(path).fileName(), ReadUtf8(path));
    }
    return true;
}

QString SearchSite::EngineFile(const QString& name) const { return dir_.path() + "/Engines/" + name; }

QString SearchSite::WriteEngineFile(const QString& name, const QString& text) const {
    const QString path = EngineFile(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QString t = Prepare(text);
        // Folding CRLF to LF first keeps a text that already has CRLF from ending up with CR CR
        // LF.
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        t.replace(u'\n', QStringLiteral("\r\n"));
        f.write(TextCodec::ToAnsi(t));
    }
    return path;
}

QStringList SearchSite::Requests(const QString& part) const {
    QStringList out;
    for (const QString& line : web.AccessLog().split(u'\n', Qt::SkipEmptyParts)) {
        // The request line is the first quoted field of the log format, so a match in the later
        // user agent or range field does not count.
        const qsizetype a = line.indexOf(u'"');
        const qsizetype b = a >= 0 ? line.indexOf(u'"', a + 1) : -1;
        if (a >= 0 && b > a && line.mid(a + 1, b - a - 1).contains(part)) out.append(line);
    }
    return out;
}

}  // namespace zyntest
