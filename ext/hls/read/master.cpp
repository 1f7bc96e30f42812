// SPDX-License-Identifier: LGPL-2.1-or-later
// The master playlist parser: a master playlist text read line by line into
// variants (with the alternates that repeat their URIs), I-frame variants,
// renditions and the master's own tags (master-tags.cpp).  Which texts come
// here, and how a media playlist is loaded instead, is the loader's choice
// (live/update.cpp).
#include "model/errors.h"
#include "read/master.h"
#include "read/attributes.h"
#include "model/budget.h"
#include "read/master-tags.h"
#include "model/model.h"
#include "read/rendition.h"
#include "model/text-tables.h"
#include "read/text.h"
#include "read/uri.h"
#include "read/variant.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace tavhls;

namespace {

constexpr const gchar *kFunc = "tav_hls_master_playlist_new_from_data";
constexpr std::string_view kHeader = "#EXTM3U";

/* ---- Line classification ---------------------------------------------------- */

enum class LineKind {
  kUri, kBlank, kVersion, kStreamInf, kIFrameStreamInf, kMedia,
  // The newer tags: the baseline parser ignores their lines.
  kDefine, kSessionData, kSessionKey, kContentSteering, kStart, kIndependentSegments,
  kOther
};

struct TagRow {
  std::string_view prefix;   // tested only on lines at least this long
  LineKind kind;
  bool whole_line = false;   // a tag without value: the line is the prefix alone
};

// In the order the tags are tested; the attributes start after the prefix.
constexpr TagRow kTagTable[] = {
  { "#EXT-X-VERSION:", LineKind::kVersion },
  { "#EXT-X-STREAM-INF:", LineKind::kStreamInf },
  { "#EXT-X-I-FRAME-STREAM-INF:", LineKind::kIFrameStreamInf },
  { "#EXT-X-MEDIA:", LineKind::kMedia },
  { "#EXT-X-DEFINE:", LineKind::kDefine },
  { "#EXT-X-SESSION-DATA:", LineKind::kSessionData },
  { "#EXT-X-SESSION-KEY:", LineKind::kSessionKey },
  { "#EXT-X-CONTENT-STEERING:", LineKind::kContentSteering },
  { "#EXT-X-START:", LineKind::kStart },
  { "#EXT-X-INDEPENDENT-SEGMENTS", LineKind::kIndependentSegments, true },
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
    if (row.whole_line ? text == row.prefix : text.starts_with (row.prefix))
      return { row.kind, line + row.prefix.size () };
  }
  return { LineKind::kOther, line };
}

/* ---- Parse state ------------------------------------------------------------ */

// Everything one call builds; whatever is still owned here on any return
// (the master on a refusal, a pending variant, the groups) is freed with it.
struct MasterParse {
  const gchar *base_uri;
  UriBase base;                  // base_uri, split once for every URI of the text
  // The parse flags (loading.h).
  bool lenient;
  bool keep_relative;
  MasterPtr master;
  // The EXT-X-STREAM-INF variant still waiting for its URI line.
  VariantPtr pending;
  MediaGroups groups;
  // The URIs of variants already listed, each with its variant, for a
  // duplicate test that stays linear in the number of variants.  A URI line
  // is resolved against the one base of the text, so two variants with the
  // same line have the same URI: the URIs alone tell both kinds of
  // duplicate.
  ViewSet variant_uris;
  ViewSet iframe_uris;
  // GROUP-ID and NAME (a line end between them, which no value holds) of
  // the closed-caption renditions kept.
  std::unordered_set<std::string, TextHash, std::equal_to<>> closed_caption_names;
  // TYPE, GROUP-ID and NAME (a line end between each) of the renditions
  // without URI kept.
  std::unordered_set<std::string, TextHash, std::equal_to<>> without_uri_names;
  // Lists are built in reverse and turned round once the text is read; so
  // are the alternates of each variant.
  GList *variants_reversed = nullptr;
  GList *iframes_reversed = nullptr;
  // What the model will hold, against the amplification limit.
  ModelBudget budget;
  // EXT-X-DEFINE: what the references of the text expand to.
  Variables variables;
  MasterTags tags;

