// Module services on the host build. A module named to BCL_SharedLib that
// is a Windows executable is loaded as data: the whole file is read once and
// its string table and resources are served from that copy, as Windows
// serves them from a loaded module. Any other module goes to the dynamic
// loader. The executable itself is no Windows executable here: it has no
// string table, no resources and no procedures (a null handle is not the
// loader's global scope).
//
// A handle is the address of a Module below. POSIX has no ordinals, and a
// data module no procedures. A resource type or name above 0xFFFF is a text
// address on Windows; a ULONG cannot hold an address on a 64-bit system,
// so such keys are refused here rather than matched.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "bclcp1252.h"
#include "bclle.h"
#include "bclos.h"
#include "bclperes.h"
#include "bcllibos.h"

namespace {

// Windows system error codes of the failures errno has no value for.
constexpr ULONG ERROR_GEN_FAILURE_CODE = 31;
constexpr ULONG ERROR_NOT_ENOUGH_MEMORY_CODE = 8;
constexpr ULONG ERROR_INVALID_HANDLE_CODE = 6;
constexpr ULONG ERROR_INVALID_DATA_CODE = 13;
constexpr ULONG ERROR_INVALID_PARAMETER_CODE = 87;
constexpr ULONG ERROR_INSUFFICIENT_BUFFER_CODE = 122;
constexpr ULONG ERROR_MOD_NOT_FOUND_CODE = 126;
constexpr ULONG ERROR_PROC_NOT_FOUND_CODE = 127;
constexpr ULONG ERROR_BAD_EXE_FORMAT_CODE = 193;
constexpr ULONG ERROR_RESOURCE_DATA_NOT_FOUND_CODE = 1812; // no resources at all
constexpr ULONG ERROR_RESOURCE_TYPE_NOT_FOUND_CODE = 1813;
constexpr ULONG ERROR_RESOURCE_NAME_NOT_FOUND_CODE = 1814;
constexpr ULONG ERROR_RESOURCE_LANG_NOT_FOUND_CODE = 1815;

constexpr ULONG MAX_RESOURCE_ID = 0xFFFF;
constexpr std::uint32_t STRING_TABLE_TYPE = 6; // RT_STRING
constexpr ULONG STRINGS_PER_BLOCK = 16;

struct Module {
    enum class Kind { SHARED_OBJECT, DATA };

    Kind kind = Kind::SHARED_OBJECT;
    void* shared = nullptr;                 // dlopen's handle
    std::unique_ptr<unsigned char[]> bytes; // a data module's file
    BCL_PeResources resources;
};

const Module* DataModule(BHANDLE module)
{
    const auto* m = static_cast<const Module*>(module);
    return m && m->kind == Module::Kind::DATA ? m : nullptr;
}

// Loads a Windows executable as data. Null with `osError` set when the file
// is one but cannot be loaded; `isExecutable` tells which files are.
Module* LoadDataModule(std::FILE* file, bool& isExecutable, ULONG& osError)
{
    BCL_StreamBytes stream(file);
    BCL_PeImage image;
    std::string fault;
    isExecutable = stream.IsValid() && image.Read(stream, fault);
    if (!isExecutable)
        return nullptr;
    std::unique_ptr<Module> module(new (std::nothrow) Module);
    const std::size_t size = static_cast<std::size_t>(stream.QuerySize());
    if (module)
        module->bytes.reset(new (std::nothrow) unsigned char[size]);
    if (!module || !module->bytes) {
        osError = ERROR_NOT_ENOUGH_MEMORY_CODE;
        return nullptr;
    }
    errno = 0;
    if (!stream.ReadAt(0, module->bytes.get(), size)) {
        osError = errno ? BCL_QueryOSError() : ERROR_GEN_FAILURE_CODE;
        return nullptr;
    }
    // Read again from the copy: the copy is what the resources point into.
    BCL_MemoryBytes copy(module->bytes.get(), size);
    if (!image.Read(copy, fault) || !module->resources.Read(copy, image, fault)) {
        osError = ERROR_BAD_EXE_FORMAT_CODE;
        return nullptr;
    }
    module->kind = Module::Kind::DATA;
    return module.release();
}

Module* LoadSharedObject(const CHAR* name, ULONG& osError)
{
    void* shared = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!shared) {
        osError = ERROR_MOD_NOT_FOUND_CODE;
        return nullptr;
    }
    auto* module = new (std::nothrow) Module;
    if (!module) {
        dlclose(shared);
        osError = ERROR_NOT_ENOUGH_MEMORY_CODE;
        return nullptr;
    }
    module->shared = shared;
    return module;
}

// The bytes of resource type/name in its first language, as Windows finds
// them; null with the level that is missing in `osError`.
unsigned char* FindResourceBytes(const Module* module, ULONG type, ULONG name, std::size_t& size, ULONG& osError)
{
    if (type > MAX_RESOURCE_ID || name > MAX_RESOURCE_ID) {
        osError = ERROR_INVALID_PARAMETER_CODE;
        return nullptr;
    }
    if (!module || module->resources.Root().entries.empty()) {
        osError = ERROR_RESOURCE_DATA_NOT_FOUND_CODE;
        return nullptr;
    }
    const BCL_ResourceEntry* byType = module->resources.Root().Find(BCL_ResourceKey::Id(type));
    if (!byType) {
        osError = ERROR_RESOURCE_TYPE_NOT_FOUND_CODE;
        return nullptr;
    }
    const BCL_ResourceEntry* byName = byType->table->Find(BCL_ResourceKey::Id(name));
    if (!byName) {
        osError = ERROR_RESOURCE_NAME_NOT_FOUND_CODE;
        return nullptr;
    }
    if (byName->table->entries.empty()) {
        osError = ERROR_RESOURCE_LANG_NOT_FOUND_CODE;
        return nullptr;
    }
    // BCL_PeResources checked that all of it lies in the file.
    const BCL_ResourceData& data = byName->table->entries.front().data;
    size = data.size;
    return module->bytes.get() + data.fileOffset;
}

