#include "tools/file_layout.h"

#include <memory>

#include "platform/own/cfb/sector_map.h"
#include "platform/own/os/file.h"
#include "platform/own/os/paths.h"
#include "tools/report.h"

namespace morvanite::tools {

int ReadFileLayout(const FileArgument& file, FileLayout* layout) {
  std::string host;
  HRESULT hr = os::ResolvePath(file.api.c_str(), &host);
  if (FAILED(hr)) return Fail("cannot read " + file.shown, hr);
  // Read-only and sharing with other readers, as the tool's other reading commands open.
  os::FileOpenOptions options;
  options.deny_write = true;
  std::unique_ptr<os::File> opened;
  hr = os::CurrentFileSystem().Open(host, options, &opened);
  if (FAILED(hr)) return Fail("cannot read " + file.shown, hr);
  std::string reason;
  cfb::SectorMap map;
  hr = cfb::MapSectors(std::move(opened), &map, &reason);
  if (FAILED(hr)) {
    if (reason.empty()) return Fail("cannot read " + file.shown, hr);
    const char* verdict =
        hr == STG_E_FILEALREADYEXISTS ? " is not a compound file: " : " is damaged: ";
    return Fail(file.shown + verdict + reason, hr);
  }
  *layout =
      FileLayout{map.major_version, map.minor_version,     map.sector_size,   map.file_size, {}, {},
                 map.mini_sectors,  map.free_mini_sectors, map.compacted_size};
  for (const cfb::SectorOwner& owner : map.owners) {
    layout->owners.push_back(SectorOwner{static_cast<SectorUse>(owner.use),
                                         {owner.path.begin(), owner.path.end()},
                                         owner.size,
                                         owner.sectors,
                                         owner.pieces});
  }
  for (const cfb::SectorRun& run : map.runs) {
    layout->runs.push_back(SectorRun{run.first, run.count, run.owner});
  }
  return kExitOk;
}

}  // namespace morvanite::tools
