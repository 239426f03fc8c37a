#pragma once

namespace kavo {

// Counts the client's window objects in existence. Each client window holds
// one, so the count shows whether every window object freed itself.
class WindowObjectCount {
public:
    WindowObjectCount() { ++Live(); }
    ~WindowObjectCount() { --Live(); }
    WindowObjectCount(const WindowObjectCount&) = delete;
    WindowObjectCount& operator=(const WindowObjectCount&) = delete;

    static int Get() { return Live(); }

private:
    static int& Live() {
        static int live = 0;
        return live;
    }
};

}  // namespace kavo
