// A test hook of the memory accounting: makes an allocation fail on
// purpose, so that tests can walk every path that running out of memory
// takes. Private to the library and its tests; a program never arms it.
//
// While disarmed (the state a process starts in) it costs each allocation
// one relaxed load of a flag that is never written.
#pragma once

#include <cstdint>

namespace xmllib::mem::testing {

// Arms the injector: the `nth` allocation from now on (1 = the next one)
// returns null, as mem::allocate, allocateZeroed and reallocate do when the
// system has no memory left (reallocate keeps its block). With
// `persistent`, every allocation after it fails too, until disarm(). Counts
// the allocations of every thread; arm it only while one thread works.
void failAllocation(std::uint64_t nth, bool persistent = false);

// Disarms the injector. Returns whether it failed an allocation since it
// was armed: false means the work ran to its end with fewer than `nth`
// allocations.
bool disarm();

// Allocations made since the injector was last armed (counted while armed).
std::uint64_t allocationsSinceArmed();

}  // namespace xmllib::mem::testing