  MasterParse (MasterPtr m, const gchar *uri, std::string_view text, TavHLSParseFlags flags)
      : base_uri (uri), base (uri, (flags & TAV_HLS_PARSE_KEEP_RELATIVE_URIS) != 0),
        lenient ((flags & TAV_HLS_PARSE_LENIENT) != 0),
        keep_relative ((flags & TAV_HLS_PARSE_KEEP_RELATIVE_URIS) != 0), master (std::move (m)), budget (text.size ()),
        // A definition may stand on the rest of the header line, which is
        // read as a line of its own.
        variables (kFunc, text_defines_variables (text.substr (kHeader.size ())), true, uri,
            nullptr, &budget),
        tags (master.get (), base, variables, budget)
  {
  }

  ~MasterParse ()
  {
    // Only reached with elements here when the master was not completed.
    g_list_free_full (variants_reversed, variant_unref_notify);
    g_list_free_full (iframes_reversed, variant_unref_notify);
  }

  // Nothing more is read once the text is refused.
  bool refused () const { return budget.exceeded () || variables.failed (); }
};

/* ---- Variants and their alternates ---------------------------------------------- */

// A later tag naming the URI of a listed variant: kept with its own
// attributes (and, at the end, renditions) beside that variant, sharing its
// media playlist, but never listed or chosen itself.
void add_alternate (MasterParse &parse, TavHLSVariantStream *kept, VariantPtr alternate)
{
  if (!parse.budget.add (variant_cost (alternate.get (), false)))
    return;
  tav_m3u8_unref (alternate->m3u8);
  alternate->m3u8 = tav_m3u8_ref (kept->m3u8);
  kept->alternates = g_list_prepend (kept->alternates, alternate.release ());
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
  VariantPtr stream = read_variant (rest, FALSE, parse.base, &parse.variables);
  if (parse.variables.failed ())
    return;
  if (parse.pending) {
    HLS_WARNING_AS (kFunc, "variant stream without uri, dropping");
    parse.pending.reset ();
  }
  parse.pending = std::move (stream);
}

void handle_iframe_stream_inf (MasterParse &parse, gchar *rest)
{
  VariantPtr stream = read_variant (rest, TRUE, parse.base, &parse.variables);
  if (!stream)
    return;
  // A variant without a URI matches nothing and is listed like any other.
  std::optional<HashedView> uri;
  if (stream->uri != nullptr) {
    uri.emplace (stream->uri);
    if (auto *kept = static_cast<TavHLSVariantStream *> (parse.iframe_uris.lookup (*uri))) {
      HLS_DEBUG_AS (kFunc, "Already have a list with this URI");
      add_alternate (parse, kept, std::move (stream));
      return;
    }
  }
  if (!parse.budget.add (variant_cost (stream.get (), true)))
    return;
  if (uri)
    parse.iframe_uris.insert (*uri, stream.get ());
  parse.iframes_reversed = g_list_prepend (parse.iframes_reversed, stream.release ());
}

void handle_uri_line (MasterParse &parse, const gchar *written)
{
  // In a text with variables the line is what its references expand to,
  // and every one of them must be defined, whatever the line is for.
  std::string expanded;
  if (parse.variables.active () && !parse.variables.substitute (written, expanded))
    return;
  const gchar *line = parse.variables.active () ? expanded.c_str () : written;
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
  if (auto *kept = static_cast<TavHLSVariantStream *> (parse.variant_uris.lookup (resolved))) {
    HLS_DEBUG_AS (kFunc, "Already have a list with this name or URI: %s", line);
    add_alternate (parse, kept, std::move (parse.pending));
    return;
  }

  HLS_INFO_AS (kFunc, "stream %s @ %u: %s", line, static_cast<guint> (stream->bandwidth),
      stream->uri);
  tav_m3u8_set_uri (stream->m3u8, stream->uri, nullptr, stream->name);
  if (!parse.budget.add (variant_cost (stream, true))) {
    parse.pending.reset ();
    return;
  }
  parse.variant_uris.insert (resolved, stream);
  // The first variant of the text is the default, whatever the sort does.
  if (parse.master->default_variant == nullptr)
    parse.master->default_variant = tav_hls_variant_stream_ref (stream);
  parse.variants_reversed = g_list_prepend (parse.variants_reversed, parse.pending.release ());
}

