// SPDX-License-Identifier: LGPL-2.1-or-later
// The client's records as boxed GTypes.  Each is shared by reference, so a
// boxed copy is a new reference on the same record and a boxed free drops
// one: a GValue or a binding holding a stream keeps that very stream (and
// its transfers) alive, as a C caller's reference does.
#include <tavhls/client.h>

G_DEFINE_BOXED_TYPE (TavHLSClient, tav_hls_client, tav_hls_client_ref, tav_hls_client_unref)
G_DEFINE_BOXED_TYPE (TavHLSStream, tav_hls_stream, tav_hls_stream_ref, tav_hls_stream_unref)
G_DEFINE_BOXED_TYPE (TavHLSChunk, tav_hls_chunk, tav_hls_chunk_ref, tav_hls_chunk_unref)
