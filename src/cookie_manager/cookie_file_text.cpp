#include "cookie_manager/cookie_file_text.hpp"

namespace velk {

using runtime::Json;

std::string cookie_file_text(std::vector<CookieInfo> const& cookies)
{
    Json array = Json::array();
    for (auto const& cookie : cookies)
        array.push_back(runtime::reader::record_to_json(cookie, cookie_info_shape));
    // A cookie value the engine hands over is not always UTF-8; it is written with the
    // replacement character rather than lost with the whole file.
    return array.dump(2, ' ', false, Json::error_handler_t::replace);
}

runtime::Result<std::vector<CookieInfo>> parse_cookie_file_text(std::string_view text)
{
    // The file holds an array of flat objects; anything nested deeper is no cookie file.
    constexpr runtime::DepthBound flat_objects { 8, "the file is nested too deeply" };
    return runtime::reader::parse_records(text, cookie_info_shape, flat_objects);
}

} // namespace velk
