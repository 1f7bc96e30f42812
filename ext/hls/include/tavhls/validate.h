/* SPDX-License-Identifier: LGPL-2.1-or-later */
/**
 * SECTION:validate
 * @title: Validation
 * @short_description: the protocol's rules checked on one text and over time
 *
 * A pass of its own over playlist texts, apart from the parser: what the
 * parser accepts and the model it builds do not change.  tav_hls_validate_text()
 * checks one text (media or master); a #TavHLSValidator follows the texts of
 * one live media playlist and also checks how each reload relates to the
 * ones before it; a #TavHLSGroupValidator compares the media playlists of
 * one multivariant playlist with each other.  Each broken rule is one #TavHLSFinding, however often it
 * is broken: its count says how often, its line and sequence where first.
 *
 * Part of the public API that m3u8.h gathers; it may be included on its own.
 */
#ifndef TAVHLS_VALIDATE_H
#define TAVHLS_VALIDATE_H

#include <glib.h>
#include <glib-object.h>
#include "tav/core.h"
#include "records.h"

G_BEGIN_DECLS

/**
 * TavHLSSeverity:
 * @TAV_HLS_SEVERITY_MUST: a MUST or MUST NOT of the protocol is broken (an error)
 * @TAV_HLS_SEVERITY_SHOULD: a SHOULD or SHOULD NOT is not followed (a warning)
 *
 * How strong the broken rule is.
 */
typedef enum {
  TAV_HLS_SEVERITY_MUST,
  TAV_HLS_SEVERITY_SHOULD
} TavHLSSeverity;

/**
 * TavHLSFinding:
 * @severity: how strong the rule is
 * @section: the section of RFC 8216bis that states the rule, such as "4.4.3.1"; owned
 * @line: the line (from 1) of the first occurrence, or 0 when the finding is about no line
 * @sequence: the media sequence number of the first occurrence's segment, or -1
 * @message: what is wrong and what to change; owned
 * @count: how many times the rule was broken (over every text, for the
 *   findings of a #TavHLSValidator)
 * @uri: (nullable): the playlist the finding is about, or %NULL; owned
 * @rule: the rule's identifier, such as "segment.duration-over-target"; owned
 * @ref_count: references; starts at 1, changed atomically
 *
 * One broken rule.  Filled before it is handed out and only read afterwards.
 */
typedef struct _TavHLSFinding TavHLSFinding;
struct _TavHLSFinding
{
  TavHLSSeverity severity;
  gchar *section;
  guint line;
  gint64 sequence;
  gchar *message;
  guint count;
  gchar *uri;
  gchar *rule;
  gint ref_count;
};

/**
 * TAV_HLS_TYPE_FINDING:
 *
 * The boxed #GType of #TavHLSFinding.
 */
#define TAV_HLS_TYPE_FINDING (tav_hls_finding_get_type ())

/**
 * tav_hls_finding_get_type:
 *
 * Returns: the boxed #GType of #TavHLSFinding, whose copy takes a reference
 */
TAV_API GType tav_hls_finding_get_type (void);

/**
 * tav_hls_finding_new:
 * @severity: how strong the rule is
 * @rule: the rule's identifier
 * @section: the section that states the rule
 * @line: the line, or 0
 * @sequence: the media sequence number, or -1
 * @message: what is wrong and what to change
 * @uri: (nullable): the playlist, or %NULL
 *
 * A finding of one occurrence; the strings are copied.
 *
 * Returns: (transfer full): the finding, with a count of 1
 */
TAV_API TavHLSFinding *tav_hls_finding_new (TavHLSSeverity severity, const gchar * rule,
    const gchar * section, guint line, gint64 sequence, const gchar * message,
    const gchar * uri);

/**
 * tav_hls_finding_ref:
 * @finding: a finding
 *
 * Takes a reference.
 *
 * Returns: (transfer full): @finding
 */
TAV_API TavHLSFinding *tav_hls_finding_ref (TavHLSFinding * finding);

/**
 * tav_hls_finding_unref:
 * @finding: (transfer full): a finding
 *
 * Drops a reference; the last one frees the finding.
 */
TAV_API void tav_hls_finding_unref (TavHLSFinding * finding);

/**
 * TAV_HLS_VALIDATE_ERROR:
 *
 * The #GError domain of the validation functions.
 */
#define TAV_HLS_VALIDATE_ERROR (tav_hls_validate_error_quark ())

/**
 * TavHLSValidateError:
 * @TAV_HLS_VALIDATE_ERROR_INVALID_ARGUMENT: an argument the call cannot take
 *   (no text with a non-zero length, a fetch time earlier than the one before)
 *
 * The errors of #TAV_HLS_VALIDATE_ERROR.  A faulty text is never an error:
 * what is wrong with it is a finding.
 */
typedef enum {
  TAV_HLS_VALIDATE_ERROR_INVALID_ARGUMENT
} TavHLSValidateError;

/**
 * tav_hls_validate_error_quark:
 *
 * The quark of #TAV_HLS_VALIDATE_ERROR, the domain of the arguments the
 * validation functions refuse (not of the rules a text breaks, which are
 * findings).
 *
 * Returns: the quark of #TAV_HLS_VALIDATE_ERROR
 */
