#pragma once

// The update services on Linux: OpenSSL's libcrypto for SHA-256, signature
// checks and random numbers; libsoup (which the web engine brings and loads)
// for HTTP; the XDG data folder; a thread per piece of work, its result
// handed back through GLib's main context.

#include <memory>
#include <string>

#include "platform/update_services.h"

namespace kavo::gtk {

std::unique_ptr<IUpdateServices> CreateGtkUpdateServices();

// Whether the services follow a redirect from `from` to `to`: to http(s)
// only, and never from https down to http, where anyone on the path could
// answer. False with one line in `error`.
bool MayRedirect(const std::string& from, const std::string& to, std::string& error);

}  // namespace kavo::gtk
