#pragma once
// The tab record that the window table holds and that the tab commands, the web-view
// commands and the web interface exchange. A tab's child web view carries the tab's id as
// its label.

#include "runtime/json.hpp"
#include "runtime/json_reader.hpp"
#include "runtime/result.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velk {

struct TabConfig {
    std::string id;
    std::string title;
    std::string url;
    std::optional<std::string> current_url;
    bool active { false };
    std::string window_id;
    std::optional<bool> is_right_pane;

    bool operator==(TabConfig const&) const = default;
};

// The record's fields in declaration order; the readers and the writer come from them.
inline constexpr runtime::reader::Field<TabConfig> tab_config_fields[] = {
    runtime::reader::member<&TabConfig::id>("id"),
    runtime::reader::member<&TabConfig::title>("title"),
    runtime::reader::member<&TabConfig::url>("url"),
    runtime::reader::member<&TabConfig::current_url>("current_url", runtime::reader::keep_default),
    runtime::reader::member<&TabConfig::active>("active"),
    runtime::reader::member<&TabConfig::window_id>("window_id"),
    runtime::reader::member<&TabConfig::is_right_pane>("is_right_pane", runtime::reader::keep_default),
};
inline constexpr runtime::reader::RecordShape<TabConfig> tab_config_shape { "struct TabConfig", {}, tab_config_fields };

// Titles reported by the pages are cut to this many bytes (on a character boundary) before
// they are stored, sent to the interfaces or set on a window: no tab or title bar shows
// more, and a page that reports long titles over and over must not make the program, its
// interfaces or the window system keep them.
inline constexpr std::size_t max_tab_title_bytes = 512;
[[nodiscard]] std::string cut_tab_title(std::string const& title);

// The compact object with the seven keys in declaration order; absent optionals are null.
[[nodiscard]] runtime::Json tab_config_to_json(TabConfig const& tab);
[[nodiscard]] runtime::Json tabs_to_json(std::vector<TabConfig> const& tabs);

// Reads the object form or the seven-element array form. Failures carry the JSON reader's
// texts ("missing field `id`", "invalid type: ...", "invalid length 3, expected struct
// TabConfig with 7 elements", "duplicate field `id`" when `repeated` shows a key twice).
[[nodiscard]] runtime::Result<TabConfig> tab_config_from_json(runtime::Json const& value,
    runtime::JsonMembers const* repeated = nullptr);

} // namespace velk
