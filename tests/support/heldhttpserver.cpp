/*
 * Serves in-memory files over HTTP from a thread of its own and can stop every answer's body at a
 * chosen byte offset. Each connection gets a Transfer entry; ReadRequest gathers the request,
 * writes the head and records the byte range, and Pump sends as much of that range as the hold
 * allows. HoldAt stores a new hold and pumps the open transfers again. Sockets and transfers are
 * touched on the server's thread, which the test's calls reach through OnThread, while the hold
 * and the two counters are atomics shared by both sides.
 */
#include "support/heldhttpserver.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <atomic>

namespace zyntest {

namespace {

// One connection: its request as far as read, then the answer's byte range
// still to send.
struct Transfer {
    QByteArray request;
    QByteArray body;   // the whole file
    qint64 next = -1;  // -1: no answer yet
    qint64 end = 0;    // exclusive
};

}  // namespace

// The file table has no lock: the server's thread reads it during requests, so it has to be filled
// before Start.
struct HeldHttpServer::Impl {
    QHash<QString, QByteArray> files;
    QThread thread;
    QObject* home = nullptr;  // lives on the thread
    QTcpServer* server = nullptr;
    QHash<QTcpSocket*, Transfer> transfers;
    std::atomic<qint64> hold{-1};
    std::atomic<qint64> sentUpTo{0};
    std::atomic<int> waiting{0};
    quint16 port = 0;

    // ---- on the server's thread

    void Accept() {
        while (QTcpSocket* s = server->nextPendingConnection()) {
            transfers.insert(s, Transfer{});
            // With home as the context object, the handlers run on the server's thread.
            QObject::connect(s, &QTcpSocket::readyRead, home, [this, s] { ReadRequest(s); });
            QObject::connect(s, &QTcpSocket::disconnected, home, [this, s] {
                transfers.remove(s);
                s->deleteLater();
                CountWaiting();
            });
        }
    }