TAV_API GQuark tav_hls_validate_error_quark (void);

/**
 * tav_hls_validate_text:
 * @text: (array length=length) (element-type guint8) (nullable): the playlist text, any bytes
 * @length: the number of bytes of @text (a NUL byte inside is a finding, not the end)
 * @base_uri: (nullable): the URI the text was fetched from (the query that
 *   EXT-X-DEFINE:QUERYPARAM reads, the URI of the findings), or %NULL
 * @error: return location for a #GError, or %NULL
 *
 * Checks one text, master or media playlist, against the rules of the
 * protocol that one text shows.  Takes no lock; any thread.  Linear time in
 * @length.
 *
 * Returns: (transfer container) (element-type TavHLSFinding) (nullable): the
 *   findings in the order of their lines (those about no line first), empty
 *   for a text that breaks no rule; %NULL with @error set for an argument
 *   it cannot take
 */
TAV_API GPtrArray *tav_hls_validate_text (const gchar * text, gsize length,
    const gchar * base_uri, GError ** error);

/**
 * TavHLSValidator:
 *
 * Follows the texts of one media playlist, reload after reload, and checks
 * each against the one-text rules and against the texts before it.
 * Reference-counted (atomically); one thread at a time may add texts.
 */
typedef struct _TavHLSValidator TavHLSValidator;

/**
 * TAV_HLS_TYPE_VALIDATOR:
 *
 * The boxed #GType of #TavHLSValidator.
 */
#define TAV_HLS_TYPE_VALIDATOR (tav_hls_validator_get_type ())

/**
 * tav_hls_validator_get_type:
 *
 * Returns: the boxed #GType of #TavHLSValidator, whose copy takes a reference
 */
TAV_API GType tav_hls_validator_get_type (void);

/**
 * tav_hls_validator_new:
 * @uri: (nullable): the URI of the media playlist (without delivery
 *   directives), given to the findings; %NULL for none
 *
 * Makes a validator for one media playlist, to be given each text of it in
 * the order they were fetched.
 *
 * Returns: (transfer full): a validator that has seen no text
 */
TAV_API TavHLSValidator *tav_hls_validator_new (const gchar * uri);

/**
 * tav_hls_validator_ref:
 * @validator: a validator
 *
 * Takes a reference.
 *
 * Returns: (transfer full): @validator
 */
TAV_API TavHLSValidator *tav_hls_validator_ref (TavHLSValidator * validator);

/**
 * tav_hls_validator_unref:
 * @validator: (transfer full): a validator
 *
 * Drops a reference; the last one frees the validator and its findings.
 */
TAV_API void tav_hls_validator_unref (TavHLSValidator * validator);

/**
 * tav_hls_validator_add_text:
 * @validator: a validator
 * @text: (array length=length) (element-type guint8) (nullable): the text of
 *   the response, any bytes
 * @length: the number of bytes of @text
 * @fetch_time_us: when the response arrived, in microseconds of a monotonic
 *   clock (g_get_monotonic_time()); never earlier than the text's before
 * @request_uri: (nullable): the URI requested, with its delivery directives
 *   (`_HLS_msn`, `_HLS_part`, `_HLS_skip`); %NULL for the playlist's own URI
 * @error: return location for a #GError, or %NULL
 *
 * Checks one more text of the playlist: the one-text rules, then the rules
 * over time against the texts before it (target duration, media and
 * discontinuity sequence numbers, segments and keys kept under their
 * numbers, date ranges, playlist types, staleness against the target
 * duration and the part target, blocking reloads and delta updates, whose
 * skipped segments are taken from the text before).  Its findings are
 * added to the validator's: a rule broken again raises the count of the
 * finding it already has.
 *
 * Returns: (transfer container) (element-type TavHLSFinding) (nullable): the
 *   findings of this text alone, in line order; %NULL with @error set for an
 *   argument it cannot take (the text is then not recorded)
 */
TAV_API GPtrArray *tav_hls_validator_add_text (TavHLSValidator * validator,
    const gchar * text, gsize length, gint64 fetch_time_us, const gchar * request_uri,
    GError ** error);

/**
 * tav_hls_validator_add_response:
 * @validator: a validator
 * @uri: the URI requested: a segment, part, map or hinted resource of the
 *   playlist, resolved against the playlist's URI (or as the text wrote it)
 * @http_status: the HTTP status of the answer (200, 404, ...)
 * @fetch_time_us: when the answer arrived, on the clock of
 *   tav_hls_validator_add_text()
 *
 * Tells the validator how a resource of the playlist was answered, for the
 * rules that need HTTP: a listed segment that is not a gap, and a hinted
 * resource, must be available.  The findings are added to the validator's.
 *
 * Returns: (transfer container) (element-type TavHLSFinding): the findings of
 *   this answer, often none
 */
TAV_API GPtrArray *tav_hls_validator_add_response (TavHLSValidator * validator,
    const gchar * uri, guint http_status, gint64 fetch_time_us);

