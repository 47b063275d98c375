/*
 * Reports the facts of one element, or of the root and the whole file when the path is empty, as
 * text or JSON. StatCommand opens the root and fills a STATSTG from it or through StatElement, and
 * for the root it also reads the file's layout. Text and Json take the layout as a pointer, and a
 * null one leaves the file's part out. Both only build a string, which StatCommand then writes and
 * flushes in one place.
 */
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tools/commands.h"
#include "tools/element_facts.h"
#include "tools/element_path.h"
#include "tools/file_layout.h"
#include "tools/json_writer.h"
#include "tools/report.h"
#include "tools/storage_path.h"

namespace morvanite::tools {
namespace {

// The stat of the element at path (not empty): a stream, or else a storage of that name.
HRESULT StatElement(IStorage* root, const std::vector<OleString>& path, STATSTG* stat,
                    std::size_t* failed_at) {
  // Owns the reference behind parent below, so it has to live as long as parent is used.
  StoragePath parents(root);
  // The last name is left for the stream or storage test, so an empty path would make size() - 1
  // wrap round; StatCommand answers that case from the root.
  HRESULT hr =
      parents.Open(std::span(path).first(path.size() - 1), StoragePath::Mode::kRead, failed_at);
  if (FAILED(hr)) return hr;
  *failed_at = path.size() - 1;
  IStorage* parent = parents.Last();
  InterfaceRef<IStream> stream;
  hr = parent->OpenStream(path.back().c_str(), nullptr, kReadElement, 0, stream.Address());
  // With STATFLAG_NONAME no name is allocated, so the caller has none to free.
  if (SUCCEEDED(hr)) return stream->Stat(stat, STATFLAG_NONAME);
  // Only a missing stream leads to the try as a storage. Any other failure is returned as it is,
  // not replaced by that of a second attempt.
  if (hr != STG_E_FILENOTFOUND) return hr;
  InterfaceRef<IStorage> storage;
  hr = parent->OpenStorage(path.back().c_str(), nullptr, kReadElement, nullptr, 0,
                           storage.Address());
  if (FAILED(hr)) return hr;
  return storage->Stat(stat, STATFLAG_NONAME);
}

// Sector totals by use, in the grouping that both outputs show.
struct Counts {
  std::uint64_t data, fat, difat, mini_fat, directory, free;
};

// The values are matched to the fields of Counts by position, so both orders must change together.
// The mini stream counts as data, since it lies in ordinary sectors as a stream does.
Counts CountSectors(const FileLayout& layout) {
  return {layout.Sectors(SectorUse::kStream) + layout.Sectors(SectorUse::kMiniStream),
          layout.Sectors(SectorUse::kFat),
          layout.Sectors(SectorUse::kDifat),
          layout.Sectors(SectorUse::kMiniFat),
          layout.Sectors(SectorUse::kDirectory),
          layout.FreeSectors()};
}

// The sizes are unsigned, so the comparison keeps the difference from wrapping: a file of 10240
// bytes that compacts to 8192 gives 2048, while one of 8192 that would compact to 10240 gives 0.
std::uint64_t Reclaimable(const FileLayout& layout) {
  return layout.file_size > layout.compacted_size ? layout.file_size - layout.compacted_size : 0;
}

std::string Text(const std::vector<OleString>& path, const STATSTG& stat,
                 const FileLayout* layout) {
  const bool stream = stat.type == STGTY_STREAM;
  std::string out = "path: /" + DisplayPath(path) + "\n";
  out += std::string("type: ") + (stream ? "stream" : "storage") + "\n";
  if (stream) out += "size: " + std::to_string(stat.cbSize.QuadPart) + "\n";
  out += "class: " + ClassOf(stat.clsid).value_or("none") + "\n";
  // The prefix, eight digits and the terminator take 11 of these 16 bytes.
  char bits[16];
  std::snprintf(bits, sizeof bits, "0x%08X", static_cast<unsigned>(stat.grfStateBits));
  out += std::string("state bits: ") + bits + "\n";
  out += "created: " + TimeText(stat.ctime).value_or("none") + "\n";
  out += "modified: " + TimeText(stat.mtime).value_or("none") + "\n";
  if (layout == nullptr) return out;
  char version[32];
  // A major version of 3 with a minor of 62 gives "3 (minor 0x003E)".
  std::snprintf(version, sizeof version, "%u (minor 0x%04X)", layout->major_version,
                layout->minor_version);
  out += std::string("version: ") + version + "\n";
  out += "sector size: " + std::to_string(layout->sector_size) + "\n";
  out += "file size: " + std::to_string(layout->file_size) + "\n";
  const Counts c = CountSectors(*layout);
  // The total is the sum of the six counts. Mini sectors get a line of their own below, because
  // they are parts of the mini stream, whose sectors are already in data.
  out +=
      "sectors: " + std::to_string(c.data + c.fat + c.difat + c.mini_fat + c.directory + c.free) +
      " (data " + std::to_string(c.data) + ", FAT " + std::to_string(c.fat) + ", DIFAT " +
      std::to_string(c.difat) + ", mini FAT " + std::to_string(c.mini_fat) + ", directory " +
      std::to_string(c.directory) + ", free " + std::to_string(c.free) + ")\n";
  out += "mini sectors: " + std::to_string(layout->mini_sectors) + " (free " +
         std::to_string(layout->free_mini_sectors) + ")\n";
  out += "reclaimable: " + std::to_string(Reclaimable(*layout)) +
         " bytes (the file with no free space would be " + std::to_string(layout->compacted_size) +
         ")\n";
  return out;
}

std::string Json(const std::vector<OleString>& path, const STATSTG& stat,
                 const FileLayout* layout) {
  JsonWriter json;
  json.BeginObject();
  json.Key("path");
  json.BeginArray();
  // For the root this adds nothing and the array stays empty.
  for (const OleString& name : path) json.String(name);
  json.EndArray();
  const bool stream = stat.type == STGTY_STREAM;
  json.Key("type");
  json.String(stream ? "stream" : "storage");
  // A storage has no size of its own, so the key is left out for it.
  if (stream) {
    json.Key("size");
    json.Number(stat.cbSize.QuadPart);
  }
  json.Key("clsid");
  json.OptionalString(ClassOf(stat.clsid));
  json.Key("state_bits");
  json.Number(stat.grfStateBits);
  json.Key("created");
  json.OptionalString(TimeText(stat.ctime));
  json.Key("modified");
  json.OptionalString(TimeText(stat.mtime));
  if (layout != nullptr) {
    // Writes each key and its number in list order into whichever object is open at the call, so
    // the places of BeginObject and EndObject decide where the members land.
    const auto numbers = [&](std::initializer_list<std::pair<const char*, std::uint64_t>> members) {
      for (const auto& [key, value] : members) {
        json.Key(key);
        json.Number(value);
      }
    };
    json.Key("file");
    json.BeginObject();
    numbers({{"major_version", layout->major_version},
             {"minor_version", layout->minor_version},
             {"sector_size", layout->sector_size},
             {"size", layout->file_size}});
    const Counts c = CountSectors(*layout);
    json.Key("sectors");
    json.BeginObject();
    numbers({{"data", c.data},
             {"fat", c.fat},
             {"difat", c.difat},
             {"mini_fat", c.mini_fat},
             {"directory", c.directory},
             {"free", c.free}});
    json.EndObject();
    // The sectors object is closed by now, so these become members of "file" again.
    numbers({{"mini_sectors", layout->mini_sectors},
             {"free_mini_sectors", layout->free_mini_sectors},
             {"reclaimable", Reclaimable(*layout)}});
    json.EndObject();
  }
  json.EndObject();
  return json.Text() + "\n";
}

}  // namespace

int StatCommand(const FileArgument& file, const std::vector<OleString>& path, bool json) {
  InterfaceRef<IStorage> root;
  HRESULT hr = StgOpenStorage(file.api.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                              0, root.Address());
  if (FAILED(hr)) return Fail("cannot open " + file.shown, hr);
  STATSTG stat{};
  std::optional<FileLayout> layout;
  if (path.empty()) {
    hr = root->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return Fail("cannot read the root of " + file.shown, hr);
    // Read while the root is open, which keeps writers out: the facts are of one state.
    layout.emplace();
    // A failure here is passed on as the exit status, with no message added.
    if (const int status = ReadFileLayout(file, &*layout); status != kExitOk) return status;
  } else {
    std::size_t failed_at = 0;
    hr = StatElement(root.Get(), path, &stat, &failed_at);
    if (FAILED(hr)) {
      // failed_at is an index, so one more gives the count of names to show: in a path of three
      // names that fails at index 1, the message shows the first two.
      const auto reached = std::span<const OleString>(path).first(failed_at + 1);
      return Fail("cannot open " + DisplayPath(reached) + " in " + file.shown, hr);
    }
  }
  // Points into layout, which lives until the function returns; null for any element but the root.
  const FileLayout* facts = layout ? &*layout : nullptr;
  std::fputs((json ? Json(path, stat, facts) : Text(path, stat, facts)).c_str(), stdout);
  // Output may sit in the buffer until now, so a full disk, for instance, may show only at this
  // flush.
  if (std::fflush(stdout) != 0) return Fail("cannot write the facts");
  return kExitOk;
}

}  // namespace morvanite::tools
