// Standard input as a put's bytes: read once from where it comes, then again, whole, from the
// copy kept of it, as a put that starts over in a file that appeared meanwhile reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/temp_directory.h"
#include "tools/report.h"
#include "tools/standard_input.h"

namespace morvanite::testing {
namespace {

std::string ReadAll(tools::ByteSource& source, std::size_t chunk) {
  std::string all;
  std::string buffer(chunk, '\0');
  for (;;) {
    std::size_t got = 0;
    EXPECT_TRUE(source.Read(buffer, &got));
    if (got == 0) return all;
    all.append(buffer, 0, got);
  }
}

TEST(StandardInputTest, ARewoundSourceGivesTheSameBytesAgain) {
  testing::TempDirectory temp;
  const std::filesystem::path input = temp.Path() / "input";
  std::string bytes(300001, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  std::ofstream(input, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_NE(std::freopen(input.c_str(), "rb", stdin), nullptr);
  std::unique_ptr<tools::ByteSource> source;
  const tools::FileArgument file{"f.stg", (temp.Path() / "f.stg").u16string()};
  ASSERT_EQ(tools::OpenStandardInput(file, &source), tools::kExitOk);
  EXPECT_TRUE(ReadAll(*source, 65536) == bytes);
  for (const std::size_t chunk : {std::size_t{1000}, std::size_t{1} << 20}) {
    ASSERT_TRUE(source->Rewind());
    EXPECT_TRUE(ReadAll(*source, chunk) == bytes) << chunk;
  }
  EXPECT_EQ(source->Shown(), "standard input");
  EXPECT_NE(std::freopen("/dev/null", "rb", stdin), nullptr);
}

}  // namespace
}  // namespace morvanite::testing
