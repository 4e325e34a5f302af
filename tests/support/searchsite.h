#pragma once
// The fixture search sites of the engine tests, served from nginx on
// loopback: result pages, song pages and engine files from
// tests/fixtures/search, with "{{BASE}}" replaced by the server's address and
// "{{HANG}}" by the address of a socket that accepts and never answers. The
// pages are served as GB18030, as the engines' sites are.
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

#include "support/testservers.h"

namespace zyntest {

// Accepts connections on 127.0.0.1 and never answers them.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    bool Start();
    QString Url(const QString& path = "/") const;
    int Connections() const { return accepted_; }
    // Closes each connection as it comes instead of keeping it silent.
    bool Drop = false;

private:
    QTcpServer server_;
    QList<QTcpSocket*> sockets_;
    int accepted_ = 0;
};

class SearchSite {
public:
    SearchSite();
    // Set before Start: serve on the IPv6 loopback address ([::1]) when this
    // machine has one, so two sites stand on two different addresses.
    bool UseV6 = false;
    bool Start();
    QString Url(const QString& path) const { return web.ListenV6 ? web.UrlV6(path) : web.Url(path); }
    QString Base() const;
    // The engine files, prepared, in a folder "Engines" below ProgramDir().
    QString ProgramDir() const { return dir_.path(); }
    QString EngineFile(const QString& name) const;
    // Writes a further engine file (text with {{BASE}}/{{HANG}} replaced).
    QString WriteEngineFile(const QString& name, const QString& text) const;
    QString Prepare(QString text) const;
    // Lines of the access log whose request line contains `part`.
    QStringList Requests(const QString& part) const;

    NginxServer web;
    SilentServer silent;

private:
    QTemporaryDir dir_;
};

}  // namespace zyntest
