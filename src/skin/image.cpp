/*
 * Turns encoded image bytes into premultiplied pixel records and keeps them per window by name. A
 * lookup goes through GetImageForScale or GetImage into Load, which reads bytes from a numbered
 * resource, the skin archive or a current-directory file, decodes them and stores the record. At
 * enlarging scales, `@Nx` sibling names are tried first, and the ones that fail are remembered.
 * DecodeAhead may start the decode of the same candidate on a worker thread. Load takes that
 * result only when it was asked for with the same type, mask, alpha flag and density.
 */
#include "skin/image.h"

#include <limits>
#include <system_error>
#include <utility>

#include "skin/file_read.h"
#include "skin/image_pixels.h"
#include "skin/resources.h"
#include "skin/zip_archive.h"

namespace kavo {

// Scales each channel by alpha/255 with truncation, so a=128 and r=255 give r=128. The colour key
// is compared with the premultiplied pixel, and a match becomes fully transparent 0. Returns
// whether any pixel is translucent or keyed.
bool StorePremultiplied(const uint8_t* rgba, size_t count, uint32_t mask,
                        std::vector<uint32_t>& out) {
    out.resize(count);
    bool alpha = false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = rgba + i * 4;
        uint32_t r = p[0], g = p[1], b = p[2];
        const uint32_t a = p[3];
        if (a != 255) {
            r = r * a / 255;
            g = g * a / 255;
            b = b * a / 255;
            alpha = true;
        }
        uint32_t pixel = (a << 24) | (r << 16) | (g << 8) | b;
        // A mask of 0 would match transparent black, which is already 0.
        if (mask != 0 && pixel == mask) {
            pixel = 0;
            alpha = true;
        }
        out[i] = pixel;
    }
    return alpha;
}

// Premultiplies each pixel and then forces alpha to 255, so a half-transparent white 0x80FFFFFF
// becomes 0xFF808080. Null or invalid input gives an image of width 0.
ImageData ImageOnBlack(const uint32_t* argb, int width, int height) {
    ImageData image;
    if (!argb || !CheckImageDimensions(width, height, nullptr)) return image;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    image.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = argb[i];
        const uint32_t a = p >> 24;
        const uint32_t r = ((p >> 16) & 0xFF) * a / 255;
        const uint32_t g = ((p >> 8) & 0xFF) * a / 255;
        const uint32_t b = (p & 0xFF) * a / 255;
        image.pixels[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    image.width = width;
    image.height = height;
    image.alpha = false;
    return image;
}

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The leading decimal number of a resource image name ("121" or "121.png").
bool ResourceIdOf(const WString& name, int& id) {
    // Digits are read up to the first non-digit, so "121.png" gives 121. A value past int's range
    // fails rather than wrapping.
    if (name.IsEmpty() || !IsDigit(name[0])) return false;
    int64_t value = 0;
    for (char16_t c : name.view()) {
        if (!IsDigit(c)) break;
        value = value * 10 + (c - u'0');
        if (value > std::numeric_limits<int>::max()) return false;
    }
    id = static_cast<int>(value);
    return true;
}

bool ReadResource(const WString& name, const WString& resType, IResourceProvider* resources,
                  std::vector<uint8_t>& bytes) {
    int id = 0;
    if (!resources || !ResourceIdOf(name, id)) return false;
    const std::string_view data = resources->FindResource(id, resType.view());
    // An empty resource counts as not found; an oversized one is refused rather than copied.
    if (data.empty() || data.size() > kMaxEncodedImageBytes) return false;
    bytes.assign(data.begin(), data.end());
    return true;
}

bool ReadCurrentDirectoryFile(const WString& name, std::vector<uint8_t>& bytes) {
    // An empty file fails just like a missing one.
    return !name.IsEmpty() &&
           ReadWholeFile(name.ToUtf8(), kMaxEncodedImageBytes, bytes) == FileReadStatus::Ok &&
           !bytes.empty();
}

bool ReadImageBytes(const WString& name, const WString& resType, const ImageSource& source,
                    std::vector<uint8_t>& bytes) {
    // A resource type selects resources alone: such a name never falls back to the archive or the
    // disk.
    if (!resType.IsEmpty()) return ReadResource(name, resType, source.resources, bytes);
    // The archive is read only when it lists the name; otherwise the lookup falls through to the
    // current directory, if that is allowed.
    if (source.archive && source.archive->Find(name.view()) >= 0)
        return source.archive->Read(name.view(), bytes, kMaxEncodedImageBytes);
    return source.currentDirectory && ReadCurrentDirectoryFile(name, bytes);
}

// The densities of the siblings looked for at `scale`, best first: 1.5 and 2
// want @2x first, above 2 @3x first; none where the scale does not enlarge.
std::vector<int> SiblingDensities(Scale scale) {
    // Compares num/den with 2 in 64-bit integers: 5/2 gives {3,2}, while 3/2 or 2/1 gives {2,3}.
    if (!scale.Enlarges()) return {};
    if (int64_t(scale.num) > 2 * int64_t(scale.den)) return {3, 2};
    return {2, 3};
}

// The decoding half of a load; it touches nothing but its arguments, so it
// may run on any thread.
std::unique_ptr<ImageData> Decode(const std::vector<uint8_t>& bytes, const WString& resType,
                                  uint32_t mask, bool forceAlpha, int density) {
    auto image = std::make_unique<ImageData>();
    if (!DecodeImage(bytes.data(), bytes.size(), mask, *image)) return nullptr;
    // A sibling smaller than one logical pixel has nothing to draw.
    if (image->width < density || image->height < density) return nullptr;
    image->resType = resType;
    image->mask = mask;
    image->density = density;
    // The window flag can only turn alpha on; an image decoded with alpha keeps it.
    if (forceAlpha) image->alpha = true;
    return image;
}

}  // namespace

