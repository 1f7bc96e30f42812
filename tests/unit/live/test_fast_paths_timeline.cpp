// SPDX-License-Identifier: LGPL-2.1-or-later
// The timeline as the parser counts it while building the list (and as the
// numbering by URI recounts it) against a model of the refresh rules that
// walks every list afresh: numbers, timeline fields, the start position,
// results and the relating step's messages must agree over chains of
// refreshes of every kind.
#include "equivalence-support.h"
#include "playlist-fixtures.h"
#include "test-support.h"
#include "live/refresh.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>
#include <utility>

using tavhls::test::escaped;
using tavhls::test::LogCapture;
using tavhls::test::LogLine;
using tavhls::test::parse_log;
using tavhls::test::Playlist;
using tavhls::test::Rng;

namespace {

// Feeds chains of random playlist texts to the library's playlist and to a plain model of its
// rules, and compares the two after each update. A random window is built as a list of items: the
// library gets it rendered as text, while the model walks the items and uses the text just to
// notice a repeat. Both states are reduced to one snapshot type for the comparison. Messages are
// compared in one pass at the end, where marker lines written before each update tell which text
// they belong to. State carries over along a chain, so both sides must see the same updates in the
// same order.
constexpr TavClockTime kNone = TAV_CLOCK_TIME_NONE;

/* ---- Texts ---------------------------------------------------------------------- */

// One line of a generated media playlist.
struct Item {
  // Items are built with positional braces (kind, uri, seconds, value), so the order of these
  // fields must stay as it is.
  enum Kind { kSegment, kTarget, kMediaSequence, kEndlist } kind;
  std::string uri;            // kSegment
  std::string seconds;        // kSegment: the EXTINF number as written
  gint64 value = 0;           // kTarget: seconds; kMediaSequence: the number
};

struct Text {
  std::vector<Item> items;
  int variant = 0;            // a comment line that tells texts apart
  // The variant ends up in a comment line, so windows drawn for different updates of a chain
  // differ as strings even when their items are equal. The shortcut for a repeated text is thus
  // taken when the same Text is rendered again.
  std::string render () const
  {
    std::string out = "#EXTM3U\n# text " + std::to_string (variant) + "\n";
    for (const Item &item : items) {
      switch (item.kind) {
        case Item::kSegment:
          // The seconds go out as they were drawn, not formatted from a number, so both sides
          // convert the same digits.
          out += "#EXTINF:" + item.seconds + ",\n" + item.uri + "\n";
          break;
        case Item::kTarget:
          out += "#EXT-X-TARGETDURATION:" + std::to_string (item.value) + "\n";
          break;
        case Item::kMediaSequence:
          out += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string (item.value) + "\n";
          break;
        case Item::kEndlist:
          out += "#EXT-X-ENDLIST\n";
          break;
      }
    }
    return out;
  }
};

/* ---- The model ------------------------------------------------------------------- */

TavClockTime saturated_add (TavClockTime a, TavClockTime b)
{
  // The sum is capped one below kNone, so that a huge total cannot read as "no time". The test
  // subtracts because a + b could wrap before it is compared; b must not be kNone itself, or the
  // subtraction wraps instead.
  return (a > kNone - 1 - b) ? kNone - 1 : a + b;
}

TavClockTime saturated_mul (TavClockTime a, guint64 b)
{
  // Dividing the cap by a finds an overflow before it happens; a zero a has to be kept away from
  // the division.
  if (a != 0 && b > (kNone - 1) / a)
    return kNone - 1;
  return a * b;
}

// The number is 64 bits wide because numbering by URI counts on from the previous list without
// cutting to 32 bits, unlike the numbers taken from a text.
struct ModelSegment {
  std::string uri;
  gint64 sequence;
  TavClockTime duration;
};

// A media playlist as the refresh rules describe it, each list walked in full.
struct Model {
  // Stored before the text is judged: a refused text that is given again counts as unchanged and
  // is reported as accepted.
  std::optional<std::string> last_data;
  // Set by the first ENDLIST and not cleared afterwards, so later texts of the chain are treated
  // as ended even without the tag.
  bool endlist = false;
  // Keeps its value when a text carries no target duration; the gaps in the timeline are then
  // filled with the earlier one.
  TavClockTime target_duration = 0;
  std::vector<ModelSegment> files;
  int current = -1;           // index into files, -1: none
  // The number of the segment where playback starts, -1 until an accepted text has set it. Segment
  // numbers are not negative, so -1 cannot be mistaken for one.
  gint64 sequence = -1;
  TavClockTime sequence_position = 0;
  // The highest number counted into last_file_end so far, -1 before the first. It keeps a segment
  // listed by several refreshes from being counted twice.
  gint64 highest_sequence = -1;
  TavClockTime first_file_start = 0;
  TavClockTime last_file_end = 0;
  TavClockTime duration = kNone;
  std::vector<LogLine> log;   // messages of the relating step and the timeline

