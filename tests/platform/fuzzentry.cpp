/*
 * Runs one input through a single reader and drops the results, so only a crash or a hang shows.
 * The remainder by 3 gives every first byte a reader: 4 picks the HTML reporter just as 1 does.
 */
#include "fuzzentry.h"

#include "platform/htmlreporter.h"
#include "platform/inifile.h"
#include "platform/webtext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

void PlatformFuzzOne(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        // The process id keeps fuzzers running side by side off each other's file.
        const QString file =
            QDir::tempPath() + QStringLiteral("/zyn-fuzz-platform-%1.ini").arg(QCoreApplication::applicationPid());
        {
            // The scope closes the file, and so flushes it, before IniFile reads it.
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
            f.write(bytes);
        }
        {
            IniFile ini(file);
            for (const QString& section : ini.ReadSections()) {
                ini.ReadSectionValues(section);
                for (const QString& key : ini.ReadSection(section)) {
                    // Each value is read as every type whatever its text, so the converters also
                    // meet malformed input.
                    ini.ReadInteger(section, key, 0);
                    ini.ReadFloat(section, key, 0);
                    ini.ReadDate(section, key, {});
                }
            }
        }
        QFile::remove(file);
        break;
    }
    case 1: {
        HtmlReporter r;
        r.SetSource(QString::fromUtf8(bytes));
        while (const HtmlTag* t = r.Next())
            for (const auto& a : t->Attributes) HtmlReporter::DecodeReferences(a.second);
        break;
    }
    case 2: {
        // A content type line first, then the page.
        const qsizetype nl = bytes.indexOf('\n');
        // Without a newline the type is empty and all the bytes are the page.
        const QByteArray type = nl < 0 ? QByteArray() : bytes.left(nl);
        const QByteArray page = nl < 0 ? bytes : bytes.mid(nl + 1);
        WebText::DecodePage(page, type);
        break;
    }
    }
}
