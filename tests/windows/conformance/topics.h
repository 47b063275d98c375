// The probes of each topic, in the order they run. A topic's expected lines are
// expected/TOPIC.txt.
#pragma once

#include <span>
#include <string_view>

#include "tests/windows/conformance/probe.h"

namespace morvanite::conformance {

// Declares one function per topic, each handing back a span over that topic's probe table. Topic
// pairs a name with a pointer to such a function, so the table is reached only when the pointer is
// called. Neither member owns what it refers to, so names and tables must outlive their users, as
// file-scope constexpr arrays do.
struct Topic {
  std::string_view name;
  std::span<const Probe> (*probes)();
};

// The span is only a view, so the Topic array behind it must outlive the call.
std::span<const Topic> Topics();

std::span<const Probe> BasicProbes();
std::span<const Probe> EnumeratorProbes();
std::span<const Probe> PointerProbes();
std::span<const Probe> ModeProbes();
std::span<const Probe> CodeProbes();
std::span<const Probe> PathProbes();
std::span<const Probe> StateProbes();
std::span<const Probe> TimeProbes();
std::span<const Probe> StorageExProbes();
std::span<const Probe> ClassStreamProbes();
std::span<const Probe> OpenElementsProbes();
// Ten of the twelve entries instantiate one template, once per odd file; the last two look
// elements up by names the API cannot create.
std::span<const Probe> ToleranceProbes();
std::span<const Probe> CopyProbes();
std::span<const Probe> TransactedProbes();
std::span<const Probe> CreateModeProbes();
std::span<const Probe> SimpleProbes();
std::span<const Probe> LockBytesProbes();
std::span<const Probe> LockBytesModeProbes();
std::span<const Probe> TransactedStorageProbes();
std::span<const Probe> SwmrProbes();
std::span<const Probe> CommitCounterProbes();

}  // namespace morvanite::conformance
