#include "tools/report.h"

#include <cstdio>
#include <string>

#include "tools/hresult_text.h"
#include "tools/progress.h"

namespace morvanite::tools {

int Fail(std::string_view what, HRESULT hr) {
  EndProgressLine();
  const std::string code = HresultText(hr);
  std::fprintf(stderr, "morvanite-stg: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               code.c_str());
  return kExitFailure;
}

int Fail(std::string_view what) {
  EndProgressLine();
  std::fprintf(stderr, "morvanite-stg: %.*s\n", static_cast<int>(what.size()), what.data());
  return kExitFailure;
}

}  // namespace morvanite::tools
