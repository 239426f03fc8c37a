// Which folders and files another account may write, read from their owner
// and access list as the system keeps them, and the install folder made the
// user's alone with everything an older install left in it.

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/win32/user_only_folder.h"
#include "test_support.h"
#include "tiny_test.h"

namespace kavo::wintest {

namespace {

std::wstring ThisUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    wchar_t* text = nullptr;
    std::wstring sid;
    if (::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        sid = text;
        ::LocalFree(text);
    }
    ::CloseHandle(token);
    return sid;
}

// The SDDL with "$me" standing for this user's SID.
std::wstring ForThisUser(std::wstring sddl, const std::wstring& user) {
    for (size_t at = sddl.find(L"$me"); at != std::wstring::npos; at = sddl.find(L"$me", at))
        sddl.replace(at, 3, user);
    return sddl;
}

// Replaces the access list of `path` with the SDDL's; false when the system
// refuses it.
bool SetAccess(const std::wstring& path, const std::wstring& sddl, const std::wstring& user) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(ForThisUser(sddl, user).c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return false;
    const bool ok =
        ::SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, descriptor);
    ::LocalFree(descriptor);
    return ok;
}

bool OthersMayWrite(const std::wstring& path, std::string& why) {
    return win32::OthersMayWrite(win32::FromWide(path.c_str()), why);
}

}  // namespace

KT_TEST(WhoMayWriteIsReadFromTheOwnerAndTheAccessList) {
    const std::wstring user = ThisUserSid();
    KT_REQUIRE(!user.empty());
    struct Row {
        const wchar_t* sddl;
        bool others;
        const char* named;  // what the refusal names
    } rows[] = {
        {L"O:$meD:P(A;OICI;FA;;;$me)", false, ""},
        {L"O:BAD:P(A;OICI;FA;;;$me)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false, ""},
        {L"O:SYD:P(A;OICI;FA;;;$me)(A;OICI;FRFX;;;WD)", false, ""},
        {L"O:$meD:P(A;OICI;FA;;;$me)(D;OICI;FA;;;WD)", false, ""},
        // Handed down to what is made inside only: nobody may write this one.
        {L"O:$meD:P(A;OICI;FA;;;$me)(A;OICIIO;FA;;;WD)", false, ""},
        {L"O:$meD:P(A;OICI;FA;;;$me)(A;OICI;0x1301bf;;;WD)", true, "lets S-1-1-0 write it"},
        {L"O:$meD:P(A;OICI;FA;;;$me)(A;;FW;;;AU)", true, "lets S-1-5-11 write it"},
        {L"O:$meD:P(A;OICI;FA;;;$me)(A;;WD;;;BU)", true, "lets S-1-5-32-545 write it"},
        {L"O:$meD:P(A;OICI;FA;;;$me)(A;;GA;;;BG)", true, "lets S-1-5-32-546 write it"},
        {L"O:$meD:P(A;OICI;FA;;;$me)(A;;SD;;;WD)", true, "lets S-1-1-0 write it"},
        {L"O:$meD:P(A;OICI;FA;;;$me)(A;;WO;;;WD)", true, "lets S-1-1-0 write it"},
        {L"O:WDD:P(A;OICI;FA;;;$me)", true, "belongs to another account (S-1-1-0)"},
        {L"O:BUD:P(A;OICI;FA;;;$me)", true, "belongs to another account (S-1-5-32-545)"},
    };
    for (const Row& row : rows) {
        KT_SCOPE(win32::FromWide(row.sddl).ToUtf8());
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        KT_REQUIRE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(ForThisUser(row.sddl, user).c_str(),
                                                                          SDDL_REVISION_1, &descriptor, nullptr));
        std::string why;
        KT_CHECK_EQ(win32::DescriptorLetsOthersWrite(descriptor, why), row.others);
        KT_CHECK(why.find(row.named) != std::string::npos);
        ::LocalFree(descriptor);
    }
    // No access list at all: everyone may do anything.
    PSID self = nullptr;
    KT_REQUIRE(::ConvertStringSidToSidW(user.c_str(), &self));
    SECURITY_DESCRIPTOR open{};
    ::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorOwner(&open, self, FALSE);
    ::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    std::string why;
    KT_CHECK(win32::DescriptorLetsOthersWrite(&open, why));
    KT_CHECK_EQ(why, std::string("it has no access list: everyone may write it"));
    ::LocalFree(self);
}

KT_TEST(WhoMayWriteAFolderIsWhatTheSystemKeepsForIt) {
    // Wine keeps a file's access list as its Unix mode: the user, and
    // everyone else ("other"); what it keeps is what is read back.
    const std::wstring user = ThisUserSid();
    const std::wstring folder = ScratchFolder(L"kavo-access") + L"version";
    KT_REQUIRE(win32::MakeUserOnlyFolder(win32::FromWide(folder.c_str())));
    std::string why;
    KT_CHECK(!OthersMayWrite(folder, why));
    KT_REQUIRE(SetAccess(folder, L"D:P(A;OICI;FA;;;$me)(A;OICI;0x1301bf;;;WD)", user));
    KT_CHECK(OthersMayWrite(folder, why));
    KT_CHECK_EQ(why, std::string("its access list lets S-1-1-0 write it"));
    KT_REQUIRE(SetAccess(folder, L"D:P(A;OICI;FA;;;$me)(A;OICI;FRFX;;;WD)", user));
    KT_CHECK(!OthersMayWrite(folder, why));
    // Nothing there, nothing trusted.
    KT_CHECK(OthersMayWrite(folder + L"\\missing", why));
    KT_CHECK(why.find("cannot be read") != std::string::npos);
}

KT_TEST(AnInstallFolderIsMadeTheUsersAloneWithWhatItHolds) {
    const std::wstring user = ThisUserSid();
    const std::wstring root = ScratchFolder(L"kavo-access") + L"install";
    const std::wstring version = root + L"\\versions\\1.0";
    const std::wstring program = version + L"\\game.exe";
    ::CreateDirectoryW(root.c_str(), nullptr);
    ::CreateDirectoryW((root + L"\\versions").c_str(), nullptr);
    ::CreateDirectoryW(version.c_str(), nullptr);
    HANDLE file = ::CreateFileW(program.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    KT_REQUIRE(file != INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    // What an older install in a shared folder left: everyone may change it.
    const std::wstring shared = L"D:P(A;OICI;FA;;;$me)(A;OICI;0x1301bf;;;WD)";
    for (const std::wstring& path : {root, root + L"\\versions", version, program}) KT_REQUIRE(SetAccess(path, shared, user));
    std::string why;
    KT_REQUIRE(OthersMayWrite(program, why));

    KT_REQUIRE(win32::MakeUserOnlyTree(win32::FromWide(root.c_str())));
    for (const std::wstring& path : {root, root + L"\\versions", version, program}) {
        KT_SCOPE(win32::FromWide(path.c_str()).ToUtf8());
        why.clear();
        KT_CHECK(!OthersMayWrite(path, why));
        KT_CHECK_EQ(why, std::string());
    }
}

}  // namespace kavo::wintest
