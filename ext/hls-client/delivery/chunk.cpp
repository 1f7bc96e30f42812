// SPDX-License-Identifier: LGPL-2.1-or-later
// The chunk record: what the stream hands out.
#include "delivery/queue.h"

// Keeps the reference-counted chunks and the queue that carries them from a stream's thread to its
// caller. The thread pushes and blocks while the queue is full; the caller pops, seeks or closes.
// One mutex guards all of the queue's state, and a generation number raised by each seek tells
// chunks made before it from those made after.
TavHLSChunk *
tav_hls_chunk_ref (TavHLSChunk * chunk)
{
  if (chunk != nullptr)
    g_atomic_int_inc (&chunk->ref_count);
  return chunk;
}

void
tav_hls_chunk_unref (TavHLSChunk * chunk)
{
  if (chunk == nullptr || !g_atomic_int_dec_and_test (&chunk->ref_count))
    return;
  // The unref functions are called only for fields that were set; g_free() takes NULL as it is.
  if (chunk->data != nullptr)
    g_bytes_unref (chunk->data);
  if (chunk->program_date_time != nullptr)
    tav_date_time_unref (chunk->program_date_time);
  if (chunk->key != nullptr)
    tav_m3u8_key_unref (chunk->key);
  g_free (chunk->uri);
  g_free (chunk->variant_uri);
  g_free (chunk->message);
  g_free (chunk);
}

const gchar *
tav_hls_chunk_kind_get_name (TavHLSChunkKind kind)
{
  switch (kind) {
    case TAV_HLS_CHUNK_INIT_SECTION:
      return "init-section";
    case TAV_HLS_CHUNK_SEGMENT:
      return "segment";
    case TAV_HLS_CHUNK_PART:
      return "part";
    case TAV_HLS_CHUNK_LOST:
      return "lost";
    case TAV_HLS_CHUNK_FAULT:
      return "fault";
    case TAV_HLS_CHUNK_PLAYLIST:
      return "playlist";
  }
  // Reached only by a value outside the cases above.
  return "unknown";
}

namespace tavhls::client {

ChunkPtr make_chunk (TavHLSChunkKind kind)
{
  // Zeroed memory leaves the pointers NULL, which the last unref relies on.
  auto *chunk = g_new0 (TavHLSChunk, 1);
  chunk->kind = kind;
  // 0 is a usable sequence number and part index, so unset is -1.
  chunk->sequence = -1;
  chunk->part_index = -1;
  chunk->duration = TAV_CLOCK_TIME_NONE;
  chunk->ref_count = 1;
  chunk->requested = TAV_CLOCK_TIME_NONE;
  chunk->answered = TAV_CLOCK_TIME_NONE;
  return ChunkPtr (chunk);
}

GBytes *bytes_from_string (std::string &&data)
{
  // The bytes must point into the heap string, not into @data: a short string keeps its text
  // inside the object itself.
  auto *owned = new std::string (std::move (data));
  return g_bytes_new_with_free_func (owned->data (), owned->size (),
      [] (gpointer p) { delete static_cast<std::string *> (p); }, owned);
}

bool ChunkQueue::push (ChunkPtr chunk, guint64 generation)
{
  std::unique_lock lock (mutex_);
  // A seek ends the wait as well, since a chunk of an older generation needs no room.
  not_full_.wait (lock, [&] {
    return closed_ || generation != generation_ || items_.size () < capacity_;
  });
  if (closed_)
    return false;
  // True although the chunk is dropped: the stream goes on, and its thread learns of the seek from
  // take_seek().
  if (generation != generation_)
    return true;
  items_.push_back (std::move (chunk));
  // Wakes all, because pop(), sleep() and end_and_wait_for_seek() share this condition and a
  // single wake could go to one that has no use for it.
  changed_.notify_all ();
  return true;
}

void ChunkQueue::finish (GError *error)
{
  std::lock_guard lock (mutex_);
  if (finished_) {
    if (error != nullptr)
      g_error_free (error);
    return;
  }
  finished_ = true;
  error_ = error;
  changed_.notify_all ();
}

void ChunkQueue::close ()
{
  std::lock_guard lock (mutex_);
  closed_ = true;
  items_.clear ();
  changed_.notify_all ();
  not_full_.notify_all ();
}

bool ChunkQueue::closed ()
{
  std::lock_guard lock (mutex_);
  return closed_;
}

bool ChunkQueue::sleep (gint64 us)
{
  std::unique_lock lock (mutex_);
  // A push wakes this wait too, but only closing ends it early.
  changed_.wait_for (lock, std::chrono::microseconds (us), [&] { return closed_; });
  return !closed_;
}

gboolean ChunkQueue::pop (TavHLSChunk **chunk, gint64 timeout_us, GError **error)
{
  if (chunk != nullptr)
    *chunk = nullptr;
  std::unique_lock lock (mutex_);
  auto ready = [&] { return closed_ || finished_ || !items_.empty (); };
  if (timeout_us < 0)
    changed_.wait (lock, ready);
  else
    changed_.wait_for (lock, std::chrono::microseconds (timeout_us), ready);
  // The order of these checks matters: closing wins over waiting chunks, and waiting chunks come
  // before the end or its error.
  if (closed_) {
    g_set_error (error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_CLOSED, "the stream is closed");
    return FALSE;
  }
  if (!items_.empty ()) {
    ChunkPtr next = std::move (items_.front ());
    items_.pop_front ();
    not_full_.notify_all ();
    // Without a place to put it, the chunk is still taken and its reference dropped.
    if (chunk != nullptr)
      *chunk = next.release ();
    return TRUE;
  }
  // The error is copied, so that each later call reports it again. A good end returns FALSE with
  // no error set, which sets it apart from a timeout.
  if (finished_) {
    if (error_ != nullptr)
      g_propagate_error (error, g_error_copy (error_));
    return FALSE;
  }
  g_set_error (error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_TIMEOUT,
      "no chunk within %" G_GINT64_FORMAT " us", timeout_us);
  return FALSE;
}

bool ChunkQueue::seek (TavClockTime position)
{
  std::lock_guard lock (mutex_);
  // A finished queue opens again only while the stream's thread is waiting in
  // end_and_wait_for_seek(); after finish() nobody would act on the seek.
  if (closed_ || (finished_ && !waiting_for_seek_))
    return false;
  finished_ = false;
  items_.clear ();
  generation_++;
  seek_position_ = position;
  changed_.notify_all ();
  not_full_.notify_all ();
  return true;
}

bool ChunkQueue::take_seek (guint64 &generation, TavClockTime &position)
{
  std::lock_guard lock (mutex_);
  // Several seeks between two calls count as one: from generation 1, two seeks lead straight to 3
  // and the later position.
  if (generation == generation_)
    return false;
  generation = generation_;
  position = seek_position_;
  return true;
}

bool ChunkQueue::end_and_wait_for_seek (guint64 generation)
{
  std::unique_lock lock (mutex_);
  // A seek that came first has already emptied the queue; marking the end now would hide it from
  // the caller.
  if (generation != generation_)
    return !closed_;
  finished_ = true;
  waiting_for_seek_ = true;
  changed_.notify_all ();
  // The wait lets go of the mutex, so that pop() can hand out the remaining chunks and seek() can
  // see the flag set above.
  changed_.wait (lock, [&] { return closed_ || generation != generation_; });
  waiting_for_seek_ = false;
  return !closed_;
}

ChunkQueue::~ChunkQueue ()
{
  if (error_ != nullptr)
    g_error_free (error_);
}

}  // namespace tavhls::client
