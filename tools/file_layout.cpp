/*
 * Has the engine's loader map the file's sectors and copies the result into the tool's own layout
 * types, so that callers need none of the engine's headers. Owners and runs keep their order,
 * because each run refers to its owner by index.
 */
#include "tools/file_layout.h"

#include <memory>

#include "platform/own/cfb/sector_map.h"
#include "platform/own/objects/host_open.h"
#include "platform/own/os/file.h"
#include "tools/report.h"

namespace morvanite::tools {

int ReadFileLayout(const FileArgument& file, FileLayout* layout) {
  // Opened as check opens it: read-only, sharing with other readers, refusing writers.
  std::unique_ptr<os::File> opened;
  HRESULT hr = stg::OpenHostFileForReading(file.api.c_str(), &opened);
  if (FAILED(hr)) return Fail("cannot read " + file.shown, hr);
  std::string reason;
  cfb::SectorMap map;
  hr = cfb::MapSectors(std::move(opened), &map, &reason);
  if (FAILED(hr)) {
    // Without a reason the failure is worded like a failed open; with one it is a verdict on the
    // content.
    if (reason.empty()) return Fail("cannot read " + file.shown, hr);
    const char* verdict =
        hr == STG_E_FILEALREADYEXISTS ? " is not a compound file: " : " is damaged: ";
    return Fail(file.shown + verdict + reason, hr);
  }
  *layout =
      FileLayout{map.major_version, map.minor_version,     map.sector_size,   map.file_size, {}, {},
                 map.mini_sectors,  map.free_mini_sectors, map.compacted_size};
  for (const cfb::SectorOwner& owner : map.owners) {
    // The cast carries the number over unchanged, so both enums must number their uses alike.
    layout->owners.push_back(SectorOwner{static_cast<SectorUse>(owner.use),
                                         {owner.path.begin(), owner.path.end()},
                                         owner.size,
                                         owner.sectors,
                                         owner.pieces});
  }
  for (const cfb::SectorRun& run : map.runs) {
    // Copied as it is: the loader's mark for a free run has to equal kFreeRun.
    layout->runs.push_back(SectorRun{run.first, run.count, run.owner});
  }
  return kExitOk;
}

}  // namespace morvanite::tools
