// The processor time the calling thread has run, for benchmarks that time their cases in turns.
#pragma once

#include <ctime>

namespace discsim {

// In ns. On a shared machine the wall clock also counts the time other programs held the
// processor; this does not.
inline double thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

}  // namespace discsim
