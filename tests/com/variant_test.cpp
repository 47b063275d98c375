#include <gtest/gtest.h>

#include "platform/com.h"

namespace morvanite::testing {
namespace {

// Counts its references; its last Release records what the variant held at that moment.
class CCountingUnknown final : public IUnknown {
 public:
  explicit CCountingUnknown(const VARIANT* watched) : m_watched(watched) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID /*riid*/, void** ppvObject) override {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    if (--m_references == 0) m_type_at_last_release = m_watched->vt;
    return m_references;
  }
  ULONG References() const { return m_references; }
  VARTYPE TypeAtLastRelease() const { return m_type_at_last_release; }

 private:
  const VARIANT* m_watched;
  ULONG m_references = 1;
  VARTYPE m_type_at_last_release = 0xFFFF;
};

TEST(Variant, InitMakesItEmpty) {
  VARIANT variant{};
  variant.vt = VT_I4;
  VariantInit(&variant);
  EXPECT_EQ(V_VT(&variant), VT_EMPTY);
}

TEST(Variant, ClearReleasesTheReferenceOnce) {
  VARIANT variant{};
  CCountingUnknown object(&variant);
  V_VT(&variant) = VT_UNKNOWN;
  V_UNKNOWN(&variant) = &object;
  EXPECT_EQ(VariantClear(&variant), S_OK);
  EXPECT_EQ(object.References(), 0U);
  EXPECT_EQ(V_VT(&variant), VT_EMPTY);
  // Emptied before the release, so the releasing object never sees itself still held.
  EXPECT_EQ(object.TypeAtLastRelease(), VT_EMPTY);
  EXPECT_EQ(VariantClear(&variant), S_OK);  // a second clear releases nothing
  EXPECT_EQ(object.References(), 0U);
}

TEST(Variant, ClearEmptiesValuesThatOwnNothing) {
  for (const VARTYPE type : {VT_EMPTY, VT_NULL, VT_I4, VT_UNKNOWN}) {
    VARIANT variant{};
    V_VT(&variant) = type;
    V_UNKNOWN(&variant) = nullptr;  // for VT_UNKNOWN: a null reference is allowed
    EXPECT_EQ(VariantClear(&variant), S_OK) << type;
    EXPECT_EQ(V_VT(&variant), VT_EMPTY) << type;
  }
}

TEST(Variant, ClearRefusesWhatItCannotClear) {
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
  // A string, a by-reference value and no type at all: refused and left as they are.
  for (const VARTYPE type : {VARTYPE{8}, VARTYPE{0x4003}, VARTYPE{0x7FFF}}) {
    VARIANT variant{};
    CCountingUnknown object(&variant);
    V_VT(&variant) = type;
    V_UNKNOWN(&variant) = &object;
    EXPECT_EQ(VariantClear(&variant), DISP_E_BADVARTYPE) << type;
    EXPECT_EQ(V_VT(&variant), type);
    EXPECT_EQ(object.References(), 1U);
  }
}

}  // namespace
}  // namespace morvanite::testing
