#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "skin/keys.h"

namespace kavo {

// A key with the modifiers held with it (kModControl, kModAlt, kModShift).
// Key 0 is no key: the action it would start is off.
struct KeyChord {
    unsigned modifiers = 0;
    unsigned key = 0;  // virtual-key code

    bool IsSet() const { return key != 0; }
    bool operator==(const KeyChord& other) const {
        return modifiers == other.modifiers && key == other.key;
    }
};

// Reads "F7", "Ctrl+Alt+Z", "shift+f9": modifiers Ctrl (or Control), Alt and
// Shift in any order and letter case, then one key: a letter, a digit, F1 to
// F24, or Space, Pause, Insert, Delete, Home, End, PageUp, PageDown. An empty
// text is no key. False for anything else (`chord` unchanged).
bool ParseKeyChord(std::u16string_view text, KeyChord& chord);
// The chord written as ParseKeyChord reads it ("Ctrl+Alt+Z"), "" for no key.
std::string KeyChordText(const KeyChord& chord);

constexpr unsigned kVkF7 = 0x76;
constexpr unsigned kVkF9 = 0x78;

// What a brand's operator document sets for the player beyond the
// configuration: the game window's keys and the Windows browser's document
// mode. The defaults are what a brand that says nothing gets.
struct PlayerOptions {
    KeyChord muteKey{0, kVkF7};
    KeyChord screenshotKey{0, kVkF9};
    KeyChord bossKey{kModControl | kModAlt, 'Z'};
    // FEATURE_BROWSER_EMULATION's value (11001: the newest engine's mode);
    // 0 leaves the control's own mode.
    uint32_t documentMode = 0;
};

const PlayerOptions& DefaultPlayerOptions();

}  // namespace kavo
