/*
 * Keeps two updaters from running at once by means of two named mutexes, one in a private
 * namespace and one under a global name. Acquire tries the private one first, then has
 * JudgeGlobalLock weigh how the global one was found and who owns it; Release gives up both.
 * Nobody waits on a mutex: the lock is the existence of its name, which lasts until the last
 * handle is closed. Namespace services that are missing or fail do not stop the update.
 */
#include "updatelock.h"

#include <initializer_list>

#include <aclapi.h>
#include <sddl.h>

#include "lockrule.h"

namespace {

// Stable across versions: an older and a newer updater exclude each other.
constexpr const CHAR* GLOBAL_LOCK_NAME = "Global\\Veltrix.QuillonII.Update";
constexpr const WCHAR* NAMESPACE_NAME = L"Veltrix.QuillonII";
// The part before the backslash has to match NAMESPACE_NAME, the alias this process gives the
// namespace, so the two change together.
constexpr const WCHAR* NAMESPACE_LOCK_NAME = L"Veltrix.QuillonII\\Update";
// An elevated run's objects: owned by the Administrators, open to SYSTEM
// and the Administrators alone. A run that is not elevated may not name
// that owner, and makes them with its user's defaults.
constexpr const CHAR* ELEVATED_SECURITY = "O:BAD:(A;;GA;;;SY)(A;;GA;;;BA)";

// The private namespace services, resolved by name: Windows has them from
// Vista on; in Wine 8 CreateBoundaryDescriptorW fails, and
// AddSIDToBoundaryDescriptor is a stub that ends the process, so each is
// called only once the one before it has succeeded.
struct NamespaceCalls {
    HANDLE(WINAPI* createBoundary)(LPCWSTR, ULONG);
    BOOL(WINAPI* addSid)(HANDLE*, PSID);
    VOID(WINAPI* deleteBoundary)(HANDLE);
    HANDLE(WINAPI* createNamespace)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
    HANDLE(WINAPI* openNamespace)(LPVOID, LPCWSTR);
    BOOLEAN(WINAPI* closeNamespace)(HANDLE, ULONG);

    bool Complete() const
    {
        // One missing service rules out the others: a namespace opened without a way to close it
        // could not be released.
        return createBoundary && addSid && deleteBoundary && createNamespace && openNamespace && closeNamespace;
    }
};

template <typename Call>
void Resolve(HMODULE module, const CHAR* name, Call& call)
{
    // The step through void* avoids the compiler warning for a cast between unrelated function
    // types. A name that is not found gives null, which Complete looks for.
    call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

NamespaceCalls ResolveNamespaceCalls()
{
    NamespaceCalls calls = {};
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    Resolve(kernel, "CreateBoundaryDescriptorW", calls.createBoundary);
    Resolve(kernel, "AddSIDToBoundaryDescriptor", calls.addSid);
    Resolve(kernel, "DeleteBoundaryDescriptor", calls.deleteBoundary);
    Resolve(kernel, "CreatePrivateNamespaceW", calls.createNamespace);
    Resolve(kernel, "OpenPrivateNamespaceW", calls.openNamespace);
    Resolve(kernel, "ClosePrivateNamespace", calls.closeNamespace);
    return calls;
}

// What this run's token says: elevated or not, and the owner its objects get.
struct RunToken {
    // When the token cannot be opened the defaults stay: not elevated, no owner. The objects then
    // get default security, and OwnerOf cannot answer ThisUser.
    RunToken()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        TOKEN_ELEVATION elevation = {};
        DWORD size = 0;
        elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)
                   && elevation.TokenIsElevated;
        if (GetTokenInformation(token, TokenOwner, ownerBuffer, sizeof ownerBuffer, &size))
            owner = reinterpret_cast<TOKEN_OWNER*>(ownerBuffer)->Owner;
        CloseHandle(token);
    }

    bool elevated = false;
    PSID owner = nullptr;
    alignas(TOKEN_OWNER) BYTE ownerBuffer[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE];
};

