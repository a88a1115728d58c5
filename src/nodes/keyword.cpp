/*
 * Finds a keyword's text by using its enum value as table index, with "Node" as the type of
 * entries that have none.
 */
#include "nodes/keyword.h"

namespace vostrand {

const char* keywordText(Keyword k) { return keyword_table::kTexts[static_cast<int>(k)]; }

const char* typeText(Keyword k) { return k == Keyword::kNone ? "Node" : keywordText(k); }

}  // namespace vostrand
