#include "runtime/json.hpp"

#include <algorithm>
#include <vector>

namespace runtime {

Json sorted_keys(Json const& value)
{
    if (value.is_array()) {
        Json out = Json::array();
        for (auto const& element : value)
            out.push_back(sorted_keys(element));
        return out;
    }
    if (!value.is_object())
        return value;
    std::vector<std::string> keys;
    keys.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it)
        keys.push_back(it.key());
    // std::string compares by char; byte order needs unsigned comparison.
    std::sort(keys.begin(), keys.end(), [](std::string const& a, std::string const& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
    Json out = Json::object();
    for (auto const& key : keys)
        out[key] = sorted_keys(value.at(key));
    return out;
}

Result<Json> parse_json(std::string_view text)
{
    try {
        return Json::parse(text.begin(), text.end());
    } catch (Json::exception const& error) {
        return fail(error.what());
    }
}

std::string to_json_text(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace runtime
