// The keyword of an entry's first field, in any letter case, and the fields that are none.
#include "nodes/keyword.h"

#include <gtest/gtest.h>

#include <string>

namespace vostrand {
namespace {

// Lines of eight bytes or more take the masked load in keywordOf, "Pvt,1" takes wordOf, and
// "Regions", seven bytes, is turned away by length before any lookup.
TEST(Keyword, OfTheFirstField) {
  const struct {
    // A std::string with an explicit length keeps the NUL after "Hub" in the line: its field is
    // four bytes, and the NUL becomes 0x20 in the word, which "Hub" lacks.
    std::string line;
    bool known;
    Keyword keyword;
  } cases[] = {
      {",1,Name,Loc,Sysop,Phone,300", true, Keyword::kNone},
      {"Zone,1,Name,Loc,Sysop,Phone,300", true, Keyword::kZone},
      {"REGION,1,Name,Loc,Sysop,Phone,300", true, Keyword::kRegion},
      {"host,1,Name,Loc,Sysop,Phone,300", true, Keyword::kHost},
      {"hUb,1,N,L,S,P,300", true, Keyword::kHub},
      {"Pvt,1,N,L,S,P,300", true, Keyword::kPvt},
      {"Hold,1,N,L,S,P,300", true, Keyword::kHold},
      {"Down,1,N,L,S,P,300", true, Keyword::kDown},
      {"Pvt,1", true, Keyword::kPvt},  // shorter than a word
      {"Zon,1,N,L,S,P,300", false, Keyword::kNone},
      {"Zonee,1,N,L,S,P,300", false, Keyword::kNone},
      {"Pvt ,1,N,L,S,P,300", false, Keyword::kNone},
      {"Regions,1,N,L,S,P,300", false, Keyword::kNone},
      {"Boss,1,N,L,S,P,300", false, Keyword::kNone},
      {"H,1,N,L,S,P,300", false, Keyword::kNone},
      {std::string("Hub\0,1,N,L,S,P,300", 18), false, Keyword::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Starts as something other than kNone, so the empty field passes only if kNone is really
    // written.
    Keyword k = Keyword::kDown;
    const uint32_t field = static_cast<uint32_t>(c.line.find(','));
    EXPECT_EQ(keywordOf(c.line, field, k), c.known);
    // On false, k holds whichever keyword owns the slot, so it is not compared.
    if (c.known) {
      EXPECT_EQ(k, c.keyword);
    }
  }
}

}  // namespace
}  // namespace vostrand
