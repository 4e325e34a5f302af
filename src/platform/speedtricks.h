#pragma once
// The program's speed tricks can each be switched off, so that a benchmark
// can time the same build with and without one in the same run:
// ZYN_SPEED_TRICKS_OFF names the tricks to leave out, comma-separated
// ("heaproom,itempools"). Read once per process; unset, every trick is on.
// The names are the ones the benchmark (bench/speedtricks_bench.cpp) knows:
//   heaproom   the room made ahead on the main heap (see THeapReserve)
//   threadroom the library readers' threads' heaps advised huge pages
//              (THeapReserve::PrepareThreadHeap)
//   itempools  the library items' own pools (ordinary heap without them)
#include <string_view>

bool SpeedTrickOn(std::string_view Name);
