// compact and import past the 2 GiB a version 3 file holds: compact keeps a version 4 file of
// any size version 4, and import builds version 4 from a tree that needs it. The files are
// sparse (the temporary directory's file system keeps no blocks of zeros), so gigabytes cost
// little.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "platform/own/cfb/compound_file.h"
#include "tests/support/engine_helpers.h"
#include "tests/support/pattern.h"
#include "tests/support/sparse_memory_file.h"
#include "tests/support/storage_api.h"
#include "tests/tools/tool_fixture.h"
#include "tools/import_version.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Pieces of a stream's bytes at their offsets; the rest of the stream is zeros.
struct Piece {
  std::uint64_t at;
  std::string bytes;
};

// The major version in a compound file's header.
int VersionOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(0x1A);
  unsigned char version[2] = {};
  in.read(reinterpret_cast<char*>(version), 2);
  return version[0] | version[1] << 8;
}

// The stream's size and its bytes at each piece's place, read through the API.
void ExpectPieces(const fs::path& file, const OLECHAR* name, std::uint64_t size,
                  const std::vector<Piece>& pieces) {
  InterfaceRef<IStorage> root;
  ASSERT_EQ(StgOpenStorage(ApiPath(file).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                           nullptr, 0, root.Address()),
            S_OK);
  InterfaceRef<IStream> stream;
  ASSERT_EQ(root->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Address()),
            S_OK);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, size);
  std::vector<Piece> gaps;  // between the pieces, in a stream long enough to have one
  if (size > std::uint64_t{3} * 70000) gaps.push_back({size / 3, std::string(70000, '\0')});
  for (const std::vector<Piece>* list : {&pieces, static_cast<const std::vector<Piece>*>(&gaps)}) {
    for (const Piece& piece : *list) {
      LARGE_INTEGER to{};
      to.QuadPart = static_cast<LONGLONG>(piece.at);
      ASSERT_EQ(stream->Seek(to, STREAM_SEEK_SET, nullptr), S_OK);
      std::string got(piece.bytes.size(), '?');
      ULONG read = 0;
      ASSERT_EQ(stream->Read(got.data(), static_cast<ULONG>(got.size()), &read), S_OK);
      EXPECT_EQ(read, got.size()) << "at " << piece.at;
      EXPECT_TRUE(got == piece.bytes) << "at " << piece.at;
    }
  }
}

class LargeFileTest : public ToolTest {};

// A version 4 file past 4 GiB, with a stream destroyed before it for compact to take back:
// made in memory by the engine and written out sparse.
TEST_F(LargeFileTest, CompactKeepsAVersionFourFilePastFourGiBAndEveryByte) {
  const std::uint64_t size = 4 * kGiB + 12345;
  // Either side of the range-lock sector at 2 GiB, and the end.
  const std::vector<Piece> pieces = {{0, Pattern<std::string>(5000, 1)},
                                     {2 * kGiB - 10000, Pattern<std::string>(20000, 2)},
                                     {size - 7, Pattern<std::string>(7, 3)}};
  auto disk = std::make_shared<SparseDisk>();
  {
    std::shared_ptr<cfb::CompoundFile> file;
    ASSERT_EQ(cfb::CompoundFile::Create(std::make_unique<SparseMemoryFile>(disk), &file,
                                        cfb::kMajorVersion4),
              S_OK);
    const cfb::Name gone = u"gone";
    PutStream(*file, cfb::kRootId, gone, Pattern(50000, 4));
    PutStream(*file, cfb::kRootId, u"small", Pattern(100, 5));
    const std::uint32_t id = PutStream(*file, cfb::kRootId, u"big", {});
    std::shared_ptr<cfb::StreamState> state;
    ASSERT_EQ(file->OpenStream(id, &state), S_OK);
    for (const Piece& piece : pieces) {
      ASSERT_EQ(file->WriteStream(*state, piece.at,
                                  std::as_bytes(std::span(piece.bytes.data(), piece.bytes.size()))),
                S_OK);
    }
    state.reset();
    file->CloseStream(id);
    ASSERT_EQ(file->DestroyElement(cfb::kRootId, gone), S_OK);
    ASSERT_EQ(file->Commit(), S_OK);
  }
  const fs::path path = m_dir / "big.stg";
  {
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, disk->size);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& [page, bytes] : disk->pages) {
      out.seekp(static_cast<std::streamoff>(page * SparseDisk::kPage));
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(
                    std::min<std::uint64_t>(bytes.size(), disk->size - page * SparseDisk::kPage)));
    }
    ASSERT_TRUE(out.good());
  }
  ASSERT_EQ(Run({"check", "big.stg"}).out, "ok\n");
  const std::uintmax_t before = fs::file_size(path);

  const Result compact = Run({"compact", "big.stg"});
  ASSERT_EQ(compact.status, 0) << compact.err;
  const std::uintmax_t after = fs::file_size(path);
  EXPECT_LT(after, before);
  EXPECT_GT(after, size);
  EXPECT_EQ(compact.out, "big.stg: " + std::to_string(before) + " bytes before, " +
                             std::to_string(after) + " after\n");
  EXPECT_EQ(Run({"check", "big.stg"}).out, "ok\n");
  EXPECT_EQ(VersionOf(path), 4);
  ExpectPieces(path, u"big", size, pieces);
  ExpectPieces(path, u"small", 100, {{0, Pattern<std::string>(100, 5)}});
}

