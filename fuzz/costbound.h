// The cost of one fuzz input, bounded linearly in its size: the parsers promise work and
// memory linear in their input, so a quadratic path is a finding even where it does not
// crash. Each target runs one input inside a CostBound; past either bound the process
// aborts, naming the bound, and libFuzzer keeps the input as a crash.
//
// CPU time is the process's (CLOCK_PROCESS_CPUTIME_ID), so other programs on the machine
// do not count. Memory is the peak of the bytes the program holds allocated during the
// input above what it held before, followed through the sanitizer's allocation hooks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sanitizer/allocator_interface.h>

namespace Fuzz {

// Generous for the sanitizers' slowdown and for first-use work of the libraries; a
// quadratic path passes them at some tens of kilobytes.
inline constexpr double CpuBaseMs = 250;
inline constexpr double CpuMsPerKiB = 4;
inline constexpr std::int64_t MemoryBaseBytes = 64 * 1024 * 1024;
inline constexpr std::int64_t MemoryBytesPerInputByte = 64;

namespace Detail {

inline std::atomic<std::int64_t> allocatedBytes{0};
inline std::atomic<std::int64_t> peakBytes{0};

// The hooks run on every allocation: their branches are not the parsers' and must not steer
// the fuzzer.
[[clang::no_sanitize("coverage")]] inline void onAllocation(const volatile void*, std::size_t size)
{
    const std::int64_t now =
        allocatedBytes.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

// The hook runs before the block is freed, while its size can still be asked.
[[clang::no_sanitize("coverage")]] inline void onFree(const volatile void* block)
{
    if (block != nullptr)
        allocatedBytes.fetch_sub(static_cast<std::int64_t>(
            __sanitizer_get_allocated_size(const_cast<const void*>(block))));
}

inline double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree);

} // namespace Detail

// Measures from its construction to its destruction, where it checks both bounds.
class CostBound {
public:
    explicit CostBound(std::size_t inputSize)
        : m_inputSize(inputSize), m_startMs(Detail::cpuMs()),
          m_startBytes(Detail::allocatedBytes.load())
    {
        Detail::peakBytes.store(m_startBytes);
    }
    ~CostBound()
    {
        char finding[256];
        const double kib = static_cast<double>(m_inputSize) / 1024;
        const double cpuBudgetMs = CpuBaseMs + CpuMsPerKiB * kib;
        const double spentMs = Detail::cpuMs() - m_startMs;
        if (spentMs > cpuBudgetMs) {
            std::snprintf(finding, sizeof finding,
                          "CPU time %.0f ms > %.0f ms (%.0f ms + %.0f ms/KiB of %zu bytes)",
                          spentMs, cpuBudgetMs, CpuBaseMs, CpuMsPerKiB, m_inputSize);
            exceeded(finding);
        }
        const long long grown = Detail::peakBytes.load() - m_startBytes;
        const long long memoryBudget =
            MemoryBaseBytes + MemoryBytesPerInputByte * static_cast<long long>(m_inputSize);
        if (Detail::hooksInstalled && grown > memoryBudget) {
            std::snprintf(finding, sizeof finding,
                          "peak memory %lld bytes > %lld bytes (%lld + %lld per byte of %zu bytes)",
                          grown, memoryBudget, static_cast<long long>(MemoryBaseBytes),
                          static_cast<long long>(MemoryBytesPerInputByte), m_inputSize);
            exceeded(finding);
        }
    }
    CostBound(const CostBound&) = delete;
    CostBound& operator=(const CostBound&) = delete;

private:
    [[noreturn]] static void exceeded(const char* finding)
    {
        std::fprintf(stderr, "==cost bound== one input past its bound: %s\n", finding);
        std::abort();
    }

    std::size_t m_inputSize;
    double m_startMs;
    std::int64_t m_startBytes;
};

} // namespace Fuzz
