/*
 * Marks a running instance by binding an abstract unix socket whose name joins the user id with a
 * SHA-256 digest of the client name. The fd returned by CreateInstanceMarkerSocket holds the
 * marker for as long as it stays open. InstanceMarkerExists probes by connecting a throwaway
 * datagram socket to the name and closing it at once.
 */
#include "platform/gtk/instance_marker.h"

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/gtk/gtk_handles.h"

namespace kavo::gtk {

namespace {

// memset leaves sun_path[0] zero, which selects the abstract namespace, and the name starts at
// byte 1. The returned length counts only the name's bytes, with no terminator, because abstract
// names match by length. A name longer than sun_path minus one is cut.
socklen_t AbstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

}  // namespace

std::string InstanceSocketName(unsigned uid, const std::string& clientNameUtf8) {
    GChars digest(g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(clientNameUtf8.data()),
        clientNameUtf8.size()));
    // The hex digest is always 64 characters, so the name's length depends only on the uid digits.
    return "kavo-instance/" + std::to_string(uid) + "/" + digest.Get();
}

bool InstanceMarkerExists(const std::string& socketName) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address;
    socklen_t length = AbstractAddress(socketName, address);
    // connect succeeds only when a socket is bound to that name. Any failure, including socket()
    // failing, reads as no marker.
    bool exists = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    close(fd);
    return exists;
}

int CreateInstanceMarkerSocket(const std::string& socketName) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address;
    socklen_t length = AbstractAddress(socketName, address);
    // bind fails when the name is already bound; the fd is closed and -1 is returned.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace kavo::gtk
