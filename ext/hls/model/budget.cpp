// SPDX-License-Identifier: LGPL-2.1-or-later
// The amplification limit: a bound on the memory a text may make the parser
// spend, as a multiple of the text's own size.
//
// A small text can ask for a large model: one long key URI copied into every
// segment after it, one group of renditions referenced by every variant.  A
// server that parses playlists it does not control must not be made to
// spend gigabytes on them, so every parse counts the bytes its model will
// hold and refuses the text once they pass both a threshold and a ratio to
// the text, as the XML parsers bound entity expansion.  Below the threshold
// no text is refused, so small playlists never meet the ratio.
#include "model/errors.h"
#include "model/budget.h"
#include "model/model.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<double> max_ratio { TAV_HLS_DEFAULT_AMPLIFICATION_RATIO };
std::atomic<guint64> activation_threshold { TAV_HLS_DEFAULT_AMPLIFICATION_THRESHOLD };

thread_local guint64 last_used_bytes = 0;
thread_local gsize last_text_bytes = 0;
thread_local guint64 last_expanded_bytes = 0;

}  // namespace

void
tav_hls_set_amplification_limit (gdouble ratio, guint64 threshold)
{
  HLS_RETURN_IF_FAIL ("tav_hls_set_amplification_limit", ratio >= 1.0);
  max_ratio.store (ratio, std::memory_order_relaxed);
  activation_threshold.store (threshold, std::memory_order_relaxed);
}

void
tav_hls_get_amplification_limit (gdouble *ratio, guint64 *threshold)
{
  if (ratio != nullptr)
    *ratio = max_ratio.load (std::memory_order_relaxed);
  if (threshold != nullptr)
    *threshold = activation_threshold.load (std::memory_order_relaxed);
}

namespace tavhls {

ModelBudget::ModelBudget (gsize text_size) : text_size_ (text_size)
{
  const double ratio = max_ratio.load (std::memory_order_relaxed);
  const guint64 threshold = activation_threshold.load (std::memory_order_relaxed);
  const double by_ratio = ratio * static_cast<double> (text_size);
  // An infinite ratio (or one whose product passes 64 bits) lifts the limit.
  const guint64 by_ratio_bytes = by_ratio >= 18446744073709551615.0
      ? G_MAXUINT64 : static_cast<guint64> (by_ratio);
  allowed_ = MAX (threshold, by_ratio_bytes);
  const guint64 text = text_size;
  expansion_allowed_ = text > G_MAXUINT64 / kExpansionRatio
      ? G_MAXUINT64 : MAX (kExpansionThreshold, kExpansionRatio * text);
}

ModelBudget::~ModelBudget ()
{
  last_used_bytes = used_;
  last_text_bytes = text_size_;
  last_expanded_bytes = expanded_;
}

bool
ModelBudget::add_expansion (guint64 bytes, const gchar *func)
{
  if (expansion_exceeded_)
    return false;
  expanded_ = expanded_ + bytes < expanded_ ? G_MAXUINT64 : expanded_ + bytes;
  if (expanded_ <= expansion_allowed_)
    return true;
  expansion_exceeded_ = true;
  HLS_REFUSE_AS (func, TAV_LEVEL_ERROR, TAV_HLS_ERROR_AMPLIFICATION, "Variables would expand to %" G_GUINT64_FORMAT " bytes for a text of %"
      G_GSIZE_FORMAT " bytes: refused by the expansion limit (%" G_GUINT64_FORMAT
      " times the text once past %" G_GUINT64_FORMAT " bytes)", expanded_, text_size_,
      kExpansionRatio, kExpansionThreshold);
  return false;
}

void
ModelBudget::report (const gchar *func) const
{
  gdouble ratio;
  guint64 threshold;
  tav_hls_get_amplification_limit (&ratio, &threshold);
  HLS_REFUSE_AS (func, TAV_LEVEL_ERROR, TAV_HLS_ERROR_AMPLIFICATION, "Playlist model would pass %" G_GUINT64_FORMAT " bytes for a text of %"
      G_GSIZE_FORMAT " bytes: refused by the amplification limit (%g times the text once past %"
      G_GUINT64_FORMAT " bytes)", used_, text_size_, ratio, threshold);
}

guint64
ModelBudget::last_used ()
{
  return last_used_bytes;
}

gsize
ModelBudget::last_text_size ()
{
  return last_text_bytes;
}

guint64
ModelBudget::last_expanded ()
{
  return last_expanded_bytes;
}

void
ModelBudget::forget_last ()
{
  last_used_bytes = 0;
  last_text_bytes = 0;
  last_expanded_bytes = 0;
}

}  // namespace tavhls
