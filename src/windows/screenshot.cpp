/*
 * Saves a page picture as a PNG under the player's pictures folder and turns the outcome into the
 * player's notice. Every failure, from an empty picture to the disk write, comes back as a reason
 * in ScreenshotResult instead of stopping the client.
 */
#include "windows/screenshot.h"

#include <cstdio>

#include "skin/png_writer.h"

namespace kavo {

WString ScreenshotNamer::PathFor(const WString& pictures, const WString& clientName,
                                 const std::tm& when) {
    char stem[64];
    std::snprintf(stem, sizeof stem, "%04d-%02d-%02d %02d-%02d-%02d", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    std::string name = stem;
    // The counter restarts at 1 in each new second and counts up within the same second: three
    // shots at 08-15-42 get the plain stem, then " (2)", then " (3)".
    m_repeat = name == m_lastStem ? m_repeat + 1 : 1;
    m_lastStem = name;
    if (m_repeat > 1) name += " (" + std::to_string(m_repeat) + ")";
    // The folder keeps the system's own separator.
    const WString separator = pictures.Find(u"\\") >= 0 ? WString(u"\\") : WString(u"/");
    return pictures + separator + clientName + separator + WString::FromUtf8(name + ".png");
}

ScreenshotResult SaveScreenshot(Platform& platform, const Bitmap& picture,
                                const WString& clientName, const std::tm& when,
                                ScreenshotNamer& namer) {
    ScreenshotResult result;
    if (picture.width() <= 0 || picture.height() <= 0) {
        result.reason = "the page shows nothing yet";
        return result;
    }
    const WString pictures = platform.GetPicturesFolder();
    if (pictures.IsEmpty()) {
        result.reason = "there is no pictures folder";
        return result;
    }
    // The path is set before encoding, so a failed encode still reports where the file would have
    // gone, and the namer's count has already advanced.
    result.path = namer.PathFor(pictures, clientName, when);
    std::string png;
    if (!EncodePng(picture, false, png)) {
        result.reason = "the picture could not be encoded";
        return result;
    }
    result.saved = platform.SaveNewFile(result.path, png, result.reason);
    return result;
}

WString ScreenshotNotice(const ScreenshotResult& result) {
    if (result.saved) return WString(u"截图已保存到 ") + result.path;
    return WString(u"截图未能保存：") + WString::FromUtf8(result.reason);
}

}  // namespace kavo
