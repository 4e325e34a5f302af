#pragma once
// One fuzz input for the data files a download job and a search leave on
// disk: the first byte picks the record (result record, job list, resume
// file, download file item, proxy record, scan rule tree), the rest is the
// file. A damaged file must load or raise EUltraException. Shared by the
// libFuzzer target and the smoke test.
#include <cstddef>
#include <cstdint>

void DownloadFuzzOne(const uint8_t* data, size_t size);
