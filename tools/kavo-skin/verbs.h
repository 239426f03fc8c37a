#pragma once

#include <string>
#include <vector>

// Every verb of kavo-skin registers itself with KAVO_VERB; main() dispatches.
// A verb gets its arguments (without the program and verb names) and returns
// the exit code. Errors go to stderr as one line, "error: ...".
namespace kavo::tool {

using Args = std::vector<std::string>;
using VerbFn = int (*)(const Args& args);

struct Verb {
    const char* name;
    const char* usage;
    VerbFn fn;
};

bool RegisterVerb(const Verb& verb);
int Fail(const std::string& message);  // prints "error: message", returns 1

// Reads a whole file; false (with a message printed) when it cannot.
bool ReadFile(const std::string& path, std::string& out);

// C-style escaping for printed values: \\ \" \n \r \t, other controls \xHH.
std::string Escape(const std::string& utf8);

}  // namespace kavo::tool

#define KAVO_VERB_CAT2(a, b) a##b
#define KAVO_VERB_CAT(a, b) KAVO_VERB_CAT2(a, b)
#define KAVO_VERB(name, usage, fn)                               \
    static const bool KAVO_VERB_CAT(kavo_verb_registered_, __LINE__) = \
        ::kavo::tool::RegisterVerb({name, usage, fn})
