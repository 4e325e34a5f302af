#pragma once
// Unit conversions between the options dialog's controls and the settings:
// seconds and milliseconds, KB/s and bytes per second, megabytes (one
// decimal) and bytes.
#include <cstdint>

int MsToSeconds(double Ms);  // rounded
uint32_t SecondsToMs(int Seconds);
int BytesPerSecondToKb(double Bytes);  // rounded
double KbToBytesPerSecond(int Kb);
double BytesToMb(int64_t Bytes);  // shown with one decimal
int MbToBytes(double Mb);         // rounded
