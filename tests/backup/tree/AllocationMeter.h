// The test program's own operator new: measures the bytes a piece of code
// holds at most, and can refuse allocations beyond a budget.
#pragma once

#include <cstddef>

namespace AllocationMeter {

// From now on the peak counts from the bytes held now; allocations that would
// hold more than budget bytes beyond them fail.
void Start(size_t budget = static_cast<size_t>(-1));
// Ends the measuring; the most bytes held beyond those at Start.
size_t Stop();

} // namespace AllocationMeter
