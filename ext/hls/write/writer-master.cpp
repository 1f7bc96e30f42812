// SPDX-License-Identifier: LGPL-2.1-or-later
// The master playlist writer: a TavHLSMasterPlaylist back to text.
//
// The header tags, then the renditions once per group (a variant lists the
// whole group it names, so each group is written once, from the first
// variant that names it), then the variants with their alternates after
// them, then the I-frame variants.  The default variant is the first the
// parser lists, so it goes first; the others follow in the order the parser
// sorts them by (bandwidth, then the URI line as written), which makes the
// text of a written and read playlist the text it was written from.
#include "model/model.h"
#include "model/text-tables.h"
#include "write/writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

using namespace tavhls;

namespace {

// Turns a master playlist held in memory into text, refusing with a warning status what the parser
// could not read back to the same records. A planning step first checks the variants, fixes their
// order and collects the rendition groups, without putting out any text. The text step then walks
// that plan and runs once per pass of the two-pass writer, so it has to give the same output for
// the same version string. A shared status carries the first step's refusals and the text step's
// failures, and the loops test it to stop early. A simple master playlist skips all this and goes
// to the media playlist writer.
constexpr const gchar *kWrite = "tav_hls_master_playlist_write";

template <typename Record>
inline const Record *record_of (const GList *node)
{
  return static_cast<const Record *> (node->data);
}

// The attributes of EXT-X-MEDIA's TYPE, by rendition type.
const char *type_attribute (gint type)
{
  // These names serve twice: as the TYPE value of a rendition line and as the attribute by which a
  // variant names its group. A number outside the four types gives null, which rendition() turns
  // into a failure.
  switch (type) {
    case TAV_HLS_MEDIA_TYPE_AUDIO: return "AUDIO";
    case TAV_HLS_MEDIA_TYPE_VIDEO: return "VIDEO";
    case TAV_HLS_MEDIA_TYPE_SUBTITLES: return "SUBTITLES";
    case TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS: return "CLOSED-CAPTIONS";
    default: return nullptr;
  }
}

// A variant to write, with its URI line.
struct Listed {
  // The line is a view, empty until plan() fills it, so the characters it points at have to stay
  // in place until the last pass has been written.
  const TavHLSVariantStream *variant;
  std::string_view line;
};

// A group of renditions as variants list it.
struct Group {
  gint type;
  const gchar *id;
  GList *media;
};

// The type goes in as one leading character, so the same id under two types gives two keys: type 1
// with id "aac" becomes "1aac", type 2 becomes "2aac". The id must not be null here; both callers
// test that first.
std::string group_key (gint type, const gchar *id)
{
  std::string key (1, static_cast<char> ('0' + type));
  key += id;
  return key;
}

// One object writes one playlist once: plan() appends to the vectors and does not clear them, so a
// second write() would list the variants twice. The plan keeps bare pointers into the master's
// lists, which must not change until write() returns.
class MasterWriter {
 public:
  MasterWriter (TavHLSMasterPlaylist *master, const gchar *relative_to)
      : master_ (master), uris_ (relative_to), status_ (kWrite) {}

  gchar *write ();

 private:
  bool plan ();
  // Adds the groups a variant lists to groups_, or checks them against what an earlier variant
  // listed. False means that status_ already holds the reason.
  bool plan_groups (const TavHLSVariantStream *stream);
  void text (TextOut &out, std::string_view version);
  void header (TextOut &out, std::string_view version);
  void rendition (TextOut &out, const TavHLSMedia *media);
  void variant (TextOut &out, const TavHLSVariantStream *stream, std::string_view line);
  void variant_attributes (AttributeLine &line, const TavHLSVariantStream *stream);
  void bandwidths (AttributeLine &line, const TavHLSVariantStream *stream);
  void key_line (TextOut &out, const TavM3U8Key *key);
  void tag_lines (TextOut &out, GList *tags);

