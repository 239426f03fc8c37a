// One-instance markers as abstract sockets.

#include "platform/gtk/instance_marker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace kavo::gtk {
namespace {

// The process id in the name keeps markers from separate test processes apart, since an abstract
// socket name is shared by every process that can see it, not tied to a file.
std::string UniqueName(const char* what) {
    return std::string("kavo-test-") + what + "-" + std::to_string(getpid());
}

// The same user id and client name must give the same name each time, and a change in either must
// give another; even a 5000-character client name has to come out under 100 bytes.
TEST(InstanceMarker, NameCarriesTheUserAndTheClientName) {
    std::string a = InstanceSocketName(1000, "雾港棋局");
    EXPECT_NE(a, InstanceSocketName(1001, "雾港棋局"));
    EXPECT_NE(a, InstanceSocketName(1000, "雾港棋局2"));
    EXPECT_EQ(a, InstanceSocketName(1000, "雾港棋局"));
    std::string longName(5000, 'x');
    EXPECT_LT(InstanceSocketName(1000, longName).size(), 100u) << "any name fits an address";
}

// The marker exists only while the socket from CreateInstanceMarkerSocket is open; a second create
// on the same name fails with -1.
TEST(InstanceMarker, ExistsExactlyWhileHeld) {
    std::string name = InstanceSocketName(getuid(), UniqueName("held"));
    EXPECT_FALSE(InstanceMarkerExists(name));
    int fd = CreateInstanceMarkerSocket(name);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(InstanceMarkerExists(name));
    EXPECT_EQ(CreateInstanceMarkerSocket(name), -1) << "a second holder cannot take it";
    // Testing it many times queues nothing at the holder.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(InstanceMarkerExists(name));
    // Closing the one descriptor is all it takes to release the name: the next check is false with
    // nothing left to remove.
    close(fd);
    EXPECT_FALSE(InstanceMarkerExists(name));
}

// Holding marker a must neither make b look taken nor stop b being created.
TEST(InstanceMarker, DifferentNamesAreIndependent) {
    std::string a = InstanceSocketName(getuid(), UniqueName("a"));
    std::string b = InstanceSocketName(getuid(), UniqueName("b"));
    int fd = CreateInstanceMarkerSocket(a);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(InstanceMarkerExists(b));
    int fdB = CreateInstanceMarkerSocket(b);
    EXPECT_GE(fdB, 0);
    close(fdB);
    close(fd);
}

}  // namespace
}  // namespace kavo::gtk