  void error (const std::string &function, const std::string &message)
  {
    log.push_back ({ "ERROR", function, message });
  }

  bool update (const Text &text)
  {
    const std::string data = text.render ();
    // A repeat returns before anything is touched: files, current and duration keep what the last
    // differing text left.
    if (last_data && *last_data == data)
      return true;
    last_data = data;

    // The parser: numbers from the media sequence counter, low 32 bits.
    std::vector<ModelSegment> previous = std::move (files);
    // A moved-from vector has no specified content, so it is emptied before the new list goes in.
    // The new list stays even if the text is refused below, and is then what the next text is
    // related to.
    files.clear ();
    current = -1;
    duration = kNone;
    // Starts at 0 for each text; without a readable media sequence these numbers are provisional,
    // and number_by_uri replaces them if there was a previous list.
    gint64 counter = 0;
    bool have_media_sequence = false;
    for (const Item &item : text.items) {
      switch (item.kind) {
        case Item::kSegment:
          // Going through guint32 makes negative counters large: a media sequence of -1 numbers
          // the first segment 4294967295 and the second 0, which the check for increasing numbers
          // then refuses. Durations are compared exactly, so the conversion here has to match to
          // the nanosecond.
          files.push_back ({ item.uri, static_cast<gint64> (static_cast<guint32> (counter)),
              static_cast<TavClockTime> (g_ascii_strtod (item.seconds.c_str (), nullptr) * 1e9) });
          counter++;
          break;
        case Item::kTarget:
          target_duration = static_cast<TavClockTime> (item.value) * TAV_SECOND;
          break;
        case Item::kMediaSequence:
          // A number beyond 32 bits is not read, and leaves everything as it was.
          if (item.value >= G_MININT32 && item.value <= G_MAXINT32) {
            counter = item.value;
            have_media_sequence = true;
          }
          break;
        case Item::kEndlist:
          endlist = true;
          break;
      }
    }

    // A list is related to the previous one just when that had segments. After an empty, refused
    // text the next list is taken as it numbers itself.
    if (!previous.empty ()) {
      if (!have_media_sequence)
        number_by_uri (previous);
      else if (!continues (previous))
        return false;
    }
    // Comes after the relating step, which passes an empty list without a message, so an empty
    // text gives this one error alone.
    if (files.empty ()) {
      error ("tav_m3u8_update", "Invalid media playlist, it does not contain any media files");
      return false;
    }

    TavClockTime total = 0;
    for (std::size_t i = 0; i < files.size (); ++i) {
      const ModelSegment &file = files[i];
      // The refusal comes in the middle of the count: what the earlier segments of this list added
      // to last_file_end and highest_sequence stays.
      if (i > 0 && file.sequence <= files[i - 1].sequence) {
        error ("tav_m3u8_update", "Non-increasing media sequence");
        return false;
      }
      total = saturated_add (total, file.duration);
      // Just the segments beyond the highest known number lengthen the timeline, and each number
      // skipped counts as one target duration. With highest 101, a target of 10 s and a next
      // segment 104 of 8 s, the end moves by 2 * 10 + 8 = 28 s.
      if (file.sequence > highest_sequence) {
        if (highest_sequence >= 0)
          last_file_end = saturated_add (last_file_end,
              saturated_mul (target_duration,
                  static_cast<guint64> (file.sequence - highest_sequence - 1)));
        last_file_end = saturated_add (last_file_end, file.duration);
        highest_sequence = file.sequence;
      }
    }
    // The window's start is found backwards from its end: segments 1 to 3 of 10 s, after 0 to 2,
    // end at 40 s and so start at 10 s. A list longer than the timeline counted so far is held at
    // 0, and an ended playlist keeps the start it has.
    if (!endlist)
      first_file_start = last_file_end >= total ? last_file_end - total : 0;
    duration = total;

    // The start is chosen once per chain. Later refreshes leave current at -1, since it was reset
    // above, and keep sequence and sequence_position.
    if (sequence == -1) {
      if (endlist) {
        current = 0;
        sequence_position = 0;
      } else {
        current = static_cast<int> (files.size ()) - 1;
        TavClockTime position = last_file_end >= files[current].duration
            ? last_file_end - files[current].duration : 0;
        // Goes back up to three segments from the last. Five segments of 10 s ending at 50 s give
        // index 4 at 40 s, then index 1 at 10 s. The comparison with position keeps the unsigned
        // subtraction from wrapping.
        for (int step = 0; step < 3 && current > 0 && files[current - 1].duration <= position; ++step) {
          current--;
          position -= files[current].duration;
        }
        sequence_position = position;
      }
      sequence = files[current].sequence;
    }
    return true;
  }

