#pragma once
// The program's own exception class. Every error the program raises derives
// from it; handlers at the event loop catch it, log it and carry on.
#include <QByteArray>
#include <QString>
#include <exception>

class EUltraException : public std::exception {
public:
    explicit EUltraException(const QString& Message) : FMessage(Message), FUtf8(Message.toUtf8()) {}
    ~EUltraException() override = default;

    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// A value that could not be converted (a date-time text the parser cannot
// read, a property that does not exist).
class EUltraConvertError : public EUltraException {
public:
    using EUltraException::EUltraException;
};

// A data file that cannot be read as a whole (truncated, unknown class,
// impossible lengths). The message names the file.
class EUltraStreamError : public EUltraException {
public:
    using EUltraException::EUltraException;
};
