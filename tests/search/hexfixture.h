#pragma once
// Hand-written binary fixtures of tests/fixtures/search: hex bytes with "#"
// comments, and lines "@name" that stand for the bytes of another fixture.
#include <QByteArray>
#include <QFile>
#include <QString>

#include "search/kvoonlinesonglinkdataitem.h"

inline QByteArray ReadHexFixture(const QString& name, int depth = 0) {
    QFile f(QStringLiteral(ZYN_FIXTURES_DIR "/search/") + name);
    if (depth > 4 || !f.open(QIODevice::ReadOnly)) return {};
    QByteArray out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        QByteArray l = line;
        const qsizetype hash = l.indexOf('#');
        if (hash >= 0) l.truncate(hash);
        l = l.trimmed();
        if (l.startsWith('@')) {
            const QByteArray inner = ReadHexFixture(QString::fromUtf8(l.mid(1)), depth + 1);
            if (inner.isEmpty()) return {};
            out += inner;
            continue;
        }
        out += QByteArray::fromHex(l.simplified().replace(' ', ""));
    }
    return out;
}

// The record of result_v3.hex, built through the class's API.
inline void FillResultV3Record(TKvoOnlineSongLinkDataItem& r) {
    r.Title = QString::fromUtf8("中");
    r.Artist = "A";
    r.Album = "Al";
    r.AddUrl("http://h/1.wma", "http://h/1.wma", 100, 0);
    r.AddUrl("http://h/2.mp3", "", 50, 0);
    r.Urls->GetUrlItem(1)->Speed = 2.5f;
    r.CheckState = 1;
    r.FileSize = 256;
    r.SearchKeyword = "kw";
    r.Speed = 1.5f;
    // Not stored:
    r.ResponseTime = 77;
    r.EngineTitles = "E1, E2";
    r.SearchStamp = 45000.5;
    r.SortMode = 1;
}

