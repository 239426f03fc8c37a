// Compiled-in resources and icons.

#include <string>

#include "platform/win32/module_resources.h"
#include "platform/win32/win32_platform.h"

namespace kavo::win32 {

namespace {

// Returns true as soon as any pixel has a non-zero top byte; an all-zero top byte everywhere means
// the icon carries no alpha.
bool HasAnyAlpha(const std::vector<uint32_t>& pixels) {
    for (uint32_t p : pixels)
        if (p >> 24) return true;
    return false;
}

// 32-bit top-down pixels of a bitmap (the icon's colour or mask part).
bool ReadBitmap(HBITMAP bitmap, int width, int height, std::vector<uint32_t>& out) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks GetDIBits for top-down rows, so row 0 is the icon's top.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Zero-filled, with one 32-bit entry per pixel, so a 32×32 icon gives 1024 entries.
    out.assign(static_cast<size_t>(width) * height, 0);
    MemoryDc dc(::CreateCompatibleDC(nullptr));
    // GetDIBits returns the number of rows copied, so success requires all of them.
    return dc &&
           ::GetDIBits(dc.Get(), bitmap, 0, height, out.data(), &info, DIB_RGB_COLORS) == height;
}

}  // namespace

std::string_view ModuleResources::FindResource(int id, std::u16string_view type) {
    const std::u16string typeName(type);
    HRSRC found = ::FindResourceW(m_module, MAKEINTRESOURCEW(id), Wide(typeName.c_str()));
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(m_module, found);
    const DWORD size = ::SizeofResource(m_module, found);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    // A missing, unloadable or empty resource all give an empty view; otherwise the view points
    // into the loaded module and is not freed here.
    if (!bytes || size == 0) return {};
    return std::string_view(static_cast<const char*>(bytes), size);
}

IResourceProvider& Win32Platform::Resources() {
    return *m_resources;
}

IconHandle Win32Platform::LoadIconResource(int id, int cx, int cy) {
    return reinterpret_cast<IconHandle>(
        ::LoadImageW(m_instance, MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
}

bool Win32Platform::GetIconPixels(IconHandle icon, IconPixels& pixels) {
    ICONINFO parts{};
    if (!icon || !::GetIconInfo(reinterpret_cast<HICON>(icon), &parts)) return false;
    GdiBitmap color(parts.hbmColor);
    GdiBitmap mask(parts.hbmMask);
    BITMAP shape{};
    // An icon without a colour bitmap, such as a monochrome one, is not read.
    if (!color || !::GetObjectW(color.Get(), sizeof(shape), &shape)) return false;
    const int width = shape.bmWidth;
    const int height = shape.bmHeight;
    std::vector<uint32_t> argb;
    if (width <= 0 || height <= 0 || !ReadBitmap(color.Get(), width, height, argb)) return false;
    // Icons without an alpha channel take their transparency from the mask,
    // where a set bit (read back as white) is transparent.
    if (!HasAnyAlpha(argb)) {
        std::vector<uint32_t> transparent;
        if (!mask || !ReadBitmap(mask.Get(), width, height, transparent)) return false;
        for (size_t i = 0; i < argb.size(); ++i)
            argb[i] = (transparent[i] & 0xFFFFFF) ? 0 : (argb[i] | 0xFF000000u);
    }
    pixels.argb = std::move(argb);
    pixels.width = width;
    pixels.height = height;
    return true;
}

void Win32Platform::DestroyIcon(IconHandle icon) {
    if (icon) ::DestroyIcon(reinterpret_cast<HICON>(icon));
}

}  // namespace kavo::win32
