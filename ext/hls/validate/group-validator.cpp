// SPDX-License-Identifier: LGPL-2.1-or-later
// TavHLSGroupValidator: the media playlists of one multivariant playlist,
// the newest copy of each read from its parsed model, compared with the
// others by the rules of group-rules.cpp, the findings counted as
// TavHLSValidator counts them.
#include "validate/group.h"
#include "model/model.h"
#include "read/uri.h"

#include "accessors.h"
#include "master-playlist.h"

#include <algorithm>

struct _TavHLSGroupValidator
{
  gint ref_count = 1;
  TavHLSMasterPlaylist *master = nullptr;
  // The monitor's fetches may run on threads of their own: one lock for
  // the copies and the findings.
  GMutex lock;
  tavhls::validate::group::Group group;
  tavhls::validate::Tally findings;
};

G_DEFINE_BOXED_TYPE (TavHLSGroupValidator, tav_hls_group_validator, tav_hls_group_validator_ref,
    tav_hls_group_validator_unref)

namespace {

using namespace tavhls::validate;
using namespace tavhls::validate::group;

class Locked {
 public:
  explicit Locked (GMutex *mutex) : mutex_ (mutex) { g_mutex_lock (mutex_); }
  ~Locked () { g_mutex_unlock (mutex_); }
  Locked (const Locked &) = delete;
  Locked &operator= (const Locked &) = delete;

 private:
  GMutex *mutex_;
};

// Every media playlist the multivariant playlist lists, under the role the
// rules give it: a variant's first, then a rendition's, then an I-frame
// playlist's.
void list_roles (TavHLSMasterPlaylist *master, std::map<std::string, Role> &roles)
{
  GPtrArray *variants = tav_hls_master_playlist_get_variants (master);
  for (guint i = 0; i < variants->len; i++) {
    auto *v = static_cast<TavHLSVariantStream *> (g_ptr_array_index (variants, i));
    if (v->uri != nullptr)
      roles.emplace (v->uri, Role::kVariant);
  }
  g_ptr_array_unref (variants);
  for (TavHLSMediaType type : { TAV_HLS_MEDIA_TYPE_AUDIO, TAV_HLS_MEDIA_TYPE_VIDEO,
           TAV_HLS_MEDIA_TYPE_SUBTITLES }) {
    GPtrArray *renditions = tav_hls_master_playlist_get_renditions (master, type);
    for (guint i = 0; i < renditions->len; i++) {
      auto *m = static_cast<TavHLSMedia *> (g_ptr_array_index (renditions, i));
      if (m->uri != nullptr)
        roles.emplace (m->uri, type == TAV_HLS_MEDIA_TYPE_SUBTITLES ? Role::kSubtitles : Role::kRendition);
    }
    g_ptr_array_unref (renditions);
  }
  GPtrArray *iframes = tav_hls_master_playlist_get_iframe_variants (master);
  for (guint i = 0; i < iframes->len; i++) {
    auto *v = static_cast<TavHLSVariantStream *> (g_ptr_array_index (iframes, i));
    if (v->uri != nullptr)
      roles.emplace (v->uri, Role::kIFrame);
  }
  g_ptr_array_unref (iframes);
}

gint64 date_us (const TavDateTime *date)
{
  GDateTime *d = tav_date_time_get_g_date_time (date);
  return d == nullptr ? -1 : g_date_time_to_unix (d) * G_USEC_PER_SEC + g_date_time_get_microsecond (d);
}

// A report's URI as the multivariant playlist lists it: the parser resolved
// it against the playlist's own URI, when it had one.
std::string report_uri (const gchar *uri, const std::string &playlist_uri)
{
  if (uri == nullptr)
    return {};
  if (is_absolute_uri (uri))
    return uri;
  gchar *joined = tavhls::uri_join (playlist_uri.c_str (), uri);
  std::string out (joined != nullptr ? joined : uri);
  g_free (joined);
  return out;
}

// The parser leaves in discontinuity_sequence the number of the last
// segment (each EXT-X-DISCONTINUITY raises it as it is read), and may mark
// the first segment when the sequence tag changed the number: so the
// numbers are counted back from the last segment.
void read_segments (TavM3U8 *p, Copy &c)
{
  std::vector<bool> raised;             // by the segment, after the first
  std::vector<gint64> dates;            // -1 when undated
  const TavM3U8MediaFile *last = nullptr;
  for (const GList *node = p->files; node != nullptr; node = node->next) {
    const auto *f = static_cast<const TavM3U8MediaFile *> (node->data);
    raised.push_back (last != nullptr && f->discontinuity);
    dates.push_back (f->program_date_time != nullptr ? date_us (f->program_date_time) : -1);
    c.dated |= f->program_date_time != nullptr;
    c.parts.emplace_back (f->sequence, g_list_length (f->parts));
    last = f;
  }
  c.has_segments = last != nullptr;
  if (last == nullptr)
    return;
  gint64 number = p->discontinuity_sequence;
  for (std::size_t i = dates.size (); i-- > 0;) {
    if (dates[i] >= 0)
      c.discontinuities.emplace_back (dates[i], number);
    if (raised[i])
      number--;
  }
  std::reverse (c.discontinuities.begin (), c.discontinuities.end ());
  const guint trailing = g_list_length (p->partial_parts);
  if (trailing > 0) {
    c.parts.emplace_back (last->sequence + 1, trailing);
    c.last = { last->sequence + 1, static_cast<gint64> (trailing) - 1 };
  } else {
    c.last = { last->sequence, static_cast<gint64> (g_list_length (last->parts)) - 1 };
  }
}

void read_reports (TavM3U8 *p, Copy &c)
{
  for (const GList *node = p->rendition_reports; node != nullptr; node = node->next) {
    const auto *r = static_cast<const TavM3U8RenditionReport *> (node->data);
    Report report;
    report.uri = report_uri (r->uri, c.uri);
    // Left out: what a report on the carrying playlist itself would say.
    report.position.msn = r->last_msn >= 0 ? r->last_msn : c.last.msn;
    report.position.part = r->last_part >= 0 ? r->last_part : c.last.part;
    c.reports.push_back (std::move (report));
  }
}

}  // namespace