void handle_media (MasterParse &parse, gchar *rest)
{
  MediaLine line = parse_media_line (rest, parse.base_uri, &parse.variables, parse.keep_relative);
  if (line.media) {
    if (!parse.budget.add (media_cost (line.media.get ())))
      return;
    parse.groups.add (line.media.release ());
  } else if (line.closed_captions) {
    // Kept for the player, never attached: the baseline rules skip them.
    TavHLSMedia *media = line.closed_captions.get ();
    std::string key (media->group_id);
    key.push_back ('\n');
    key.append (media->name);
    if (!parse.closed_caption_names.insert (std::move (key)).second) {
      HLS_WARNING_AS (kFunc, "EXT-X-MEDIA: closed captions '%s' already in group '%s', skipped",
          media->name, media->group_id);
      return;
    }
    if (!parse.budget.add (media_cost (media)))
      return;
    parse.master->closed_captions =
        g_list_prepend (parse.master->closed_captions, line.closed_captions.release ());
  } else if (line.without_uri) {
    // Kept for the player, never filed in a group nor attached: the groups
    // and the variants stay as the baseline rules make them, whose line
    // about skipping the rendition stays too.
    TavHLSMedia *media = line.without_uri.get ();
    std::string key (tav_hls_media_type_get_name (media->type));
    key.push_back ('\n');
    key.append (media->group_id);
    key.push_back ('\n');
    key.append (media->name);
    // A name is unique within its group.  At the debug level, as the
    // baseline rules skip the rendition: the warnings stay theirs.
    if (!parse.without_uri_names.insert (std::move (key)).second) {
      HLS_DEBUG_AS (kFunc, "EXT-X-MEDIA: rendition '%s' without URI already in group '%s', skipped",
          media->name, media->group_id);
      return;
    }
    if (!parse.budget.add (media_cost (media)))
      return;
    parse.master->renditions_without_uri =
        g_list_prepend (parse.master->renditions_without_uri, line.without_uri.release ());
  }
}

void handle_define (MasterParse &parse, gchar *rest)
{
  // A refusal is logged, naming the variable, and ends the reading.
  parse.variables.define (rest);
}

void handle_other (MasterParse &parse, const gchar *line, std::size_t length)
{
  HLS_LOG_LINE_AS (kFunc, "Ignored line: %s", line);
  // Comments are not tags.
  const std::string_view text (line, length);
  if (text.starts_with ("#EXT"))
    parse.tags.unknown_tag (text);
}

void handle_line (MasterParse &parse, gchar *line, std::size_t length)
{
  const ClassifiedLine c = classify_line (line, length);
  // The baseline table does not know the newer tags: their lines are still
  // "ignored" by it, before this parser reads them.
  if (c.kind >= LineKind::kDefine && c.kind < LineKind::kOther)
    HLS_LOG_LINE_AS (kFunc, "Ignored line: %s", line);
  switch (c.kind) {
    case LineKind::kUri: handle_uri_line (parse, line); break;
    case LineKind::kBlank: break;
    case LineKind::kVersion: handle_version (parse, c.rest); break;
    case LineKind::kStreamInf: handle_stream_inf (parse, c.rest); break;
    case LineKind::kIFrameStreamInf: handle_iframe_stream_inf (parse, c.rest); break;
    case LineKind::kMedia: handle_media (parse, c.rest); break;
    case LineKind::kDefine: handle_define (parse, c.rest); break;
    case LineKind::kSessionData: parse.tags.session_data (c.rest); break;
    case LineKind::kSessionKey: parse.tags.session_key (c.rest); break;
    case LineKind::kContentSteering: parse.tags.content_steering (c.rest); break;
    case LineKind::kStart: parse.tags.start (c.rest); break;
    case LineKind::kIndependentSegments: parse.tags.independent_segments (); break;
    case LineKind::kOther: handle_other (parse, line, length); break;
  }
}

