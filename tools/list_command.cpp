#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tools/commands.h"
#include "tools/element_facts.h"
#include "tools/element_path.h"
#include "tools/json_writer.h"
#include "tools/report.h"
#include "tools/tree_walk.h"

namespace morvanite::tools {
namespace {

std::string ClassText(const CLSID& clsid) {
  return clsid == CLSID_NULL ? "" : "  " + ClsidText(clsid);
}

// Two spaces a level show the tree at a glance, up to a depth where they would make the output
// grow with the square of the nesting; below it the line starts with the depth as a number.
// Either way the depth reads back exactly: indented lines start with a space, and no name shown
// does (DisplayName escapes a leading one); numbered ones start with a digit. The JSON listing
// gives paths to the same depth, and below it the depth and the name, for the same reason.
constexpr std::size_t kIndentedDepth = 16;

// One element of the JSON listing: its path as names, so that no escape needs reading back, or
// below kIndentedDepth its depth and name, its parent being the element before it one level up.
void JsonElement(std::span<const OleString> path, DWORD type, std::uint64_t size,
                 const CLSID& clsid, JsonWriter* json) {
  json->BeginObject();
  if (path.size() <= kIndentedDepth) {
    json->Key("path");
    json->BeginArray();
    for (const OleString& name : path) json->String(name);
    json->EndArray();
  } else {
    json->Key("depth");
    json->Number(path.size());
    json->Key("name");
    json->String(path.back());
  }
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

std::string Line(std::size_t depth, const ElementInfo& child) {
  std::string line =
      depth <= kIndentedDepth ? std::string(2 * depth, ' ') : std::to_string(depth) + ' ';
  line += DisplayName(child.name);
  switch (child.type) {
    case STGTY_STREAM:
      line += "  stream " + std::to_string(child.size);
      break;
    case STGTY_STORAGE:
      line += "  storage" + ClassText(child.metadata.clsid);
      break;
    default:
      line += "  type " + std::to_string(child.type);
      break;
  }
  return line + '\n';
}

// Each element as a line, or as an element of the JSON listing when there is one: the walk's
// storage as the root, and what the walk cannot read after the line that names it.
class ListVisitor : public TreeVisitor {
 public:
  ListVisitor(const FileArgument& file, JsonWriter* json) : m_file(file), m_json(json) {}

  int Stream(IStorage* /*parent*/, const ElementInfo& stream,
             std::span<const OleString> path) override {
    Show(stream, path);
    return kExitOk;
  }
  int Enter(IStorage* /*storage*/, const ElementInfo& info,
            std::span<const OleString> path) override {
    Show(info, path);
    return kExitOk;
  }
  int Leave(IStorage* /*storage*/, const ElementInfo& /*info*/,
            std::span<const OleString> /*path*/) override {
    return kExitOk;
  }
  // Shown by its type's number, and the listing goes on.
  int Other(const ElementInfo& info, std::span<const OleString> path,
            const std::string& /*where*/) override {
    Show(info, path);
    return kExitOk;
  }
  int Unreadable(const ElementInfo& info, std::span<const OleString> path, const std::string& where,
                 HRESULT hr) override {
    Show(info, path);
    if (path.empty()) return Fail("cannot list the root of " + m_file.shown, hr);
    return Fail("cannot list " + DisplayPath(path) + " " + where, hr);
  }

 private:
  void Show(const ElementInfo& info, std::span<const OleString> path) {
    // The root is a storage whatever its record says.
    const DWORD type = path.empty() ? static_cast<DWORD>(STGTY_STORAGE) : info.type;
    if (m_json != nullptr) {
      // Out as it goes, so that the listing of a large tree is never held whole.
      JsonElement(path, type, info.size, info.metadata.clsid, m_json);
      std::fputs(m_json->Take().c_str(), stdout);
    } else if (path.empty()) {
      std::fputs(("/  storage" + ClassText(info.metadata.clsid) + "\n").c_str(), stdout);
    } else {
      std::fputs(Line(path.size(), info).c_str(), stdout);
    }
  }

  const FileArgument& m_file;
  JsonWriter* m_json;
};

}  // namespace

int ListCommand(const FileArgument& file, bool json) {
  InterfaceRef<IStorage> root;
  ElementInfo top;
  if (const int status = OpenRootToRead(file, &root, &top); status != kExitOk) return status;
  JsonWriter writer;
  if (json) {
    writer.BeginObject();
    writer.Key("elements");
    writer.BeginArray();
  }
  ListVisitor visitor(file, json ? &writer : nullptr);
  if (const int status = WalkTree(root.Get(), top, visitor, "in " + file.shown);
      status != kExitOk) {
    return status;
  }
  if (json) {
    writer.EndArray();
    writer.EndObject();
    std::fputs((writer.Take() + "\n").c_str(), stdout);
  }
  if (std::fflush(stdout) != 0) return Fail("cannot write the listing");
  return kExitOk;
}

}  // namespace morvanite::tools
