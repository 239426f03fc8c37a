#include "openpgp.h"
namespace kavo::brand {

namespace fs = std::filesystem;

TemporaryGpgHome::~TemporaryGpgHome() {
    if (!Ok()) return;
    std::string output;
    const std::string gpgconf = FindProgram("gpgconf");
    if (!gpgconf.empty()) RunProgram({gpgconf, "--homedir", Path().string(), "--kill", "all"}, Path(), output);
}

std::vector<std::string> Fingerprints(const std::string& colons, const std::string& kind) {
    std::vector<std::string> found;
    bool wanted = false;
    size_t start = 0;
    while (start < colons.size()) {
        size_t end = colons.find('\n', start);
        if (end == std::string::npos) end = colons.size();
        const std::string line = colons.substr(start, end - start);
        start = end + 1;
        const std::string record = line.substr(0, line.find(':'));
        if (record == "pub" || record == "sec" || record == "sub" || record == "ssb") {
            wanted = record == kind;
        } else if (record == "fpr" && wanted) {
            // fpr:::::::::FINGERPRINT:
            size_t field = 0, at = 0;
            while (field < 9 && at != std::string::npos) {
                at = line.find(':', at);
                if (at != std::string::npos) ++at;
                ++field;
            }
            if (at != std::string::npos) found.push_back(line.substr(at, line.find(':', at) - at));
            wanted = false;
        }
    }
    return found;
}

bool ArmouredPublicKey(const std::string& keyring, std::string& armoured, std::string& error) {
    const std::string gpg = FindProgram("gpg");
    if (gpg.empty()) {
        error = "gpg not found (Debian: apt install gpg)";
        return false;
    }
    TemporaryGpgHome home;
    if (!home.Ok()) {
        error = "cannot make a temporary gpg home";
        return false;
    }
    const fs::path file = home.Path() / "keyring.gpg";
    if (!WriteFileBytes(file, keyring)) {
        error = "cannot write " + file.string();
        return false;
    }
    std::string output;
    RunOptions options;
    options.dir = home.Path();
    const std::string homedir = home.Path().string();
    if (RunProgram({gpg, "--homedir", homedir, "--batch", "--import", file.string()}, options, output) != 0) {
        error = "gpg cannot import the key: " + output;
        return false;
    }
    options.standardOutput = home.Path() / "armoured.asc";
    if (RunProgram({gpg, "--homedir", homedir, "--batch", "--export", "--armor"}, options, output) != 0) {
        error = "gpg cannot export the key: " + output;
        return false;
    }
    if (!ReadFileBytes(options.standardOutput, armoured) || armoured.find("-----BEGIN PGP PUBLIC KEY BLOCK-----") == std::string::npos) {
        error = "gpg exported no armoured key";
        return false;
    }
    return true;
}

}  // namespace kavo::brand
