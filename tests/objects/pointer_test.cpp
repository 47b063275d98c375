// Null pointer arguments: every pointer of every method of the storage, stream and enumerator
// objects, and of the functions that make a root, as one table of what each call answers and
// what a failed call leaves in its out pointer. The conformance topic "pointers" holds the same
// calls against the system's answers, where its stand-in can answer them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/objects/objects_fixture.h"

namespace morvanite::testing {
namespace {

// What every case calls into: a file with the stream S open (holding "hello", its seek pointer
// at the start), the stream T and the storage D closed, an enumerator of the root, and a second
// file's root and stream to copy to.
struct Objects {
  // Kept beside the open root because two rows for the root-making functions need a name: one
  // opens this very file, the other adds a suffix to get a name SetUp didn't make.
  std::u16string path;
  // Members are destroyed in reverse order, so dest_stream, dest, elements and stream let go of
  // their objects before root does.
  InterfaceRef<IStorage> root;
  InterfaceRef<IStream> stream;
  InterfaceRef<IEnumSTATSTG> elements;
  InterfaceRef<IStorage> dest;
  InterfaceRef<IStream> dest_stream;
};

// Rows hold plain function pointers, so a lambda can't capture: everything it uses comes in
// through o or out. The label in what also becomes the test's name and must differ between rows,
// hence "CopyTo null dest" and "CopyTo null dest of a stream".
struct NullCase {
  const char* what;
  HRESULT (*call)(Objects& o, void** out);
  HRESULT expected;
  // The default lets a row end after its expected code. Those rows ignore the out argument, so the
  // test body checks nothing about it.
  bool has_out = false;  // out is an out pointer, which a failure leaves null
};

// googletest finds this overload by argument-dependent lookup, so a failing case prints its label
// instead of the struct's raw bytes.
void PrintTo(const NullCase& c, std::ostream* out) { *out << c.what; }

// Gives the test body's single void* the type a call wants, so IStream and IStorage rows fit one
// signature.
template <typename T>
T** As(void** out) {
  return reinterpret_cast<T**>(out);
}

// The code for a null differs by method and can't be carried over from a neighbour: a null name is
// STG_E_INVALIDNAME to CreateStream, E_INVALIDARG to OpenStream and STG_E_INVALIDPOINTER to
// DestroyElement. googletest builds a new fixture for each row, so a row that writes or copies
// doesn't disturb the next.
const NullCase kCases[] = {
    // IStorage
    {"CreateStream null name",
     [](Objects& o, void** out) {
       return o.root->CreateStream(nullptr, kElementWrite, 0, 0, As<IStream>(out));
     },
     STG_E_INVALIDNAME, true},
    {"CreateStream null out",
     [](Objects& o, void**) { return o.root->CreateStream(u"N", kElementWrite, 0, 0, nullptr); },
     STG_E_INVALIDPOINTER},
    {"OpenStream null name",
     [](Objects& o, void** out) {
       // The second null is the reserved parameter, which has to be null in a valid call too; only
       // the name is wrong here.
       return o.root->OpenStream(nullptr, nullptr, kElementWrite, 0, As<IStream>(out));
     },
     E_INVALIDARG, true},
    {"OpenStream null out",
     [](Objects& o, void**) {
       // T exists and is closed, so nothing but the out pointer stands in the way; S is already
       // open through the fixture.
       return o.root->OpenStream(u"T", nullptr, kElementWrite, 0, nullptr);
     },
     STG_E_INVALIDPOINTER},
    {"CreateStorage null name",
     [](Objects& o, void** out) {
       return o.root->CreateStorage(nullptr, kElementWrite, 0, 0, As<IStorage>(out));
     },
     STG_E_INVALIDNAME, true},
    {"CreateStorage null out",
     [](Objects& o, void**) { return o.root->CreateStorage(u"N", kElementWrite, 0, 0, nullptr); },
     STG_E_INVALIDPOINTER},
    {"OpenStorage null name",
     [](Objects& o, void** out) {
       return o.root->OpenStorage(nullptr, nullptr, kElementWrite, nullptr, 0, As<IStorage>(out));
     },
     E_INVALIDARG, true},
    {"OpenStorage null out",
     [](Objects& o, void**) {
       return o.root->OpenStorage(u"D", nullptr, kElementWrite, nullptr, 0, nullptr);
     },
     STG_E_INVALIDPOINTER},
    {"CopyTo null dest",
     [](Objects& o, void**) { return o.root->CopyTo(0, nullptr, nullptr, nullptr); },
     STG_E_INVALIDPOINTER},
    {"CopyTo iids counted but null",
     [](Objects& o, void**) { return o.root->CopyTo(1, nullptr, nullptr, o.dest.Get()); },
     STG_E_INVALIDPOINTER},
    {"MoveElementTo null name",
     [](Objects& o, void**) {
       return o.root->MoveElementTo(nullptr, o.dest.Get(), u"X", STGMOVE_COPY);
     },
     STG_E_INVALIDNAME},
    {"MoveElementTo null dest",
     [](Objects& o, void**) { return o.root->MoveElementTo(u"T", nullptr, u"X", STGMOVE_COPY); },
     STG_E_INVALIDPOINTER},
    {"MoveElementTo null new name",
     [](Objects& o, void**) {
       return o.root->MoveElementTo(u"T", o.dest.Get(), nullptr, STGMOVE_COPY);
     },
     STG_E_INVALIDNAME},
    {"EnumElements null out",
     [](Objects& o, void**) { return o.root->EnumElements(0, nullptr, 0, nullptr); }, E_INVALIDARG},
    {"DestroyElement null name", [](Objects& o, void**) { return o.root->DestroyElement(nullptr); },
     STG_E_INVALIDPOINTER},
    {"RenameElement null old name",
     [](Objects& o, void**) { return o.root->RenameElement(nullptr, u"X"); }, STG_E_INVALIDNAME},
    {"RenameElement null new name",
     [](Objects& o, void**) { return o.root->RenameElement(u"T", nullptr); }, STG_E_INVALIDNAME},
    {"SetElementTimes null times",
     [](Objects& o, void**) { return o.root->SetElementTimes(u"T", nullptr, nullptr, nullptr); },
     S_OK},
    {"Stat null of a storage",
     [](Objects& o, void**) { return o.root->Stat(nullptr, STATFLAG_DEFAULT); },
     STG_E_INVALIDPOINTER},
    {"QueryInterface null out of a storage",
     [](Objects& o, void**) { return o.root->QueryInterface(IID_IStorage, nullptr); }, E_POINTER},
    // IStream
    {"Read null of nothing",
     [](Objects& o, void**) {
       // A length of zero doesn't excuse a null buffer: the expected code is the same as for 5
       // bytes below.
       ULONG read = 7;
       return o.stream->Read(nullptr, 0, &read);
     },
     STG_E_INVALIDPOINTER},
    {"Read null of 5",
     [](Objects& o, void**) {
       ULONG read = 7;
       return o.stream->Read(nullptr, 5, &read);
     },
     STG_E_INVALIDPOINTER},
    {"Read null count",
     [](Objects& o, void**) {
       // The stream holds exactly the five bytes of "hello" from its start, so the read can be
       // filled and the missing count is the only thing tested.
       char buffer[5];
       return o.stream->Read(buffer, 5, nullptr);
     },
     S_OK},
    {"Write null of nothing",
     [](Objects& o, void**) {
       ULONG written = 7;
       return o.stream->Write(nullptr, 0, &written);
     },
     STG_E_INVALIDPOINTER},
    {"Write null of 5",
     [](Objects& o, void**) {
       ULONG written = 7;
       return o.stream->Write(nullptr, 5, &written);
     },
     STG_E_INVALIDPOINTER},
    {"Write null count", [](Objects& o, void**) { return o.stream->Write("!", 1, nullptr); }, S_OK},
    {"Seek null position",
     [](Objects& o, void**) { return o.stream->Seek({0}, STREAM_SEEK_SET, nullptr); }, S_OK},
    {"CopyTo null dest of a stream",
     [](Objects& o, void**) {
       ULARGE_INTEGER read{};
       ULARGE_INTEGER written{};
       return o.stream->CopyTo(nullptr, {1}, &read, &written);
     },
     STG_E_INVALIDPOINTER},
    {"CopyTo null counts of a stream",
     [](Objects& o, void**) {
       return o.stream->CopyTo(o.dest_stream.Get(), {1}, nullptr, nullptr);
     },
     S_OK},
    {"Stat null of a stream",
     [](Objects& o, void**) { return o.stream->Stat(nullptr, STATFLAG_DEFAULT); },
     STG_E_INVALIDPOINTER},
    {"Clone null of a stream", [](Objects& o, void**) { return o.stream->Clone(nullptr); },
     STG_E_INVALIDPOINTER},
    {"QueryInterface null out of a stream",
     [](Objects& o, void**) { return o.stream->QueryInterface(IID_IStream, nullptr); }, E_POINTER},
    // IEnumSTATSTG
    {"Next null array",
     [](Objects& o, void**) {
       // The enumerator answers a null array or clone pointer with E_INVALIDARG, where a stream's
       // Read and Clone answer STG_E_INVALIDPOINTER.
       ULONG fetched = 7;
       return o.elements->Next(1, nullptr, &fetched);
     },
     E_INVALIDARG},
    {"Next null array and count",
     [](Objects& o, void**) { return o.elements->Next(1, nullptr, nullptr); }, E_INVALIDARG},
    {"Clone null of an enumerator", [](Objects& o, void**) { return o.elements->Clone(nullptr); },
     E_INVALIDARG},
    {"QueryInterface null out of an enumerator",
     [](Objects& o, void**) { return o.elements->QueryInterface(IID_IEnumSTATSTG, nullptr); },
     E_POINTER},
    // The functions that make a root
    {"StgCreateDocfile null out",
     [](Objects& o, void**) {
       // The suffix avoids file.stg, which root holds open, so the answer can't come from a clash
       // with it. The temporary string lives until the call returns.
       return StgCreateDocfile((o.path + u"-new").c_str(), kCreateMode, 0, nullptr);
     },
     STG_E_INVALIDPOINTER},
    {"StgOpenStorage null name",
     [](Objects&, void** out) {
       return StgOpenStorage(nullptr, nullptr, kReadMode, nullptr, 0, As<IStorage>(out));
     },
     STG_E_INVALIDNAME, true},
    {"StgOpenStorage null out",
     [](Objects& o, void**) {
       // root still has this file open, yet the expected code is the pointer's and not one about
       // sharing.
       return StgOpenStorage(o.path.c_str(), nullptr, kReadMode, nullptr, 0, nullptr);
     },
     STG_E_INVALIDPOINTER},
};

class NullArgumentTest : public StgTest, public ::testing::WithParamInterface<NullCase> {
 protected:
  // A fatal failure in here makes googletest skip the test body, so no row runs on a half-built
  // set of objects.
  void SetUp() override {
    m_objects.path = PathOf("file.stg");
    ASSERT_EQ(Create("file.stg", &m_objects.root), S_OK);
    IStorage* root = m_objects.root.Get();
    ASSERT_EQ(root->CreateStream(u"S", kElementWrite, 0, 0, m_objects.stream.Address()), S_OK);
    ASSERT_EQ(PutStream(root, u"T", "t"), S_OK);
    // Released when SetUp returns, which leaves D closed for the OpenStorage row.
    InterfaceRef<IStorage> d;
    ASSERT_EQ(root->CreateStorage(u"D", kElementWrite, 0, 0, d.Address()), S_OK);
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, m_objects.elements.Address()), S_OK);
    ASSERT_EQ(Create("dest.stg", &m_objects.dest), S_OK);
    ASSERT_EQ(
        m_objects.dest->CreateStream(u"U", kElementWrite, 0, 0, m_objects.dest_stream.Address()),
        S_OK);
    ASSERT_EQ(WriteAll(m_objects.stream.Get(), "hello"), S_OK);
    // Writing left the position at 5, the end; without this seek the Read and CopyTo rows would
    // find no bytes.
    ASSERT_EQ(m_objects.stream->Seek({0}, STREAM_SEEK_SET, nullptr), S_OK);
  }

  Objects m_objects;
};

TEST_P(NullArgumentTest, AnswersAsWindowsAndLeavesOutNull) {
  const NullCase& c = GetParam();
  // out starts as a non-null address, so finding it null afterwards shows that the failed call
  // itself cleared it.
  int sentinel = 0;
  void* out = &sentinel;
  EXPECT_EQ(c.call(m_objects, &out), c.expected);
  if (c.has_out) {
    EXPECT_EQ(out, nullptr);
  }
}

// The labels contain spaces, which googletest doesn't accept in test names, so they go through
// TestName first.
INSTANTIATE_TEST_SUITE_P(Table, NullArgumentTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return TestName(info.param.what); });

}  // namespace
}  // namespace morvanite::testing
