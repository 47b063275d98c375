// The compound files the interchange checks write, and the change they make to an existing one.
// Each goes only through the structured-storage API, so the same code runs against the system's
// own implementation on Windows and against ours elsewhere, and both must end with equal trees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"

namespace morvanite::interchange {

// The scenario names WriteScenario knows, in the order they are usually run.
const std::vector<std::string_view>& ScenarioNames();

// Creates the file at path (replacing one there) with the named scenario's tree.
// E_INVALIDARG for an unknown name; else the first failing call's result.
HRESULT WriteScenario(std::string_view name, const OLECHAR* path);

// Changes an existing file in a fixed way that depends only on its tree: streams grown past the
// mini-stream cutoff, halved, overwritten in the middle, elements destroyed, a storage given a new
// class, and new elements added. *touched gets the path of every element changed, destroyed or
// added (see PathText), so that everything else can be checked to be as it was.
HRESULT ModifyFile(const OLECHAR* path, std::vector<std::string>* touched);

}  // namespace morvanite::interchange
