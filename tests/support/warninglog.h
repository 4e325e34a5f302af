#pragma once
// Collects the program's warnings while it lives, for tests of loads that
// refuse a file and say so in the log.
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace zyntest {

class WarningLog {
public:
    WarningLog() {
        Current = this;
        FOld = qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext&, const QString& Text) {
            if (Type == QtWarningMsg && Current) Current->Lines << Text;
        });
    }
    ~WarningLog() {
        qInstallMessageHandler(FOld);
        Current = nullptr;
    }
    WarningLog(const WarningLog&) = delete;
    WarningLog& operator=(const WarningLog&) = delete;
    QStringList Lines;
    QString Text() const { return Lines.join(QLatin1Char('\n')); }

private:
    static inline WarningLog* Current = nullptr;
    QtMessageHandler FOld;
};

}  // namespace zyntest
