// The directory records of a loaded file, for the engine's own units that read the whole layout
// (the sector map, the compacted copy) and for white-box tests. The storage and stream objects
// work on elements (element.h) and never include this.
#pragma once

#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/directory.h"

namespace morvanite::cfb {

struct DirectoryProbe {
  static const Directory& Of(const CompoundFile& file) { return file.m_dir; }
};

}  // namespace morvanite::cfb
