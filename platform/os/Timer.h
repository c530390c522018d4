#pragma once
// High-resolution monotonic counter (the performance counter of the engine).

#include <cstdint>

namespace os {

// Ticks of a monotonic clock and their frequency per second.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();
// Seconds since an arbitrary fixed point.
double Seconds();
// Processor seconds spent by every thread of the process so far.
double ProcessCpuSeconds();
void SleepMs(uint32_t milliseconds);

}  // namespace os
