// SPDX-License-Identifier: LGPL-2.1-or-later
// The adaptive variant policy's parts that hold no stream: the throughput
// measured over recent downloads, and the decision it leads to, a pure
// function the tests read as a table.
#ifndef TAVHLS_CLIENT_STREAM_ADAPTIVE_H
#define TAVHLS_CLIENT_STREAM_ADAPTIVE_H

#include <glib.h>

namespace tavhls::client {

// Bodies below this size say more about round trips than about the
// bandwidth, and are not measured.
constexpr guint64 kThroughputMinBytes = 32 * 1024;
// The higher variant's BANDWIDTH must be beaten by this factor (in
// percent) ...
constexpr guint64 kSwitchUpMarginPercent = 125;
// ... for this many measured downloads in a row before the stream goes up.
constexpr guint kSwitchUpDownloads = 3;

// An exponentially weighted moving average of the bits per second of the
// media downloads, weighted by the bytes of each.
class Throughput {
 public:
  // One download: its body, and the time its bytes took to arrive (from
  // the first byte on, so that a request the server held does not count).
  // Tiny bodies and unknown times are left out; true when measured.
  bool add (guint64 bytes, gint64 receive_us);
  // Bits per second; 0 before the first measure.
  guint64 bits_per_second () const;

 private:
  double rate_ = 0;   // bytes per second
  bool measured_ = false;
};

enum class Move { kStay, kDown, kUp };

struct Decision {
  Move move = Move::kStay;
  // For kDown and kUp: the bitrate to choose the variant for
  // (tav_hls_master_playlist_get_variant_for_bitrate()).
  guint64 bitrate = 0;
  // Downloads in a row that beat the higher variant, carried to the next call.
  guint above = 0;
};

// What a new measure @throughput (bits/s, 0: none) means for a stream on a
// variant of @current bits/s whose next higher variant has @higher (0:
// none), @above downloads in a row having beaten it before: down at once
// when the throughput is below the current variant, up only after
// kSwitchUpDownloads measures above the higher one by the margin.
Decision decide_variant (guint64 current, guint64 higher, guint64 throughput, guint above);

}  // namespace tavhls::client

#endif  // TAVHLS_CLIENT_STREAM_ADAPTIVE_H