// TAV_HLS_PARSE_LENIENT: spaces and tabs around a URI line are cut off.
std::string_view trim_uri_line (std::string_view line)
{
  bool trimmed;
  const std::string_view uri = lenient_uri_line (line, &trimmed);
  if (trimmed)
    HLS_WARNING_AS (kFunc, "Lenient: URI line with spaces around it, read as '%.*s'",
        static_cast<int> (uri.size ()), uri.data ());
  return uri;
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
    std::string_view view (line, (cr != nullptr ? cr : line_end) - line);
    if (G_UNLIKELY (parse.lenient))
      view = trim_uri_line (view);
    copy.assign (view);
    handle_line (parse, copy.data (), copy.size ());
    // Nothing more is built for a text already refused.
    line = lf != nullptr && !parse.refused () ? lf + 1 : nullptr;
  }
}

/* ---- The end of the text ------------------------------------------------------ */

GList *reverse_alternates (GList *variants)
{
  for (GList *l = variants; l != nullptr; l = l->next) {
    auto *variant = static_cast<TavHLSVariantStream *> (l->data);
    variant->alternates = g_list_reverse (variant->alternates);
  }
  return variants;
}

// I-frame variants take no renditions.  The variants' references on the
// renditions of their groups are counted before any is made: n variants
// naming one group of n renditions would make n * n of them.  Alternates
// take theirs without a word: the baseline parser has no such variants.
void attach_renditions (MasterParse &parse)
{
  struct Attachment {
    TavHLSVariantStream *variant;
    MediaGroups::Named named;
    bool quiet;
  };
  std::vector<Attachment> attachments;
  guint64 references = 0;
  auto plan = [&] (TavHLSVariantStream *variant, bool quiet) {
    attachments.push_back ({ variant, parse.groups.lookup (variant), quiet });
    references += attachments.back ().named.references;
  };
  for (GList *l = parse.master->variants; l != nullptr; l = l->next) {
    auto *variant = static_cast<TavHLSVariantStream *> (l->data);
    plan (variant, false);
    for (GList *a = variant->alternates; a != nullptr; a = a->next)
      plan (static_cast<TavHLSVariantStream *> (a->data), true);
  }
  if (parse.budget.exceeded () || !parse.budget.add (clock_mul (references, ModelBudget::kListNode)))
    return;
  for (const Attachment &a : attachments)
    parse.groups.attach_to (a.variant, a.named, a.quiet);
}

// Every media playlist the master lists gets the master's variables, which
// its own text may IMPORT.  Alternates share their variant's.  Called once
// the renditions are attached.
void hand_variables (MasterParse &parse)
{
  TavHLSMasterPlaylist *m = parse.master.get ();
  if (m->variables == nullptr || parse.budget.exceeded ())
    return;
  std::vector<TavM3U8 *> playlists;
  for (GList *list : { m->variants, m->iframe_variants })
    for (GList *l = list; l != nullptr; l = l->next)
      playlists.push_back (static_cast<TavHLSVariantStream *> (l->data)->m3u8);
  // Renditions no variant took are freed with the groups.
  parse.groups.for_each ([&playlists] (TavHLSMedia *media) {
    if (g_atomic_int_get (&media->ref_count) > 1)
      playlists.push_back (media->playlist);
  });
  for (GList *list : { m->closed_captions, m->renditions_without_uri })
    for (GList *l = list; l != nullptr; l = l->next)
      playlists.push_back (static_cast<TavHLSMedia *> (l->data)->playlist);

  // A list node per variable and playlist: many of both would make a
  // quadratic number of them.
  const guint64 nodes = clock_mul (playlists.size (), g_list_length (m->variables));
  if (!parse.budget.add (clock_mul (nodes, ModelBudget::kListNode)))
    return;
  // Under each playlist's lock, as every field of it.
  for (TavM3U8 *playlist : playlists) {
    PlaylistLock lock (playlist);
    playlist->master_variables = list_of_references (m->variables, tav_hls_attribute_ref);
  }
}

