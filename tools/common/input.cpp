// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading playlist texts from files and from standard input (input.h).
#include "common/input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {

namespace {

std::string errno_text (int err)
{
  return g_strerror (err);
}

// Closes a descriptor it opened; standard input stays open.
struct FdGuard {
  int fd;
  bool owned;
  ~FdGuard ()
  {
    if (owned && fd >= 0)
      close (fd);
  }
};

std::string limit_text ()
{
  return std::to_string (kMaxInputBytes >> 20) + " MiB";
}

}  // namespace

std::optional<Input> read_input (const std::string &name, std::string &error)
{
  Input input;
  input.name = name;
  const std::string shown = input.display_name ();

  const bool from_stdin = name == "-";
  FdGuard fd {from_stdin ? STDIN_FILENO : open (name.c_str (), O_RDONLY | O_CLOEXEC), !from_stdin};
  if (fd.fd < 0) {
    error = shown + ": cannot open: " + errno_text (errno);
    return std::nullopt;
  }

  // A regular file announces its size: a huge one is refused before a byte
  // of it is read.  Pipes and the like are measured while reading.
  struct stat st;
  if (fstat (fd.fd, &st) == 0 && S_ISREG (st.st_mode)
      && static_cast<guint64> (st.st_size) > kMaxInputBytes) {
    error = shown + ": larger than " + limit_text () + ", not read";
    return std::nullopt;
  }

  gsize capacity = gsize (64) << 10;
  gsize used = 0;
  std::unique_ptr<gchar, GFree> buffer (static_cast<gchar *> (g_malloc (capacity + 1)));
  for (;;) {
    if (used == capacity) {
      if (capacity > kMaxInputBytes) {
        error = shown + ": larger than " + limit_text () + ", not read";
        return std::nullopt;
      }
      capacity *= 2;
      // One byte beyond the limit is enough to tell that the text is too long.
      if (capacity > kMaxInputBytes + 1)
        capacity = kMaxInputBytes + 1;
      buffer.reset (static_cast<gchar *> (g_realloc (buffer.release (), capacity + 1)));
    }
    const ssize_t got = read (fd.fd, buffer.get () + used, capacity - used);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      error = shown + ": cannot read: " + errno_text (errno);
      return std::nullopt;
    }
    if (got == 0)
      break;
    used += static_cast<gsize> (got);
  }
  if (used > kMaxInputBytes) {
    error = shown + ": larger than " + limit_text () + ", not read";
    return std::nullopt;
  }
  buffer.get ()[used] = '\0';

  const void *nul = std::memchr (buffer.get (), '\0', used);
  if (nul != nullptr)
    input.nul_offset = static_cast<gsize> (static_cast<const gchar *> (nul) - buffer.get ());
  input.size = used;
  input.text = std::move (buffer);
  return input;
}

}  // namespace tool
