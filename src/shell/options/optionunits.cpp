/*
 * Converts between control units and stored units with 1024-based KB and MB: 2500 ms loads as 3 s,
 * 1.5 MB is stored as 1572864 bytes.
 */
#include "shell/options/optionunits.h"

#include <algorithm>
#include <cmath>

int MsToSeconds(double Ms) { return int(std::lround(Ms / 1000.0)); }
uint32_t SecondsToMs(int Seconds) { return uint32_t(std::max(Seconds, 0)) * 1000u; }
int BytesPerSecondToKb(double Bytes) { return int(std::lround(Bytes / 1024.0)); }
double KbToBytesPerSecond(int Kb) { return double(Kb) * 1024.0; }
double BytesToMb(int64_t Bytes) { return double(Bytes) / 1048576.0; }
int MbToBytes(double Mb) { return int(std::lround(Mb * 1048576.0)); }
