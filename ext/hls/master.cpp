// SPDX-License-Identifier: LGPL-2.1-or-later
// The master playlist parser: the entry point through which every playlist
// text is first loaded.  A plain media playlist is wrapped as a one-variant
// "simple" master playlist; anything else is read line by line into
// variants, I-frame variants and renditions.
#include "m3u8-private.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace tavhls;

namespace {

constexpr const gchar *kFunc = "tav_hls_master_playlist_new_from_data";
constexpr std::string_view kHeader = "#EXTM3U";

struct VariantUnref {
  void operator() (TavHLSVariantStream *v) const { tav_hls_variant_stream_unref (v); }
};
using VariantPtr = std::unique_ptr<TavHLSVariantStream, VariantUnref>;

struct MasterUnref {
  void operator() (TavHLSMasterPlaylist *m) const { tav_hls_master_playlist_unref (m); }
};
using MasterPtr = std::unique_ptr<TavHLSMasterPlaylist, MasterUnref>;

/* ---- Line classification ---------------------------------------------------- */

enum class LineKind { kUri, kBlank, kVersion, kStreamInf, kIFrameStreamInf, kMedia, kOther };

struct TagRow {
  std::string_view prefix;   // tested only on lines at least this long
  LineKind kind;
};

// In the order the tags are tested; the attributes start after the prefix.
constexpr TagRow kTagTable[] = {
  { "#EXT-X-VERSION:", LineKind::kVersion },
  { "#EXT-X-STREAM-INF:", LineKind::kStreamInf },
  { "#EXT-X-I-FRAME-STREAM-INF:", LineKind::kIFrameStreamInf },
  { "#EXT-X-MEDIA:", LineKind::kMedia },
};

struct ClassifiedLine {
  LineKind kind;
  gchar *rest;               // the text after the tag's prefix (writable)
};

ClassifiedLine classify_line (gchar *line, std::size_t length)
{
  if (line[0] == '\0')
    return { LineKind::kBlank, line };
  if (line[0] != '#')
    return { LineKind::kUri, line };
  const std::string_view text (line, length);
  for (const auto &row : kTagTable) {
    if (text.starts_with (row.prefix))
      return { row.kind, line + row.prefix.size () };
  }
  return { LineKind::kOther, line };
}

/* ---- Parse state ------------------------------------------------------------ */

// Everything one call builds; whatever is still owned here on any return
// (the master on a refusal, a pending variant, the groups) is freed with it.
struct MasterParse {
  const gchar *base_uri = nullptr;
  UriBase base;                  // base_uri, split once for every URI of the text
  MasterPtr master;
  // The EXT-X-STREAM-INF variant still waiting for its URI line.
  VariantPtr pending;
  MediaGroups groups;
  // Views into the URIs of variants already listed, for a duplicate test
  // that stays linear in the number of variants.  A URI line is resolved
  // against the one base of the text, so two variants with the same line
  // have the same URI: the URIs alone tell both kinds of duplicate.
  ViewSet variant_uris;
  ViewSet iframe_uris;
  // Lists are built in reverse and turned round once the text is read.
  GList *variants_reversed = nullptr;
  GList *iframes_reversed = nullptr;
  // What the model will hold, against the amplification limit.
  ModelBudget budget;

  explicit MasterParse (gsize text_size) : budget (text_size) {}

