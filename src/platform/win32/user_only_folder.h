#pragma once

// Folders only the user can write: the update folder where setups wait and
// the install folder with its versions. Whoever else can write a folder the
// client runs programs from could put a program of their own there.

#include <string>

#include "platform/win32/win32_headers.h"

namespace kavo::win32 {

// Creates `folder` (and its missing parents) or, when it is there, resets
// its permissions: full control for the user running this program only,
// nothing inherited from above, and the same for what is made in it.
bool MakeUserOnlyFolder(const WString& folder);

// Makes `folder` the user's alone as above, and every folder and file
// already in it too (links are not followed): what an older install left
// there keeps no access that others were given.
bool MakeUserOnlyTree(const WString& folder);

// Whether anyone but this user (and the system's own accounts, who can
// write anything anyway) may change the file or folder at `path`: its owner
// is another account, it has no access list at all, or its list allows
// another account to write, delete, or change the list or the owner. When
// it cannot be read, the answer is yes. `why` names what was found.
bool OthersMayWrite(const WString& path, std::string& why);

// The same question on a security descriptor with its owner and access list.
bool DescriptorLetsOthersWrite(PSECURITY_DESCRIPTOR descriptor, std::string& why);

}  // namespace kavo::win32
