#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Checks an OpenMetrics exposition as curl -si wrote it (headers, then the
body): its content type, a TYPE line for every metric family a sample
belongs to, each histogram series with its buckets up to le="+Inf" (equal
to its _count, never falling), _sum and _count, label values written with
their escapes, and "# EOF" at the end.  Prints "family name total" for
each sample family it read, for the caller to look at the figures."""
import re
import sys

CONTENT_TYPE = "application/openmetrics-text; version=1.0.0; charset=utf-8"
SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\[\\"n])*)"(,|$)')
SUFFIXES = {"counter": ["_total"], "histogram": ["_bucket", "_sum", "_count"], "gauge": [""]}


def fail(message):
    sys.exit("openmetrics: " + message)


def labels_of(text):
    out, pos = {}, 0
    while pos < len(text):
        m = LABEL.match(text, pos)
        if not m:
            fail("bad label set {%s}" % text)
        out[m.group(1)] = m.group(2)
        pos = m.end()
    return out


raw = open(sys.argv[1], "rb").read().decode("utf-8")
head, _, body = raw.replace("\r\n", "\n").partition("\n\n")
status = head.split("\n")[0]
if " 200 " not in status + " ":
    fail("status line %r" % status)
types = [line.split(":", 1)[1].strip() for line in head.split("\n")[1:]
         if line.lower().startswith("content-type:")]
if types != [CONTENT_TYPE]:
    fail("content type %r" % types)
if not body.endswith("# EOF\n"):
    fail("the body does not end with # EOF")
families = {}
histograms = {}
totals = {}
for line in body.split("\n")[:-2]:
    if line.startswith("# TYPE "):
        _, _, name, kind = line.split(" ", 3)
        if name in families:
            fail("two TYPE lines for " + name)
        families[name] = kind
        continue
    if line.startswith("#"):
        continue
    m = SAMPLE.match(line)
    if not m:
        fail("not a sample: %r" % line)
    name, labels, value = m.group(1), labels_of(m.group(3) or ""), float(m.group(4))
    family = next((f for f, kind in families.items()
                   for s in SUFFIXES.get(kind, []) if name == f + s), None)
    if family is None:
        fail("no TYPE for the family of " + name)
    totals[(family, name)] = totals.get((family, name), 0) + value
    if families[family] == "histogram":
        le = labels.pop("le", None)
        key = (family, tuple(sorted(labels.items())))
        series = histograms.setdefault(key, {"buckets": [], "sum": None, "count": None})
        if name.endswith("_bucket"):
            if le is None:
                fail("a bucket without le: " + line)
            series["buckets"].append((le, value))
        elif name.endswith("_sum"):
            series["sum"] = value
        else:
            series["count"] = value
for (family, labels), s in histograms.items():
    where = "%s%s" % (family, dict(labels))
    if not s["buckets"] or s["buckets"][-1][0] != "+Inf":
        fail(where + ": no le=\"+Inf\" bucket last")
    if s["sum"] is None or s["count"] is None:
        fail(where + ": no _sum or _count")
    counts = [v for _, v in s["buckets"]]
    if counts != sorted(counts) or counts[-1] != s["count"]:
        fail(where + ": buckets %r against a count of %r" % (counts, s["count"]))
for (family, name), total in sorted(totals.items()):
    print(family, name, int(total))
