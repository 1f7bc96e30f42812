// SPDX-License-Identifier: LGPL-2.1-or-later
// The finding record, its boxed type, and the collector that keeps one
// finding per rule of a text, counting the occurrences after the first.
#include "validate/context.h"

#include <algorithm>

// Validates a text into an array of reference-counted findings. tav_hls_validate_text () runs
// check_text () with a fresh collector, which makes a record at a rule's first breach and only
// raises its count at later ones; take () then sorts the records and to_array () takes references
// for the caller. Tally merges in the same way across passes, on records of its own.
G_DEFINE_BOXED_TYPE (TavHLSFinding, tav_hls_finding, tav_hls_finding_ref, tav_hls_finding_unref)

// Written out rather than with G_DEFINE_QUARK, which the analysers cannot
// expand.
GQuark
tav_hls_validate_error_quark (void)
{
  return g_quark_from_static_string ("tav-hls-validate-error-quark");
}

// The caller owns the one reference. A null rule, section or message becomes an empty string,
// while a null uri stays null.
TavHLSFinding *
tav_hls_finding_new (TavHLSSeverity severity, const gchar *rule, const gchar *section,
    guint line, gint64 sequence, const gchar *message, const gchar *uri)
{
  TavHLSFinding *f = g_new0 (TavHLSFinding, 1);
  f->severity = severity;
  f->rule = g_strdup (rule ? rule : "");
  f->section = g_strdup (section ? section : "");
  f->line = line;
  f->sequence = sequence;
  f->message = g_strdup (message ? message : "");
  f->count = 1;
  f->uri = g_strdup (uri);
  f->ref_count = 1;
  return f;
}

TavHLSFinding *
tav_hls_finding_ref (TavHLSFinding *finding)
{
  g_return_val_if_fail (finding != nullptr, nullptr);
  g_atomic_int_inc (&finding->ref_count);
  return finding;
}

void
tav_hls_finding_unref (TavHLSFinding *finding)
{
  g_return_if_fail (finding != nullptr);
  if (!g_atomic_int_dec_and_test (&finding->ref_count))
    return;
  g_free (finding->rule);
  g_free (finding->section);
  g_free (finding->message);
  g_free (finding->uri);
  g_free (finding);
}

namespace tavhls::validate {

void
Findings::report (const RuleRow &rule, guint line, gint64 sequence, std::string_view detail)
{
  // The row's address identifies the rule, and index_ stores its slot in list_, which is the size
  // before the append below.
  auto [it, fresh] = index_.try_emplace (&rule, list_.size ());
  if (!fresh) {
    TavHLSFinding *f = list_[it->second].get ();
    if (f->count < G_MAXUINT)
      f->count++;
    return;
  }
  std::string message (rule.message);
  if (!detail.empty ()) {
    // Bytes of the text may be anything: keep the detail printable and short.
    message += " (";
    std::size_t n = 0;
    for (unsigned char ch : detail) {
      // A detail of 81 bytes shows its first 80 and then the dots.
      if (++n > 80) {
        message += "...";
        break;
      }
      message += (ch >= 0x20 && ch < 0x7f) ? static_cast<char> (ch) : '?';
    }
    message += ")";
  }
  list_.emplace_back (tav_hls_finding_new (rule.severity, rule.id, rule.section, line, sequence,
      message.c_str (), has_uri_ ? uri_.c_str () : nullptr));
}

std::vector<FindingPtr>
Findings::take ()
{
  // Sorting makes the slots in index_ stale, so it is cleared too. Being stable, the sort keeps
  // findings of one line in the order reported.
  std::stable_sort (list_.begin (), list_.end (),
      [] (const FindingPtr &a, const FindingPtr &b) { return a->line < b->line; });
  index_.clear ();
  return std::move (list_);
}

GPtrArray *
to_array (const std::vector<FindingPtr> &findings)
{
  GPtrArray *array = g_ptr_array_new_full (findings.size (),
      reinterpret_cast<GDestroyNotify> (tav_hls_finding_unref));
  for (const FindingPtr &f : findings)
    g_ptr_array_add (array, tav_hls_finding_ref (f.get ()));
  return array;
}

void
Tally::add (const std::vector<FindingPtr> &found)
{
  for (const FindingPtr &f : found) {
    // Neither string can contain a NUL, so it keeps the two apart: without it, ab with c and a
    // with bc would share a key.
    std::string key (f->rule);
    key += '\0';
    if (f->uri != nullptr)
      key += f->uri;
    auto [it, fresh] = index_.try_emplace (std::move (key), list_.size ());
    if (!fresh) {
      TavHLSFinding *total = list_[it->second].get ();
      // Testing the room left before adding avoids wrapping: with 2 left and 5 to add, the total
      // stops at G_MAXUINT.
      total->count = f->count > G_MAXUINT - total->count ? G_MAXUINT : total->count + f->count;
      continue;
    }
    // A copy, not a reference, because later passes raise its count and would otherwise change the
    // caller's finding.
    TavHLSFinding *copy = tav_hls_finding_new (f->severity, f->rule, f->section, f->line,
        f->sequence, f->message, f->uri);
    copy->count = f->count;
    list_.emplace_back (copy);
  }
}

}  // namespace tavhls::validate

GPtrArray *
tav_hls_validate_text (const gchar *text, gsize length, const gchar *base_uri, GError **error)
{
  // Null with length 0 is accepted and checked as an empty text.
  if (text == nullptr && length > 0) {
    g_set_error (error, TAV_HLS_VALIDATE_ERROR, TAV_HLS_VALIDATE_ERROR_INVALID_ARGUMENT,
        "no text, but a length of %" G_GSIZE_FORMAT " bytes", length);
    return nullptr;
  }
  using namespace tavhls::validate;
  // Running out of memory becomes a GError here instead of an exception unwinding into the caller.
  try {
    Findings findings (base_uri);
    check_text (std::string_view (text ? text : "", length), base_uri, findings, nullptr);
    return to_array (findings.take ());
  } catch (const std::bad_alloc &) {
    g_set_error (error, TAV_HLS_VALIDATE_ERROR, TAV_HLS_VALIDATE_ERROR_INVALID_ARGUMENT,
        "out of memory validating %" G_GSIZE_FORMAT " bytes", length);
    return nullptr;
  }
}
