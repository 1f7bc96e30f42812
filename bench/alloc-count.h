// SPDX-License-Identifier: LGPL-2.1-or-later
// Counting the heap a call asks for: the benchmark program's own malloc,
// calloc, realloc and free stand in front of the C library's (and so of
// GLib's and the C++ library's), and count while a Counting lives.
#ifndef TAVHLS_BENCH_ALLOC_COUNT_H
#define TAVHLS_BENCH_ALLOC_COUNT_H

#include <cstddef>

namespace bench {

struct Allocations {
  std::size_t calls = 0;     // malloc, calloc and realloc calls
  std::size_t bytes = 0;     // the bytes they asked for
};

// Counts the allocations of this thread from its construction to its end.
class Counting {
 public:
  Counting ();
  ~Counting ();
  Counting (const Counting &) = delete;
  Counting &operator= (const Counting &) = delete;
  Allocations so_far () const;
};

}  // namespace bench

#endif
