// A file opened for reading: every change the engine offers is refused alike, and none reaches
// the disk.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/engine_helpers.h"

namespace morvanite::testing {
namespace {

using cfb::kRootId;

TEST(ReadOnlyFileTest, EveryChangeIsAccessDeniedAndTheDiskStaysAsItWas) {
  auto disk = std::make_shared<MemoryDisk>();
  {
    // The writer lives only in this block, so it is gone before the bytes are copied and the file
    // is opened again.
    auto file = NewFile(disk);
    PutStream(*file, kRootId, u"kelp", Pattern(100));
    ASSERT_EQ(file->Commit(), S_OK);
  }
  const std::vector<std::byte> before = disk->bytes;
  auto file = Reopen(disk, false);
  std::uint32_t kelp = 0;
  ASSERT_EQ(file->Find(kRootId, u"kelp", &kelp), S_OK);
  // WriteStream and ResizeStream take an open stream's state, so the stream is opened first;
  // opening it must succeed even though changes are refused.
  std::shared_ptr<cfb::StreamState> state;
  ASSERT_EQ(file->OpenStream(kelp, &state), S_OK);
  // Nonzero values, so that a change let through would show in the root below: a low time word of
  // 1 instead of 0, a class other than CLSID_NULL.
  const FILETIME time = {1, 2};
  const CLSID clsid = {1, 2, 3, {4}};
  std::uint32_t id = 0;
  const struct {
    const char* what;
    std::function<HRESULT()> change;
  } changes[] = {
      {"CreateElement",
       [&] { return file->CreateElement(kRootId, u"new", cfb::ElementType::kStream, false, &id); }},
      {"DestroyElement", [&] { return file->DestroyElement(kRootId, u"kelp"); }},
      {"RenameElement", [&] { return file->RenameElement(kRootId, u"kelp", u"other"); }},
      {"SetClass", [&] { return file->SetClass(kRootId, clsid); }},
      {"SetStateBits", [&] { return file->SetStateBits(kelp, 1, 1); }},
      {"SetTimes", [&] { return file->SetTimes(kRootId, &time, &time); }},
      {"WriteStream", [&] { return file->WriteStream(*state, 0, Pattern(10)); }},
      {"ResizeStream", [&] { return file->ResizeStream(*state, 0); }},
  };
  // EXPECT rather than ASSERT, so one change let through does not hide the others.
  for (const auto& c : changes) EXPECT_EQ(c.change(), STG_E_ACCESSDENIED) << c.what;
  const cfb::Element root = file->GetElement(kRootId);
  EXPECT_EQ(root.clsid, CLSID_NULL);
  EXPECT_EQ(root.modified.dwLowDateTime, 0U);
  EXPECT_EQ(file->GetElement(kelp).state_bits, 0U);
  // Only the resize to 0 would show here: 10 bytes written at offset 0 leave the size at 100.
  EXPECT_EQ(file->StreamSize(*state), 100U);
  file->CloseStream(kelp);
  // The file is closed before the comparison, so a write made while closing would be caught too.
  file.reset();
  EXPECT_EQ(disk->bytes, before);
}

}  // namespace
}  // namespace morvanite::testing
