// conformance: runs the structured-storage probes and prints what each observes.
//   conformance DIR TOPIC...    runs each topic's probes, keeping files under DIR (a path the
//                               storage API takes, such as C:\conformance, which must exist)
//   conformance topics          lists the topics
// Each probe's lines follow a "== TOPIC/PROBE" line. Exit code 0 once every probe ran, 2 on a
// usage error; what the probes observed is for the caller to compare.
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/com.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {

std::span<const Topic> Topics() {
  static constexpr Topic kTopics[] = {
      {"basic", BasicProbes},
      {"enumerators", EnumeratorProbes},
      {"pointers", PointerProbes},
      {"modes", ModeProbes},
      {"codes", CodeProbes},
      {"paths", PathProbes},
      {"state", StateProbes},
      {"times", TimeProbes},
      {"storage-ex", StorageExProbes},
      {"class-streams", ClassStreamProbes},
      {"open-elements", OpenElementsProbes},
      {"tolerance", ToleranceProbes},
      {"copy", CopyProbes},
      {"transacted", TransactedProbes},
      {"create-modes", CreateModeProbes},
      {"simple", SimpleProbes},
      {"lock-bytes", LockBytesProbes},
      {"lock-bytes-modes", LockBytesModeProbes},
      {"transacted-storages", TransactedStorageProbes},
      {"swmr", SwmrProbes},
      {"commit-counter", CommitCounterProbes},
  };
  return kTopics;
}

namespace {

const Topic* FindTopic(std::string_view name) {
  for (const Topic& topic : Topics()) {
    if (topic.name == name) return &topic;
  }
  return nullptr;
}

int Usage() {
  std::fputs("usage: conformance DIR TOPIC... | topics\n", stderr);
  return 2;
}

int Run(const std::vector<std::string_view>& args) {
  if (args.size() == 1 && args[0] == "topics") {
    for (const Topic& topic : Topics()) {
      std::printf("%.*s\n", static_cast<int>(topic.name.size()), topic.name.data());
    }
    return 0;
  }
  OleString directory;
  if (args.size() < 2 || !interchange::WidenAscii(args[0], &directory)) return Usage();
  std::vector<const Topic*> topics;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const Topic* topic = FindTopic(args[i]);
    if (topic == nullptr) return Usage();
    topics.push_back(topic);
  }
  Report report(stdout);
  for (const Topic* topic : topics) {
    for (const Probe& probe : topic->probes()) {
      std::printf("== %.*s/%.*s\n", static_cast<int>(topic->name.size()), topic->name.data(),
                  static_cast<int>(probe.name.size()), probe.name.data());
      probe.run(report, Scratch(directory, probe.name));
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace
}  // namespace morvanite::conformance

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  OleInitialize(nullptr);
  const int status = morvanite::conformance::Run(args);
  OleUninitialize();
  return status;
}
