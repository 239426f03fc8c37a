#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "verbs.h"

namespace kavo::tool {

static std::vector<Verb>& Verbs() {
    static std::vector<Verb> verbs;
    return verbs;
}

bool RegisterVerb(const Verb& verb) {
    Verbs().push_back(verb);
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    return 1;
}

bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        Fail("cannot read " + path);
        return false;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

std::string Escape(const std::string& s) {
    std::string r;
    for (unsigned char c : s) {
        switch (c) {
            case '\\': r += "\\\\"; break;
            case '"': r += "\\\""; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\t': r += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    r += buf;
                } else {
                    r += static_cast<char>(c);
                }
        }
    }
    return r;
}

static int Usage() {
    std::fprintf(stderr, "usage: kavo-skin VERB ARGS...\n");
    for (const auto& v : Verbs()) std::fprintf(stderr, "  kavo-skin %s %s\n", v.name, v.usage);
    return 2;
}

}  // namespace kavo::tool

int main(int argc, char** argv) {
    using namespace kavo::tool;
    if (argc < 2) return Usage();
    std::string verb = argv[1];
    if (verb == "-h" || verb == "--help" || verb == "help") {
        Usage();
        return 0;
    }
    for (const auto& v : Verbs()) {
        if (verb == v.name) return v.fn(Args(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "error: unknown verb '%s'\n", verb.c_str());
    return Usage();
}