// A dot counts as the extension only after the last slash or backslash and not as the name's first
// character. So "dir/.hidden" becomes "dir/.hidden@2x" and "a.b/c" becomes "a.b/c@2x". The digit
// is '0'+density, which yields a digit only for densities 0 to 9.
WString SiblingName(const WString& name, int density) {
    std::u16string text = name.str();
    const size_t slash = text.find_last_of(u"/\\");
    size_t dot = text.rfind(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash) ||
        dot == (slash == std::u16string::npos ? 0 : slash + 1))
        dot = text.size();
    const std::u16string suffix = u"@" + std::u16string(1, char16_t(u'0' + density)) + u"x";
    text.insert(dot, suffix);
    return WString(text);
}

const ImageData* ImageTable::GetImage(const WString& name, const WString& resType, uint32_t mask,
                                      const ImageSource& source, bool forceAlpha) {
    // A name already in the table is returned whatever type, mask or alpha flag it was first
    // loaded with.
    if (const ImageData* known = Find(name)) return known;
    return Load(name, resType, mask, source, forceAlpha, 1);
}

const ImageData* ImageTable::GetImageForScale(const WString& name, const WString& resType,
                                              uint32_t mask, const ImageSource& source,
                                              bool forceAlpha, Scale scale) {
    if (resType.IsEmpty() && !name.IsEmpty()) {
        // A sibling that loads is stored under its own name, so later paints reach it through
        // Find. One that fails goes into m_missingSiblings and is skipped until Clear.
        for (int density : SiblingDensities(scale)) {
            const WString sibling = SiblingName(name, density);
            if (const ImageData* known = Find(sibling)) return known;
            if (m_missingSiblings.count(sibling)) continue;
            if (const ImageData* loaded = Load(sibling, {}, mask, source, forceAlpha, density))
                return loaded;
            m_missingSiblings.insert(sibling);
        }
    }
    // This also serves resource-typed names and scales that do not enlarge, for which no sibling
    // is tried.
    return GetImage(name, resType, mask, source, forceAlpha);
}

