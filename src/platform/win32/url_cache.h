#pragma once

#include "platform/platform.h"

namespace kavo::win32 {

// Deletes every entry of the WinINet URL cache that does not carry the
// cookie flag. The enumeration starts with a 4096-byte buffer and grows it
// to the size the system asks for when an entry does not fit; it ends at the
// first error other than "buffer too small".
CacheCleanResult CleanUrlCache();

}  // namespace kavo::win32
