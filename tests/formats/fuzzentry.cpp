/*
 * Hands one fuzz input to one of six parsers: the first byte modulo six picks the case, and the
 * other bytes reach it as an array, as an open read-only QBuffer, or through a temporary file for
 * the loader that takes a file name. No parser object outlives its case, and results are ignored,
 * since the run itself is the check.
 */
#include "fuzzentry.h"

#include "formats/cueformat.h"
#include "formats/formatobject.h"
#include "formats/id3v2.h"
#include "formats/playlistformat.h"
#include "formats/wma.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

void FormatsFuzzOne(const uint8_t* data, size_t size) {
    // A lone selector byte is accepted and gives the parser an empty input.
    if (size < 1) return;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 6) {
    case 0: {
        TID3v2 t;
        t.ParseTag(bytes, bytes.size());
        break;
    }
    case 1: {
        QBuffer b;
        b.setData(bytes);
        b.open(QIODevice::ReadOnly);
        TWMA w;
        w.ReadFrom(b, bytes.size());
        break;
    }
    case 2: {
        QBuffer b;
        b.setData(bytes);
        b.open(QIODevice::ReadOnly);
        TKvoSongFrameData f;
        TKvoRealPlayerFormat::ReadRealHeader(b, f);
        break;
    }
    case 3: {
        TKvoCueFormat c;
        c.ParseText(bytes);
        break;
    }
    case 4: {
        TKvoPlaylistFormat p;
        p.ParseM3U(bytes, QStringLiteral("/nonexistent-fuzz-folder"));
        break;
    }
    case 5: {
        // The process id keeps fuzzers running side by side off each other's file.
        const QString file =
            QDir::tempPath() + QStringLiteral("/zyn-fuzz-%1.pls").arg(QCoreApplication::applicationPid());
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        f.write(bytes);
        f.close();
        {
            // The inner scope destroys the parser before its file is removed.
            TKvoPlaylistFormat p;
            p.SongType = mafPLS;
            p.SetFileName(file);
            p.LoadEntries();
        }
        QFile::remove(file);
        break;
    }
    }
}
