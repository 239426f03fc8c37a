#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/platform.h"

namespace kavo::fake {

// A URL cache entry of the fake browser cache.
struct CacheEntry {
    WString url;
    uint32_t type = 0;         // kCookieCacheEntry marks a cookie
    bool undeletable = false;  // deletion fails (the entry is in use)
};
constexpr uint32_t kCookieCacheEntry = 0x00100000;
constexpr uint32_t kNormalCacheEntry = 0x00000001;

// What the processes of one fake machine share: the user's logon (instance
// markers), the registry's start-up list, the browser cache, the desktop
// folder and the monitors. Tests build one and hand it to every FakePlatform
// that plays a process on that machine; they may fill it beforehand.
struct FakeSystem {
    // Instance markers by name, with the number of open handles.
    std::map<WString, int> markers;

    // The start-up list: value name -> command line.
    std::map<WString, WString> startupValues;
    // The player's kept values (per user, they outlive the process).
    std::map<WString, WString> playerValues;
    bool startupKeyOpenFails = false;
    bool startupValueWriteFails = false;

    std::vector<CacheEntry> cache;

    WString desktopFolder = u"C:\\Users\\Player\\Desktop";
    bool desktopAvailable = true;  // false: the folder cannot be found
    bool desktopWritable = true;
    // Files written on the desktop (normalised path -> shortcut target).
    std::map<WString, WString> desktopFiles;

    // Monitors; the first is the primary one.
    std::vector<MonitorInfo> monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
};

// `path` with every '/' turned into '\' and runs of separators collapsed to
// one, as the Windows file system reads it.
WString NormalisePath(const WString& path);

}  // namespace kavo::fake
