// The memory a benchmark's process holds, as the kernel counts it.
#ifndef BENCH_MEMORY_H
#define BENCH_MEMORY_H

#include <cstring>
#include <fstream>
#include <string>

// A field of /proc/self/status ("VmHWM:", "VmRSS:"), in MiB.
inline double statusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::stod(line.substr(n + 1)) / 1024.0;  // kB
    return 0;
}

#endif  // BENCH_MEMORY_H