LockOwner OwnerOf(HANDLE object, PSID runOwner)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return LockOwner::Unknown;
    // The well-known owners are tested before the run's own, so an elevated run whose token owner
    // is the Administrators group gets Administrators, not ThisUser.
    LockOwner kind = LockOwner::Other;
    if (!owner)
        kind = LockOwner::Unknown;
    else if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid))
        kind = LockOwner::Administrators;
    else if (IsWellKnownSid(owner, WinLocalSystemSid))
        kind = LockOwner::System;
    else if (runOwner && EqualSid(owner, runOwner))
        kind = LockOwner::ThisUser;
    // `owner` points into the descriptor, so the comparisons have to be done before this.
    LocalFree(descriptor);
    return kind;
}

} // namespace

bool UpdateLock::Acquire()
{
    // Calls are not counted: a second Acquire changes nothing, and one Release ends the lock.
    if (held)
        return true;
    const RunToken token;
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
    if (token.elevated)
        ConvertStringSecurityDescriptorToSecurityDescriptorA(ELEVATED_SECURITY, SDDL_REVISION_1,
                                                             &security.lpSecurityDescriptor, nullptr);
    // Null, meaning default security, for a run that is not elevated and also when the descriptor
    // could not be built.
    SECURITY_ATTRIBUTES* attributes = security.lpSecurityDescriptor ? &security : nullptr;

    bool mayRun = AcquireInNamespace(attributes);
    if (mayRun) {
        HANDLE mutex = CreateMutexA(attributes, TRUE, GLOBAL_LOCK_NAME);
        // Read at once and on success too: for an existing name CreateMutexA returns a valid
        // handle and sets ERROR_ALREADY_EXISTS.
        const DWORD error = GetLastError();
        LockFinding finding = LockFinding::Created;
        if (!mutex)
            finding = error == ERROR_ACCESS_DENIED ? LockFinding::AccessDenied : LockFinding::Failed;
        else if (error == ERROR_ALREADY_EXISTS)
            finding = LockFinding::Exists;
        const LockOwner owner = finding == LockFinding::Exists ? OwnerOf(mutex, token.owner) : LockOwner::Unknown;
        const LockVerdict verdict = JudgeGlobalLock(finding, owner, token.elevated);
        if (verdict == LockVerdict::Ours)
            globalMutex = mutex;
        else if (mutex)
            CloseHandle(mutex);
        // A verdict that is neither Ours nor HeldByAnUpdater lets the run go on without the global
        // mutex.
        mayRun = verdict != LockVerdict::HeldByAnUpdater;
    }
    LocalFree(security.lpSecurityDescriptor);
    if (!mayRun) {
        // Gives back the namespace mutex if it was taken before the global one refused.
        Release();
        return false;
    }
    held = true;
    return true;
}

// False only when the namespace's mutex exists already. A failure on the way returns true with
// `namespaceMutex` null, which leaves the decision to the global mutex.
bool UpdateLock::AcquireInNamespace(SECURITY_ATTRIBUTES* security)
{
    const NamespaceCalls calls = ResolveNamespaceCalls();
    if (!calls.Complete())
        return true;
    closeNamespace = calls.closeNamespace;
    HANDLE boundary = calls.createBoundary(NAMESPACE_NAME, 0);
    if (!boundary)
        return true;
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)
        && calls.addSid(&boundary, administrators)) {
        privateNamespace = calls.createNamespace(security, boundary, NAMESPACE_NAME);
        // Another process has made the namespace, so it is opened instead, to see whether the
        // mutex in it exists.
        if (!privateNamespace && GetLastError() == ERROR_ALREADY_EXISTS)
            privateNamespace = calls.openNamespace(boundary, NAMESPACE_NAME);
    }
    calls.deleteBoundary(boundary);
    if (!privateNamespace)
        return true;
    HANDLE mutex = CreateMutexW(security, TRUE, NAMESPACE_LOCK_NAME);
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    namespaceMutex = mutex;
    return true;
}

void UpdateLock::Release()
{
    for (HANDLE* mutex : {&namespaceMutex, &globalMutex}) {
        if (*mutex)
            CloseHandle(*mutex);
        *mutex = nullptr;
    }
    // `closeNamespace` was set before `privateNamespace` could be. The flag 0 closes this handle
    // without destroying the namespace for others.
    if (privateNamespace)
        closeNamespace(privateNamespace, 0);
    privateNamespace = nullptr;
    held = false;
}
