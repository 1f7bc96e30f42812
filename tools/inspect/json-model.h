// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect: the model's parts of the JSON report (json-model.cpp),
// for the report that orders them into one document (json-report.cpp).
#ifndef TAVHLS_INSPECT_JSON_MODEL_H
#define TAVHLS_INSPECT_JSON_MODEL_H

#include "common/json-writer.h"

#include <m3u8.h>

#include <string>

namespace inspect {

using tool::Json;
using tool::JsonWriter;

// A text of the model, or null.
Json text (const gchar *value);
// KEY_ns and KEY_s of a time, both null when it is unset.
void add_time (Json &object, const std::string &key, TavClockTime t);
// The member NAME: the media playlist, or null.
void write_playlist_member (JsonWriter &w, const char *name, TavM3U8 *m3u8);
// The "master" object: the whole playlist as the parser read it.
void write_master_playlist (JsonWriter &w, TavHLSMasterPlaylist *master);

}  // namespace inspect

#endif  // TAVHLS_INSPECT_JSON_MODEL_H
