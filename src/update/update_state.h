#pragma once

// What an install remembers between runs, in its per-user data folder:
//   manifest.xml, manifest.sig  the last accepted manifest and its signature,
//                               checked again at every start before use
//   update-state.xml            the highest counter accepted, the install's
//                               rollout bucket, the versions set aside

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/version.h"

namespace kavo::update {

constexpr const char* kStateFile = "update-state.xml";

struct UpdateState {
    uint64_t highestCounter = 0;
    int bucket = -1;  // 0..99; -1 until drawn
    std::vector<Version> setAside;
};

// A missing, unreadable or malformed state reads as a fresh one, except that
// what did parse is kept (a lost counter only re-opens what the stored
// manifest's own counter still guards).
UpdateState ParseState(std::string_view bytes);
std::string WriteState(const UpdateState& state);

}  // namespace kavo::update
