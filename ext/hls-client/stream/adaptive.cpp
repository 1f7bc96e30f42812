// SPDX-License-Identifier: LGPL-2.1-or-later
#include "stream/adaptive.h"

namespace tavhls::client {

namespace {

// The weight of the newest measure of one megabyte; a larger body weighs
// more, a smaller one less, so that a few small downloads do not outweigh
// a large one.
constexpr double kWeightPerMiB = 0.5;

}  // namespace

bool Throughput::add (guint64 bytes, gint64 receive_us)
{
  if (bytes < kThroughputMinBytes || receive_us <= 0)
    return false;
  double rate = static_cast<double> (bytes) * 1e6 / static_cast<double> (receive_us);
  if (!measured_) {
    rate_ = rate;
    measured_ = true;
    return true;
  }
  double weight = kWeightPerMiB * static_cast<double> (bytes) / (1024.0 * 1024.0);
  if (weight > 0.9)
    weight = 0.9;
  rate_ += weight * (rate - rate_);
  return true;
}

guint64 Throughput::bits_per_second () const
{
  return measured_ ? static_cast<guint64> (rate_ * 8) : 0;
}

Decision decide_variant (guint64 current, guint64 higher, guint64 throughput, guint above)
{
  Decision decision;
  if (throughput == 0) {
    decision.above = above;
    return decision;
  }
  if (throughput < current) {
    decision.move = Move::kDown;
    decision.bitrate = throughput;
    return decision;
  }
  if (higher == 0 || throughput * 100 < higher * kSwitchUpMarginPercent)
    return decision;
  decision.above = above + 1;
  if (decision.above < kSwitchUpDownloads)
    return decision;
  decision.move = Move::kUp;
  // The highest variant the throughput beats by the margin.
  decision.bitrate = throughput * 100 / kSwitchUpMarginPercent;
  decision.above = 0;
  return decision;
}

}  // namespace tavhls::client
