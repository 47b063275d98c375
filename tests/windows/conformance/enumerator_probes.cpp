// IEnumSTATSTG over a storage that changes while the enumerator is out: which elements Next
// hands out after creations, destructions and renames before and after its place, the order of
// names, Skip, Reset and Clone, and what Next answers for its counts.
#include <cstdio>
#include <initializer_list>
#include <string>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

// Runs small experiments on compound file enumerators and writes down what Windows answers,
// without judging any answer as right or wrong. Each probe builds its file through FileWith or
// stops, takes an enumerator through Enum, and then steps it with NextOne or runs it out with
// Rest, while Create, Destroy and renames change the storage in between. The order of those calls
// is the experiment, since the enumerator's place decides what a change can show. Rest leaves its
// enumerator at the end, so a second pass needs a Reset first. EnumeratorProbes hands the table of
// probes to the caller.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Elements inside a storage have to be opened with exclusive sharing, whatever the root was opened
// with.
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// A new file holding an empty stream of each name, or null (the failure reported).
InterfaceRef<IStorage> FileWith(Report& report, const Scratch& scratch,
                                std::initializer_list<const char*> names) {
  InterfaceRef<IStorage> root;
  const OleString path = scratch.Path("a.stg");
  if (FAILED(report.Call("StgCreateDocfile",
                         StgCreateDocfile(path.c_str(), kCreate, 0, root.Address())))) {
    return {};
  }
  // Each stream is released at the end of its round. A failed creation is reported but does not
  // stop the rest, so the returned file may hold fewer names than asked for; successes add no
  // lines to the report.
  for (const char* name : names) {
    InterfaceRef<IStream> stream;
    const HRESULT hr = root->CreateStream(Wide(name).c_str(), kChild, 0, 0, stream.Address());
    if (FAILED(hr)) report.Call(std::string("CreateStream(") + name + ")", hr);
  }
  return root;
}

InterfaceRef<IEnumSTATSTG> Enum(Report& report, IStorage* storage) {
  InterfaceRef<IEnumSTATSTG> elements;
  report.Call("EnumElements", storage->EnumElements(0, nullptr, 0, elements.Address()));
  return elements;
}

// The stream is released on return, so the new element is not held open while the enumeration goes
// on.
void Create(Report& report, IStorage* storage, const char* name) {
  InterfaceRef<IStream> stream;
  report.Call(std::string("CreateStream(") + name + ")",
              storage->CreateStream(Wide(name).c_str(), kChild, 0, 0, stream.Address()));
}

void Destroy(Report& report, IStorage* storage, const char* name) {
  report.Call(std::string("DestroyElement(") + name + ")",
              storage->DestroyElement(Wide(name).c_str()));
}

// One Next(1): its result and the name it handed out, which the caller frees.
void NextOne(Report& report, IEnumSTATSTG* elements) {
  STATSTG stat{};
  // 7 is a count that Next(1) cannot give, so a call that leaves the count untouched shows as 7
  // and not as a believable 0. It also keeps the name from being read below.
  ULONG fetched = 7;
  report.Call("Next(1)", elements->Next(1, &stat, &fetched));
  report.Value("fetched", fetched);
  if (fetched == 1) {
    report.Value("name", interchange::Escape(stat.pwcsName));
    CoTaskMemFree(stat.pwcsName);
  }
}

// Next(1) until it stops: the names in one line, "-" for none.
void Rest(Report& report, IEnumSTATSTG* elements, std::string_view what) {
  std::string names;
  STATSTG stat{};
  ULONG fetched = 0;
  HRESULT hr = S_OK;
  // Both conditions must hold before the name is read. The result and count of the call that ended
  // the loop stay in hr and fetched for the report below.
  while ((hr = elements->Next(1, &stat, &fetched)) == S_OK && fetched == 1) {
    if (!names.empty()) names += ' ';
    names += interchange::Escape(stat.pwcsName);
    CoTaskMemFree(stat.pwcsName);
  }
  report.Value(what, names.empty() ? "-" : names);
  report.Call("last Next", hr);
  report.Value("last fetched", fetched);
}

void NameOrder(Report& report, const Scratch& scratch) {
  // The names mix lengths, cases and punctuation to show which rule decides. Shorter first and
  // then by uppercase letters gives A c z _ { a0 Ab bb Zz aB1; folding to lowercase instead would
  // put _ before A.
  InterfaceRef<IStorage> root =
      FileWith(report, scratch, {"bb", "A", "c", "Ab", "aB1", "_", "z", "Zz", "a0", "{"});
  if (!root) return;
  InterfaceRef<IEnumSTATSTG> elements = Enum(report, root.Get());
  if (elements) Rest(report, elements.Get(), "names");
}

