// For the benchmarks' reference work (memset, memcpy) whose result nothing
// reads: the compiler must take it that the memory is read here, so that
// it neither drops the work nor folds repeats of it into one.
#pragma once

namespace bench {

inline void keep(const void* p)
{
    asm volatile("" : : "r"(p) : "memory");
}

}  // namespace bench