  TavHLSMasterPlaylist *master_;
  UriWriter uris_;
  WriteStatus status_;
  VersionNeeds needs_;
  // Scratch text shared by all the number formatting here. A view of it holds only until the next
  // value is formatted, so it is handed to the attribute line at once.
  ValueText value_;
  std::vector<Listed> variants_;
  std::vector<const TavHLSVariantStream *> iframes_;
  // In order of first listing, which is the order their rendition lines come out in.
  std::vector<Group> groups_;
  TextMap<std::size_t> group_index_;   // type and id to groups_
  GList *tags_ = nullptr;          // master->tags after the one on the header line
  const gchar *header_tag_ = nullptr;
};

/* ---- What to write, in which order --------------------------------------------- */

bool
MasterWriter::plan_groups (const TavHLSVariantStream *stream)
{
  for (gint type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
    GList *media = stream->media[type];
    const gchar *id = stream->media_groups[type];
    // A variant may name a group and list nothing for it. That case is left to the last check in
    // plan(), which needs the groups of all the variants.
    if (media == nullptr)
      continue;
    // Closed-caption renditions are written from the master's own closed_captions list, so one
    // hanging on a variant has no place in the text. The same goes for renditions on an I-frame
    // variant.
    if (id == nullptr || type == TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS || stream->is_iframe) {
      WRITE_FAIL (status_, "variant %s lists renditions of no group it names", HLS_STR (stream->uri));
      return false;
    }
    // The index stored is the one push_back gives the group further down: with two groups planned,
    // a new key gets 2 and the group lands in groups_[2]. A refusal in between leaves the key
    // without its group, which does no harm as plan() then fails as a whole.
    const auto [found, added] = group_index_.try_emplace (group_key (type, id), groups_.size ());
    if (added) {
      ViewSet names;
      for (GList *l = media; l != nullptr; l = l->next) {
        const auto *m = record_of<TavHLSMedia> (l);
        // The group's lines are written from the renditions' own fields, so each one has to carry
        // the type and group id the variant names it by.
        if (m->type != type || g_strcmp0 (m->group_id, id) != 0 || m->name == nullptr ||
            m->uri == nullptr) {
          WRITE_FAIL (status_, "variant %s lists a rendition outside its group %s", HLS_STR (stream->uri),
              id);
          return false;
        }
        // A later rendition of a name already in the group would be dropped.
        if (!names.insert (m->name)) {
          WRITE_FAIL (status_, "group %s lists the name %s twice", id, m->name);
          return false;
        }
      }
      groups_.push_back ({ type, id, media });
      continue;
    }
    // Every variant that names a group lists all of it.
    const Group *same = &groups_[found->second];
    // Records are compared by address and in order, so equal copies of a rendition count as
    // different. Both pointers end up null only when the lists match to the end: A, B against A
    // stops with B left over and is refused.
    GList *a = same->media, *b = media;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next)
      if (a->data != b->data)
        break;
    if (a != nullptr || b != nullptr) {
      WRITE_FAIL (status_, "variants list group %s with different renditions", id);
      return false;
    }
  }
  return true;
}