void CreatedAfterEnum(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root = FileWith(report, scratch, {"b", "d"});
  if (!root) return;
  InterfaceRef<IEnumSTATSTG> elements = Enum(report, root.Get());
  if (!elements) return;
  Create(report, root.Get(), "late");
  Rest(report, elements.Get(), "names");
  // The first pass ran to the end. The second shows whether Reset changes which elements are seen.
  report.Call("Reset", elements->Reset());
  Rest(report, elements.Get(), "after Reset");
}

void CreatedAroundPlace(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root = FileWith(report, scratch, {"b", "d", "f"});
  if (!root) return;
  InterfaceRef<IEnumSTATSTG> elements = Enum(report, root.Get());
  if (!elements) return;
  NextOne(report, elements.Get());  // b
  NextOne(report, elements.Get());  // d
  Create(report, root.Get(), "a");  // before the place
  Create(report, root.Get(), "c");  // before the place
  Create(report, root.Get(), "e");  // after it
  Create(report, root.Get(), "g");  // after it
  // The place is between d and f. An enumerator reading the live storage onward from d gives "e f
  // g"; one holding the list from its creation gives only "f".
  Rest(report, elements.Get(), "names");
}

void DestroyedAroundPlace(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root = FileWith(report, scratch, {"a", "b", "c", "d", "e", "f"});
  if (!root) return;
  InterfaceRef<IEnumSTATSTG> elements = Enum(report, root.Get());
  if (!elements) return;
  NextOne(report, elements.Get());   // a
  NextOne(report, elements.Get());   // b
  Destroy(report, root.Get(), "b");  // the element last handed out
  Destroy(report, root.Get(), "c");  // the next one
  Destroy(report, root.Get(), "a");  // one before
  NextOne(report, elements.Get());   // d
  Destroy(report, root.Get(), "d");  // last handed out, then made again
  Create(report, root.Get(), "d");
  // A place kept as the name d goes on with "e f"; a second d here would mean that the remade
  // element counts as new.
  Rest(report, elements.Get(), "names");
  report.Call("Reset", elements->Reset());
  Rest(report, elements.Get(), "after Reset");
  // Everything gone: the enumerator of an empty storage.
  for (const char* name : {"d", "e", "f"}) Destroy(report, root.Get(), name);
  report.Call("Reset", elements->Reset());
  // All six original names and the remade d are destroyed by now, so a live reading gives "-",
  // while a list kept from before would still name elements.
  Rest(report, elements.Get(), "emptied");
}

void RenamedAroundPlace(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root = FileWith(report, scratch, {"b", "d", "f", "h"});
  if (!root) return;
  InterfaceRef<IEnumSTATSTG> elements = Enum(report, root.Get());
  if (!elements) return;
  NextOne(report, elements.Get());  // b
  NextOne(report, elements.Get());  // d
  report.Call("RenameElement(b,g)",
              root->RenameElement(Wide("b").c_str(), Wide("g").c_str()));  // behind to ahead
  report.Call("RenameElement(f,a)",
              root->RenameElement(Wide("f").c_str(), Wide("a").c_str()));  // ahead to behind
  report.Call("RenameElement(d,c)",
              root->RenameElement(Wide("d").c_str(), Wide("c").c_str()));  // the last one out
  // The storage now holds a, c, g and h. Reading it live onward from the name d gives "g h": the
  // stream first seen as b comes out again as g, and the one renamed from f to a is never seen.
  Rest(report, elements.Get(), "names");
}

void NextCounts(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root = FileWith(report, scratch, {"a", "b", "c"});
  if (!root) return;
  InterfaceRef<IEnumSTATSTG> elements = Enum(report, root.Get());
  if (!elements) return;
  STATSTG stats[4]{};
  ULONG fetched = 7;
  report.Call("Next(0)", elements->Next(0, stats, &fetched));
  report.Value("fetched", fetched);
  report.Call("Next(0, null fetched)", elements->Next(0, stats, nullptr));
  // The contract of Next allows a null count only when one element is asked for, so this call and
  // the one above test the refusal.
  report.Call("Next(2, null fetched)", elements->Next(2, stats, nullptr));
  // An "a" here means that the place stayed at the start; a "c" means that two elements were used
  // up.
  NextOne(report, elements.Get());  // whether the refused calls moved the place
  report.Call("Reset", elements->Reset());
  // With no count to look at, S_OK alone says that stats[0] was filled and has a name to free.
  if (report.Call("Next(1, null fetched)", elements->Next(1, stats, nullptr)) == S_OK) {
    report.Value("name", interchange::Escape(stats[0].pwcsName));
    CoTaskMemFree(stats[0].pwcsName);
  }
  fetched = 7;
  // One of three elements is already taken, so four are asked for where two remain, which tests a
  // partly filled array.
  report.Call("Next(4)", elements->Next(4, stats, &fetched));
  report.Value("fetched", fetched);
  // The bound of 4 keeps the loop inside stats if the call leaves fetched at 7.
  for (ULONG i = 0; i < fetched && i < 4; ++i) {
    report.Value("name", interchange::Escape(stats[i].pwcsName));
    CoTaskMemFree(stats[i].pwcsName);
  }
  fetched = 7;
  report.Call("Next(1) at the end", elements->Next(1, stats, &fetched));
  report.Value("fetched", fetched);
  report.Call("Next(1, null fetched) at the end", elements->Next(1, stats, nullptr));
}

