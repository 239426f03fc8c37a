#include "tiny_test.h"

#include <cstdio>
#include <exception>

namespace kavo::tiny {

namespace {

struct RunState {
    bool failed = false;
    std::vector<std::string> scopes;
};
RunState g_state;

}  // namespace

std::vector<TestCase>& Registry() {
    static std::vector<TestCase> cases;
    return cases;
}

bool Register(const char* name, void (*run)()) {
    Registry().push_back({name, run});
    return true;
}

namespace {
std::vector<TestCase>& ChildRegistry() {
    static std::vector<TestCase> children;
    return children;
}
}  // namespace

bool RegisterChild(const char* name, void (*run)()) {
    ChildRegistry().push_back({name, run});
    return true;
}

int RunChildScenario(const std::string& name) {
    for (const TestCase& child : ChildRegistry()) {
        if (name != child.name) continue;
        child.run();
        return 0;
    }
    return 2;
}

void Fail(const char* file, int line, const std::string& what) {
    g_state.failed = true;
    std::printf("%s:%d: check failed: %s\n", file, line, what.c_str());
    for (const std::string& scope : g_state.scopes) std::printf("    in: %s\n", scope.c_str());
    std::fflush(stdout);
}

bool CurrentFailed() {
    return g_state.failed;
}

Scope::Scope(std::string label) {
    g_state.scopes.push_back(std::move(label));
}

Scope::~Scope() {
    g_state.scopes.pop_back();
}

int RunAll(const std::string& filter) {
    int failures = 0, ran = 0;
    for (const TestCase& test : Registry()) {
        if (!filter.empty() && std::string(test.name).find(filter) == std::string::npos) continue;
        ++ran;
        g_state = RunState{};
        std::printf("[ RUN  ] %s\n", test.name);
        std::fflush(stdout);
        try {
            test.run();
        } catch (const RequireFailed&) {
        } catch (const std::exception& e) {
            Fail(__FILE__, __LINE__, std::string("exception: ") + e.what());
        } catch (...) {
            Fail(__FILE__, __LINE__, "unknown exception");
        }
        std::printf("[ %s ] %s\n", g_state.failed ? "FAIL" : "OK  ", test.name);
        std::fflush(stdout);
        if (g_state.failed) ++failures;
    }
    std::printf("%d case(s) run, %d failed\n", ran, failures);
    if (ran == 0) {
        std::printf("no case matches \"%s\"\n", filter.c_str());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace kavo::tiny

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--child") return kavo::tiny::RunChildScenario(argv[2]);
    return kavo::tiny::RunAll(argc > 1 ? argv[1] : "");
}
