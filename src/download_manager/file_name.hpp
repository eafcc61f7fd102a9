#pragma once
// Names for files the hosted pages hand out: a proposed name made safe to create directly
// inside the download folder, and the names tried in turn when one is taken. Pure functions.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velk::downloads {

inline constexpr std::size_t max_name_bytes = 255;

// No separators, drive colons, parent steps, control characters (bidirectional ones
// included) or leading dot; at most 255 bytes, cut on a character boundary, keeping the
// extension where it fits.
[[nodiscard]] std::string sanitize_filename(std::string_view proposed);

struct NameParts {
    std::string stem;
    // What follows the last "." that is not the first character; absent without such a dot.
    std::optional<std::string> extension;
};
[[nodiscard]] NameParts split_name(std::string_view name);

// The name for attempt `attempt` (from 1) of a sanitised name: the name itself, then
// "stem (n).ext" up to 25, then "stem_<unix milliseconds>.ext". `now_ms` is read by the
// caller at each attempt.
[[nodiscard]] std::string candidate_name(std::string_view name, unsigned attempt, std::int64_t now_ms);
[[nodiscard]] std::filesystem::path download_path_candidate(std::filesystem::path const& folder, std::string_view name,
    unsigned attempt, std::int64_t now_ms);

// `text` cut to at most `limit` bytes without splitting a UTF-8 character.
[[nodiscard]] std::string cut_on_boundary(std::string_view text, std::size_t limit);

} // namespace velk::downloads
