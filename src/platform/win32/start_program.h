#pragma once

// Starting another program of the install (a version, the entry program, a
// setup): one place for the command line's quoting and the handles.

#include <string>

#include "platform/win32/handles.h"
#include "skin/wstring.h"

namespace kavo::win32 {

// Starts `program` with the command line `"<program>" <arguments>` (no
// arguments: the quoted path alone) in `folder` (empty: this process's),
// allowing it to take the foreground. Its process handle, or none when it
// does not start (GetLastError() then says why).
KernelHandle StartProgram(const WString& program, const std::wstring& arguments, const WString& folder);

}  // namespace kavo::win32
