// The store's module list against arbitrary bytes: the merge never reads past the list,
// makes no record whose name is not one plain name, and the catalogue it leaves saves as
// a file that loads again.
#include "patcher/core/ModuleCatalog.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qvpatcher::TModuleCatalog catalog;
    catalog.MergeStoreList(data, size, "/nonexistent");
    for (const auto& m : catalog.Modules())
        if (!qvpatcher::IsPlainModuleName(m->m_strName))
            std::abort();
    const std::string text = catalog.XmlText();
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
        std::abort();
    return 0;
}
