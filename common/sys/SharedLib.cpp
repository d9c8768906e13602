/*
 * Owns one dlopen handle: Load replaces it, Symbol looks names up in it, and Unload or the
 * destructor closes it. Addresses from Symbol must not be used after that close.
 */
#include "common/sys/SharedLib.h"

#include <dlfcn.h>

#include <utility>

namespace qvsys {

CSharedLib::~CSharedLib()
{
    Unload();
}

// The source gives up its handle, so the library is closed once, by the new owner.
CSharedLib::CSharedLib(CSharedLib&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)),
      m_file(std::move(other.m_file)),
      m_error(std::move(other.m_error))
{
}

CSharedLib& CSharedLib::operator=(CSharedLib&& other) noexcept
{
    // Without this test a self-move would unload the library it is meant to keep.
    if (this != &other) {
        Unload();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_file = std::move(other.m_file);
        m_error = std::move(other.m_error);
    }
    return *this;
}

bool CSharedLib::Load(const std::filesystem::path& file)
{
    Unload();
    // Set before the attempt, so File names the requested library even when loading fails.
    m_file = file;
    m_error.clear();
    if (file.empty()) {
        m_error = "cannot load a library without a file name";
        return false;
    }
    dlerror();
    m_handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* why = dlerror();
        m_error = "cannot load " + file.string() + ": " + (why ? why : "unknown error");
        return false;
    }
    return true;
}

void CSharedLib::Unload()
{
    if (m_handle) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

void* CSharedLib::Symbol(const char* name)
{
    if (!m_handle) {
        m_error = std::string("no library loaded to look up ") + (name ? name : "");
        return nullptr;
    }
    if (!name || !*name) {
        m_error = "empty symbol name";
        return nullptr;
    }
    // Clears any older error, so that the text read after dlsym belongs to this lookup.
    dlerror();
    void* p = dlsym(m_handle, name);
    const char* why = dlerror();
    // A symbol whose address is null counts as a failure too, though dlerror then has no reason to
    // add.
    if (why || !p) {
        m_error = std::string("no symbol ") + name + " in " + m_file.string();
        if (why)
            m_error += std::string(": ") + why;
        return nullptr;
    }
    return p;
}

} // namespace qvsys