bool
MasterWriter::plan ()
{
  // The default has to be one of the listed records itself, found by address. Otherwise it would
  // be written in addition to the list.
  const TavHLSVariantStream *first = master_->default_variant;
  if (master_->variants == nullptr || first == nullptr ||
      g_list_find (master_->variants, first) == nullptr) {
    WRITE_FAIL (status_, master_->variants == nullptr ? "a master playlist without variants"
        : "a default variant that is not listed");
    return false;
  }
  // The default first, being the first the parser lists; the others as the
  // parser sorts them.
  variants_.push_back ({ first, {} });
  // The default is skipped by address, as it already stands at the front. The URI lines stay empty
  // until the next loop.
  for (GList *l = master_->variants; l != nullptr; l = l->next)
    if (l->data != first)
      variants_.push_back ({ record_of<TavHLSVariantStream> (l), {} });
  for (Listed &listed : variants_) {
    if (listed.variant->uri == nullptr || listed.variant->is_iframe) {
      WRITE_FAIL (status_, "a variant without a URI");
      return false;
    }
    // The test is made on the line as it will be written, relative to the base where one applies,
    // and not on the stored URI. An empty line or one that begins with '#' would be taken for a
    // blank or a tag. The sort below needs these lines filled.
    listed.line = uris_.line (listed.variant->uri);
    if (listed.line.empty () || listed.line[0] == '#' ||
        has_line_end (listed.line)) {
      WRITE_FAIL (status_, "a variant URI that reads as no URI line: %s", listed.variant->uri);
      return false;
    }
  }
  // Bandwidth first, then the bytes of the line: 800000 "b.m3u8", 500000 "c.m3u8" and 800000
  // "a.m3u8" come out as c, a, b.
  auto by_bitrate = [] (const Listed &a, const Listed &b) {
    if (a.variant->bandwidth != b.variant->bandwidth)
      return a.variant->bandwidth < b.variant->bandwidth;
    return a.line < b.line;
  };
  // Starting one past the beginning keeps the default in front whatever its bandwidth. The vector
  // holds at least the default, so the range is valid even with a single variant.
  std::stable_sort (variants_.begin () + 1, variants_.end (), by_bitrate);
  // A second variant of a URI would be read as an alternate of the first.
  ViewSet uris;
  for (const Listed &listed : variants_)
    if (!uris.insert (listed.variant->uri)) {
      WRITE_FAIL (status_, "two variants of URI %s", listed.variant->uri);
      return false;
    }

  for (GList *l = master_->iframe_variants; l != nullptr; l = l->next) {
    const auto *iframe = record_of<TavHLSVariantStream> (l);
    if (!iframe->is_iframe) {
      WRITE_FAIL (status_, "an I-frame variant that is not one");
      return false;
    }
    iframes_.push_back (iframe);
  }
  // I-frame variants are sorted by bandwidth and then by name, which the
  // parser makes the resolved URI (none first).
  std::stable_sort (iframes_.begin (), iframes_.end (), [] (const TavHLSVariantStream *a,
      const TavHLSVariantStream *b) {
    // g_strcmp0 takes null and orders it before any string, so I-frame variants without a URI need
    // no test of their own.
    if (a->bandwidth != b->bandwidth)
      return a->bandwidth < b->bandwidth;
    return g_strcmp0 (a->uri, b->uri) < 0;
  });

  // This walk fixes the order of groups_: a variant's groups, then those of its alternates, then
  // the next variant's. It follows the sorted order, so it has to come after the sort.
  for (const Listed &listed : variants_) {
    if (!plan_groups (listed.variant))
      return false;
    for (GList *l = listed.variant->alternates; l != nullptr; l = l->next)
      if (!plan_groups (record_of<TavHLSVariantStream> (l)))
        return false;
  }
  // No group can come from here, since plan_groups() refuses an I-frame variant that lists
  // renditions. The call is made for that check.
  for (const TavHLSVariantStream *iframe : iframes_)
    if (!plan_groups (iframe))
      return false;
  // A variant that names a group without listing it would list it once read.
  auto names_written_group = [&] (const TavHLSVariantStream *stream) {
    // True means failure here, the reverse of plan_groups(). It has to run once all groups are
    // known, because the group a variant merely names may be listed by a variant that comes later.
    for (gint type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
      const gchar *id = stream->media_groups[type];
      if (stream->media[type] != nullptr || id == nullptr || stream->is_iframe)
        continue;
      if (group_index_.count (group_key (type, id)) != 0) {
        WRITE_FAIL (status_, "variant %s names group %s without listing it", HLS_STR (stream->uri), id);
        return true;
      }
    }
    return false;
  };
  for (const Listed &listed : variants_) {
    if (names_written_group (listed.variant))
      return false;
    for (GList *l = listed.variant->alternates; l != nullptr; l = l->next)
      if (names_written_group (record_of<TavHLSVariantStream> (l)))
        return false;
  }

  // An unrecognised "#EXTINF:" line would make the text a media playlist;
  // on the header line it is the master's first line, as it came.
  tags_ = master_->tags;
  // Only the first tag is taken out this way. Another "#EXTINF:" line further down the list is
  // still in tags_ and makes tag_lines() fail.
  if (tags_ != nullptr && g_str_has_prefix (static_cast<const gchar *> (tags_->data), "#EXTINF:")) {
    header_tag_ = static_cast<const gchar *> (tags_->data);
    tags_ = tags_->next;
  }
  return true;
}

