// SPDX-License-Identifier: LGPL-2.1-or-later
// The program's allocation functions, counting in front of glibc's (whose
// __libc_ entry points do the work).  Memory from other entry points
// (posix_memalign and the like) is freed through the same free, which hands
// it to glibc unchanged.
#include "alloc-count.h"

#include <cstdlib>

extern "C" {
void *__libc_malloc (size_t size);
void *__libc_calloc (size_t count, size_t size);
void *__libc_realloc (void *p, size_t size);
void __libc_free (void *p);
}

namespace {

thread_local bool counting = false;
thread_local bench::Allocations counted;

void count (std::size_t bytes)
{
  if (counting) {
    counted.calls++;
    counted.bytes += bytes;
  }
}

}  // namespace

extern "C" {

void *malloc (size_t size)
{
  count (size);
  return __libc_malloc (size);
}

void *calloc (size_t n, size_t size)
{
  count (n * size);
  return __libc_calloc (n, size);
}

void *realloc (void *p, size_t size)
{
  count (size);
  return __libc_realloc (p, size);
}

void free (void *p)
{
  __libc_free (p);
}

}  // extern "C"

namespace bench {

Counting::Counting ()
{
  counted = {};
  counting = true;
}

Counting::~Counting ()
{
  counting = false;
}

Allocations Counting::so_far () const
{
  return counted;
}

}  // namespace bench