    void ReadRequest(QTcpSocket* s) {
        auto it = transfers.find(s);
        if (it == transfers.end()) return;
        it->request += s->readAll();
        if (it->next >= 0) return;  // one request per connection
        // A request may arrive in pieces; until the blank line is there, the next readyRead
        // continues it.
        const int headEnd = int(it->request.indexOf("\r\n\r\n"));
        if (headEnd < 0) return;
        const QList<QByteArray> lines = it->request.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        const QByteArray method = first.value(0);
        const QString path = QString::fromUtf8(first.value(1));
        QByteArray range;
        for (const QByteArray& line : lines) {
            const int colon = int(line.indexOf(':'));
            if (colon > 0 && line.left(colon).trimmed().toLower() == "range") range = line.mid(colon + 1).trimmed();
        }
        if (!files.contains(path) || (method != "GET" && method != "HEAD")) {
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        const QByteArray& body = files[path];
        const qint64 size = body.size();
        qint64 from = 0, to = size - 1;
        bool ranged = false;
        if (range.startsWith("bytes=") && !range.contains(',')) {
            const QByteArray spec = range.mid(6);
            const int dash = int(spec.indexOf('-'));
            bool okFrom = true, okTo = true;
            // A suffix range counts from the end: "bytes=-500" of a 2000-byte file gives 1500 to
            // 1999. An open one, "bytes=100-", keeps the last byte as its end.
            if (dash == 0) {
                const qint64 n = spec.mid(1).toLongLong(&okTo);
                from = std::max<qint64>(0, size - n);
            } else if (dash > 0) {
                from = spec.left(dash).toLongLong(&okFrom);
                if (dash + 1 < spec.size()) to = std::min(size - 1, spec.mid(dash + 1).toLongLong(&okTo));
            }
            // A range that does not parse is ignored, and the whole file goes out with a 200.
            if (dash >= 0 && okFrom && okTo) ranged = true;
            if (ranged && (from >= size || from > to)) {
                s->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + QByteArray::number(size) +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
                return;
            }
        }
        QByteArray head = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        head += "Content-Type: audio/mpeg\r\nAccept-Ranges: bytes\r\n";
        if (ranged)
            head += "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(to) + "/" +
                    QByteArray::number(size) + "\r\n";
        head += "Content-Length: " + QByteArray::number(to - from + 1) + "\r\nConnection: close\r\n\r\n";
        s->write(head);
        if (method == "HEAD") {
            // Zero marks the request as answered, and as next equals end the transfer never counts
            // as waiting.
            it->next = it->end = 0;
            s->disconnectFromHost();
            return;
        }
        it->body = body;
        it->next = from;
        it->end = to + 1;
        Pump(s, *it);
        CountWaiting();
    }

    // Sends up to the hold or the range's end, whichever comes first. With a hold of 1000, a range
    // of 400 to 1999 sends 400 to 999 and waits with next at 1000; after a release it sends the
    // rest and closes.
    void Pump(QTcpSocket* s, Transfer& t) {
        if (t.next < 0 || t.next >= t.end) return;
        const qint64 limit = hold.load();
        const qint64 upTo = limit < 0 ? t.end : std::min(t.end, limit);
        if (upTo > t.next) {
            s->write(t.body.constData() + t.next, upTo - t.next);
            t.next = upTo;
            qint64 seen = sentUpTo.load();
            // Raises the shared maximum only: a failed exchange reloads seen, and the loop ends
            // once another value is as high.
            while (upTo > seen && !sentUpTo.compare_exchange_weak(seen, upTo)) {
            }
        }
        // The socket closes only after its pending bytes are written, so the tail is not lost.
        if (t.next >= t.end) s->disconnectFromHost();
    }

    void PumpAll() {
        for (auto it = transfers.begin(); it != transfers.end(); ++it) Pump(it.key(), it.value());
        CountWaiting();
    }

    void CountWaiting() {
        int n = 0;
        for (const Transfer& t : std::as_const(transfers))
            if (t.next >= 0 && t.next < t.end) ++n;
        waiting = n;
    }

    template <typename F>
    void OnThread(F f) {
        // Blocks until f has run, so f may capture the caller's locals by reference. Calling it
        // from the server's thread would deadlock.
        QMetaObject::invokeMethod(home, std::move(f), Qt::BlockingQueuedConnection);
    }
};

HeldHttpServer::HeldHttpServer() : d(std::make_unique<Impl>()) {}

HeldHttpServer::~HeldHttpServer() {
    if (d->home) {
        d->OnThread([this] {
            for (QTcpSocket* s : d->transfers.keys()) {
                // Dropping the connections first keeps abort from running the disconnected
                // handler, which would change transfers and schedule a second delete.
                s->disconnect();
                s->abort();
                delete s;
            }
            d->transfers.clear();
            delete d->server;
            d->server = nullptr;
        });
        d->thread.quit();
        d->thread.wait();
        delete d->home;
    }
}

void HeldHttpServer::AddFile(const QString& Path, const QByteArray& Bytes) { d->files.insert(Path, Bytes); }

bool HeldHttpServer::Start() {
    d->home = new QObject;
    d->home->moveToThread(&d->thread);
    d->thread.start();
    bool ok = false;
    d->OnThread([this, &ok] {
        d->server = new QTcpServer;
        QObject::connect(d->server, &QTcpServer::newConnection, d->home, [this] { d->Accept(); });
        // Port 0 lets the system pick a free port, so servers running side by side do not collide.
        ok = d->server->listen(QHostAddress::LocalHost, 0);
        d->port = ok ? d->server->serverPort() : 0;
    });
    return ok;
}

quint16 HeldHttpServer::Port() const { return d->port; }

QString HeldHttpServer::Url(const QString& Path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(d->port).arg(Path);
}

// Before Start this only stores the value; afterwards it returns once every open transfer has been
// pumped. Lowering the hold takes back nothing already sent.
void HeldHttpServer::HoldAt(qint64 Offset) {
    d->hold = Offset;
    if (d->home) d->OnThread([this] { d->PumpAll(); });
}

qint64 HeldHttpServer::SentUpTo() const { return d->sentUpTo.load(); }
int HeldHttpServer::Waiting() const { return d->waiting.load(); }

}  // namespace zyntest