gchar *
MasterWriter::write ()
{
  if (!plan ())
    return nullptr;
  // The version is handed in because its line stands near the top, ahead of the renditions and
  // variants that raise needs_ as they are written.
  return write_in_two_passes (kWrite, status_, needs_, master_->version,
      [this] (TextOut &out, std::string_view version) { text (out, version); });
}

/* ---- The text ---------------------------------------------------------------------- */

void
MasterWriter::tag_lines (TextOut &out, GList *tags)
{
  for (GList *l = tags; l != nullptr; l = l->next) {
    const auto *tag = static_cast<const gchar *> (l->data);
    // The tag goes out unchanged, so it has to be a single line that begins with "#EXT". Anything
    // else could turn into a URI line, a comment or two lines when read.
    if (tag == nullptr || !g_str_has_prefix (tag, "#EXT") || has_line_end (tag) ||
        g_str_has_prefix (tag, "#EXTINF:")) {
      WRITE_FAIL (status_, "an unrecognised tag line that reads as another: %s", HLS_STR (tag));
      return;
    }
    out.put (tag);
    out.end_line ();
  }
}

void
MasterWriter::key_line (TextOut &out, const TavM3U8Key *key)
{
  if (key->method_name == nullptr || key->uri == nullptr) {
    WRITE_FAIL (status_, "a session key without a method or URI");
    return;
  }
  AttributeLine line (out, status_, "#EXT-X-SESSION-KEY:");
  line.token ("METHOD", key->method_name);
  line.quoted ("URI", uris_.reference (key->uri));
  // The empty value puts the attribute's name in place, and put_hex then adds the digits straight
  // to the output. Nothing else may be written between the two calls.
  if (key->has_iv) {
    line.formatted ("IV", "");
    put_hex (out, key->iv, sizeof key->iv);
  }
  // "identity" and version "1" are what a missing attribute stands for, so they are left out, and
  // an unset field and one holding the default give the same text.
  if (key->keyformat != nullptr && strcmp (key->keyformat, "identity") != 0)
    line.quoted ("KEYFORMAT", key->keyformat);
  if (key->keyformat_versions != nullptr && strcmp (key->keyformat_versions, "1") != 0)
    line.quoted ("KEYFORMATVERSIONS", key->keyformat_versions);
  line.finish ();
}

