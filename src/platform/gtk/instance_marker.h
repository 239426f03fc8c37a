#pragma once

// One-instance markers: an abstract unix socket per user and client name.
// Abstract names belong to the network namespace, not the user, so the
// name carries the user id; the client name enters as a digest so any name
// fits the socket address.

#include <string>

namespace kavo::gtk {

// The abstract socket name (without the leading zero byte).
std::string InstanceSocketName(unsigned uid, const std::string& clientNameUtf8);

// True when a marker of that name exists (a socket is bound to it). The
// sockets are datagram sockets: testing one queues nothing at its owner.
bool InstanceMarkerExists(const std::string& socketName);

// Creates the marker: a bound socket (closed on exec, so programs the
// client starts never keep it), or -1 when one of that name
// exists already or none can be made.
int CreateInstanceMarkerSocket(const std::string& socketName);

}  // namespace kavo::gtk
