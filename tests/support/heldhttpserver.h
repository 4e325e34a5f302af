#pragma once
// An HTTP file server of the test's own on 127.0.0.1 that stops a download
// where the test says: it answers HEAD and GET (with one byte range) for its
// files, announcing their whole size, but sends no byte at or beyond the
// held size; a transfer that gets there stays connected, waiting, until the
// test releases more. A download then stands half done for as long as the
// test needs, however loaded the machine is.
//
//   zyntest::HeldHttpServer server;
//   server.AddFile("/files/sea.mp3", bytes);
//   server.HoldAt(400000);             // before or after Start
//   ASSERT_TRUE(server.Start());
//   server.Url("/files/sea.mp3");
//   server.Release();                 // everything, to every transfer
//
// It runs on a thread of its own, so it answers while the test's main
// thread is busy or blocked.
#include <QByteArray>
#include <QString>
#include <memory>

namespace zyntest {

class HeldHttpServer {
public:
    HeldHttpServer();
    ~HeldHttpServer();
    HeldHttpServer(const HeldHttpServer&) = delete;
    HeldHttpServer& operator=(const HeldHttpServer&) = delete;

    // Before Start.
    void AddFile(const QString& Path, const QByteArray& Bytes);
    bool Start();
    quint16 Port() const;
    QString Url(const QString& Path) const;

    // No byte at or beyond Offset of any file is sent until the hold is
    // raised (a negative Offset: no hold).
    void HoldAt(qint64 Offset);
    void Release() { HoldAt(-1); }
    // The furthest byte offset any transfer has been sent up to, and how
    // many transfers wait at the hold now.
    qint64 SentUpTo() const;
    int Waiting() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace zyntest
