#pragma once

// A small test runner for the Windows test programs (no test framework is
// packaged for MinGW): KT_TEST registers a case, KT_CHECK and KT_CHECK_EQ
// record failures and go on, KT_REQUIRE stops the case. A case runs inside
// the scopes KT_SCOPE names, which failures print.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kavo::tiny {

struct TestCase {
    const char* name;
    void (*run)();
};

std::vector<TestCase>& Registry();
bool Register(const char* name, void (*run)());

// Records one failed check of the running case.
void Fail(const char* file, int line, const std::string& what);
// True when the running case has failed a check.
bool CurrentFailed();

// Labels the failures reported inside its lifetime (a row of a table).
class Scope {
public:
    explicit Scope(std::string label);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

struct RequireFailed {};

template <typename T>
std::string Show(const T& value) {
    std::ostringstream out;
    if constexpr (std::is_same_v<T, std::u16string> || std::is_same_v<T, std::u16string_view>) {
        for (char16_t c : value) {
            if (c >= 0x20 && c < 0x7F)
                out << static_cast<char>(c);
            else
                out << "\\u" << std::hex << static_cast<unsigned>(c) << std::dec;
        }
    } else if constexpr (std::is_enum_v<T>) {
        out << static_cast<long long>(value);
    } else if constexpr (std::is_pointer_v<T>) {
        out << static_cast<const void*>(value);
    } else {
        out << value;
    }
    return out.str();
}

template <typename A, typename B>
bool CheckEqual(const A& actual, const B& expected, const char* actualText,
                const char* expectedText, const char* file, int line) {
    if (actual == expected) return true;
    Fail(file, line,
         std::string(actualText) + " == " + expectedText + "\n    actual:   " + Show(actual) +
             "\n    expected: " + Show(expected));
    return false;
}

// Runs every case whose name contains `filter` (all for an empty filter);
// returns the process exit code.
int RunAll(const std::string& filter);

// A scenario that ends its process, which a case runs in a child process of
// this program ("<program> --child <name>"; see wintest::RunChild). Never run
// with the cases.
bool RegisterChild(const char* name, void (*run)());
// Runs the child scenario `name`: returns only when the scenario did not end
// the process (exit code 0), or 2 for an unknown name.
int RunChildScenario(const std::string& name);

}  // namespace kavo::tiny

#define KT_CAT2(a, b) a##b
#define KT_CAT(a, b) KT_CAT2(a, b)

#define KT_TEST(name)                                                                  \
    static void name();                                                                \
    static const bool KT_CAT(registered_, name) = ::kavo::tiny::Register(#name, name); \
    static void name()

#define KT_CHILD(name)                                            \
    static void KT_CAT(child_, name)();                           \
    static const bool KT_CAT(registered_child_, name) =           \
        ::kavo::tiny::RegisterChild(#name, KT_CAT(child_, name)); \
    static void KT_CAT(child_, name)()

#define KT_CHECK(condition) \
    ((condition) ? true : (::kavo::tiny::Fail(__FILE__, __LINE__, #condition), false))

#define KT_CHECK_EQ(actual, expected) \
    ::kavo::tiny::CheckEqual((actual), (expected), #actual, #expected, __FILE__, __LINE__)

#define KT_REQUIRE(condition)                                          \
    do {                                                               \
        if (!KT_CHECK(condition)) throw ::kavo::tiny::RequireFailed{}; \
    } while (0)

#define KT_SCOPE(label) ::kavo::tiny::Scope KT_CAT(scope_, __LINE__)(label)
