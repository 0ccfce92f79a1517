// System-wide notifications by name (notify_post on a Mac). Nothing listens for them here, so the
// default poster does nothing; tests and the application may install their own.
#pragma once

#include <functional>
#include <string_view>

namespace nuvik::DarwinNotifications {

using Poster = std::function<void(std::string_view name)>;

// Posts through the installed poster; the result of a post is never looked at.
void post(std::string_view name);
// An empty poster restores the platform's.
void setPoster(Poster poster);

} // namespace nuvik::DarwinNotifications
