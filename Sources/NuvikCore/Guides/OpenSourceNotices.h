// The outside software the app links and ships with, and that the game engine contains, downloads or
// can use, with each licence and role;
// shown in the licences sheet and rendered as a Markdown page.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvik::OpenSourceNotices {

struct Component {
    std::string name;
    std::string licence;
    std::string use;
    std::string url; // empty when there is no single page

    const std::string& id() const { return name; }
    bool operator==(const Component&) const = default;
};

struct Group {
    std::string title;
    std::string note;
    std::vector<Component> components;

    const std::string& id() const { return title; }
    bool operator==(const Group&) const = default;
};

// On a Mac the app uses only Apple's system frameworks; elsewhere it links and ships with the
// libraries and fonts of a first group of its own, and the intro says so.
std::string_view intro();

// The groups, made once for each kind of host: the engine's, the downloads and what is never
// included; off a Mac, first what the app itself links and ships with, and the engine's group is the
// system's Wine with what it uses there.
const std::vector<Group>& groups();
std::string markdown();

} // namespace nuvik::OpenSourceNotices

template <> struct std::hash<nuvik::OpenSourceNotices::Component> {
    std::size_t operator()(const nuvik::OpenSourceNotices::Component& c) const noexcept {
        std::size_t h = std::hash<std::string>{}(c.name);
        for (const auto* t : {&c.licence, &c.use, &c.url})
            h = (h * 1099511628211ull) ^ std::hash<std::string>{}(*t);
        return h;
    }
};

template <> struct std::hash<nuvik::OpenSourceNotices::Group> {
    std::size_t operator()(const nuvik::OpenSourceNotices::Group& g) const noexcept {
        std::size_t h = std::hash<std::string>{}(g.title);
        h = (h * 1099511628211ull) ^ std::hash<std::string>{}(g.note);
        for (const auto& c : g.components)
            h = (h * 1099511628211ull) ^ std::hash<nuvik::OpenSourceNotices::Component>{}(c);
        return h;
    }
};
