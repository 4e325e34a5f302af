/*
 * Reads a search fixture by its bare name, putting the search/ folder before it.
 */
#pragma once
// Hand-written binary fixtures of tests/fixtures/search.
#include <QByteArray>
#include <QFile>
#include <QString>

#include "support/hexfixture.h"
#include "support/resultv3record.h"

inline QByteArray ReadHexFixture(const QString& name) {
    return zyntest::ReadHexFixture(QStringLiteral("search/") + name);
}