void ImageTable::DecodeAhead(const WString& name, const WString& resType, uint32_t mask,
                             const ImageSource& source, bool forceAlpha, Scale scale) {
    if (name.IsEmpty()) return;
    // The first of the pictures GetImageForScale would try that can be read.
    std::vector<std::pair<WString, int>> candidates;
    // Candidates follow the order GetImageForScale tries them, so the thread works on the picture
    // that lookup will ask for first.
    if (resType.IsEmpty())
        for (int density : SiblingDensities(scale))
            candidates.emplace_back(SiblingName(name, density), density);
    candidates.emplace_back(name, 1);
    for (auto& [candidate, density] : candidates) {
        // Stops at the first candidate already loaded or under way, since the lookup would take
        // that one; a name never gets a second thread.
        if (Find(candidate) || m_ahead.count(candidate)) return;
        if (density > 1 && m_missingSiblings.count(candidate)) continue;
        // Siblings are read without a resource type, as GetImageForScale does.
        const WString type = density > 1 ? WString() : resType;
        std::vector<uint8_t> bytes;
        if (!ReadImageBytes(candidate, type, source, bytes)) {
            // The lookup would fail to read it too: it need not try again.
            if (density > 1) m_missingSiblings.insert(candidate);
            continue;
        }
        auto ahead = std::make_unique<Ahead>();
        ahead->resType = type;
        ahead->mask = mask;
        ahead->forceAlpha = forceAlpha;
        ahead->density = density;
        Ahead* slot = ahead.get();  // stays where it is until the thread is joined
        try {
            // The bytes move into the lambda, so the worker owns its input. It writes only
            // slot->decoded, which Load reads after Join.
            ahead->worker = std::thread([slot, bytes = std::move(bytes)] {
                slot->decoded =
                    Decode(bytes, slot->resType, slot->mask, slot->forceAlpha, slot->density);
            });
        } catch (const std::system_error&) {
            return;  // no thread to be had: the lookup decodes it as usual
        }
        m_ahead.emplace(candidate, std::move(ahead));
        return;
    }
}

const ImageData* ImageTable::Load(const WString& name, const WString& resType, uint32_t mask,
                                  const ImageSource& source, bool forceAlpha, int density) {
    if (name.IsEmpty()) return nullptr;
    std::unique_ptr<ImageData> image;
    // A decode started ahead is always removed and joined here, even when its arguments differ. A
    // mismatched result is dropped and the picture is read and decoded afresh.
    const auto ahead = m_ahead.find(name);
    if (ahead != m_ahead.end()) {
        const std::unique_ptr<Ahead> started = std::move(ahead->second);
        m_ahead.erase(ahead);
        started->Join();
        if (started->resType == resType && started->mask == mask &&
            started->forceAlpha == forceAlpha && started->density == density) {
            // A matching decode that failed is final: nothing is read again and nothing is stored.
            if (!started->decoded) return nullptr;
            image = std::move(started->decoded);
        }
    }
    if (!image) {
        std::vector<uint8_t> bytes;
        if (!ReadImageBytes(name, resType, source, bytes)) return nullptr;
        image = Decode(bytes, resType, mask, forceAlpha, density);
        if (!image) return nullptr;
    }
    const ImageData* result = image.get();
    // The record is stored under the asked name, so a sibling is found later by its `@Nx` name.
    m_images.emplace(name, std::move(image));
    return result;
}

const ImageData* ImageTable::Find(const WString& name) const {
    const auto it = m_images.find(name);
    return it == m_images.end() ? nullptr : it->second.get();
}

bool ImageTable::Add(const WString& name, ImageData image) {
    // The pixel count must equal width times height: a 4 by 3 image needs exactly 12 pixels. The
    // other fields are entered as given.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height)
        return false;
    if (Find(name)) return false;
    m_images.emplace(name, std::make_unique<ImageData>(std::move(image)));
    return true;
}

}  // namespace kavo