void
MasterWriter::header (TextOut &out, std::string_view version)
{
  out.put ("#EXTM3U");
  // It goes out before the line is ended, so both share the first line: "#EXTM3U#EXTINF:" and the
  // rest of the tag.
  if (header_tag_ != nullptr)
    out.put (header_tag_);
  out.end_line ();
  out.put ("#EXT-X-VERSION:");
  out.put (version);
  out.end_line ();
  write_variables (out, status_, needs_, master_->variables);
  if (master_->independent_segments)
    out.put ("#EXT-X-INDEPENDENT-SEGMENTS\n");
  if (master_->has_start) {
    AttributeLine line (out, status_, "#EXT-X-START:");
    if (!format_signed_seconds (master_->start_time_offset, value_)) {
      WRITE_FAIL (status_, "a start offset of %" G_GINT64_FORMAT " ns, which no decimal reads back to",
          master_->start_time_offset);
      return;
    }
    line.formatted ("TIME-OFFSET", value_.view ());
    if (master_->start_precise)
      line.enumerated ("PRECISE", "YES");
    line.finish ();
  }
  if (master_->steering_uri != nullptr) {
    AttributeLine line (out, status_, "#EXT-X-CONTENT-STEERING:");
    line.quoted ("SERVER-URI", uris_.reference (master_->steering_uri));
    if (master_->steering_pathway_id != nullptr)
      line.quoted ("PATHWAY-ID", master_->steering_pathway_id);
    line.finish ();
  }
  for (GList *l = master_->session_data; l != nullptr && !status_.failed (); l = l->next) {
    const auto *data = record_of<TavHLSSessionData> (l);
    // The two null tests are equal when both fields are set or both are missing, and either case
    // is refused. With just one set they differ and the entry passes.
    if (data->data_id == nullptr || (data->value == nullptr) == (data->uri == nullptr)) {
      WRITE_FAIL (status_, "session data without a DATA-ID or with other than one of VALUE and URI");
      return;
    }
    AttributeLine line (out, status_, "#EXT-X-SESSION-DATA:");
    line.quoted ("DATA-ID", data->data_id);
    if (data->value != nullptr)
      line.quoted ("VALUE", data->value);
    else
      line.quoted ("URI", uris_.reference (data->uri));
    if (data->language != nullptr)
      line.quoted ("LANGUAGE", data->language);
    // JSON is what FORMAT means when it is absent beside a URI, so it is left out there. Beside a
    // VALUE any format that is set gets written, JSON included.
    if (data->format != nullptr && (data->uri == nullptr || strcmp (data->format, "JSON") != 0))
      line.token ("FORMAT", data->format);
    line.finish ();
  }
  for (GList *l = master_->session_keys; l != nullptr && !status_.failed (); l = l->next)
    key_line (out, record_of<TavM3U8Key> (l));
  tag_lines (out, tags_);
}

void
MasterWriter::rendition (TextOut &out, const TavHLSMedia *media)
{
  const char *type = type_attribute (media->type);
  if (type == nullptr || media->group_id == nullptr || media->name == nullptr) {
    WRITE_FAIL (status_, "a rendition without a type, group or name");
    return;
  }
  AttributeLine line (out, status_, "#EXT-X-MEDIA:");
  line.enumerated ("TYPE", type);
  // The rendition parser unquotes these once more.
  line.quoted_only ("GROUP-ID", media->group_id);
  line.quoted_only ("NAME", media->name);
  if (media->language != nullptr)
    line.quoted_only ("LANGUAGE", media->language);
  if (media->assoc_language != nullptr)
    line.quoted ("ASSOC-LANGUAGE", media->assoc_language);
  if (media->is_default)
    line.enumerated ("DEFAULT", "YES");
  if (media->autoselect)
    line.enumerated ("AUTOSELECT", "YES");
  if (media->forced)
    line.enumerated ("FORCED", "YES");
  // An INSTREAM-ID on a rendition other than closed captions asks for version 13. On closed
  // captions "SERVICE1" asks for 7, while "CC1" asks for nothing.
  if (media->instream_id != nullptr) {
    line.quoted ("INSTREAM-ID", media->instream_id);
    if (media->type != TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS)
      needs_.need (13);
    else if (g_str_has_prefix (media->instream_id, "SERVICE"))
      needs_.need (7);
  }
  if (media->characteristics != nullptr)
    line.quoted ("CHARACTERISTICS", media->characteristics);
  if (media->channels != nullptr)
    line.quoted ("CHANNELS", media->channels);
  // Zero stands for a missing figure here and for the sample rate, so neither is written as 0.
  if (media->bit_depth != 0)
    line.number ("BIT-DEPTH", media->bit_depth);
  if (media->sample_rate != 0)
    line.number ("SAMPLE-RATE", media->sample_rate);
  if (media->stable_rendition_id != nullptr)
    line.quoted ("STABLE-RENDITION-ID", media->stable_rendition_id);
  if (media->uri != nullptr)
    line.quoted_only ("URI", uris_.reference (media->uri));
  line.finish ();
}

