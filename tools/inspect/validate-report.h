// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect --validate: the protocol's rules checked on each FILE, with
// a command line of its own (--json, --base-uri, several files) and the
// findings as lines or as one JSON document.
#ifndef TAVHLS_INSPECT_VALIDATE_REPORT_H
#define TAVHLS_INSPECT_VALIDATE_REPORT_H

namespace inspect {

// Whether the command line asks for validation: a word --validate before
// any "--", and no --help or --version (those print what they always do).
bool validation_requested (int argc, char **argv);

// Checks every FILE and prints its findings.  Returns 1 when a MUST is
// broken in any file, 0 otherwise, 2 when a file cannot be read; a wrong
// command line is thrown as a tool::UsageError.
int run_validation (int argc, char **argv);

}  // namespace inspect

#endif  // TAVHLS_INSPECT_VALIDATE_REPORT_H
