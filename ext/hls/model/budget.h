// SPDX-License-Identifier: LGPL-2.1-or-later
// The amplification limit: what one parse's model will hold, counted as it
// is built.  Not installed.
#ifndef TAVHLS_PRIVATE_MODEL_BUDGET_H
#define TAVHLS_PRIVATE_MODEL_BUDGET_H

#include "m3u8.h"

#include <cstring>
#include <string_view>

namespace tavhls {

// ---- The amplification limit ---------------------------------------------------

// What one parse's model will hold, counted as it is built, against the
// process-wide limit: a text is refused once its model passes both the
// threshold and the ratio times the text's own size.  Counted in heap terms:
// each allocation with the allocator's header and alignment.
// What the heap spends on one allocation of size bytes: its header and
// alignment, and the smallest chunk it hands out.
constexpr guint64 heap_cost (gsize size)
{
  const guint64 chunk = (static_cast<guint64> (size) + 8 + 15) & ~guint64 (15);
  return chunk < 32 ? 32 : chunk;
}

class ModelBudget {
 public:
  explicit ModelBudget (gsize text_size);
  ~ModelBudget ();
  ModelBudget (const ModelBudget &) = delete;
  ModelBudget &operator= (const ModelBudget &) = delete;

  // Counts bytes; false once the limit is passed (and from then on).
  bool add (guint64 bytes)
  {
    used_ = used_ + bytes < used_ ? G_MAXUINT64 : used_ + bytes;
    if (used_ > allowed_)
      exceeded_ = true;
    return !exceeded_;
  }
  bool add_allocation (gsize bytes) { return add (allocation (bytes)); }
  bool add_string (const gchar *text) { return text == nullptr || add_allocation (strlen (text) + 1); }
  bool add_string (std::string_view text) { return add_allocation (text.size () + 1); }
  bool exceeded () const { return exceeded_; }
  guint64 used () const { return used_; }
  // The error line of a refusal, logged under func.
  void report (const gchar *func) const;

  // The bytes that variable references expand to, counted apart from the
  // model against a limit of their own, as the XML parsers count entity
  // expansion apart from the document: a value referenced many times would
  // otherwise grow the text up to the model's limit, hundreds of times its
  // size, before it is refused.  False once the limit is passed (and from
  // then on); logs the refusal under func the first time.
  bool add_expansion (guint64 bytes, const gchar *func);
  bool expansion_exceeded () const { return expansion_exceeded_; }
  guint64 expanded () const { return expanded_; }
  // A text is refused once its expansions pass both figures: the threshold
  // leaves every small text alone, the ratio the large ones that reference
  // long values from short lines (a token after each segment URI).
  static constexpr guint64 kExpansionThreshold = guint64 (4) << 20;
  static constexpr guint64 kExpansionRatio = 32;

  // What the heap spends on one allocation of size bytes.
  static constexpr guint64 allocation (gsize size) { return heap_cost (size); }
  static constexpr guint64 kListNode = heap_cost (sizeof (GList));
  // A date-time record and the calendar value it holds.
  static constexpr guint64 kDateTime = heap_cost (2 * sizeof (gpointer)) + heap_cost (40);

  // The count of the last budget of this thread to end: how near a text that
  // was accepted came to the limit (for the tests and the benchmarks).
  static guint64 last_used ();
  static gsize last_text_size ();
  static guint64 last_expanded ();
  static void forget_last ();

 private:
  gsize text_size_;
  guint64 allowed_;
  guint64 used_ = 0;
  bool exceeded_ = false;
  guint64 expansion_allowed_;
  guint64 expanded_ = 0;
  bool expansion_exceeded_ = false;
};


// What a string field costs on the heap (nothing for NULL).
inline guint64 string_cost (const gchar *text)
{
  return text != nullptr ? heap_cost (strlen (text) + 1) : 0;
}

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_MODEL_BUDGET_H