// The renditions without URI in text order, less those whose name a
// rendition of their group with a URI has: a name is unique within its
// group, and the one the baseline rules file keeps it.  Decided once the
// whole text is read, so that the order of the two lines does not matter.
GList *settle_renditions_without_uri (const MasterParse &parse, GList *reversed)
{
  GList *kept = g_list_reverse (reversed);
  for (GList *l = kept; l != nullptr;) {
    GList *next = l->next;
    auto *media = static_cast<TavHLSMedia *> (l->data);
    if (parse.groups.has_name (media->type, media->group_id, media->name)) {
      HLS_DEBUG_AS (kFunc, "EXT-X-MEDIA: rendition '%s' without URI already in group '%s', skipped",
          media->name, media->group_id);
      tav_hls_media_unref (media);
      kept = g_list_delete_link (kept, l);
    }
    l = next;
  }
  return kept;
}

/* ---- The two kinds of text -------------------------------------------------- */

}  // namespace

namespace tavhls {

TavHLSMasterPlaylist *read_master_playlist (MasterPtr master, GStr data, const gchar *base_uri,
    TavHLSParseFlags flags)
{
  const std::size_t length = strlen (data.get ());
  MasterParse parse (std::move (master), base_uri, std::string_view (data.get (), length), flags);

  read_lines (parse, data.get (), length);
  // Read without a change: the text itself is what the master keeps.
  parse.master->last_data = data.release ();

  // A variable rule broken: the line that said so is the refusal's.
  if (!parse.budget.exceeded () && parse.variables.failed ())
    return nullptr;

  if (parse.pending) {
    HLS_WARNING_AS (kFunc, "#EXT-X-STREAM-INF without uri, dropping");
    parse.pending.reset ();
  }

  TavHLSMasterPlaylist *m = parse.master.get ();
  m->variants = reverse_alternates (g_list_reverse (parse.variants_reversed));
  m->iframe_variants = reverse_alternates (g_list_reverse (parse.iframes_reversed));
  parse.variants_reversed = nullptr;
  parse.iframes_reversed = nullptr;
  m->closed_captions = g_list_reverse (m->closed_captions);
  m->renditions_without_uri = settle_renditions_without_uri (parse, m->renditions_without_uri);
  m->variables = parse.variables.take_list ();
  parse.tags.finish (m->variants, m->iframe_variants);

  attach_renditions (parse);
  hand_variables (parse);
  if (parse.budget.exceeded ()) {
    parse.budget.report (kFunc);
    return nullptr;
  }
  // The groups drop their references here, not with the parse state, so that
  // renditions no variant took are freed before the result is judged.
  parse.groups.clear ();

  if (m->variants == nullptr) {
    HLS_REFUSE_AS (kFunc, TAV_LEVEL_WARNING, TAV_HLS_ERROR_NO_VARIANTS, "Master playlist without any media playlists!");
    return nullptr;
  }

  m->variants = g_list_sort (m->variants, tav_hls_variant_stream_compare_by_bitrate);
  m->iframe_variants = g_list_sort (m->iframe_variants, tav_hls_variant_stream_compare_by_bitrate);

  HLS_DEBUG_AS (kFunc, "parsed master playlist with %d streams and %d I-frame streams",
      static_cast<gint> (g_list_length (m->variants)),
      static_cast<gint> (g_list_length (m->iframe_variants)));
  return parse.master.release ();
}

}  // namespace tavhls

