/*
 * Reads the steady clock and the process CPU clock, and sleeps the calling thread.
 */
#include "platform/os/Timer.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace os {

int64_t PerformanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Fixed because PerformanceCounter casts to nanoseconds whatever the clock's own tick; Seconds
// relies on the same scale.
int64_t PerformanceFrequency() { return 1000000000; }

double Seconds() { return double(PerformanceCounter()) * 1e-9; }

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void SleepMs(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace os
