// Inputs the storage fuzz target once failed on, run through the target's own checks again (a
// failing check aborts the test).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace morvanite::testing {
namespace {

TEST(FuzzRegressionTest, EveryFoundInputPassesTheStorageTargetsChecks) {
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(MORVANITE_FUZZ_INPUTS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        0);
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace morvanite::testing
