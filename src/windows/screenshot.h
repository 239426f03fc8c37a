#pragma once

#include <ctime>
#include <string>

#include "platform/platform.h"
#include "skin/canvas.h"

namespace kavo {

// Where the game page's pictures go: <pictures>/<clientName>/, each named
// after the local date and time it was taken ("2026-12-17 08-15-42.png"),
// with " (2)", " (3)"... for a second one within the same second.
class ScreenshotNamer {
public:
    WString PathFor(const WString& pictures, const WString& clientName, const std::tm& when);

private:
    std::string m_lastStem;
    int m_repeat = 0;
};

struct ScreenshotResult {
    bool saved = false;
    WString path;        // where it was (or would have been) written
    std::string reason;  // why not, when it was not
};

// Writes `picture` as a PNG where `namer` says; nothing the disk does (a full
// disk, a folder the player may not write) is more than a reason returned.
ScreenshotResult SaveScreenshot(Platform& platform, const Bitmap& picture,
                                const WString& clientName, const std::tm& when,
                                ScreenshotNamer& namer);

// The notice's text for the player.
WString ScreenshotNotice(const ScreenshotResult& result);

}  // namespace kavo
