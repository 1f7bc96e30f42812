// SPDX-License-Identifier: LGPL-2.1-or-later
// Delivery: the chunks a stream's thread has fetched, waiting in order for
// the caller.  The queue is short, so that a caller that stops pulling
// stops the fetching too (and memory stays bounded).
#ifndef TAVHLS_CLIENT_DELIVERY_QUEUE_H
#define TAVHLS_CLIENT_DELIVERY_QUEUE_H

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "tavhls/client.h"

namespace tavhls::client {

struct ChunkUnref {
  void operator() (TavHLSChunk *chunk) const { tav_hls_chunk_unref (chunk); }
};
using ChunkPtr = std::unique_ptr<TavHLSChunk, ChunkUnref>;

// A chunk of one reference with its numbers unset (-1, NONE).
ChunkPtr make_chunk (TavHLSChunkKind kind);

// The bytes of @data as GBytes, without a copy: the string moves into them.
GBytes *bytes_from_string (std::string &&data);

class ChunkQueue {
 public:
  explicit ChunkQueue (std::size_t capacity) : capacity_ (capacity) {}
  ~ChunkQueue ();
  ChunkQueue (const ChunkQueue &) = delete;
  ChunkQueue &operator= (const ChunkQueue &) = delete;

  // Waits for room; false (the chunk dropped) once the queue is closed.  A
  // chunk made before the last seek (@generation older than the queue's)
  // is dropped.
  bool push (ChunkPtr chunk, guint64 generation = 0);
  // The end of the stream, after the queued chunks: an error (taken) or
  // NULL for a stream that ended well.  Only the first end counts.
  void finish (GError *error);
  // Drops what waits and wakes every waiter: the stream is closed.
  void close ();
  bool closed ();
  // Sleeps for @us, or until the queue is closed: false when it was.
  bool sleep (gint64 us);
  // tav_hls_stream_next().
  gboolean pop (TavHLSChunk **chunk, gint64 timeout_us, GError **error);

  // tav_hls_stream_seek(): drops what waits and asks the stream's thread to
  // go to @position; false once the stream failed or was closed, or ended
  // otherwise than at the end of an on-demand playlist.
  bool seek (TavClockTime position);
  // For the stream's thread: true, with the position and the generation
  // now in force, when a seek came after @generation.
  bool take_seek (guint64 &generation, TavClockTime &position);
  // The end of an on-demand stream: the caller is told once the chunks
  // before it are taken, and the stream's thread waits for a seek (true:
  // it goes on from there) or for the stream to be closed (false).
  bool end_and_wait_for_seek (guint64 generation);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable not_full_;
  std::deque<ChunkPtr> items_;
  std::size_t capacity_;
  bool finished_ = false;
  bool closed_ = false;
  guint64 generation_ = 0;     // raised by each seek
  bool waiting_for_seek_ = false;
  TavClockTime seek_position_ = TAV_CLOCK_TIME_NONE;
  GError *error_ = nullptr;
};

}  // namespace tavhls::client

#endif  // TAVHLS_CLIENT_DELIVERY_QUEUE_H
