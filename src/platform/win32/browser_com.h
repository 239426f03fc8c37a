#pragma once

// The COM headers of the WebBrowser control and of its documents, and the
// identifiers that the import libraries lack.

#include "platform/win32/win32_headers.h"

#include <downloadmgr.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <mshtml.h>
#include <ocidl.h>

namespace kavo::win32 {

// The command group of the document host's commands (script errors among them).
inline constexpr GUID kCgidDocHostCommandHandler = {
    0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

// IID_IDownloadManager, also the service that asks for it.
inline constexpr GUID kIidDownloadManager = {
    0x988934a4, 0x064b, 0x11d3, {0xbb, 0x80, 0x00, 0x10, 0x4b, 0x35, 0xe7, 0xf9}};

inline constexpr GUID kIidCustomDoc = {
    0x3050f3f0, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};

}  // namespace kavo::win32