// The three bandwidths of a variant: BANDWIDTH and AVERAGE-BANDWIDTH as
// written (peak_bandwidth, average_bandwidth), and bandwidth, the specified
// reading of both (BANDWIDTH while it is 0, then a non-zero
// AVERAGE-BANDWIDTH, each only within 32 signed bits).  A figure with a
// sign is read by the specified reader alone: it sets bandwidth where the
// figures as written do not give it.
void
MasterWriter::bandwidths (AttributeLine &line, const TavHLSVariantStream *stream)
{
  const guint64 peak = stream->peak_bandwidth, average = stream->average_bandwidth;
  // Models how the reader updates its bandwidth: a figure above the signed 32-bit range leaves the
  // earlier value standing. With a peak of 2000000 and an average of 3000000000 the result stays
  // 2000000.
  auto specified = [] (guint64 figure, gint *bandwidth) {
    if (figure > static_cast<guint64> (G_MAXINT32))
      return false;
    *bandwidth = static_cast<gint> (figure);
    return true;
  };
  // The explicit sign is what sets this form apart: 64000 is written "+64000" and -1 as "-1", and
  // both leave the peak and average fields as they are.
  auto signed_figure = [this, &line] (std::string_view name, gint value) {
    value_.size = static_cast<std::size_t> (g_snprintf (value_.data, sizeof value_.data, "%+d", value));
    line.formatted (name, value_.view ());
  };
  // Follows what the reader would hold after the attributes written so far, so that the last test
  // can tell whether a correction is needed. With peak 1280000 and average 1000000 it ends at
  // 1000000.
  gint bandwidth = 0;
  if (peak != 0) {
    line.number ("BANDWIDTH", peak);
    specified (peak, &bandwidth);
  } else if (average == 0 && stream->bandwidth != 0) {
    // Neither figure is set but the bandwidth is, so BANDWIDTH itself carries it with a sign, and
    // the test at the end then finds nothing to correct.
    signed_figure ("BANDWIDTH", stream->bandwidth);
    bandwidth = stream->bandwidth;
  }
  if (average != 0) {
    line.number ("AVERAGE-BANDWIDTH", average);
    specified (average, &bandwidth);
  }
  // The correction has to come last, as the later figure wins. With peak 1280000, no average and a
  // bandwidth of 900000, the line gets BANDWIDTH=1280000 and then AVERAGE-BANDWIDTH=+900000.
  if (bandwidth != stream->bandwidth)
    signed_figure ("AVERAGE-BANDWIDTH", stream->bandwidth);
}

void
MasterWriter::variant_attributes (AttributeLine &line, const TavHLSVariantStream *stream)
{
  bandwidths (line, stream);
  if (stream->program_id != 0)
    line.signed_number ("PROGRAM-ID", stream->program_id);
  // A negative score means that none was given. Zero is a score and is written.
  if (stream->score >= 0) {
    if (!format_decimal_float (stream->score, value_)) {
      WRITE_FAIL (status_, "a SCORE no decimal reads back to");
      return;
    }
    line.formatted ("SCORE", value_.view ());
  }
  if (stream->codecs != nullptr)
    line.quoted ("CODECS", stream->codecs);
  if (stream->supplemental_codecs != nullptr)
    line.quoted ("SUPPLEMENTAL-CODECS", stream->supplemental_codecs);
  // One side being set is enough, so a width of 0 with a height of 720 is written as 0x720 and not
  // lost.
  if (stream->width != 0 || stream->height != 0) {
    value_.size = static_cast<std::size_t> (g_snprintf (value_.data, sizeof value_.data, "%dx%d",
        stream->width, stream->height));
    line.formatted ("RESOLUTION", value_.view ());
  }
  if (stream->frame_rate != 0) {
    if (!format_decimal_float (stream->frame_rate, value_)) {
      WRITE_FAIL (status_, "a FRAME-RATE no decimal reads back to");
      return;
    }
    line.formatted ("FRAME-RATE", value_.view ());
  }
  if (stream->hdcp_level != nullptr)
    line.token ("HDCP-LEVEL", stream->hdcp_level);
  if (stream->allowed_cpc != nullptr)
    line.quoted ("ALLOWED-CPC", stream->allowed_cpc);
  if (stream->video_range != nullptr)
    line.token ("VIDEO-RANGE", stream->video_range);
  if (stream->req_video_layout != nullptr) {
    line.quoted ("REQ-VIDEO-LAYOUT", stream->req_video_layout);
    needs_.need (12);
  }
  if (stream->stable_variant_id != nullptr)
    line.quoted ("STABLE-VARIANT-ID", stream->stable_variant_id);
  // The type names serve as attribute names here, giving for example AUDIO="aac". Closed captions
  // stay out of the loop because their group has a field of its own, which can also hold NONE.
  for (gint type = 0; type < TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS; ++type)
    if (stream->media_groups[type] != nullptr)
      line.quoted_only (type_attribute (type), stream->media_groups[type]);
  if (stream->closed_captions_group != nullptr) {
    // NONE is a keyword and goes out bare, as CLOSED-CAPTIONS=NONE. Any other value is a group id
    // and is quoted.
    if (strcmp (stream->closed_captions_group, "NONE") == 0)
      line.enumerated ("CLOSED-CAPTIONS", "NONE");
    else
      line.quoted ("CLOSED-CAPTIONS", stream->closed_captions_group);
  }
  if (stream->pathway_id != nullptr)
    line.quoted ("PATHWAY-ID", stream->pathway_id);
}

