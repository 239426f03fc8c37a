#pragma once

// Small move-only owners of system handles and COM references, so every
// handle the platform opens is closed on every path.

#include <utility>

#include "platform/win32/win32_headers.h"

namespace kavo::win32 {

// One handle and the function that releases it.
template <typename T, typename Traits>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(T handle) : m_handle(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    T Get() const { return m_handle; }
    explicit operator bool() const { return Traits::IsValid(m_handle); }
    T Release() {
        T handle = m_handle;
        m_handle = Traits::Invalid();
        return handle;
    }
    void Reset(T handle = Traits::Invalid()) {
        if (Traits::IsValid(m_handle)) Traits::Close(m_handle);
        m_handle = handle;
    }

private:
    T m_handle = Traits::Invalid();
};

struct KernelHandleTraits {
    static HANDLE Invalid() { return nullptr; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { ::CloseHandle(h); }
};
using KernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;

struct RegKeyTraits {
    static HKEY Invalid() { return nullptr; }
    static bool IsValid(HKEY h) { return h != nullptr; }
    static void Close(HKEY h) { ::RegCloseKey(h); }
};
using RegKey = UniqueHandle<HKEY, RegKeyTraits>;

template <typename T>
struct GdiObjectTraits {
    static T Invalid() { return nullptr; }
    static bool IsValid(T h) { return h != nullptr; }
    static void Close(T h) { ::DeleteObject(h); }
};
using GdiBitmap = UniqueHandle<HBITMAP, GdiObjectTraits<HBITMAP>>;
using GdiFont = UniqueHandle<HFONT, GdiObjectTraits<HFONT>>;
using GdiRegion = UniqueHandle<HRGN, GdiObjectTraits<HRGN>>;

struct MemoryDcTraits {
    static HDC Invalid() { return nullptr; }
    static bool IsValid(HDC h) { return h != nullptr; }
    static void Close(HDC h) { ::DeleteDC(h); }
};
using MemoryDc = UniqueHandle<HDC, MemoryDcTraits>;

struct MenuTraits {
    static HMENU Invalid() { return nullptr; }
    static bool IsValid(HMENU h) { return h != nullptr; }
    static void Close(HMENU h) { ::DestroyMenu(h); }
};
using MenuHandle = UniqueHandle<HMENU, MenuTraits>;

// A window's device context from GetDC, given back with ReleaseDC.
class WindowDc {
public:
    explicit WindowDc(HWND window) : m_window(window), m_dc(::GetDC(window)) {}
    ~WindowDc() {
        if (m_dc) ::ReleaseDC(m_window, m_dc);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC Get() const { return m_dc; }

private:
    HWND m_window;
    HDC m_dc;
};

// Selects an object into a device context for the scope's lifetime.
class SelectScope {
public:
    SelectScope(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(::SelectObject(dc, object)) {}
    ~SelectScope() { ::SelectObject(m_dc, m_previous); }
    SelectScope(const SelectScope&) = delete;
    SelectScope& operator=(const SelectScope&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

// A counted reference to a COM object.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already holds.
    static ComPtr Attach(T* p) {
        ComPtr c;
        c.m_p = p;
        return c;
    }
    // Adds a reference of its own.
    static ComPtr Share(T* p) {
        if (p) p->AddRef();
        return Attach(p);
    }
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr& o) : m_p(o.m_p) {
        if (m_p) m_p->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // The out-parameter form: releases what is held and hands out the slot.
    T** Put() {
        Reset();
        return &m_p;
    }
    void Reset() {
        if (m_p) std::exchange(m_p, nullptr)->Release();
    }
    T* Detach() { return std::exchange(m_p, nullptr); }

    template <typename U>
    ComPtr<U> As(REFIID iid) const {
        ComPtr<U> out;
        if (m_p) m_p->QueryInterface(iid, reinterpret_cast<void**>(out.Put()));
        return out;
    }

private:
    T* m_p = nullptr;
};

// A BSTR freed with SysFreeString.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const WString& s)
        : m_s(::SysAllocStringLen(Wide(s), static_cast<UINT>(s.GetLength()))) {}
    ~Bstr() { ::SysFreeString(m_s); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() const { return m_s; }
    BSTR* Put() {
        ::SysFreeString(m_s);
        m_s = nullptr;
        return &m_s;
    }
    WString ToWString() const { return m_s ? FromWide(m_s, ::SysStringLen(m_s)) : WString(); }

private:
    BSTR m_s = nullptr;
};

// A VARIANT cleared on exit.
class ScopedVariant {
public:
    ScopedVariant() { ::VariantInit(&m_v); }
    ~ScopedVariant() { ::VariantClear(&m_v); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    VARIANT* Get() { return &m_v; }
    VARIANT& operator*() { return m_v; }

private:
    VARIANT m_v;
};

// The component library on this thread for the object's lifetime. S_FALSE
// (already initialised here) counts as success and is balanced too.
class ComInit {
public:
    ComInit() : m_ok(SUCCEEDED(::CoInitialize(nullptr))) {}
    ~ComInit() {
        if (m_ok) ::CoUninitialize();
    }
    ComInit(const ComInit&) = delete;
    ComInit& operator=(const ComInit&) = delete;
    bool Ok() const { return m_ok; }

private:
    bool m_ok;
};

// OLE (the component library plus drag and drop, clipboard and in-place
// activation), which an embedded browser needs on its thread.
class OleInit {
public:
    OleInit() : m_ok(SUCCEEDED(::OleInitialize(nullptr))) {}
    ~OleInit() {
        if (m_ok) ::OleUninitialize();
    }
    OleInit(const OleInit&) = delete;
    OleInit& operator=(const OleInit&) = delete;
    bool Ok() const { return m_ok; }

private:
    bool m_ok;
};

}  // namespace kavo::win32
