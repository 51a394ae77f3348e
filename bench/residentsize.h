#pragma once

// The benchmarks' measures of memory: the process's resident size and the
// bytes it holds on the heap now.

#include <cstddef>
#include <cstdio>

#include <malloc.h>
#include <unistd.h>

inline double residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Bytes handed out by malloc and not freed yet, mapped blocks included: unlike
// the resident size it falls when memory is freed.
inline size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
