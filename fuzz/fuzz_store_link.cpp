// A pasted store link may be anything: parsing never fails, and a link it gives carries only an id of
// its store's form, from which its launcher URL is built and read back as the same link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "NuvikCore/Stores/StoreGameLink.h"

using namespace nuvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto link = StoreGameLink::parse(text);
    if (!link)
        return 0;
    const std::string& id = link->id();
    if (link->store() == GameStore::steam) {
        if (!StoreGameLink::isSteamAppID(id))
            std::abort();
    } else if (link->store() == GameStore::epic) {
        if (StoreGameLink::epicSlug(id) != id)
            std::abort();
    } else {
        std::abort();
    }
    if (StoreGameLink::parse(link->address()) != link)
        std::abort();
    if (StoreGameLink::parse(link->summary()))
        std::abort();
    return 0;
}