  ~MasterParse ()
  {
    // Only reached with elements here when the master was not completed.
    g_list_free_full (variants_reversed, variant_unref_notify);
    g_list_free_full (iframes_reversed, variant_unref_notify);
  }
};

/* ---- What the model holds ---------------------------------------------------- */

// A media playlist record as the parsers leave it: its record and its URI
// and name copies.
guint64 playlist_cost (const TavM3U8 *m3u8)
{
  guint64 bytes = heap_cost (sizeof (TavM3U8));
  for (const gchar *text : { m3u8->uri, m3u8->base_uri, m3u8->name })
    if (text != nullptr)
      bytes += heap_cost (strlen (text) + 1);
  return bytes;
}

guint64 string_cost (const gchar *text)
{
  return text != nullptr ? heap_cost (strlen (text) + 1) : 0;
}

// A listed variant: its record, list node, strings and media playlist.
guint64 variant_cost (const TavHLSVariantStream *stream)
{
  guint64 bytes = heap_cost (sizeof (TavHLSVariantStream)) + ModelBudget::kListNode +
      string_cost (stream->name) + string_cost (stream->uri) + string_cost (stream->codecs) +
      playlist_cost (stream->m3u8);
  for (const gchar *group : stream->media_groups)
    bytes += string_cost (group);
  return bytes;
}

// An accepted rendition: its record, its group's list node, its strings and
// its media playlist.
guint64 media_cost (const TavHLSMedia *media)
{
  return heap_cost (sizeof (TavHLSMedia)) + ModelBudget::kListNode + string_cost (media->group_id) +
      string_cost (media->name) + string_cost (media->language) + string_cost (media->uri) +
      playlist_cost (media->playlist);
}

/* ---- Variant attributes ----------------------------------------------------- */

void read_resolution (TavHLSVariantStream *stream, const gchar *value)
{
  const gchar *end = nullptr;
  if (!int_from_string (value, &end, &stream->width))
    HLS_WARNING_AS (kFunc, "Error while reading RESOLUTION width");
  const gchar *separator = end != nullptr ? end : value;
  if (*separator == 'x') {
    if (!int_from_string (separator + 1, nullptr, &stream->height))
      HLS_WARNING_AS (kFunc, "Error while reading RESOLUTION height");
  } else {
    HLS_WARNING_AS (kFunc, "Missing height");
  }
}

// The URI attribute of an I-frame tag; FALSE when it does not resolve, which
// drops the whole tag.
gboolean read_iframe_uri (TavHLSVariantStream *stream, const gchar *value, const UriBase &base)
{
  gchar *uri = base.join (value);
  if (uri == nullptr)
    return FALSE;
  g_free (stream->uri);
  stream->uri = uri;
  g_free (stream->name);
  stream->name = g_strdup (uri);
  tav_m3u8_set_uri (stream->m3u8, stream->uri, nullptr, stream->name);
  return TRUE;
}

void replace_group (TavHLSVariantStream *stream, TavHLSMediaType type, const gchar *value)
{
  g_free (stream->media_groups[type]);
  stream->media_groups[type] = tav_m3u8_unquote (value);
}

// FALSE when the variant is to be dropped.
gboolean handle_variant_attribute (TavHLSVariantStream *stream, const gchar *name,
    const gchar *value, const UriBase &base)
{
  // Compared as views: a length test settles most names.
  const std::string_view attribute (name);
  if (attribute == "BANDWIDTH") {
    // A non-zero AVERAGE-BANDWIDTH wins in either order.
    if (stream->bandwidth == 0 && !int_from_string (value, nullptr, &stream->bandwidth))
      HLS_WARNING_AS (kFunc, "Error while reading BANDWIDTH");
  } else if (attribute == "AVERAGE-BANDWIDTH") {
    HLS_DEBUG_AS (kFunc, "AVERAGE-BANDWIDTH attribute available. Using it as stream bandwidth");
    if (!int_from_string (value, nullptr, &stream->bandwidth))
      HLS_WARNING_AS (kFunc, "Error while reading AVERAGE-BANDWIDTH");
  } else if (attribute == "PROGRAM-ID") {
    if (!int_from_string (value, nullptr, &stream->program_id))
      HLS_WARNING_AS (kFunc, "Error while reading PROGRAM-ID");
  } else if (attribute == "CODECS") {
    g_free (stream->codecs);
    stream->codecs = g_strdup (value);
  } else if (attribute == "RESOLUTION") {
    read_resolution (stream, value);
  } else if (attribute == "URI") {
    if (stream->is_iframe)
      return read_iframe_uri (stream, value, base);
  } else if (attribute == "AUDIO") {
    replace_group (stream, TAV_HLS_MEDIA_TYPE_AUDIO, value);
  } else if (attribute == "VIDEO") {
    replace_group (stream, TAV_HLS_MEDIA_TYPE_VIDEO, value);
  } else if (attribute == "SUBTITLES") {
    replace_group (stream, TAV_HLS_MEDIA_TYPE_SUBTITLES, value);
  }
  // Other attributes, CLOSED-CAPTIONS included, are ignored silently.
  return TRUE;
}

// A new variant from the attributes of a variant tag, or NULL when dropped.
VariantPtr read_variant (gchar *attributes, gboolean is_iframe, const UriBase &base)
{
  VariantPtr stream (tav_hls_variant_stream_new ());
  stream->is_iframe = is_iframe;
  gchar *cursor = attributes;
  gchar *name = nullptr;
  gchar *value = nullptr;
  while (cursor != nullptr && parse_attributes (&cursor, &name, &value)) {
    if (!handle_variant_attribute (stream.get (), name, value, base))
      return nullptr;
  }
  return stream;
}

/* ---- Line handlers ---------------------------------------------------------- */

void handle_version (MasterParse &parse, const gchar *rest)
{
  gint version = 0;
  // A value the reader refuses leaves the version as it was.
  if (int_from_string (rest, nullptr, &version))
    parse.master->version = version;
}

void handle_stream_inf (MasterParse &parse, gchar *rest)
{
  VariantPtr stream = read_variant (rest, FALSE, parse.base);
  if (parse.pending) {
    HLS_WARNING_AS (kFunc, "variant stream without uri, dropping");
    parse.pending.reset ();
  }
  parse.pending = std::move (stream);
}

void handle_iframe_stream_inf (MasterParse &parse, gchar *rest)
{
  VariantPtr stream = read_variant (rest, TRUE, parse.base);
  if (!stream)
    return;
  // A variant without a URI matches nothing and is listed like any other.
  if (stream->uri != nullptr && !parse.iframe_uris.insert (stream->uri)) {
    HLS_DEBUG_AS (kFunc, "Already have a list with this URI");
    return;
  }
  if (!parse.budget.add (variant_cost (stream.get ())))
    return;
  parse.iframes_reversed = g_list_prepend (parse.iframes_reversed, stream.release ());
}

void handle_uri_line (MasterParse &parse, const gchar *line)
{
  if (!parse.pending) {
    HLS_LOG_LINE_AS (kFunc, "%s: got line without EXT-STREAM-INF, dropping", line);
    return;
  }
  gchar *uri = parse.base.join (line);
  // The variant keeps waiting for a URI line that resolves.
  if (uri == nullptr)
    return;

  TavHLSVariantStream *stream = parse.pending.get ();
  g_free (stream->uri);
  stream->uri = uri;
  g_free (stream->name);
  stream->name = g_strdup (line);

  const HashedView resolved (stream->uri);
  if (parse.variant_uris.contains (resolved)) {
    HLS_DEBUG_AS (kFunc, "Already have a list with this name or URI: %s", line);
    parse.pending.reset ();
    return;
  }

  HLS_INFO_AS (kFunc, "stream %s @ %u: %s", line, static_cast<guint> (stream->bandwidth),
      stream->uri);
  tav_m3u8_set_uri (stream->m3u8, stream->uri, nullptr, stream->name);
  if (!parse.budget.add (variant_cost (stream))) {
    parse.pending.reset ();
    return;
  }
  parse.variant_uris.insert (resolved);
  // The first variant of the text is the default, whatever the sort does.
  if (parse.master->default_variant == nullptr)
    parse.master->default_variant = tav_hls_variant_stream_ref (stream);
  parse.variants_reversed = g_list_prepend (parse.variants_reversed, parse.pending.release ());
}

void handle_media (MasterParse &parse, gchar *rest)
{
  TavHLSMedia *media = tav_m3u8_parse_media (rest, parse.base_uri);
  if (media == nullptr)
    return;
  if (!parse.budget.add (media_cost (media))) {
    tav_hls_media_unref (media);
    return;
  }
  parse.groups.add (media);
}

void handle_line (MasterParse &parse, gchar *line, std::size_t length)
{
  const ClassifiedLine c = classify_line (line, length);
  switch (c.kind) {
    case LineKind::kUri: handle_uri_line (parse, line); break;
    case LineKind::kBlank: break;
    case LineKind::kVersion: handle_version (parse, c.rest); break;
    case LineKind::kStreamInf: handle_stream_inf (parse, c.rest); break;
    case LineKind::kIFrameStreamInf: handle_iframe_stream_inf (parse, c.rest); break;
    case LineKind::kMedia: handle_media (parse, c.rest); break;
    case LineKind::kOther: HLS_LOG_LINE_AS (kFunc, "Ignored line: %s", line); break;
  }
}

// Reads the text after the header line by line: an LF ends a line and a CR
// ends its content, so CR LF ends work and text after a lone CR is dropped.
// Each line is handed on as a writable copy, since attribute lists are cut
// in place, and the text itself stays as it was handed in.
void read_lines (MasterParse &parse, const gchar *text, std::size_t length)
{
  const gchar *const end = text + length;
  const gchar *line = text + kHeader.size ();
  std::string copy;
  while (line != nullptr) {
    const auto *lf = static_cast<const gchar *> (memchr (line, '\n', static_cast<std::size_t> (end - line)));
    const gchar *const line_end = lf != nullptr ? lf : end;
    const auto *cr = static_cast<const gchar *> (memchr (line, '\r', static_cast<std::size_t> (line_end - line)));
    copy.assign (line, (cr != nullptr ? cr : line_end) - line);
    handle_line (parse, copy.data (), copy.size ());
    // Nothing more is built for a text already refused.
    line = lf != nullptr && !parse.budget.exceeded () ? lf + 1 : nullptr;
  }
}

/* ---- The two kinds of text -------------------------------------------------- */

TavHLSMasterPlaylist *wrap_media_playlist (MasterPtr master, GStr data, const gchar *base_uri)
{
  HLS_INFO_AS (kFunc, "This is a simple media playlist, not a master playlist");

  TavHLSVariantStream *stream = tav_hls_variant_stream_new ();
  stream->name = g_strdup (base_uri);
  stream->uri = g_strdup (base_uri);
  tav_m3u8_set_uri (stream->m3u8, base_uri, nullptr, base_uri);
  master->variants = g_list_append (master->variants, stream);
  master->default_variant = tav_hls_variant_stream_ref (stream);
  master->is_simple = TRUE;

  if (!tav_m3u8_update (stream->m3u8, data.release ())) {
    HLS_WARNING_AS (kFunc, "Failed to parse media playlist");
    return nullptr;
  }
  // The media playlist keeps the text as handed in, and the master a copy.
  // Copied last, so that the segments were built before this allocation.
  master->last_data = g_strdup (stream->m3u8->last_data);
  return master.release ();
}

TavHLSMasterPlaylist *read_master_playlist (MasterPtr master, GStr data, const gchar *base_uri)
{
  MasterParse parse (strlen (data.get ()));
  parse.base_uri = base_uri;
  parse.base = UriBase (base_uri);
  parse.master = std::move (master);

  read_lines (parse, data.get (), strlen (data.get ()));
  // Read without a change: the text itself is what the master keeps.
  parse.master->last_data = data.release ();

  if (parse.pending) {
    HLS_WARNING_AS (kFunc, "#EXT-X-STREAM-INF without uri, dropping");
    parse.pending.reset ();
  }

  TavHLSMasterPlaylist *m = parse.master.get ();
  m->variants = g_list_reverse (parse.variants_reversed);
  m->iframe_variants = g_list_reverse (parse.iframes_reversed);
  parse.variants_reversed = nullptr;
  parse.iframes_reversed = nullptr;

  // I-frame variants take no renditions.  The variants' references on the
  // renditions of their groups are counted before any is made: n variants
  // naming one group of n renditions would make n * n of them.
  std::vector<MediaGroups::Named> named;
  guint64 references = 0;
  for (GList *l = m->variants; l != nullptr; l = l->next) {
    named.push_back (parse.groups.lookup (static_cast<TavHLSVariantStream *> (l->data)));
    references += named.back ().references;
  }
  if (!parse.budget.exceeded () && parse.budget.add (references * ModelBudget::kListNode)) {
    std::size_t i = 0;
    for (GList *l = m->variants; l != nullptr; l = l->next)
      parse.groups.attach_to (static_cast<TavHLSVariantStream *> (l->data), named[i++]);
  }
  if (parse.budget.exceeded ()) {
    parse.budget.report (kFunc);
    return nullptr;
  }
  // The groups drop their references here, not with the parse state, so that
  // renditions no variant took are freed before the result is judged.
  parse.groups.clear ();

  if (m->variants == nullptr) {
    HLS_WARNING_AS (kFunc, "Master playlist without any media playlists!");
    return nullptr;
  }

  m->variants = g_list_sort (m->variants, tav_hls_variant_stream_compare_by_bitrate);
  m->iframe_variants = g_list_sort (m->iframe_variants, tav_hls_variant_stream_compare_by_bitrate);

  HLS_DEBUG_AS (kFunc, "parsed master playlist with %d streams and %d I-frame streams",
      static_cast<gint> (g_list_length (m->variants)),
      static_cast<gint> (g_list_length (m->iframe_variants)));
  return parse.master.release ();
}

}  // namespace

TavHLSMasterPlaylist *
tav_hls_master_playlist_new_from_data (gchar *data, const gchar *base_uri)
{
  GStr text (data);
  if (text == nullptr || !g_str_has_prefix (text.get (), kHeader.data ())) {
    HLS_WARNING_AS (kFunc, "Data doesn't start with #EXTM3U");
    return nullptr;
  }

  MasterPtr master (tav_hls_master_playlist_new ());
  HLS_TRACE_AS (kFunc, "data:\n%s", text.get ());

  if (strstr (text.get (), "\n#EXTINF:") != nullptr)
    return wrap_media_playlist (std::move (master), std::move (text), base_uri);
  return read_master_playlist (std::move (master), std::move (text), base_uri);
}
