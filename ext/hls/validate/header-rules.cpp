// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules of the playlist as a whole: the text itself (§4.1), the first
// line, one kind of playlist, the tags allowed once, the protocol version
// against what the text uses (§8), and the media playlist's header tags.
#include "validate/context.h"

#include <array>

namespace tavhls::validate::header {

namespace {

// Each value is the index of its row in kRules, so the two lists must keep the same order. A
// swapped pair still compiles and reports the wrong text. kRuleCount must stay last, since it
// sizes the table.
enum Rule {
  kNotUtf8, kByteOrderMark, kControlCharacter, kNoFinalLineEnd, kFirstLine, kMixedKinds,
  kVersionRepeated, kVersionForm, kVersionTooLow, kVersionHigher, kRepeatedMediaTag,
  kRepeatedBothTag, kRepeatedSkip, kRepeatedSteering, kAttributeList, kAttributeRepeated,
  kTargetMissing, kTargetForm, kMediaSequenceLate, kMediaSequenceForm,
  kDiscontinuitySequenceLate, kDiscontinuitySequenceForm, kStartOffset, kPlaylistTypeForm,
  kRuleCount
};

// Too many rows fail to compile, but a row too few only leaves the last entry empty, so add the
// enum value and its row together.
constexpr RuleRow kRules[kRuleCount] = {
  {"text.not-utf8", TAV_HLS_SEVERITY_MUST, "4.1",
    "the text is not UTF-8: encode the playlist in UTF-8"},
  {"text.byte-order-mark", TAV_HLS_SEVERITY_MUST, "4.1",
    "the text starts with a byte order mark: remove it"},
  {"text.control-character", TAV_HLS_SEVERITY_MUST, "4.1",
    "a line holds a control character other than CR and LF (a NUL byte, a TAB, ...): remove it"},
  {"text.no-final-line-end", TAV_HLS_SEVERITY_SHOULD, "4.1",
    "the last line has no line end, so the text may be truncated: end every line with LF or CR LF"},
  {"header.first-line", TAV_HLS_SEVERITY_MUST, "4.4.1.1",
    "the first line is not #EXTM3U: start the playlist with the line #EXTM3U"},
  {"header.mixed-kinds", TAV_HLS_SEVERITY_MUST, "4.4",
    "a tag of the other kind of playlist: a master playlist holds no media playlist or segment "
    "tags, a media playlist no master playlist tags; remove it or split the playlist"},
  {"header.version-repeated", TAV_HLS_SEVERITY_MUST, "4.4.1.2",
    "EXT-X-VERSION appears more than once: keep one"},
  {"header.version-form", TAV_HLS_SEVERITY_MUST, "4.4.1.2",
    "EXT-X-VERSION is not a decimal integer: write the version as a number"},
  {"header.version-too-low", TAV_HLS_SEVERITY_MUST, "4.4.1.2",
    "the playlist uses a feature of a later protocol version than it declares: raise "
    "EXT-X-VERSION"},
  {"header.version-higher", TAV_HLS_SEVERITY_SHOULD, "4.4.1.2",
    "EXT-X-VERSION is higher than what the playlist uses: declare the lowest version it needs"},
  {"header.media-tag-repeated", TAV_HLS_SEVERITY_MUST, "4.4.3",
    "a media playlist tag allowed once appears again: keep one"},
  {"header.tag-repeated", TAV_HLS_SEVERITY_MUST, "4.4.2",
    "EXT-X-INDEPENDENT-SEGMENTS or EXT-X-START appears again: keep one"},
  {"header.skip-repeated", TAV_HLS_SEVERITY_MUST, "4.4.5.2",
    "EXT-X-SKIP appears more than once: a delta update has one"},
  {"header.steering-repeated", TAV_HLS_SEVERITY_MUST, "4.4.6.6",
    "EXT-X-CONTENT-STEERING appears more than once: keep one"},
  {"header.attribute-list", TAV_HLS_SEVERITY_MUST, "4.2",
    "the attribute list is not of the form NAME=VALUE,... (upper-case names, no spaces, "
    "closed quotes): correct it"},
  {"header.attribute-repeated", TAV_HLS_SEVERITY_MUST, "4.2",
    "an attribute name appears twice in one attribute list: keep one"},
  {"header.target-duration-missing", TAV_HLS_SEVERITY_MUST, "4.4.3.1",
    "the media playlist has no EXT-X-TARGETDURATION: add it, the longest segment duration "
    "rounded to the nearest integer"},
  {"header.target-duration-form", TAV_HLS_SEVERITY_MUST, "4.4.3.1",
    "EXT-X-TARGETDURATION is not a decimal integer of seconds: write a whole number"},
  {"header.media-sequence-late", TAV_HLS_SEVERITY_MUST, "4.4.3.2",
    "EXT-X-MEDIA-SEQUENCE comes after the first segment: move it before the first segment"},
  {"header.media-sequence-form", TAV_HLS_SEVERITY_MUST, "4.4.3.2",
    "EXT-X-MEDIA-SEQUENCE is not a decimal integer: write a whole number"},
  {"header.discontinuity-sequence-late", TAV_HLS_SEVERITY_MUST, "4.4.3.3",
    "EXT-X-DISCONTINUITY-SEQUENCE comes after the first segment or after an "
    "EXT-X-DISCONTINUITY: move it before both"},
  {"header.discontinuity-sequence-form", TAV_HLS_SEVERITY_MUST, "4.4.3.3",
    "EXT-X-DISCONTINUITY-SEQUENCE is not a decimal integer: write a whole number"},
  {"header.start-offset", TAV_HLS_SEVERITY_MUST, "4.4.2.2",
    "EXT-X-START has no TIME-OFFSET, or one that is not a signed decimal: give TIME-OFFSET"},
  {"header.playlist-type-form", TAV_HLS_SEVERITY_MUST, "4.4.3.5",
    "EXT-X-PLAYLIST-TYPE is neither EVENT nor VOD: write one of them"},
};

// The position of a tag here is also its counter's index in State::once. Tags with a counter of
// their own in State are left out, or a repeat would be reported twice.
constexpr std::array<std::string_view, 8> kOnceMediaTags = {
  "EXT-X-TARGETDURATION", "EXT-X-MEDIA-SEQUENCE", "EXT-X-DISCONTINUITY-SEQUENCE",
  "EXT-X-ENDLIST", "EXT-X-PLAYLIST-TYPE", "EXT-X-I-FRAMES-ONLY", "EXT-X-PART-INF",
  "EXT-X-SERVER-CONTROL",
};

// Per pass: how often each tag allowed once was seen.
struct State {
  std::array<guint, kOnceMediaTags.size ()> once{};
  guint independent = 0, start = 0, skip = 0, steering = 0, version = 0;
};
// One set of counts per thread, so passes on different threads do not mix. Two passes interleaved
// on one thread would share it, so a pass must finish before the next one starts there.
thread_local State state;

// Reports at most one repeated name per tag, however many there are.
void check_repeated_attributes (Context &c)
{
  const std::size_t n = c.attrs.size ();
  if (n < 2)
    return;
  // Up to 16 attributes are compared pair by pair, at most 120 comparisons and no allocation.
  // Longer lists go through a set, so that a huge list does not cost quadratic time.
  if (n <= 16) {
    for (std::size_t i = 0; i < n; i++)
      for (std::size_t j = i + 1; j < n; j++)
        if (c.attrs[i].name == c.attrs[j].name) {
          c.report (kRules[kAttributeRepeated], c.attrs[i].name);
          return;
        }
    return;
  }
  std::unordered_set<std::string_view> names;
  for (const Attr &a : c.attrs)
    if (!names.insert (a.name).second) {
      c.report (kRules[kAttributeRepeated], a.name);
      return;
    }
}

// The names matter when the parse gave no attribute and failed: a bare EXT-X-KEY must still be
// reported as a bad list, while a tag such as EXT-X-ENDLIST, which takes none, must not. Other
// tags count once the parse found an attribute or succeeded.
bool is_attribute_tag (const Context &c)
{
  return !c.attrs.empty () || c.attrs_ok || c.tag == "EXT-X-KEY" || c.tag == "EXT-X-MAP"
      || c.tag == "EXT-X-DATERANGE" || c.tag == "EXT-X-PART-INF" || c.tag == "EXT-X-SERVER-CONTROL"
      || c.tag == "EXT-X-PART" || c.tag == "EXT-X-PRELOAD-HINT" || c.tag == "EXT-X-RENDITION-REPORT"
      || c.tag == "EXT-X-SKIP" || c.tag == "EXT-X-START" || c.tag == "EXT-X-DEFINE"
      || c.tag == "EXT-X-MEDIA" || c.tag == "EXT-X-STREAM-INF" || c.tag == "EXT-X-I-FRAME-STREAM-INF"
      || c.tag == "EXT-X-SESSION-DATA" || c.tag == "EXT-X-SESSION-KEY"
      || c.tag == "EXT-X-CONTENT-STEERING";
}

}  // namespace

// Must run before the first line of each pass. Otherwise the counts of the previous text on this
// thread remain, and a first EXT-X-VERSION could be taken for a repeat.
void
start ()
{
  state = State{};
}

// Takes the tag, value and attributes already parsed into the context. Besides reporting, it
// leaves there the version, target duration and sequence numbers, some of which finish judges once
// all lines are read.
void
line (Context &c)
{
  if (c.tag.empty ())
    return;
  if (is_attribute_tag (c)) {
    if (!c.attrs_ok)
      c.report (kRules[kAttributeList], c.tag);
    // Runs for a malformed list too, on whatever attributes were read from it.
    check_repeated_attributes (c);
    for (const Attr &a : c.attrs)
      if (a.name.starts_with ("REQ-"))
        c.need_version (12, "an attribute whose name starts with REQ-");
  }
  // A tag for which tag_kind answers kUnknown is accepted in either kind of playlist.
  const Kind kind = tag_kind (c.tag);
  if (kind != Kind::kUnknown && kind != c.kind)
    c.report (kRules[kMixedKinds], c.tag);

  // The counter rises only when the name matches, and the test is for exactly 2: a tag seen four
  // times gives one finding, at its second appearance. The counters below work alike.
  for (std::size_t i = 0; i < kOnceMediaTags.size (); i++)
    if (c.tag == kOnceMediaTags[i] && ++state.once[i] == 2)
      c.report (kRules[kRepeatedMediaTag], c.tag);

  if (c.tag == "EXT-X-VERSION") {
    if (++state.version == 2)
      c.report (kRules[kVersionRepeated]);
    guint64 v = 0;
    // Only the first EXT-X-VERSION can declare the version. If it is malformed and a second one
    // says 7, the 7 is not taken.
    if (!is_decimal_integer (c.value, &v))
      c.report (kRules[kVersionForm], c.value);
    else if (state.version == 1) {
      // Clamped before the cast: 18446744073709551615 would otherwise turn into -1, which finish
      // reads as no declaration at all.
      c.declared_version = static_cast<gint64> (MIN (v, guint64 (G_MAXINT)));
      c.version_line = c.line;
    }
  } else if (c.tag == "EXT-X-INDEPENDENT-SEGMENTS") {
    if (++state.independent == 2)
      c.report (kRules[kRepeatedBothTag], c.tag);
  } else if (c.tag == "EXT-X-START") {
    if (++state.start == 2)
      c.report (kRules[kRepeatedBothTag], c.tag);
    const Attr *offset = find (c.attrs, "TIME-OFFSET");
    // A quoted number is refused as well, so TIME-OFFSET="5" is reported while TIME-OFFSET=-5 is
    // accepted.
    if (offset == nullptr || offset->quoted || !is_signed_float (offset->value))
      c.report (kRules[kStartOffset]);
  } else if (c.tag == "EXT-X-SKIP") {
    if (++state.skip == 2)
      c.report (kRules[kRepeatedSkip]);
  } else if (c.tag == "EXT-X-CONTENT-STEERING") {
    if (++state.steering == 2)
      c.report (kRules[kRepeatedSteering]);
  } else if (c.tag == "EXT-X-TARGETDURATION") {
    guint64 v = 0;
    if (!is_decimal_integer (c.value, &v)) {
      c.report (kRules[kTargetForm], c.value);
      // Records that the tag was there, so that finish does not also report it missing. The
      // duration stays negative, which lets a later well-formed tag still supply it.
      c.target_line = c.line;
    } else if (c.target_duration < 0) {
      c.target_duration = static_cast<double> (v);
      c.target_line = c.line;
      c.snapshot.target_duration = c.target_duration;
    }
  } else if (c.tag == "EXT-X-MEDIA-SEQUENCE") {
    guint64 v = 0;
    if (c.segment_seen)
      c.report (kRules[kMediaSequenceLate]);
    // Numbers above half of G_MAXINT64 are refused, which leaves the other half of the range for
    // counting up from the start number. Of the rest, the first one before any segment is kept; a
    // late one is reported and not taken.
    if (!is_decimal_integer (c.value, &v) || v > guint64 (G_MAXINT64 / 2))
      c.report (kRules[kMediaSequenceForm], c.value);
    else if (!c.segment_seen && c.media_sequence_line == 0) {
      c.sequence = static_cast<gint64> (v);
      c.snapshot.media_sequence = c.sequence;
      c.media_sequence_line = c.line;
    }
  } else if (c.tag == "EXT-X-DISCONTINUITY-SEQUENCE") {
    guint64 v = 0;
    if (c.segment_seen || c.discontinuity_seen)
      c.report (kRules[kDiscontinuitySequenceLate]);
    if (!is_decimal_integer (c.value, &v) || v > guint64 (G_MAXINT64 / 2))
      c.report (kRules[kDiscontinuitySequenceForm], c.value);
    else if (!c.segment_seen && c.discontinuity_sequence_line == 0) {
      c.discontinuity_sequence = static_cast<gint64> (v);
      c.snapshot.discontinuity_sequence = c.discontinuity_sequence;
      c.discontinuity_sequence_line = c.line;
    }
  } else if (c.tag == "EXT-X-PLAYLIST-TYPE") {
    // The comparison is case-sensitive. Unlike the numbers above, a later valid value replaces an
    // earlier one.
    if (c.value != "EVENT" && c.value != "VOD")
      c.report (kRules[kPlaylistTypeForm], c.value);
    else
      c.snapshot.playlist_type = std::string (c.value);
  } else if (c.tag == "EXT-X-ENDLIST") {
    c.endlist = true;
    c.snapshot.endlist = true;
  } else if (c.tag == "EXT-X-I-FRAMES-ONLY") {
    c.iframes_only = true;
    c.need_version (4, "EXT-X-I-FRAMES-ONLY");
  }
}

// Runs after the last line, because the missing target duration and the version needed are known
// only then. The text checks scan the whole text again and pass their own line numbers.
void
finish (Context &c)
{
  const std::string_view text = c.text;
  // The text itself, with the line of each control character.
  std::string_view body = text;
  // The mark is dropped from body only, so a text starting with it and then #EXTM3U gets this
  // finding but not the first-line one.
  if (body.starts_with ("\xEF\xBB\xBF")) {
    c.findings.report (kRules[kByteOrderMark], 1, -1);
    body.remove_prefix (3);
  }
  // NUL bytes are control characters (below); UTF-8 is checked around them.
  for (std::size_t at = 0; at < text.size ();) {
    const gchar *end = nullptr;
    // g_utf8_validate_len also stops at a NUL, leaving end on it. For "a", NUL, "b" the first call
    // stops at offset 1 and the check resumes at 2. Any other stop is a bad sequence, reported
    // once for the text.
    if (g_utf8_validate_len (text.data () + at, text.size () - at, &end))
      break;
    if (*end != '\0') {
      c.findings.report (kRules[kNotUtf8], 0, -1);
      break;
    }
    at = static_cast<std::size_t> (end - text.data ()) + 1;
  }
  guint number = 1;
  bool tab_allowed = false;     // RECENTLY-REMOVED-DATERANGES separates its IDs by TAB
  for (std::size_t i = 0; i < text.size (); i++) {
    // Unsigned, because where char is signed the bytes of a multi-byte character would be negative
    // and pass for control characters below.
    const unsigned char ch = static_cast<unsigned char> (text[i]);
    if (ch == '\n') {
      number++;
      tab_allowed = false;
      continue;
    }
    if (ch == '#' && text.substr (i).starts_with ("#EXT-X-SKIP:"))
      tab_allowed = true;
    // A CR is skipped only as half of CR LF. A lone one, even as the last byte, goes on to be
    // reported.
    if (ch == '\r' && i + 1 < text.size () && text[i + 1] == '\n')
      continue;
    if (ch < 0x20 || ch == 0x7f) {
      if (ch == '\t' && tab_allowed)
        continue;
      c.findings.report (kRules[kControlCharacter], number, -1,
          ch == 0 ? "NUL" : ch == '\t' ? "TAB" : ch == '\r' ? "CR without LF" : "");
    }
  }
  // After the loop number is that of the unfinished last line: 2 for "a", LF, "b".
  if (!text.empty () && text.back () != '\n')
    c.findings.report (kRules[kNoFinalLineEnd], number, -1);

  // Without any LF, find gives npos and substr takes the whole text.
  std::string_view first = body.substr (0, body.find ('\n'));
  if (first.ends_with ('\r'))
    first.remove_suffix (1);
  if (first != "#EXTM3U")
    c.findings.report (kRules[kFirstLine], 1, -1);

  if (c.kind == Kind::kMedia && c.target_duration < 0 && c.target_line == 0)
    c.findings.report (kRules[kTargetMissing], 0, -1);

  // No declaration counts as version 1. With needed_version at 4, such a playlist is reported as
  // declaring 1.
  const gint64 declared = c.declared_version < 0 ? 1 : c.declared_version;
  if (declared < c.needed_version) {
    c.findings.report (kRules[kVersionTooLow], c.needed_line, -1,
        std::string (c.needed_by) + " needs version " + std::to_string (c.needed_version)
        + ", the playlist declares " + std::to_string (declared));
  } else if (c.declared_version > 0 && c.kind == Kind::kMedia) {
    // The version is that of the playlist, its media and its server
    // (§4.4.1.2): a master playlist declares what its media playlists
    // need, which it does not show, and a media playlist whose server
    // answers delta updates may declare what those answers need.
    const int allowed = MAX (c.needed_version, c.server_version);
    // With 3 needed and a server version of 9, declaring 9 passes and declaring 10 is reported,
    // the detail naming the 3.
    if (c.declared_version > allowed)
      c.findings.report (kRules[kVersionHigher], c.version_line, -1,
          "version " + std::to_string (c.declared_version) + ", needed "
          + std::to_string (c.needed_version));
  }
}

}  // namespace tavhls::validate::header
