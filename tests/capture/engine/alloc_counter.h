// Counts the heap allocations (operator new) the calling thread makes in a scope. The
// test binary that links alloc_counter.cpp gets the counting operator new.
#pragma once

namespace alloctest {

class CountAllocations {
 public:
  CountAllocations();
  ~CountAllocations();
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;
  long Count() const;
};

}  // namespace alloctest
