// The record a run hands back to the service over a pipe: RunOutcome as lines of text.
#pragma once

#include <string>

#include "run/outcome.h"

namespace vostrand {

/// The outcome as lines "key value"; texts are escaped, so that any file name survives.
std::string encodeOutcome(const RunOutcome& o);
/// A text as one word: bytes outside the printable range, the blank and '%' as %XX.
std::string escapeText(const std::string& s);
std::string unescapeText(const std::string& s);

/// The outcome of encodeOutcome's text; false when it is no such record.
bool decodeOutcome(const std::string& text, RunOutcome& o);

}  // namespace vostrand
