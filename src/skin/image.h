#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "skin/scale.h"
#include "skin/wstring.h"

namespace kavo {

class SkinArchive;
class IResourceProvider;

// A decoded image, kept in the form compositing uses: 0xAARRGGBB pixels,
// premultiplied, rows top to bottom.
struct ImageData {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    bool alpha = false;  // blend rather than copy
    WString resType;     // the type it was loaded with; empty for archive images
    uint32_t mask = 0;   // the colour key it was loaded with; 0 when none
    // Image pixels per logical pixel: 1, or N for a `name@Nx` sibling drawn
    // at N times the resolution. Descriptions (source, corners) count in
    // logical pixels, i.e. in pixels of the plain picture.
    int density = 1;

    int logicalWidth() const { return density > 1 ? width / density : width; }
    int logicalHeight() const { return density > 1 ? height / density : height; }
};

// The name of the picture's sibling drawn at `density` times the resolution:
// "dir/name.png" -> "dir/name@2x.png" (the suffix goes before the
// extension, or at the end when there is none).
WString SiblingName(const WString& name, int density);

// Where images (and layouts) are looked for. Any pointer may be null.
struct ImageSource {
    const SkinArchive* archive = nullptr;    // the open skin archive
    IResourceProvider* resources = nullptr;  // compiled-in resources by number and type
    bool currentDirectory = true;            // fall back to a file in the current directory
};

// Decodes PNG or BMP bytes into premultiplied pixels and applies the colour
// key. Refuses images whose dimensions are absurd before allocating.
// `error` (optional) receives a one-line reason on failure.
bool DecodeImage(const uint8_t* bytes, size_t size, uint32_t mask, ImageData& out,
                 std::string* error = nullptr);

// An image made from straight-alpha ARGB pixels (an icon's), rendered onto
// opaque black; the result has no alpha flag.
ImageData ImageOnBlack(const uint32_t* argb, int width, int height);

// Decodes the best image of a Windows icon file (.ico) for the wanted size
// into straight-alpha ARGB pixels. False when the bytes are not an icon.
bool DecodeIcon(const uint8_t* bytes, size_t size, int wantedSize, std::vector<uint32_t>& argb,
                int& width, int& height);

// The per-window image table: name -> record, filled on first use, kept until
// the window goes, never evicted. Failures are not recorded.
class ImageTable {
public:
    // The record of `name`, loading it on first use: with a resource type the
    // name's leading number is a resource of that type; otherwise an archive
    // member, else a file in the current directory. `forceAlpha` is the
    // window's bktrans. Null when nothing could be found or decoded.
    const ImageData* GetImage(const WString& name, const WString& resType, uint32_t mask,
                              const ImageSource& source, bool forceAlpha);
    // The picture to draw at `scale`: above 1, the best `name@Nx` sibling
    // available (N = 2 or 3: the smallest N that reaches the scale, else the
    // largest there is), else the picture itself. Siblings come from the same
    // places as the picture, carry its mask, and are never looked for with a
    // resource type; a missing sibling is remembered so each paint does not
    // look for it again.
    const ImageData* GetImageForScale(const WString& name, const WString& resType, uint32_t mask,
                                      const ImageSource& source, bool forceAlpha, Scale scale);
    // Starts decoding, on another thread, the picture a later
    // GetImageForScale with the same arguments will load, so that decoding
    // a window's largest picture overlaps the rest of its creation instead
    // of holding back its first paint. That lookup takes the result, waiting
    // for it if need be; a lookup with other arguments decodes afresh. The
    // bytes are read here: only the decoding leaves this thread. Nothing is
    // started for a picture already known, under way or not found.
    void DecodeAhead(const WString& name, const WString& resType, uint32_t mask,
                     const ImageSource& source, bool forceAlpha, Scale scale);
    const ImageData* Find(const WString& name) const;
    // Enters a ready image; a name already present keeps its image. False then,
    // or when the image is empty.
    bool Add(const WString& name, ImageData image);
    void Clear() {
        m_ahead.clear();
        m_images.clear();
        m_missingSiblings.clear();
    }
    size_t size() const { return m_images.size(); }

private:
    struct Hash {
        size_t operator()(const WString& s) const { return std::hash<std::u16string>()(s.str()); }
    };
    const ImageData* Load(const WString& name, const WString& resType, uint32_t mask,
                          const ImageSource& source, bool forceAlpha, int density);

    // A picture being decoded ahead, what it was asked for with, and the
    // thread decoding it into `decoded`, which is read once it has ended.
    struct Ahead {
        WString resType;
        uint32_t mask = 0;
        bool forceAlpha = false;
        int density = 1;
        std::unique_ptr<ImageData> decoded;
        std::thread worker;

        // Waits for the decode; a table going away waits for it too.
        void Join() {
            if (worker.joinable()) worker.join();
        }
        ~Ahead() { Join(); }
    };

    std::unordered_map<WString, std::unique_ptr<Ahead>, Hash> m_ahead;
    std::unordered_map<WString, std::unique_ptr<ImageData>, Hash> m_images;
    std::unordered_set<WString, Hash> m_missingSiblings;
};

}  // namespace kavo
