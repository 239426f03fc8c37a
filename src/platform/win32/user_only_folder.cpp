/*
 * Makes folders that only the current user can write, and checks whether anyone else may write a
 * path. The current user's SID is read from the process token and turned into SDDL text. That text
 * is parsed into a protected descriptor that grants full control, inherited by children, and is
 * freed with LocalFree. The descriptor is applied to a folder when it is created or already
 * exists, and optionally to everything beneath it. The check reads a path's owner and DACL and
 * reports the first way another account could write it, along with a reason in text.
 */
#include "platform/win32/user_only_folder.h"

#include "platform/win32/win32_headers.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/win32/handles.h"

namespace kavo::win32 {

namespace {

// The SID of the user running this program, in a buffer of its own.
std::vector<BYTE> ThisUser() {
    HANDLE tokenHandle = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &tokenHandle)) return {};
    KernelHandle token(tokenHandle);
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return {};
    // The SID points into buffer, so it is copied into a vector of its own length before buffer is
    // freed.
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    std::vector<BYTE> copy(::GetLengthSid(sid));
    if (!::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return {};
    return copy;
}

// "D:P(A;OICI;FA;;;<user>)": a protected list granting the user full
// control of the folder and everything made in it.
std::wstring UserOnlyDescriptor() {
    std::vector<BYTE> user = ThisUser();
    wchar_t* sid = nullptr;
    // An empty string means failure; UserOnly tests for it.
    if (user.empty() || !::ConvertSidToStringSidW(user.data(), &sid)) return {};
    std::wstring descriptor = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
    ::LocalFree(sid);
    return descriptor;
}

// The user-only descriptor, made once for a call.
class UserOnly {
public:
    UserOnly() {
        const std::wstring text = UserOnlyDescriptor();
        // On any failure m_descriptor stays null, and operator bool reports false.
        if (!text.empty())
            ::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &m_descriptor,
                                                                   nullptr);
    }
    ~UserOnly() { ::LocalFree(m_descriptor); }
    UserOnly(const UserOnly&) = delete;
    UserOnly& operator=(const UserOnly&) = delete;
    explicit operator bool() const { return m_descriptor != nullptr; }
    operator PSECURITY_DESCRIPTOR() const { return m_descriptor; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
};

// Gives everything inside `folder` the descriptor, depth first.
bool ResetTree(const WString& folder, PSECURITY_DESCRIPTOR descriptor) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(Wide(folder + WString(u"\\*")), &found);
    // A search that finds no entries counts as success; any other failure to open the search fails
    // the tree.
    if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    bool ok = true;
    do {
        const WString name = FromWide(found.cFileName);
        // Inside a do-while, continue still runs FindNextFileW, so skipping an entry does not end
        // the walk.
        if (name == WString(u".") || name == WString(u"..")) continue;
        // A link is left alone: what it points to is not the install's.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        const WString path = folder + WString(u"\\") + name;
        // Children are reset before their own folder. The call comes before "&& ok", so an earlier
        // failure never short-circuits the remaining entries.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ok = ResetTree(path, descriptor) && ok;
        ok = ::SetFileSecurityW(Wide(path), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                descriptor) &&
             ok;
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return ok;
}

// Gives the SID's string form for the why messages, or a fixed phrase when conversion fails.
std::string SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return "an unreadable account";
    const std::string out = FromWide(text).ToUtf8();
    ::LocalFree(text);
    return out;
}

// Accounts that may write anything on the machine in any case.
bool IsSystemAccount(PSID sid) {
    return ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// The rights that let an account change what a folder or file holds, or who
// may change it.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                     FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                     GENERIC_ALL | MAXIMUM_ALLOWED;

}  // namespace

bool MakeUserOnlyFolder(const WString& folder) {
    UserOnly descriptor;
    if (!descriptor) return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // Parents first (they keep what they inherit).
    const std::u16string& path = folder.str();
    // The search starts at index 3 to pass over a drive root. Each prefix that ends at a separator
    // is created with default, inherited permissions, and failures there are ignored. Example: for
    // "C:\a\b" the first separator found is at index 4, so "C:\a" is created; the call below then
    // makes "C:\a\b" with the user-only descriptor.
    for (size_t at = path.find_first_of(u"\\/", 3); at != std::u16string::npos;
         at = path.find_first_of(u"\\/", at + 1))
        ::CreateDirectoryW(Wide(WString(path.substr(0, at))), nullptr);
    bool ok = ::CreateDirectoryW(Wide(folder), &attributes) != 0;
    // An existing folder is accepted only when it is a real directory, not a reparse point, and
    // its DACL can be replaced with the protected user-only one.
    if (!ok && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        const DWORD a = ::GetFileAttributesW(Wide(folder));
        ok = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT) &&
             ::SetFileSecurityW(Wide(folder), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                descriptor);
    }
    return ok;
}

bool MakeUserOnlyTree(const WString& folder) {
    if (!MakeUserOnlyFolder(folder)) return false;
    UserOnly descriptor;
    // A new descriptor is built here because the one inside MakeUserOnlyFolder was freed when it
    // returned.
    return descriptor && ResetTree(folder, descriptor);
}

// Every failure to read the descriptor answers yes, so a path that cannot be read is treated as
// writable by others.
bool DescriptorLetsOthersWrite(PSECURITY_DESCRIPTOR descriptor, std::string& why) {
    const std::vector<BYTE> user = ThisUser();
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    PACL dacl = nullptr;
    if (user.empty() || !::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
        why = "its permissions cannot be read";
        return true;
    }
    const PSID self = const_cast<BYTE*>(user.data());
    // An owner can change the access list, so an owner that is neither this user nor a system
    // account is enough for a yes.
    if (!owner || (!::EqualSid(owner, self) && !IsSystemAccount(owner))) {
        why = "it belongs to another account (" + (owner ? SidText(owner) : std::string("none")) + ")";
        return true;
    }
    // A missing DACL puts no limit on access.
    if (!present || !dacl) {
        why = "it has no access list: everyone may write it";
        return true;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!::GetAce(dacl, i, reinterpret_cast<void**>(&header))) {
            why = "its access list cannot be read";
            return true;
        }
        // Entries only handed down to what is made inside, and denials,
        // give nobody anything here.
        if ((header->AceFlags & INHERIT_ONLY_ACE) || header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        // Entry types other than allow and deny are not interpreted and count as a yes.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            why = "its access list holds an entry of another kind (" + std::to_string(header->AceType) + ")";
            return true;
        }
        const auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        // An ACE stores its SID inline, starting at the SidStart field.
        const PSID sid = const_cast<DWORD*>(&ace->SidStart);
        // Any single bit of kWriteRights is enough, including the generic and MAXIMUM_ALLOWED
        // bits.
        if ((ace->Mask & kWriteRights) && !::EqualSid(sid, self) && !IsSystemAccount(sid)) {
            why = "its access list lets " + SidText(sid) + " write it";
            return true;
        }
    }
    return false;
}

bool OthersMayWrite(const WString& path, std::string& why) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read =
        ::GetNamedSecurityInfoW(Wide(path), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (read != ERROR_SUCCESS) {
        // The system's error code goes into the text so the cause can be told apart.
        why = "its permissions cannot be read (error " + std::to_string(read) + ")";
        return true;
    }
    const bool others = DescriptorLetsOthersWrite(descriptor, why);
    ::LocalFree(descriptor);
    return others;
}

}  // namespace kavo::win32
