// SetStateBits and SetClass: how the mask selects the bits set, on the root and on a storage inside
// it, what Stat and the enumerator report, and what a storage opened for reading answers.
//
// The stand-in keeps the bits in the open object only (the enumerator and a reopened file see
// none), and changes a storage opened for reading; Windows documents the bits as stored in the
// storage and STG_E_ACCESSDENIED for a storage the caller may not change. Those lines print the
// documented answers (Report::Documented).
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadChild = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr CLSID kClass = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<std::uint32_t>(value));
  return text;
}

// The storage's state bits by Stat; documented, when given, is the value Windows documents.
void Bits(Report& report, std::string_view what, IStorage* storage,
          std::optional<DWORD> documented = std::nullopt) {
  STATSTG stat{};
  if (SUCCEEDED(report.Call(std::string(what) + " Stat", storage->Stat(&stat, STATFLAG_NONAME)))) {
    const std::string line = std::string(what) + " state bits";
    if (documented) {
      report.Documented(line, Hex(*documented), Hex(stat.grfStateBits));
    } else {
      report.Value(line, Hex(stat.grfStateBits));
    }
  }
}

// The state bits the storage's enumerator reports for its element name, which Windows documents
// as documented.
void EnumBits(Report& report, IStorage* storage, std::string_view name, DWORD documented) {
  STATSTG stat{};
  if (FindElement(storage, name, &stat)) {
    report.Documented("enumerated " + std::string(name) + " state bits", Hex(documented),
                      Hex(stat.grfStateBits));
  } else {
    report.Value("enumerated " + std::string(name), "missing");
  }
}

struct MaskCase {
  DWORD bits;
  DWORD mask;
};

// Each call from the state the previous one left.
constexpr MaskCase kMaskCases[] = {
    {0xF0F0F0F0, 0xFFFFFFFF}, {0x0000FFFF, 0x00FF00FF}, {0xFFFFFFFF, 0},
    {0, 0xF0000000},          {0x12345678, 0x0000FFFF},
};

// What the mask cases leave from zero: the bits the mask selects are set from bits, the others
// kept.
constexpr DWORD kMasked = [] {
  DWORD state = 0;
  for (const MaskCase& c : kMaskCases) state = (state & ~c.mask) | (c.bits & c.mask);
  return state;
}();

void Masks(Report& report, IStorage* storage, std::string_view what) {
  for (const MaskCase& c : kMaskCases) {
    report.Call(std::string(what) + " SetStateBits(" + Hex(c.bits) + ", " + Hex(c.mask) + ")",
                storage->SetStateBits(c.bits, c.mask));
    Bits(report, what, storage);
  }
}

// The mask on the root and on a substorage; what a reopened file holds.
void Mask(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!CreateFile(report, path, &root)) return;
    Bits(report, "root", root.Get());
    Masks(report, root.Get(), "root");
    InterfaceRef<IStorage> child;
    report.Call("CreateStorage(D)",
                root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address()));
    if (!child) return;
    Bits(report, "D", child.Get());
    Masks(report, child.Get(), "D");
    child = nullptr;
    EnumBits(report, root.Get(), "D", kMasked);
  }
  InterfaceRef<IStorage> root;
  if (!OpenToRead(report, path, &root)) return;
  Bits(report, "reopened root", root.Get(), kMasked);
  EnumBits(report, root.Get(), "D", kMasked);
}

// A change Windows documents as refused in a storage opened for reading.
void Refused(Report& report, std::string_view what, HRESULT hr) {
  report.Documented(what, "STG_E_ACCESSDENIED", ResultName(hr));
}

// A root opened for reading, and a storage opened for reading in a root opened for writing.
void ReadOnly(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!CreateFile(report, path, &root)) return;
    InterfaceRef<IStorage> child;
    root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address());
    child = nullptr;
    report.Call("OpenStorage(D, read)", root->OpenStorage(Wide("D").c_str(), nullptr, kReadChild,
                                                          nullptr, 0, child.Address()));
    if (child) {
      Refused(report, "read D SetStateBits", child->SetStateBits(1, 1));
      Refused(report, "read D SetClass", child->SetClass(kClass));
      Refused(report, "read D SetElementTimes(null)",
              child->SetElementTimes(nullptr, nullptr, nullptr, nullptr));
      Bits(report, "read D", child.Get(), 0);
    }
  }
  InterfaceRef<IStorage> root;
  if (!OpenToRead(report, path, &root)) return;
  Refused(report, "read root SetStateBits", root->SetStateBits(1, 1));
  Refused(report, "read root SetStateBits(mask 0)", root->SetStateBits(1, 0));
  Refused(report, "read root SetClass", root->SetClass(kClass));
  Bits(report, "read root", root.Get(), 0);
}

constexpr Probe kProbes[] = {
    {"mask", Mask},
    {"read-only", ReadOnly},
};

}  // namespace

std::span<const Probe> StateProbes() { return kProbes; }

}  // namespace morvanite::conformance
