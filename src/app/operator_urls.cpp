#include "app/operator_urls.h"

// The build passes the four addresses (CMake cache variables KAVO_*_URL).
#if !defined(KAVO_OFFICIAL_URL) || !defined(KAVO_FORUM_URL) || !defined(KAVO_SUPPORT_URL) || \
    !defined(KAVO_RECHARGE_URL)
#error "the operator addresses are set by the build"
#endif

namespace kavo {

const OperatorUrls& GetOperatorUrls() {
    static const OperatorUrls urls{
        WString::FromUtf8(KAVO_OFFICIAL_URL),
        WString::FromUtf8(KAVO_FORUM_URL),
        WString::FromUtf8(KAVO_SUPPORT_URL),
        WString::FromUtf8(KAVO_RECHARGE_URL),
    };
    return urls;
}

}  // namespace kavo