/**
 * tav_hls_validator_get_findings:
 * @validator: a validator
 *
 * Every finding so far, in the order in which each rule was first broken,
 * with the counts over every text.
 *
 * Returns: (transfer container) (element-type TavHLSFinding): a new array holding
 *   a reference on each finding
 */
TAV_API GPtrArray *tav_hls_validator_get_findings (TavHLSValidator * validator);

/**
 * TavHLSGroupValidator:
 *
 * Compares the media playlists of one multivariant playlist with each
 * other: the newest copy of each, as the caller fetches and parses them,
 * against the newest copies of the others (§6.2.4: target duration,
 * playlist type, program date-times, discontinuity numbers, server
 * control; §4.4.5.4: rendition reports).  Reference-counted (atomically);
 * any thread, the calls hold a lock of the validator's own.
 *
 * Live copies are fetched at different moments, so only what a moment does
 * not change is compared between any two copies.  Discontinuity numbers are
 * compared on segments whose EXT-X-PROGRAM-DATE-TIME is the same (within a
 * millisecond), not by media sequence number, which renditions of other
 * segment durations need not share.  A rendition report is judged against a
 * copy of the reported playlist fetched within one PART-TARGET of the
 * report's copy (one target duration for a playlist without parts), with
 * one part allowed plus one for each part target between the two fetches,
 * or against one exactly when both copies carry EXT-X-ENDLIST; a report
 * without such a copy is not judged, so that a clean live server gives no
 * finding.
 */
typedef struct _TavHLSGroupValidator TavHLSGroupValidator;

/**
 * TAV_HLS_TYPE_GROUP_VALIDATOR:
 *
 * The boxed #GType of #TavHLSGroupValidator.
 */
#define TAV_HLS_TYPE_GROUP_VALIDATOR (tav_hls_group_validator_get_type ())

/**
 * tav_hls_group_validator_get_type:
 *
 * Returns: the boxed #GType of #TavHLSGroupValidator, whose copy takes a
 *   reference
 */
TAV_API GType tav_hls_group_validator_get_type (void);

/**
 * tav_hls_group_validator_new:
 * @master: the multivariant playlist, as parsed with the URI it was fetched
 *   from (which resolved the URIs of its media playlists)
 *
 * Makes a validator for the media playlists @master lists: its variants',
 * its renditions' (those with a URI) and its I-frame playlists'.  Takes a
 * reference on @master.
 *
 * Returns: (transfer full): a validator that has seen no media playlist
 */
TAV_API TavHLSGroupValidator *tav_hls_group_validator_new (TavHLSMasterPlaylist * master);

/**
 * tav_hls_group_validator_ref:
 * @validator: a validator
 *
 * Takes a reference.
 *
 * Returns: (transfer full): @validator
 */
TAV_API TavHLSGroupValidator *tav_hls_group_validator_ref (TavHLSGroupValidator * validator);

/**
 * tav_hls_group_validator_unref:
 * @validator: (transfer full): a validator
 *
 * Drops a reference; the last one frees the validator, its copies and its
 * findings, and drops its reference on the multivariant playlist.
 */
TAV_API void tav_hls_group_validator_unref (TavHLSGroupValidator * validator);

/**
 * tav_hls_group_validator_add_playlist:
 * @validator: a validator
 * @uri: the media playlist's URI as the multivariant playlist lists it
 *   (absolute, resolved against the multivariant playlist's URI): a
 *   variant's, a rendition's or an I-frame playlist's
 * @playlist: the media playlist parsed from the copy just fetched (read
 *   under its lock, not kept)
 * @fetch_time_us: when the copy arrived, in microseconds of a monotonic
 *   clock (g_get_monotonic_time()), on one clock for every playlist
 *
 * Takes the newest copy of the media playlist @uri in place of the one
 * before and compares it with the newest copies of the others: the rules of
 * #TavHLSGroupValidator.  Reports of other playlists that name @uri and
 * waited for a copy fetched close enough in time are judged now.  A @uri
 * the multivariant playlist does not list is not kept and gives no finding.
 * Its findings are added to the validator's: a rule broken again by the
 * same playlist raises the count of the finding it already has.
 *
 * Returns: (transfer container) (element-type TavHLSFinding): the findings
 *   this copy makes, each naming in `uri` the playlist it is about (this
 *   one, or the carrier of a report judged against it); often none
 */
TAV_API GPtrArray *tav_hls_group_validator_add_playlist (TavHLSGroupValidator * validator,
    const gchar * uri, TavM3U8 * playlist, gint64 fetch_time_us);

/**
 * tav_hls_group_validator_get_findings:
 * @validator: a validator
 *
 * Every finding so far, one per rule and playlist, in the order in which
 * each was first made, with the counts over every copy.
 *
 * Returns: (transfer container) (element-type TavHLSFinding): a new array
 *   holding a reference on each finding
 */
TAV_API GPtrArray *tav_hls_group_validator_get_findings (TavHLSGroupValidator * validator);

G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSFinding, tav_hls_finding_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSValidator, tav_hls_validator_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSGroupValidator, tav_hls_group_validator_unref)

G_END_DECLS

#endif /* TAVHLS_VALIDATE_H */
