/*
 * Feeds one byte string to one of five groups of text readers. The first byte modulo 5 picks the
 * reader, and the rest is its input, decoded as UTF-8 except in the INI case, where the raw bytes
 * go through a temporary file. What the readers return is dropped, so a run can fail by crashing
 * or by an exception that gets out, not by a wrong answer.
 */
#include "fuzzentry.h"

#include "foundation/ultraexception.h"
#include "foundation/ultrahtmlparser.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultratext.h"
#include "foundation/ultrawebutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

void FoundationFuzzOne(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString text = QString::fromUtf8(bytes);
    switch (data[0] % 5) {
    case 0: {
        // The process id keeps fuzz processes running side by side from overwriting each other's
        // file.
        const QString file =
            QDir::tempPath() + QStringLiteral("/zyn-fuzz-%1.ini").arg(QCoreApplication::applicationPid());
        {
            // The inner scope closes f, which flushes the bytes to disk before the INI reader
            // opens the same path.
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
            f.write(bytes);
        }
        {
            TUltraRegIniFile ini;
            ini.SetPath(file);
            for (const QString& section : ini.ReadSections()) {
                for (const QString& key : ini.ReadSectionKeys(section)) {
                    ini.ReadSectionString(section, key, {});
                    ini.ReadSectionInteger(section, key, 0);
                    ini.ReadSectionBool(section, key, false);
                    ini.ReadSectionFloat(section, key, 0);
                    ini.ReadSectionDate(section, key, {});
                }
            }
        }
        QFile::remove(file);
        break;
    }
    case 1: {
        QString proto, user, pass, host, port, path = QStringLiteral("/a/b/");
        TUltraWebUtils::ParseUrl(text, proto, user, pass, host, port, path);
        QString base;
        QStringList names, values;
        TUltraWebUtils::SplitQuery(text, base, names, values);
        break;
    }
    case 2:
        TUltraText::TextToDate(text);
        // Just this one exception type is swallowed; another type would leave the function and
        // show up as a failure.
        try {
            TUltraText::TextToDateTime(text);  // unreadable text raises, by design
        } catch (const EUltraConvertError&) {
        }
        break;
    case 3:
        TUltraXMLUtils::HtmlDecode(text);
        TUltraXMLUtils::HtmlEncode(text);
        break;
    case 4: {
        TUltraHtmlParser parser;
        parser.SetHtml(text);
        parser.LinkParser()->CollectLinks();
        break;
    }
    }
}
