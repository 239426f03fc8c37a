#pragma once

// HTTP for the update checks with the system's WinHTTP: a bounded GET and
// one step of a resumable download. Both run on a worker thread; every wait
// has a timeout, and a body is never read past its bound.

#include <string>

#include "platform/update_services.h"

namespace kavo::win32 {

HttpResult HttpGetBounded(const std::string& url, uint64_t maxBytes, unsigned timeoutSeconds);
RangeResult DownloadRangeStep(const RangeRequest& request);

}  // namespace kavo::win32
