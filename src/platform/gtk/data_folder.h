#pragma once

#include <string>
#include <vector>

namespace kavo::gtk {

// Why the engine's data folders (cookies, stored pages, the cache) cannot
// take what it writes: created if missing, then a scratch file of the size
// of a small cookie store's journal is written and removed. Empty when every
// folder can. The engine itself goes on without them (a full or read-only
// disk): cookies set in that run are lost, nothing stored earlier is
// touched.
std::string DataFolderProblem(const std::vector<std::string>& folders);

}  // namespace kavo::gtk