void SkipAndClone(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root = FileWith(report, scratch, {"a", "b", "c", "d"});
  if (!root) return;
  InterfaceRef<IEnumSTATSTG> elements = Enum(report, root.Get());
  if (!elements) return;
  report.Call("Skip(0)", elements->Skip(0));
  report.Call("Skip(1)", elements->Skip(1));
  NextOne(report, elements.Get());  // b
  InterfaceRef<IEnumSTATSTG> clone;
  // The clone starts from the original's place, just after b. From here the two are stepped
  // separately to show whether moving one moves the other.
  report.Call("Clone", elements->Clone(clone.Address()));
  if (!clone) return;
  Create(report, root.Get(), "bb");  // ahead of both
  NextOne(report, clone.Get());
  NextOne(report, elements.Get());
  // At most two elements are left for the clone, so this skip runs past the end, and the NextOne
  // after it shows where that leaves the place.
  report.Call("Skip(5)", clone->Skip(5));
  NextOne(report, clone.Get());
  Rest(report, elements.Get(), "original");
  report.Call("Reset clone", clone->Reset());
  // The storage holds a, b, c, d and bb, so five uses up exactly all of them, and the skip of six
  // further down asks for one too many.
  report.Call("Skip(5) from the start", clone->Skip(5));
  Rest(report, clone.Get(), "clone");
  report.Call("Reset clone", clone->Reset());
  report.Call("Skip(6) from the start", clone->Skip(6));
  report.Call("Skip(0) at the end", clone->Skip(0));
}

// The enumerator of a substorage walks that storage's elements only; Stat fields come along.
void SubstorageFields(Report& report, const Scratch& scratch) {
  InterfaceRef<IStorage> root = FileWith(report, scratch, {"top"});
  if (!root) return;
  InterfaceRef<IStorage> sub;
  report.Call("CreateStorage(D)",
              root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, sub.Address()));
  if (!sub) return;
  InterfaceRef<IStream> stream;
  report.Call("CreateStream(D/s)",
              sub->CreateStream(Wide("s").c_str(), kChild, 0, 0, stream.Address()));
  if (stream) {
    ULONG written = 0;
    // Three bytes give the stream a size that can be recognized among the fields reported below.
    report.Call("Write(3)", stream->Write("abc", 3, &written));
  }
  InterfaceRef<IStorage> inner;
  report.Call("CreateStorage(D/E)",
              sub->CreateStorage(Wide("E").c_str(), kChild, 0, 0, inner.Address()));
  InterfaceRef<IEnumSTATSTG> elements = Enum(report, sub.Get());
  if (!elements) return;
  STATSTG stat{};
  ULONG fetched = 0;
  // The name is freed in each round because the next call overwrites the pointer in stat.
  while (elements->Next(1, &stat, &fetched) == S_OK) {
    report.Value("name", interchange::Escape(stat.pwcsName));
    report.Value("type", stat.type);
    report.Value("size", stat.cbSize.QuadPart);
    CoTaskMemFree(stat.pwcsName);
  }
  // A stream created in the root after the enumerator was made is not among D's.
  Create(report, root.Get(), "F");
  // The loop above ran to the end, so without this the last pass would start there and could not
  // show whether F is left out.
  report.Call("Reset", elements->Reset());
  Rest(report, elements.Get(), "names");
}

constexpr Probe kProbes[] = {
    {"name-order", NameOrder},
    {"created-after-enum", CreatedAfterEnum},
    {"created-around-place", CreatedAroundPlace},
    {"destroyed-around-place", DestroyedAroundPlace},
    {"renamed-around-place", RenamedAroundPlace},
    {"next-counts", NextCounts},
    {"skip-and-clone", SkipAndClone},
    {"substorage-fields", SubstorageFields},
};

}  // namespace

// The span points into a constant array with static lifetime, so it stays valid after the call.
std::span<const Probe> EnumeratorProbes() { return kProbes; }

}  // namespace morvanite::conformance
