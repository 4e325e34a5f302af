#pragma once
// Binary fixtures written by hand as commented hex text under
// tests/fixtures/: "#" starts a comment, spaces are ignored, and a line
// "@name.hex" puts the bytes of another fixture of the same folder (or of
// "../search/name.hex" and the like) in its place.
#include <QByteArray>
#include <QString>

namespace zyntest {

// The bytes of tests/fixtures/<RelativePath>; empty when it cannot be read.
QByteArray ReadHexFixture(const QString& RelativePath);

}  // namespace zyntest
