/*
 * Walks the WinINet URL cache one entry at a time, reusing a single buffer. It deletes each entry
 * that lacks the cookie flag and counts every outcome in a CacheCleanResult. One loop runs as a
 * small state machine on the last status: success handles the entry in the buffer and asks for the
 * next, "buffer too small" reallocates and fetches the same entry again, and any other status ends
 * the walk. The enumeration handle sits in a guard, so it is closed on every way out of the
 * function.
 */
#include "platform/win32/url_cache.h"

#include <memory>

#include "platform/win32/win32_headers.h"

#include <wininet.h>

namespace kavo::win32 {

namespace {

constexpr DWORD kFirstBufferSize = 4096;
// No cache entry is this large; a bigger request is taken as a fault.
constexpr DWORD kLargestBufferSize = 16u << 20;

// Closes the find handle when the function returns; a null handle means FindFirstUrlCacheEntryW
// never succeeded and there is nothing to close.
struct CacheEnumeration {
    HANDLE handle = nullptr;
    ~CacheEnumeration() {
        if (handle) ::FindCloseUrlCache(handle);
    }
};

}  // namespace

CacheCleanResult CleanUrlCache() {
    CacheCleanResult result;
    DWORD size = kFirstBufferSize;
    std::unique_ptr<unsigned char[]> buffer;
    DWORD bufferSize = 0;
    CacheEnumeration enumeration;
    // Starting as "too small" makes the first pass allocate kFirstBufferSize bytes and call
    // FindFirstUrlCacheEntryW.
    DWORD status = ERROR_INSUFFICIENT_BUFFER;

    for (;;) {
        BOOL succeeded = FALSE;
        if (status == ERROR_SUCCESS) {
            auto* entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.get());
            ++result.entries;
            if (entry->CacheEntryType & COOKIE_CACHE_ENTRY) {
                ++result.keptCookies;
            } else if (::DeleteUrlCacheEntryW(entry->lpszSourceUrlName)) {
                ++result.deleted;
            } else {
                ++result.failed;
            }
            // The last call may have changed size, so it is set back to the buffer's full capacity
            // before it is passed in again.
            size = bufferSize;
            succeeded = ::FindNextUrlCacheEntryW(enumeration.handle, entry, &size);
        } else if (status == ERROR_INSUFFICIENT_BUFFER) {
            // The entry that did not fit comes again into a buffer of the size
            // the system asked for.
            if (size < sizeof(INTERNET_CACHE_ENTRY_INFOW) || size > kLargestBufferSize) {
                result.completed = false;
                break;
            }
            buffer.reset(new (std::nothrow) unsigned char[size]);
            if (!buffer) {
                result.completed = false;
                break;
            }
            bufferSize = size;
            auto* entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.get());
            entry->dwStructSize = size;
            if (!enumeration.handle) {
                enumeration.handle = ::FindFirstUrlCacheEntryW(nullptr, entry, &size);
                succeeded = enumeration.handle != nullptr;
            } else {
                succeeded = ::FindNextUrlCacheEntryW(enumeration.handle, entry, &size);
            }
        } else {
            // ERROR_NO_MORE_ITEMS is the normal end of the walk; any other error leaves completed
            // false.
            result.completed = status == ERROR_NO_MORE_ITEMS;
            break;
        }
        status = succeeded ? ERROR_SUCCESS : ::GetLastError();
    }
    return result;
}

}  // namespace kavo::win32