void
MasterWriter::variant (TextOut &out, const TavHLSVariantStream *stream, std::string_view uri_line)
{
  // An I-frame variant carries its URI as an attribute and has no line after the tag, so uri_line
  // is not used on this path and text() passes an empty one.
  if (stream->is_iframe) {
    AttributeLine line (out, status_, "#EXT-X-I-FRAME-STREAM-INF:");
    variant_attributes (line, stream);
    if (stream->uri != nullptr)
      line.quoted ("URI", uris_.reference (stream->uri));
    line.finish ();
    return;
  }
  AttributeLine line (out, status_, "#EXT-X-STREAM-INF:");
  variant_attributes (line, stream);
  line.finish ();
  if (!status_.check_references (uri_line, "a variant URI"))
    return;
  // The URI line belongs to the tag directly before it, so nothing may be put out between finish()
  // and this.
  out.put (uri_line);
  out.end_line ();
}

void
MasterWriter::text (TextOut &out, std::string_view version)
{
  header (out, version);
  for (const Group &group : groups_)
    for (GList *l = group.media; l != nullptr && !status_.failed (); l = l->next)
      rendition (out, record_of<TavHLSMedia> (l));
  // These come apart from groups_, which holds no closed captions since plan_groups() refuses
  // them.
  for (GList *l = master_->closed_captions; l != nullptr && !status_.failed (); l = l->next)
    rendition (out, record_of<TavHLSMedia> (l));
  for (const Listed &listed : variants_) {
    if (status_.failed ())
      return;
    // The alternates below are written with this same line and not from their own uri field, so
    // the reader meets the repeated URI and attaches them to this variant again.
    variant (out, listed.variant, listed.line);
    // A later tag of the same URI is an alternate of the variant.
    for (GList *l = listed.variant->alternates; l != nullptr; l = l->next)
      variant (out, record_of<TavHLSVariantStream> (l), listed.line);
  }
  for (const TavHLSVariantStream *iframe : iframes_) {
    variant (out, iframe, {});
    for (GList *l = iframe->alternates; l != nullptr; l = l->next)
      variant (out, record_of<TavHLSVariantStream> (l), {});
  }
}

}  // namespace

gchar *
tav_hls_master_playlist_write (TavHLSMasterPlaylist *master, const gchar *relative_to)
{
  HLS_RETURN_VAL_IF_FAIL (kWrite, master != NULL, nullptr);
  // A media playlist loaded through the entry point is written as it came.
  if (master->is_simple) {
    if (master->default_variant == nullptr || master->default_variant->m3u8 == nullptr) {
      HLS_WARNING_AS (kWrite, "a simple master playlist without its media playlist");
      return nullptr;
    }
    return tav_m3u8_write (master->default_variant->m3u8, relative_to);
  }
  // The writer lives for this one call. The result is null when the plan refuses the playlist.
  MasterWriter writer (master, relative_to);
  return writer.write ();
}
