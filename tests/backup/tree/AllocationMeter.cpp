/*
 * Replaces the program's global operator new and delete, counting the bytes held in blocks from
 * malloc. Every form shown ends in Allocate or Free, which share atomic counters because threads
 * may allocate at once. Start marks the current total as the base, and Stop returns the highest
 * total beyond it.
 */
#include "tests/backup/tree/AllocationMeter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size in front of it.
const size_t kHeader = 16;

std::atomic<size_t> held{0};
std::atomic<size_t> base{0};
std::atomic<size_t> peak{0};
std::atomic<size_t> limit{static_cast<size_t>(-1)};
std::atomic<bool> measuring{false};

void* Allocate(size_t size) {
    if (measuring) {
        size_t now = held > base ? held - base : 0;
        // Written as a subtraction so that the sum cannot overflow: with a budget of 100 and 60
        // held, a request for 50 fails because 60 > 50.
        if (size > limit || now > limit - size)
            return nullptr;
    }
    char* block = static_cast<char*>(std::malloc(size + kHeader));
    if (!block)
        return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    size_t now = held += size;
    if (measuring) {
        // Freeing blocks from before Start can bring the total below the base; that counts as 0.
        size_t beyond = now > base ? now - base : 0;
        size_t before = peak;
        // A failed exchange reloads before, so the loop ends once this value is stored or another
        // thread's peak is at least as high.
        while (beyond > before && !peak.compare_exchange_weak(before, beyond)) {
        }
    }
    return block + kHeader;
}

void Free(void* pointer) {
    if (!pointer)
        return;
    char* block = static_cast<char*>(pointer) - kHeader;
    held -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

} // namespace

namespace AllocationMeter {

void Start(size_t budget) {
    base = held.load();
    peak = 0;
    limit = budget;
    // Switched on last, once base, peak and limit are set.
    measuring = true;
}

size_t Stop() {
    measuring = false;
    return peak;
}

} // namespace AllocationMeter

void* operator new(size_t size) {
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* pointer) noexcept {
    Free(pointer);
}
void operator delete[](void* pointer) noexcept {
    Free(pointer);
}
void operator delete(void* pointer, size_t) noexcept {
    Free(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    Free(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    Free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    Free(pointer);
}
