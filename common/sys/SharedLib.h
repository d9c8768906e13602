#pragma once
// A loaded shared library (the stand-in for LoadLibrary/GetProcAddress/FreeLibrary):
// dlopen on load, dlclose when the object goes. Failures keep a readable error text.
#include <filesystem>
#include <string>

namespace qvsys {

class CSharedLib {
public:
    CSharedLib() = default;
    ~CSharedLib();
    CSharedLib(const CSharedLib&) = delete;
    CSharedLib& operator=(const CSharedLib&) = delete;
    CSharedLib(CSharedLib&& other) noexcept;
    CSharedLib& operator=(CSharedLib&& other) noexcept;

    // Unloads any library held, then loads this one (symbols resolved now, kept local).
    // A bare file name goes through the loader's search; a path with '/' is taken as is.
    bool Load(const std::filesystem::path& file);
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }

    // The address of an exported symbol, or null (with ErrorText set).
    void* Symbol(const char* name);
    template <typename Fn>
    Fn Function(const char* name)
    {
        return reinterpret_cast<Fn>(Symbol(name));
    }

    // What went wrong last, e.g. "cannot load /x/y.so: ..." or "no symbol Foo in /x/y.so".
    const std::string& ErrorText() const { return m_error; }
    const std::filesystem::path& File() const { return m_file; }

private:
    void* m_handle = nullptr;
    std::filesystem::path m_file;
    std::string m_error;
};

} // namespace qvsys