// Import counts each stream's bytes and 128 bytes an element, the root's too: past 1 GiB the
// file is of version 4 (sectors of 4096 bytes), up to it of version 3.
TEST_F(LargeFileTest, ImportMakesVersionFourOnlyForATreeThatNeedsMoreThanOneGiB) {
  struct Case {
    std::uint64_t stream_bytes, elements;
    ULONG sector_size;
  };
  constexpr std::uint64_t kFit = kGiB - std::uint64_t{2} * 128;  // one stream and the root
  const Case cases[] = {
      {0, 0, 512},           {kFit, 1, 512},
      {kFit + 1, 1, 4096},   {0, kGiB / 128 - 1, 512},  // many empty streams: their entries alone
      {0, kGiB / 128, 4096}, {5 * kGiB, 1, 4096},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tools::ImportSectorSize(c.stream_bytes, c.elements), c.sector_size)
        << c.stream_bytes << " bytes in " << c.elements << " elements";
  }

  // Through the tool, with host files that hold no blocks of zeros.
  const std::uint64_t big = kFit + 1;
  const std::vector<Piece> pieces = {{0, Pattern<std::string>(5000, 1)},
                                     {big - 9, Pattern<std::string>(9, 2)}};
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "past 1 GiB" : "small");
    const std::uint64_t size = large ? big : 5000;
    const fs::path tree = m_dir / (large ? "large" : "fits");
    fs::create_directories(tree);
    std::ofstream(tree / "big", std::ios::binary).close();
    fs::resize_file(tree / "big", size);
    {
      std::fstream out(tree / "big", std::ios::binary | std::ios::in | std::ios::out);
      for (const Piece& piece : pieces) {
        if (piece.at + piece.bytes.size() > size) continue;
        out.seekp(static_cast<std::streamoff>(piece.at));
        out.write(piece.bytes.data(), static_cast<std::streamsize>(piece.bytes.size()));
      }
      ASSERT_TRUE(out.good());
    }
    const std::string file = large ? "large.stg" : "fits.stg";
    const Result import = Run({"import", tree.filename().string(), file});
    ASSERT_EQ(import.status, 0) << import.err;
    EXPECT_EQ(Run({"check", file}).out, "ok\n");
    EXPECT_EQ(VersionOf(m_dir / file), large ? 4 : 3);
    ExpectPieces(m_dir / file, u"big", size, large ? pieces : std::vector<Piece>{pieces.front()});
    fs::remove(m_dir / file);
  }
}

}  // namespace
}  // namespace morvanite::testing
