// The fuzz targets over their seed corpora (fuzz/corpus/<target>/), with every property
// they check. An input that broke a property or crashed a target goes into its corpus
// folder and so stays a test case.
#define VOSTRAND_FUZZ_REPLAY
#include "../../fuzz/linefile_fuzz.cpp"
#include "../../fuzz/nodes_fuzz.cpp"
#include "../../fuzz/options_fuzz.cpp"
#include "../../fuzz/pass_fuzz.cpp"
#include "../../fuzz/probe_fuzz.cpp"
#undef VOSTRAND_FUZZ_REPLAY

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/profile.h"
#include "support/testutil.h"

namespace vostrand {
namespace {

struct Target {
  const char* name;
  int (*one)(const uint8_t*, size_t);
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

const Target kTargets[] = {
    {"linefile", lineFileFuzzOne}, {"nodes", nodesFuzzOne}, {"options", optionsFuzzOne},
    {"pass", passFuzzOne},         {"probe", probeFuzzOne},
};

class CorpusReplay : public ::testing::TestWithParam<Target> {
 protected:
  void TearDown() override { setProfile(os2Profile()); }
};

TEST_P(CorpusReplay, EveryInputKeepsTheProperties) {
  namespace fs = std::filesystem;
  const fs::path dir = test::sourcePath(std::string("fuzz/corpus/") + GetParam().name);
  int inputs = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string bytes = test::readFile(e.path().string());
    try {
      GetParam().one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const fuzz::PropertyBroken& broken) {
      ADD_FAILURE() << e.path().filename().string() << ": " << broken.what();
    }
    ++inputs;
  }
  EXPECT_GE(inputs, 5) << "a seed corpus of a few inputs";
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CorpusReplay, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vostrand
