// SPDX-License-Identifier: LGPL-2.1-or-later
// The records as boxed GTypes.  A record is shared by reference, so a boxed
// copy is a new reference on the same record and a boxed free drops one: a
// GValue or a binding holding a segment keeps that very segment alive, as a
// C caller's reference does.  TavDateTime's type is the core layer's
// (platform/core-types.cpp).
#include "types.h"
#include "master-playlist.h"
#include "media-playlist.h"

G_DEFINE_BOXED_TYPE (TavM3U8, tav_m3u8, tav_m3u8_ref, tav_m3u8_unref)
G_DEFINE_BOXED_TYPE (TavM3U8MediaFile, tav_m3u8_media_file,
    tav_m3u8_media_file_ref, tav_m3u8_media_file_unref)
G_DEFINE_BOXED_TYPE (TavM3U8InitFile, tav_m3u8_init_file,
    tav_m3u8_init_file_ref, tav_m3u8_init_file_unref)
G_DEFINE_BOXED_TYPE (TavM3U8Key, tav_m3u8_key, tav_m3u8_key_ref, tav_m3u8_key_unref)
G_DEFINE_BOXED_TYPE (TavM3U8Part, tav_m3u8_part, tav_m3u8_part_ref, tav_m3u8_part_unref)
G_DEFINE_BOXED_TYPE (TavM3U8DateRange, tav_m3u8_date_range,
    tav_m3u8_date_range_ref, tav_m3u8_date_range_unref)
G_DEFINE_BOXED_TYPE (TavM3U8PreloadHint, tav_m3u8_preload_hint,
    tav_m3u8_preload_hint_ref, tav_m3u8_preload_hint_unref)
G_DEFINE_BOXED_TYPE (TavM3U8RenditionReport, tav_m3u8_rendition_report,
    tav_m3u8_rendition_report_ref, tav_m3u8_rendition_report_unref)
G_DEFINE_BOXED_TYPE (TavHLSMedia, tav_hls_media, tav_hls_media_ref, tav_hls_media_unref)
G_DEFINE_BOXED_TYPE (TavHLSVariantStream, tav_hls_variant_stream,
    tav_hls_variant_stream_ref, tav_hls_variant_stream_unref)
G_DEFINE_BOXED_TYPE (TavHLSMasterPlaylist, tav_hls_master_playlist,
    tav_hls_master_playlist_ref, tav_hls_master_playlist_unref)
G_DEFINE_BOXED_TYPE (TavHLSAttribute, tav_hls_attribute,
    tav_hls_attribute_ref, tav_hls_attribute_unref)
G_DEFINE_BOXED_TYPE (TavHLSSessionData, tav_hls_session_data,
    tav_hls_session_data_ref, tav_hls_session_data_unref)
