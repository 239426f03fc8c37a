#pragma once

// A brand: the folder that makes a client one operator's. Its files:
//   config.xml      the configuration document (client name, login page,
//                   keyword, login window geometry)
//   operator.xml    link addresses, publisher and its e-mail address,
//                   version, package name, summary
//   skin/           the layouts and pictures, packed into the skin archive
//   app.ico         the Windows icon (16, 32, 48 and 256 px images)
//   app.png         the Linux icon (square, a standard icon size)
//   tray_menu.xml   the tray menu's texts
//   update.pub      with one or more <updateFeed> in operator.xml: the public
//                   key the update feed is signed with (SubjectPublicKeyInfo
//                   PEM, ECDSA P-256)
//   update-next.pub optional: the key that will replace it
//   apt.gpg         optional: the OpenPGP public key of the operator's apt
//   (or apt.asc)    repository, binary or armoured
//   rpm.gpg         optional: the OpenPGP public key of the operator's rpm
//   (or rpm.asc)    repository, when it is not the apt repository's
// Other files in the folder are not read.

#include <cstdint>
#include <string>
#include <vector>

#include "apt_repository.h"

namespace kavo::brand {

// One mistake in a brand file; line 0 when it concerns the whole file.
struct Finding {
    std::string file;  // relative to the brand folder
    int line = 0;
    std::string message;
    bool warning = false;  // the brand still builds, but something is amiss
};

std::string FormatFinding(const Finding& finding);

struct OperatorInfo {
    std::string official, forum, support, recharge;
    std::string publisher, contact, version, package, summary;
    std::vector<std::string> updateFeeds;  // in order
    bool healthReport = false;             // <healthReport value="on"/>
};

struct Brand {
    std::string dir;
    std::string config, operatorDocument, icon, png, trayMenu;
    std::string updateKey, updateKeyNext;  // PEM; empty when absent
    std::vector<uint8_t> skinArchive;
    std::string clientName;  // UTF-8
    std::string loginUrl;
    OperatorInfo info;
    std::string aptKeyFile;  // apt.gpg or apt.asc; empty when the brand has none
    AptKey aptKey;
    // rpm.gpg or rpm.asc, or else the apt key's file, which then serves both
    // repositories; empty when the brand has neither.
    std::string rpmKeyFile;
    AptKey rpmKey;
};

// Reads and packs everything a build needs. Mistakes that stop the build go
// to `findings` as errors; false when there is any.
bool LoadBrand(const std::string& dir, Brand& brand, std::vector<Finding>& findings);

// Everything LoadBrand checks, and what the client would show wrongly:
// settings that do not parse, rectangles outside the login window, layouts
// that do not load, pictures that are missing or of the wrong size, icons
// lacking sizes, addresses that are not http(s).
void CheckBrand(const std::string& dir, std::vector<Finding>& findings);

bool HasErrors(const std::vector<Finding>& findings);

// Values of the direct children of the document's root, by element name, as
// the client reads its documents (first attribute `value`; a later element
// wins). Also the line of each element.
struct DocumentValue {
    std::string value;
    int line = 0;
};
bool ReadValueDocument(const std::string& bytes, std::vector<std::pair<std::string, DocumentValue>>& values,
                       std::string& error, int& errorLine);

// True for an http:// or https:// address with a host and no spaces or
// control characters.
bool IsWebAddress(const std::string& address);

// A Debian package name: lower-case letters, digits, '+', '-', '.', at
// least two characters, starting with a letter or digit.
bool IsPackageName(const std::string& name);

}  // namespace kavo::brand
