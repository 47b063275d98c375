#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tools/commands.h"
#include "tools/element_facts.h"
#include "tools/element_path.h"
#include "tools/json_writer.h"
#include "tools/report.h"
#include "tools/storage_path.h"

namespace morvanite::tools {
namespace {

struct Child {
  OleString name;
  DWORD type = 0;
  std::uint64_t size = 0;
  CLSID clsid{};
};

// A storage being listed: its children and the next one to print. The walk keeps one of these
// per level instead of recursing, so a file nested however deep cannot exhaust the stack.
struct Level {
  InterfaceRef<IStorage> storage;
  std::vector<Child> children;
  std::size_t next = 0;
};

HRESULT ReadChildren(IStorage* storage, std::vector<Child>* children) {
  InterfaceRef<IEnumSTATSTG> elements;
  HRESULT hr = storage->EnumElements(0, nullptr, 0, elements.Address());
  if (FAILED(hr)) return hr;
  for (;;) {
    STATSTG stat{};
    ULONG fetched = 0;
    hr = elements->Next(1, &stat, &fetched);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE || fetched == 0) return S_OK;
    Child child;
    if (stat.pwcsName != nullptr) child.name = stat.pwcsName;
    CoTaskMemFree(stat.pwcsName);
    child.type = stat.type;
    child.size = stat.cbSize.QuadPart;
    child.clsid = stat.clsid;
    children->push_back(std::move(child));
  }
}

std::string ClassText(const CLSID& clsid) {
  return clsid == CLSID_NULL ? "" : "  " + ClsidText(clsid);
}

// One element of the JSON listing: its path as names, so that no escape needs reading back.
void JsonElement(std::span<const OleString> path, DWORD type, std::uint64_t size,
                 const CLSID& clsid, JsonWriter* json) {
  json->BeginObject();
  json->Key("path");
  json->BeginArray();
  for (const OleString& name : path) json->String(name);
  json->EndArray();
  json->Key("type");
  if (type == STGTY_STREAM) {
    json->String("stream");
    json->Key("size");
    json->Number(size);
  } else {
    json->String(type == STGTY_STORAGE ? "storage" : "other");
    json->Key("clsid");
    json->OptionalString(ClassOf(clsid));
  }
  json->EndObject();
}

// Two spaces a level show the tree at a glance, up to a depth where they would make the output
// grow with the square of the nesting; below it the line starts with the depth as a number.
// Either way the depth reads back exactly: indented lines start with a space, and no name shown
// does (DisplayName escapes a leading one); numbered ones start with a digit.
constexpr std::size_t kIndentedDepth = 16;

std::string Line(std::size_t depth, const Child& child) {
  std::string line =
      depth <= kIndentedDepth ? std::string(2 * depth, ' ') : std::to_string(depth) + ' ';
  line += DisplayName(child.name);
  switch (child.type) {
    case STGTY_STREAM:
      line += "  stream " + std::to_string(child.size);
      break;
    case STGTY_STORAGE:
      line += "  storage" + ClassText(child.clsid);
      break;
    default:
      line += "  type " + std::to_string(child.type);
      break;
  }
  return line + '\n';
}

std::vector<OleString> PathOf(const std::vector<Level>& levels) {
  std::vector<OleString> path;
  path.reserve(levels.size());
  for (const Level& level : levels) path.push_back(level.children[level.next - 1].name);
  return path;
}

}  // namespace

int ListCommand(const FileArgument& file, bool json) {
  InterfaceRef<IStorage> root;
  HRESULT hr = StgOpenStorage(file.api.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                              0, root.Address());
  if (FAILED(hr)) return Fail("cannot open " + file.shown, hr);
  STATSTG stat{};
  hr = root->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return Fail("cannot read the root of " + file.shown, hr);
  JsonWriter writer;
  if (json) {
    writer.BeginObject();
    writer.Key("elements");
    writer.BeginArray();
    JsonElement({}, STGTY_STORAGE, 0, stat.clsid, &writer);
  } else {
    std::fputs(("/  storage" + ClassText(stat.clsid) + "\n").c_str(), stdout);
  }

  std::vector<Level> levels(1);
  levels[0].storage = root.Get();
  hr = ReadChildren(root.Get(), &levels[0].children);
  if (FAILED(hr)) return Fail("cannot list the root of " + file.shown, hr);
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.children.size()) {
      levels.pop_back();
      continue;
    }
    const Child& child = level.children[level.next++];
    if (json) {
      JsonElement(PathOf(levels), child.type, child.size, child.clsid, &writer);
    } else {
      std::fputs(Line(levels.size(), child).c_str(), stdout);
    }
    if (child.type != STGTY_STORAGE) continue;
    Level inner;
    hr = level.storage->OpenStorage(child.name.c_str(), nullptr, kReadElement, nullptr, 0,
                                    inner.storage.Address());
    if (SUCCEEDED(hr)) hr = ReadChildren(inner.storage.Get(), &inner.children);
    if (FAILED(hr)) {
      return Fail("cannot list " + DisplayPath(PathOf(levels)) + " in " + file.shown, hr);
    }
    levels.push_back(std::move(inner));
  }
  if (json) {
    writer.EndArray();
    writer.EndObject();
    std::fputs((writer.Text() + "\n").c_str(), stdout);
  }
  if (std::fflush(stdout) != 0) return Fail("cannot write the listing");
  return kExitOk;
}

}  // namespace morvanite::tools
