// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules of master playlists: renditions and their groups (§4.4.6.1,
// §4.4.6.1.1), variants and I-frame variants (§4.4.6.2, §4.4.6.3), session
// data and keys (§4.4.6.4, §4.4.6.5) and content steering (§4.4.6.6).
#include "validate/context.h"

#include <map>
#include <set>
#include <string>
#include <tuple>

namespace tavhls::validate::master {

namespace {

// Checks a master playlist line by line and resolves its cross-references at the end. line sends
// renditions to media and both kinds of variants to variant, which report what one tag shows and
// collect groups, names, pathways and codec families in the thread's State. finish then matches
// what variants and steering name against what was collected, so tags may stand in any order.
// c.pending_stream_inf links an EXT-X-STREAM-INF to the URI line that must follow it directly.
// start must clear State before each playlist, or groups of the last one would satisfy references
// in the next.
enum Rule {
  kMediaAttributes, kInstreamId, kCaptionsUri, kSubtitlesUri, kAutoselect, kForced,
  kNameRepeated, kDefaults, kBandwidth, kStreamUri, kUriAlone, kGroupMissing, kCodecs,
  kIframeAttributes, kCaptionsNoneMix, kSessionKeyNone, kSessionData, kSteeringUri,
  kSteeringPathway, kGroupCodecs, kRuleCount
};

// The order must follow Rule, whose enumerators are the indexes into this table.
constexpr RuleRow kRules[kRuleCount] = {
  {"master.media-attributes", TAV_HLS_SEVERITY_MUST, "4.4.6.1",
    "EXT-X-MEDIA lacks TYPE (AUDIO, VIDEO, SUBTITLES or CLOSED-CAPTIONS), GROUP-ID or NAME: give "
    "all three"},
  {"master.instream-id", TAV_HLS_SEVERITY_MUST, "4.4.6.1",
    "a CLOSED-CAPTIONS rendition has no INSTREAM-ID of CC1 to CC4 or SERVICE1 to SERVICE63: "
    "give it"},
  {"master.captions-uri", TAV_HLS_SEVERITY_MUST, "4.4.6.1",
    "a CLOSED-CAPTIONS rendition has a URI: remove it (the captions travel in the video)"},
  {"master.subtitles-uri", TAV_HLS_SEVERITY_MUST, "4.4.6.1",
    "a SUBTITLES rendition has no URI: give its media playlist"},
  {"master.autoselect-default", TAV_HLS_SEVERITY_MUST, "4.4.6.1",
    "a rendition with DEFAULT=YES has an AUTOSELECT other than YES: write AUTOSELECT=YES"},
  {"master.forced", TAV_HLS_SEVERITY_MUST, "4.4.6.1",
    "FORCED on a rendition that is not SUBTITLES: remove it"},
  {"master.name-repeated", TAV_HLS_SEVERITY_MUST, "4.4.6.1.1",
    "two renditions of one group share a NAME: give each a NAME of its own"},
  {"master.defaults", TAV_HLS_SEVERITY_MUST, "4.4.6.1.1",
    "more than one rendition of a group has DEFAULT=YES: keep one"},
  {"master.bandwidth", TAV_HLS_SEVERITY_MUST, "4.4.6.2",
    "EXT-X-STREAM-INF has no BANDWIDTH in a decimal integer: give the peak bit rate"},
  {"master.stream-uri", TAV_HLS_SEVERITY_MUST, "4.4.6.2",
    "EXT-X-STREAM-INF is not followed by the URI line of its media playlist: put the URI on "
    "the next line"},
  {"master.uri-alone", TAV_HLS_SEVERITY_MUST, "4.4.6.2",
    "a URI line in a master playlist follows no EXT-X-STREAM-INF: add the tag or remove the line"},
  {"master.group-missing", TAV_HLS_SEVERITY_MUST, "4.4.6.2",
    "AUDIO, VIDEO, SUBTITLES or CLOSED-CAPTIONS names a group that no EXT-X-MEDIA of that TYPE "
    "has: add the renditions or correct the name"},
  {"master.codecs", TAV_HLS_SEVERITY_SHOULD, "4.4.6.2",
    "EXT-X-STREAM-INF has no CODECS: list every format of the variant"},
  {"master.iframe-attributes", TAV_HLS_SEVERITY_MUST, "4.4.6.3",
    "EXT-X-I-FRAME-STREAM-INF lacks BANDWIDTH or URI: give both"},
  {"master.captions-none-mix", TAV_HLS_SEVERITY_MUST, "4.4.6.2",
    "some variants have CLOSED-CAPTIONS=NONE and others not: when one has NONE, all must"},
  {"master.session-key-none", TAV_HLS_SEVERITY_MUST, "4.4.6.5",
    "EXT-X-SESSION-KEY with METHOD=NONE: a session key is a real key; remove the tag"},
  {"master.session-data", TAV_HLS_SEVERITY_MUST, "4.4.6.4",
    "EXT-X-SESSION-DATA lacks DATA-ID, or has both or neither of VALUE and URI: give DATA-ID and "
    "one of them"},
  {"master.steering-uri", TAV_HLS_SEVERITY_MUST, "4.4.6.6",
    "EXT-X-CONTENT-STEERING has no SERVER-URI: give it"},
  {"master.steering-pathway", TAV_HLS_SEVERITY_MUST, "4.4.6.6",
    "the PATHWAY-ID of EXT-X-CONTENT-STEERING is the pathway of no variant: name one of theirs"},
  {"master.group-codecs", TAV_HLS_SEVERITY_SHOULD, "4.4.6.1.1",
    "the variants that use a group of renditions list codecs of more than one family for its "
    "type, so its renditions do not share one: put the renditions of each codec family in a "
    "group of their own"},
};

// The codec families of each rendition type, by the sample entry that
// starts a CODECS element (RFC 6381); two entries of one family (avc1 and
// avc3) are one.  Elements of no row are not counted.
struct Family {
  const char *entry;
  const char *type;
  const char *family;
};
// Entries are compared exactly, upper and lower case included, which is why opus and flac have two
// rows each. A new spelling of a known format needs a row with the same family, or it will go
// uncounted.
constexpr Family kFamilies[] = {
  {"avc1", "VIDEO", "avc"}, {"avc3", "VIDEO", "avc"}, {"hvc1", "VIDEO", "hevc"},
  {"hev1", "VIDEO", "hevc"}, {"dvh1", "VIDEO", "dolby-vision"}, {"dvhe", "VIDEO", "dolby-vision"},
  {"dva1", "VIDEO", "dolby-vision"}, {"dvav", "VIDEO", "dolby-vision"}, {"av01", "VIDEO", "av1"},
  {"vp09", "VIDEO", "vp9"}, {"vp08", "VIDEO", "vp8"}, {"mp4v", "VIDEO", "mpeg-4"},
  {"mp4a", "AUDIO", "mp4a"}, {"ac-3", "AUDIO", "ac-3"}, {"ec-3", "AUDIO", "ec-3"},
  {"ac-4", "AUDIO", "ac-4"}, {"opus", "AUDIO", "opus"}, {"Opus", "AUDIO", "opus"},
  {"flac", "AUDIO", "flac"}, {"fLaC", "AUDIO", "flac"}, {"alac", "AUDIO", "alac"},
  {"dtsc", "AUDIO", "dts"}, {"dtsh", "AUDIO", "dts"}, {"dtsl", "AUDIO", "dts"},
  {"dtse", "AUDIO", "dts"}, {"dtsx", "AUDIO", "dts-x"}, {"mha1", "AUDIO", "mpeg-h"},
  {"mhm1", "AUDIO", "mpeg-h"}, {"wvtt", "SUBTITLES", "webvtt"}, {"stpp", "SUBTITLES", "imsc"},
};

// A variant's use of a group, kept with its line because the group's EXT-X-MEDIA may come later;
// finish looks it up.
struct GroupRef {
  guint line;
  std::string type, group;
};

struct State {
  // TYPE is part of the key, so an AUDIO group and a SUBTITLES group may share a GROUP-ID without
  // being one group.
  std::set<std::pair<std::string, std::string>> groups;          // TYPE, GROUP-ID
  std::set<std::tuple<std::string, std::string, std::string>> names;
  std::set<std::pair<std::string, std::string>> defaults;
  std::vector<GroupRef> refs;
  std::set<std::string> pathways;
  // TYPE and GROUP-ID: the families the variants using it list for TYPE.
  struct GroupCodecs {
    std::set<std::string> families;
    guint line = 0;              // of the variant that added a second family
  };
  std::map<std::pair<std::string, std::string>, GroupCodecs> group_codecs;
  // Holds a value only when steering_line is not 0; finish tests the line, as the text alone
  // cannot tell absent from empty.
  std::string steering_pathway;
  guint steering_line = 0;
  // captions_line is the first variant without CLOSED-CAPTIONS=NONE, the one to point at when the
  // variants disagree.
  guint stream_infs = 0, captions_none = 0, captions_line = 0;
};
thread_local State state;

// Accepts CC1 to CC4 and SERVICE1 to SERVICE63, in this exact case.
bool instream_ok (std::string_view v)
{
  if (v.size () == 3 && v.starts_with ("CC") && v[2] >= '1' && v[2] <= '4')
    return true;
  guint64 n = 0;
  // The order of the tests matters: substr (7) needs the prefix, and v[7] is read only once the
  // rest has passed as a number. Nine characters leave room for two digits. SERVICE63 passes,
  // SERVICE64 is out of range and SERVICE07 fails for its leading zero.
  return v.starts_with ("SERVICE") && v.size () <= 9 && is_decimal_integer (v.substr (7), &n)
      && v[7] != '0' && n >= 1 && n <= 63;
}

// Checks one rendition and enters it in the sets that finish and later renditions are compared
// with.
void media (Context &c)
{
  const Attr *type = find (c.attrs, "TYPE");
  const Attr *group = find (c.attrs, "GROUP-ID");
  const Attr *name = find (c.attrs, "NAME");
  const std::string_view t = type ? type->value : std::string_view ();
  if (type == nullptr || type->quoted || group == nullptr || !group->quoted || name == nullptr
      || !name->quoted
      || (t != "AUDIO" && t != "VIDEO" && t != "SUBTITLES" && t != "CLOSED-CAPTIONS")) {
    c.report (kRules[kMediaAttributes]);
    // A rendition without a usable TYPE, GROUP-ID or NAME is not entered, so a variant naming its
    // group may get a group-missing finding as well.
    return;
  }
  const Attr *uri = find (c.attrs, "URI");
  const Attr *instream = find (c.attrs, "INSTREAM-ID");
  if (t == "CLOSED-CAPTIONS") {
    if (instream == nullptr || !instream_ok (instream->value))
      c.report (kRules[kInstreamId]);
    if (uri != nullptr)
      c.report (kRules[kCaptionsUri]);
  }
  // Other types may carry INSTREAM-ID, at the price of version 13; for captions the SERVICE form
  // needs version 7 and the CC form adds no demand.
  if (instream != nullptr) {
    if (t != "CLOSED-CAPTIONS")
      c.need_version (13, "INSTREAM-ID on a rendition other than CLOSED-CAPTIONS");
    else if (instream->value.starts_with ("SERVICE"))
      c.need_version (7, "INSTREAM-ID=\"SERVICEn\"");
  }
  if (t == "SUBTITLES" && uri == nullptr)
    c.report (kRules[kSubtitlesUri]);
  const Attr *def = find (c.attrs, "DEFAULT");
  const Attr *autoselect = find (c.attrs, "AUTOSELECT");
  const bool is_default = def != nullptr && def->value == "YES";
  // An absent AUTOSELECT beside DEFAULT=YES is accepted; a contradicting value is what gets
  // reported.
  if (is_default && autoselect != nullptr && autoselect->value != "YES")
    c.report (kRules[kAutoselect]);
  if (find (c.attrs, "FORCED") != nullptr && t != "SUBTITLES")
    c.report (kRules[kForced]);
  const std::string g (c.expand (group->value));
  state.groups.emplace (std::string (t), g);
  // emplace refuses a triple that is already there, and its second member then says so. The first
  // rendition of a NAME passes and each repeat is reported on its own line.
  if (!state.names.emplace (std::string (t), g, std::string (c.expand (name->value))).second)
    c.report (kRules[kNameRepeated], name->value);
  // The set gets a group at its first default, so the second and any further DEFAULT=YES of that
  // group are reported.
  if (is_default && !state.defaults.emplace (std::string (t), g).second)
    c.report (kRules[kDefaults], g);
}

// EXT-X-MEDIA has no CODECS: what its group carries is read from the
// CODECS of the variants that use it, which list every format of their
// renditions (§4.4.6.2).  A variant without CODECS tells nothing.
void note_group_codecs (Context &c, const char *type, const std::string &group)
{
  const Attr *codecs = find (c.attrs, "CODECS");
  if (codecs == nullptr)
    return;
  // Creates the entry on first use. It may stay without families, which finish passes over because
  // it asks for more than one.
  State::GroupCodecs &g = state.group_codecs[{type, group}];
  std::string_view list = c.expand (codecs->value);
  // For type AUDIO, "avc1.64001f, mp4a.40.2" gives the entries avc1 and mp4a, and the type test
  // lets only mp4a count. If another variant of the group lists ec-3, the set grows to two and
  // that variant's line is kept; a third family does not move it.
  while (!list.empty ()) {
    const std::size_t comma = list.find (',');
    std::string_view element = list.substr (0, comma);
    list = comma == std::string_view::npos ? std::string_view () : list.substr (comma + 1);
    while (!element.empty () && element.front () == ' ')
      element.remove_prefix (1);
    // Without a dot find gives npos and substr takes the whole element, as for "opus".
    const std::string_view entry = element.substr (0, element.find ('.'));
    for (const Family &f : kFamilies)
      if (entry == f.entry && std::string_view (f.type) == type
          && g.families.emplace (f.family).second && g.families.size () == 2)
        g.line = c.line;
  }
}

// Handles both variant tags. Missing CODECS, the NONE count and the codec families concern
// ordinary variants alone; group references and pathways are collected from I-frame variants too.
void variant (Context &c, bool iframe)
{
  const Attr *bandwidth = find (c.attrs, "BANDWIDTH");
  const bool bandwidth_ok = bandwidth != nullptr && !bandwidth->quoted
      && is_decimal_integer (bandwidth->value);
  if (iframe) {
    const Attr *uri = find (c.attrs, "URI");
    if (!bandwidth_ok || uri == nullptr || !uri->quoted || uri->value.empty ())
      c.report (kRules[kIframeAttributes]);
  } else {
    if (!bandwidth_ok)
      c.report (kRules[kBandwidth]);
    if (find (c.attrs, "CODECS") == nullptr)
      c.report (kRules[kCodecs]);
    state.stream_infs++;
    const Attr *cc = find (c.attrs, "CLOSED-CAPTIONS");
    // NONE counts only without quotes, since a quoted "NONE" is the name of a group. A variant
    // with no CLOSED-CAPTIONS at all falls to the other side.
    if (cc != nullptr && !cc->quoted && cc->value == "NONE")
      state.captions_none++;
    else if (state.captions_line == 0)
      state.captions_line = c.line;
  }
  for (const char *type : { "AUDIO", "VIDEO", "SUBTITLES", "CLOSED-CAPTIONS" }) {
    const Attr *a = find (c.attrs, type);
    if (a == nullptr)
      continue;
    // An unquoted value is the keyword NONE or malformed, not a group, so there is nothing to look
    // up.
    if (std::string_view (type) == "CLOSED-CAPTIONS" && !a->quoted)
      continue;
    state.refs.push_back ({c.line, type, std::string (c.expand (a->value))});
    // The reference into state.refs stays valid because note_group_codecs adds nothing to that
    // vector. Captions are left out, having no row in kFamilies.
    if (!iframe && std::string_view (type) != "CLOSED-CAPTIONS")
      note_group_codecs (c, type, state.refs.back ().group);
  }
  const Attr *pathway = find (c.attrs, "PATHWAY-ID");
  // A variant without PATHWAY-ID belongs to the default pathway ".", so steering that names "."
  // finds it.
  state.pathways.emplace (pathway ? std::string (c.expand (pathway->value)) : std::string ("."));
}

}  // namespace

void
start ()
{
  state = State{};
}

// Judges one line of a master playlist; the check for a pending EXT-X-STREAM-INF has to come
// before the dispatch by tag.
void
line (Context &c)
{
  if (c.kind != Kind::kMaster)
    return;
  if (c.pending_stream_inf != 0 && !c.tag.empty ()) {
    c.findings.report (kRules[kStreamUri], c.pending_stream_inf, -1);
    // Cleared so that the variant is reported once; a URI line after the intervening tag then
    // counts as standing alone.
    c.pending_stream_inf = 0;
  }
  // An empty tag is a URI line. It uses up the pending variant, so a second URI line in a row is
  // reported.
  if (c.tag.empty ()) {
    if (c.pending_stream_inf == 0)
      c.report (kRules[kUriAlone]);
    c.pending_stream_inf = 0;
    return;
  }
  if (!c.attrs_ok)
    return;
  if (c.tag == "EXT-X-MEDIA") {
    media (c);
  } else if (c.tag == "EXT-X-STREAM-INF") {
    variant (c, false);
    // Set after the check above has dealt with the variant before, whose line it would otherwise
    // overwrite.
    c.pending_stream_inf = c.line;
  } else if (c.tag == "EXT-X-I-FRAME-STREAM-INF") {
    variant (c, true);
  } else if (c.tag == "EXT-X-SESSION-KEY") {
    const Attr *method = find (c.attrs, "METHOD");
    if (method != nullptr && method->value == "NONE")
      c.report (kRules[kSessionKeyNone]);
  } else if (c.tag == "EXT-X-SESSION-DATA") {
    const bool value = find (c.attrs, "VALUE") != nullptr;
    const bool uri = find (c.attrs, "URI") != nullptr;
    // value == uri is true when both are given and when neither is, the two cases to refuse.
    if (find (c.attrs, "DATA-ID") == nullptr || value == uri)
      c.report (kRules[kSessionData]);
  } else if (c.tag == "EXT-X-CONTENT-STEERING") {
    if (find (c.attrs, "SERVER-URI") == nullptr)
      c.report (kRules[kSteeringUri]);
    // The first PATHWAY-ID is kept; the check waits for finish, since the variants may follow this
    // tag.
    if (const Attr *p = find (c.attrs, "PATHWAY-ID"); p != nullptr && state.steering_line == 0) {
      state.steering_pathway = std::string (c.expand (p->value));
      state.steering_line = c.line;
    }
  }
}

// Settles what needed the whole playlist. Findings carry stored lines, as the tags concerned are
// long past.
void
finish (Context &c)
{
  if (c.kind != Kind::kMaster)
    return;
  // Catches an EXT-X-STREAM-INF at the very end, which no later line could reveal.
  if (c.pending_stream_inf != 0)
    c.findings.report (kRules[kStreamUri], c.pending_stream_inf, -1);
  // Each reference is reported on its own, so three variants naming one missing group give three
  // findings.
  for (const GroupRef &ref : state.refs)
    if (state.groups.find ({ref.type, ref.group}) == state.groups.end ())
      c.findings.report (kRules[kGroupMissing], ref.line, -1, ref.type + "=\"" + ref.group + "\"");
  // Reported only for a mixture: 1 of 3 variants with NONE is a finding, 0 of 3 and 3 of 3 are
  // not.
  if (state.captions_none > 0 && state.captions_none < state.stream_infs)
    c.findings.report (kRules[kCaptionsNoneMix], state.captions_line, -1);
  for (const auto &[key, g] : state.group_codecs)
    if (g.families.size () > 1) {
      // The set is sorted, so the detail reads the same whatever the order of variants, for
      // example AUDIO="a": ec-3, mp4a.
      std::string families;
      for (const std::string &f : g.families)
        families += (families.empty () ? "" : ", ") + f;
      c.findings.report (kRules[kGroupCodecs], g.line, -1,
          key.first + "=\"" + key.second + "\": " + families);
    }
  if (state.steering_line != 0 && state.pathways.find (state.steering_pathway) == state.pathways.end ())
    c.findings.report (kRules[kSteeringPathway], state.steering_line, -1, state.steering_pathway);
}

}  // namespace tavhls::validate::master
