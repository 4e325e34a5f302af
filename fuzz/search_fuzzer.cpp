// libFuzzer target for the scan rules over arbitrary page text.
// Built with -DZYN_FUZZ=ON like formats_fuzzer; run with
// scripts/fuzz-formats.sh SECONDS search.
#include "fuzzentry.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // Refused inputs are logged as warnings; millions of them only slow the run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SearchFuzzOne(data, size);
    return 0;
}