// A block of the string table: sixteen strings, each a UTF-16 code unit
// count and that many units. Finds string `index`; false when a count runs
// past the block.
bool FindCountedString(const unsigned char* block, std::size_t size, ULONG index, std::size_t& units,
                       std::size_t& count)
{
    std::size_t at = 0;
    for (ULONG i = 0;; ++i) {
        if (size - at < 2)
            return false;
        count = BCL_Get16(block + at);
        if ((size - at - 2) / 2 < count)
            return false;
        if (i == index) {
            units = at + 2;
            return true;
        }
        at += 2 + 2 * count;
    }
}

// One UTF-16 code unit in code page 1252; '?' for what it cannot write.
// Windows writes a near letter for some of those (a best fit: an A with a
// macron as A); that table is not kept here.
CHAR ToCodePage1252(char16_t unit)
{
    unsigned char byte = 0;
    return BCL_1252Of(unit, byte) ? static_cast<CHAR>(byte) : '?';
}

} // namespace

const CHAR LibSystem::SOURCE[] = "posix\\PXLIB";

BHANDLE LibSystem::LoadModule(const CHAR* name, ULONG& osError)
{
    if (!*name) { // dlopen would give the executable's own scope
        osError = ERROR_MOD_NOT_FOUND_CODE;
        return nullptr;
    }
    struct stat info;
    const bool exists = stat(name, &info) == 0;
    const int statError = errno;
    if (exists && !S_ISREG(info.st_mode)) {
        // A folder, a device or a FIFO is no module (and opening a FIFO,
        // as dlopen would, waits for a writer).
        osError = ERROR_BAD_EXE_FORMAT_CODE;
        return nullptr;
    }
    if (exists) {
        std::FILE* file = std::fopen(name, "rb");
        if (!file) {
            osError = BCL_QueryOSError();
            return nullptr;
        }
        bool isExecutable = false;
        Module* data = LoadDataModule(file, isExecutable, osError);
        std::fclose(file);
        if (isExecutable)
            return data;
    }
    Module* shared = LoadSharedObject(name, osError);
    if (shared || osError == ERROR_NOT_ENOUGH_MEMORY_CODE)
        return shared;
    // The loader may have searched its folders; what the name is here says
    // why it failed.
    if (exists) {
        osError = ERROR_BAD_EXE_FORMAT_CODE;
    } else if (statError != ENOENT && statError != ENOTDIR) {
        errno = statError;
        osError = BCL_QueryOSError();
    }
    return nullptr;
}

bool LibSystem::ReleaseModule(BHANDLE module, ULONG& osError)
{
    auto* m = static_cast<Module*>(module);
    if (m->kind == Module::Kind::SHARED_OBJECT && dlclose(m->shared) != 0) {
        osError = ERROR_INVALID_HANDLE_CODE;
        return false;
    }
    delete m;
    return true;
}

void* LibSystem::QueryProcByName(BHANDLE module, const CHAR* name, ULONG& osError)
{
    const auto* m = static_cast<const Module*>(module);
    void* proc = m && name && m->kind == Module::Kind::SHARED_OBJECT ? dlsym(m->shared, name) : nullptr;
    if (!proc)
        osError = ERROR_PROC_NOT_FOUND_CODE;
    return proc;
}

void* LibSystem::QueryProcByNumber(BHANDLE, ULONG, ULONG& osError)
{
    osError = ERROR_PROC_NOT_FOUND_CODE;
    return nullptr;
}

INT LibSystem::LoadText(BHANDLE module, ULONG id, CHAR* buffer, ULONG size, ULONG& osError)
{
    if (!buffer || size == 0) {
        osError = ERROR_INVALID_PARAMETER_CODE;
        return 0;
    }
    buffer[0] = '\0';
    // As LoadStringA: the low 16 bits are the identifier.
    const ULONG text = id & 0xFFFF;
    std::size_t blockSize = 0;
    const unsigned char* block =
        FindResourceBytes(DataModule(module), STRING_TABLE_TYPE, text / STRINGS_PER_BLOCK + 1, blockSize, osError);
    if (!block)
        return 0;
    std::size_t units = 0, count = 0;
    if (!FindCountedString(block, blockSize, text % STRINGS_PER_BLOCK, units, count)) {
        osError = ERROR_INVALID_DATA_CODE;
        return 0;
    }
    if (count == 0) {
        osError = ERROR_RESOURCE_NAME_NOT_FOUND_CODE;
        return 0;
    }
    const std::size_t copied = count < size - 1 ? count : size - 1;
    for (std::size_t i = 0; i < copied; ++i)
        buffer[i] = ToCodePage1252(BCL_Get16(block + units + 2 * i));
    buffer[copied] = '\0';
    if (copied == 0)
        osError = ERROR_INSUFFICIENT_BUFFER_CODE;
    return static_cast<INT>(copied);
}

void* LibSystem::LoadResourceData(BHANDLE module, ULONG type, ULONG name, ULONG& size, ULONG& osError)
{
    std::size_t found = 0;
    unsigned char* data = FindResourceBytes(DataModule(module), type, name, found, osError);
    if (data)
        size = static_cast<ULONG>(found);
    return data;
}