  // The first pair of a nested search with equal URIs; the partner's number
  // counted on from there, the previous list walked alongside.
  void number_by_uri (const std::vector<ModelSegment> &previous)
  {
    if (files.empty ())
      return;
    for (std::size_t n = 0; n < files.size (); ++n) {
      for (std::size_t p = 0; p < previous.size (); ++p) {
        if (files[n].uri != previous[p].uri)
          continue;
        // Previous a=5, b=6, c=7 and new b, c, d pair up at b, which gives 6, 7, 8. The numbering
        // runs on past the end of the previous list; new segments before the pair keep their
        // provisional numbers.
        for (std::size_t k = n, q = p; k < files.size (); ++k, ++q) {
          files[k].sequence = previous[p].sequence + static_cast<gint64> (k - n);
          // Differing URIs behind the pair bring a warning each, but the numbers stand and the
          // text is not refused for it.
          if (q < previous.size () && files[k].uri != previous[q].uri)
            log.push_back ({ "WARN", "generate_media_seqnums", "Inconsistent URIs after playlist update: '" +
                files[k].uri + "' != '" + previous[q].uri + "'" });
        }
        return;
      }
    }
    // No URI in common: the new list is taken to follow directly, so after a last number 7 it gets
    // 8, 9 and so on.
    for (std::size_t n = 0; n < files.size (); ++n)
      files[n].sequence = previous.back ().sequence + static_cast<gint64> (n + 1);
  }

