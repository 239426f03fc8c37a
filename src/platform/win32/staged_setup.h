#pragma once

// A downloaded setup between its download and its run. It waits in a folder
// only the user can write; right before it runs it is opened so that nobody
// can change it while it is held, and the bytes read through that handle are
// checked once more. The setup that runs is the file behind that handle.

#include <cstdint>
#include <string>

#include "platform/update_services.h"
#include "platform/win32/handles.h"

namespace kavo::win32 {

// A setup accepted to run: the file stays open, shared for reading only,
// until the object goes.
struct AcceptedSetup {
    WString path;
    KernelHandle file;
};

// The single point where a staged setup is accepted to run: the file at
// `path` must hold exactly `size` bytes whose SHA-256 is `sha256`, read
// through the handle that is kept open, and, when this program is signed,
// carry a verified signature whose signer key is `signerKey` (the manifest's;
// when empty, this program's own signer's: setup_signer.h). Any other check
// a staged setup must pass goes here too. False, with one line in `error`,
// when not accepted.
bool AcceptStagedSetup(const WString& path, uint64_t size, const Sha256Digest& sha256, const std::string& signerKey,
                       AcceptedSetup& accepted, std::string& error);

// Runs an accepted NSIS setup silently into `installRoot` (/S /D=...). When
// `waitMilliseconds` is not 0, waits that long for it to end and fails if
// it does not end with code 0.
bool RunAcceptedSetup(const AcceptedSetup& setup, const WString& installRoot, unsigned waitMilliseconds,
                      std::string& error);

}  // namespace kavo::win32
