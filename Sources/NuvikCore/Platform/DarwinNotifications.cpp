/*
 * Passes a notification name to the installed callback, or drops it when there is none. The
 * callback runs outside the lock, so it may call setPoster itself.
 */
#include "NuvikCore/Platform/DarwinNotifications.h"

#include <memory>
#include <mutex>

namespace nuvik::DarwinNotifications {
namespace {

std::mutex posterLock;
std::shared_ptr<const Poster> installed;

} // namespace

void post(std::string_view name) {
    std::shared_ptr<const Poster> poster;
    {
        std::lock_guard guard(posterLock);
        poster = installed;
    }
    if (poster && *poster)
        (*poster)(name);
}

void setPoster(Poster poster) {
    std::lock_guard guard(posterLock);
    installed = poster ? std::make_shared<const Poster>(std::move(poster)) : nullptr;
}

} // namespace nuvik::DarwinNotifications
