#pragma once
// Live and peak heap bytes of the test program. alloc_counter.cpp replaces the global
// operator new and delete; it is linked into every template-model test executable.
namespace fw_test_alloc {

long long live_bytes();
// Sets the peak to the current live bytes, so a later peak reads as growth from now.
void reset_peak();
long long peak_bytes();
// Allocations made since the program started (a work measure for scaling checks).
long long allocation_count();
// Bytes allocated since the program started, freed or not (the work of building text).
long long allocated_bytes();

}  // namespace fw_test_alloc