namespace tavhls::validate::group {

Copy
read_copy (TavM3U8 *playlist, const std::string &uri, Role role, gint64 fetch_time_us)
{
  Copy c;
  c.uri = uri;
  c.role = playlist->iframes_only ? Role::kIFrame : role;
  c.fetch_time = fetch_time_us;
  tavhls::PlaylistLock hold (playlist);
  c.target = playlist->target_duration;
  c.type = playlist->playlist_type;
  c.endlist = playlist->endlist;
  c.control = { playlist->can_block_reload != FALSE, playlist->can_skip_dateranges != FALSE,
    playlist->can_skip_until, playlist->hold_back, playlist->part_hold_back };
  c.part_target = playlist->part_target;
  read_segments (playlist, c);
  read_reports (playlist, c);
  return c;
}

}  // namespace tavhls::validate::group

TavHLSGroupValidator *
tav_hls_group_validator_new (TavHLSMasterPlaylist *master)
{
  g_return_val_if_fail (master != nullptr, nullptr);
  TavHLSGroupValidator *v = new TavHLSGroupValidator ();
  g_mutex_init (&v->lock);
  v->master = tav_hls_master_playlist_ref (master);
  list_roles (master, v->group.roles);
  return v;
}

TavHLSGroupValidator *
tav_hls_group_validator_ref (TavHLSGroupValidator *validator)
{
  g_return_val_if_fail (validator != nullptr, nullptr);
  g_atomic_int_inc (&validator->ref_count);
  return validator;
}

void
tav_hls_group_validator_unref (TavHLSGroupValidator *validator)
{
  g_return_if_fail (validator != nullptr);
  if (!g_atomic_int_dec_and_test (&validator->ref_count))
    return;
  tav_hls_master_playlist_unref (validator->master);
  g_mutex_clear (&validator->lock);
  delete validator;
}

GPtrArray *
tav_hls_group_validator_add_playlist (TavHLSGroupValidator *v, const gchar *uri,
    TavM3U8 *playlist, gint64 fetch_time_us)
{
  g_return_val_if_fail (v != nullptr, nullptr);
  g_return_val_if_fail (uri != nullptr, nullptr);
  g_return_val_if_fail (playlist != nullptr, nullptr);
  std::vector<FindingPtr> found;
  try {
    Locked hold (&v->lock);
    auto role = v->group.roles.find (uri);
    // Only what the multivariant playlist lists is kept, so that the memory
    // stays bounded by it whatever URIs the caller is handed.
    if (role == v->group.roles.end ())
      return to_array (found);
    Copy &copy = v->group.copies[uri] = read_copy (playlist, uri, role->second, fetch_time_us);
    std::map<std::string, Findings> findings;
    compare (v->group, copy, findings);
    for (auto &[key, collected] : findings)
      for (FindingPtr &f : collected.take ())
        found.push_back (std::move (f));
    v->findings.add (found);
  } catch (const std::bad_alloc &) {
    // What could be compared before memory ran out is handed back.
  }
  return to_array (found);
}

GPtrArray *
tav_hls_group_validator_get_findings (TavHLSGroupValidator *validator)
{
  g_return_val_if_fail (validator != nullptr, nullptr);
  Locked hold (&validator->lock);
  return to_array (validator->findings.all ());
}