  // The continuity of new numbers with the previous ones.
  bool continues (const std::vector<ModelSegment> &previous)
  {
    // Leaves the empty list to the caller, which reports it with its own message.
    if (files.empty ())
      return true;
    for (std::size_t n = 0; n < files.size (); ++n) {
      for (std::size_t p = 0; p < previous.size (); ++p) {
        // The walk starts at the first pair where the new number has reached the old one. Old 5, 6
        // and new 4, 5, 6 pair at the new 5, and from there equal numbers must have equal URIs.
        if (files[n].sequence < previous[p].sequence)
          continue;
        for (std::size_t k = n, q = p; k < files.size () && q < previous.size (); ++k, ++q) {
          if (files[k].sequence == previous[q].sequence && files[k].uri != previous[q].uri) {
            error ("check_media_seqnums", "Media URIs inconsistent (sequence " +
                std::to_string (files[k].sequence) + "): had '" + previous[q].uri + "', got '" +
                files[k].uri + "'");
            return false;
          }
          // Falling behind during the walk means that an old number was dropped from the middle:
          // old 5, 9 against new 5, 6 stops at 6 < 9.
          if (files[k].sequence < previous[q].sequence) {
            error ("check_media_seqnums", "Media sequences inconsistent: " +
                std::to_string (files[k].sequence) + " < " + std::to_string (previous[q].sequence) +
                ": URIs new '" + files[k].uri + "' old '" + previous[q].uri + "'");
            return false;
          }
        }
        return true;
      }
    }
    // Reached when no new number is as high as any old one. Both lists have segments here, so back
    // () is valid.
    error ("check_media_seqnums", "Media sequence doesn't continue: last new " +
        std::to_string (files.back ().sequence) + " < last old " +
        std::to_string (previous.back ().sequence));
    return false;
  }
};

/* ---- Random refresh chains ----------------------------------------------------------- */

// A window of a stream: segments first .. first + count - 1, named after
// their numbers, with changes that break the rules now and then.
Text random_window (Rng &rng, gint64 first, std::size_t count, int variant)
{
  static const std::vector<std::string> kSeconds = { "10", "8", "8", "5.005", "0.5", "2.002", "12", "9.99" };
  Text text;
  text.variant = variant;
  if (!rng.one_in (5))
    text.items.push_back ({ Item::kTarget, "", "", static_cast<gint64> (rng.pick (std::vector<int> { 8, 10, 12 })) });
  const bool with_media_sequence = !rng.one_in (3);
  // Usually the tag stands before the first segment; otherwise it may come between segments or
  // after the last, where it numbers nothing.
  const std::size_t sequence_at = rng.one_in (6) ? rng.below (count + 1) : 0;
  // Runs one past the last segment so that tags can also follow it; the break below ends that
  // extra round before a segment is added.
  for (std::size_t i = 0; i <= count; ++i) {
    if (with_media_sequence && i == sequence_at) {
      // A tag placed before segment i names that segment's number, so a late tag still agrees with
      // the URIs.
      gint64 number = first + static_cast<gint64> (i);
      if (rng.one_in (8))
        number += static_cast<gint64> (rng.below (7)) - 3;
      // The ends of the 32-bit range and the values around zero, where the cut to 32 bits and the
      // check for increasing numbers matter.
      if (rng.one_in (30))
        number = rng.pick (std::vector<gint64> { G_MAXINT32, -1, G_MININT32, 0 });
      text.items.push_back ({ Item::kMediaSequence, "", "", number });
    }
    if (rng.one_in (12))
      text.items.push_back ({ Item::kTarget, "", "", static_cast<gint64> (1 + rng.below (15)) });
    if (i == count)
      break;
    std::string uri = "http://media.example.com/segment" + std::to_string (first + static_cast<gint64> (i)) + ".ts";
    // A few shared names let a URI recur at another place in the same or a later window, which
    // makes number_by_uri pair segments wrongly and warn.
    if (rng.one_in (15))
      uri = "http://media.example.com/other" + std::to_string (rng.below (5)) + ".ts";
    text.items.push_back ({ Item::kSegment, uri, rng.pick (kSeconds), 0 });
  }
  if (rng.one_in (6))
    text.items.push_back ({ Item::kEndlist, "", "", 0 });
  return text;
}

// Initialized by position in both observe functions, so a new field has to be added there in the
// same place.
struct Observed {
  gboolean result;
  std::vector<gint64> sequences;
  std::vector<std::string> uris;
  std::vector<TavClockTime> durations;
  int current;
  gint64 sequence, highest_sequence;
  TavClockTime sequence_position, first_file_start, last_file_end, duration;
  bool operator== (const Observed &) const = default;
};

// URIs and segment durations are compared but not printed: a failure that shows two equal
// snapshots differs in one of those.
std::ostream &operator<< (std::ostream &os, const Observed &o)
{
  os << "{result " << o.result << ", sequences [";
  for (gint64 s : o.sequences)
    os << " " << s;
  os << " ], current " << o.current << ", sequence " << o.sequence << ", position "
     << o.sequence_position << ", highest " << o.highest_sequence << ", first start "
     << o.first_file_start << ", last end " << o.last_file_end << ", duration " << o.duration << "}";
  return os;
}

Observed observe (gboolean result, const Playlist &pl)
{
  Observed o { result, pl.sequences (), pl.uris (), {}, -1, pl->sequence, pl->highest_sequence,
    pl->sequence_position, pl->first_file_start, pl->last_file_end, pl->duration };
  int index = 0;
  // The current segment is held as a list node, so its index is found by comparing nodes; it stays
  // -1 when no node matches.
  for (GList *n = pl->files; n != nullptr; n = n->next, ++index) {
    o.durations.push_back (static_cast<TavM3U8MediaFile *> (n->data)->duration);
    if (n == pl->current_file)
      o.current = index;
  }
  return o;
}

Observed observe (bool result, const Model &m)
{
  Observed o { result, {}, {}, {}, m.current, m.sequence, m.highest_sequence, m.sequence_position,
    m.first_file_start, m.last_file_end, m.duration };
  for (const ModelSegment &s : m.files) {
    o.sequences.push_back (s.sequence);
    o.uris.push_back (s.uri);
    o.durations.push_back (s.duration);
  }
  return o;
}

// The lines of the relating step and of the timeline; the parser's other
// warnings (durations beyond the target, say) are not modelled.
std::vector<LogLine> relating_lines (const std::vector<LogLine> &lines)
{
  std::vector<LogLine> out;
  for (const LogLine &line : lines) {
    // Lines with an empty level are the update markers, which must stay in to keep both sequences
    // aligned.
    if (line.level.empty () || line.function == "generate_media_seqnums" ||
        line.function == "check_media_seqnums" ||
        (line.function == "tav_m3u8_update" &&
            (line.message == "Non-increasing media sequence" ||
                line.message == "Invalid media playlist, it does not contain any media files")))
      out.push_back (line);
  }
  return out;
}

TEST (TimelineDifferential, RefreshChainsFollowTheModel)
{
  Rng rng (0x5eed0201);
  std::vector<LogLine> expected;
  std::vector<std::string> texts;    // every text, by update number, for failure messages
  std::size_t accepted_refreshes = 0;
  std::string log;
  {
    LogCapture capture (TAV_LEVEL_WARNING);
    // Stops at the first chain that fails, because after a mismatch the two states drift apart and
    // further reports would say little.
    for (int chain = 0; chain < 1200 && !HasFailure (); ++chain) {
      Playlist pl;
      Model model;
      // Starting points on both sides of the 32-bit limits: 4294967290 is too large to be read as
      // a media sequence, so such chains number by URI, and 2147483640 crosses G_MAXINT32 after a
      // few segments.
      gint64 first = rng.pick (std::vector<gint64> { 0, 1, 2680, 4294967290, 2147483640 });
      std::size_t count = rng.below (9);
      Text text = random_window (rng, first, count, 0);
      const std::size_t updates = 1 + rng.below (6);
      for (std::size_t u = 0; u < updates; ++u) {
        // Now and then the text is left as it was, which exercises the shortcut for a repeated
        // text.
        if (u > 0 && !rng.one_in (10)) {
          // The window slides on, jumps, shrinks or grows.
          first += rng.one_in (8) ? static_cast<gint64> (rng.below (500)) : static_cast<gint64> (rng.below (4));
          // The window may also step back, even below zero, which gives old or negative numbers.
          if (rng.one_in (10))
            first -= static_cast<gint64> (rng.below (6));
          count = rng.one_in (4) ? rng.below (9) : count;
          text = random_window (rng, first, count, static_cast<int> (u));
        }
        const std::string data = text.render ();
        const std::string marker = "update " + std::to_string (texts.size ());
        texts.push_back (data);
        // Written before the update, so that in the captured log the messages of this update
        // follow their marker.
        fprintf (stderr, "%s\n", marker.c_str ());
        expected.push_back ({ "", "", marker });

        const gboolean result = pl.update (data);
        model.log.clear ();
        const bool modelled = model.update (text);
        // Only refreshes the model accepts are counted; the first text of a chain has nothing to
        // relate to.
        accepted_refreshes += u > 0 && modelled;
        expected.insert (expected.end (), model.log.begin (), model.log.end ());
        EXPECT_EQ (observe (result, pl), observe (modelled, model))
            << marker << " of chain " << chain << ", text " << escaped (data);
        if (HasFailure ())
          break;
      }
    }
    log = capture.text ();
  }
  // The chains reach every outcome of the relating step and the timeline.
  const auto outcomes = [&] (const std::string &function, const std::string &start) {
    std::size_t count = 0;
    for (const LogLine &line : expected)
      count += line.function == function && line.message.starts_with (start);
    return count;
  };
  // Counted over the expected messages: without these checks the comparison could pass although
  // the random texts had stopped reaching a rule.
  EXPECT_GT (outcomes ("generate_media_seqnums", "Inconsistent URIs"), 0u);
  EXPECT_GT (outcomes ("check_media_seqnums", "Media sequence doesn't continue"), 0u);
  EXPECT_GT (outcomes ("check_media_seqnums", "Media URIs inconsistent"), 0u);
  EXPECT_GT (outcomes ("check_media_seqnums", "Media sequences inconsistent"), 0u);
  EXPECT_GT (outcomes ("tav_m3u8_update", "Invalid media playlist"), 0u);
  EXPECT_GT (outcomes ("tav_m3u8_update", "Non-increasing media sequence"), 0u);
  EXPECT_GT (accepted_refreshes, 1000u);
  const std::vector<LogLine> actual = relating_lines (parse_log (log));
  std::size_t current = 0;
  for (std::size_t i = 0; i < actual.size () && i < expected.size (); ++i) {
    // A marker such as "update 17" gives its number from the eighth character on, which is the
    // index into texts.
    if (expected[i].level.empty ())
      current = std::stoul (expected[i].message.substr (7));
    // Reports the first difference and stops, as one surplus or lost line shifts all that follow.
    if (!(actual[i] == expected[i])) {
      ADD_FAILURE () << "log line " << i << ": got " << actual[i] << ", expected " << expected[i]
                     << " (update " << current << ", text " << escaped (texts[current]) << ")";
      return;
    }
  }
  // The loop ends with the shorter list; this catches lines left over in the longer one.
  EXPECT_EQ (actual.size (), expected.size ());
}

}  // namespace
