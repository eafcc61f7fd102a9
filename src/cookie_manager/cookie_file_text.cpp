#include "cookie_manager/cookie_file_text.hpp"

#include "runtime/json.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velk {

namespace {

using runtime::Json;

constexpr char const record_name[] = "struct CookieInfo";
// The file holds an array of flat objects; anything nested deeper is no cookie file.
constexpr int depth_limit = 8;

Json optional_text(std::optional<std::string> const& text)
{
    if (!text)
        return nullptr;
    return *text;
}

std::string invalid_type(Json const& found, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", runtime::describe_json_value(found), expected);
}

runtime::Result<std::string> read_text(Json const& value)
{
    if (!value.is_string())
        return runtime::fail(invalid_type(value, "a string"));
    return value.get<std::string>();
}

runtime::Result<std::optional<std::string>> read_optional_text(Json const* value)
{
    if (!value || value->is_null())
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(read_text(*value)));
}

runtime::Result<bool> read_flag(Json const& value)
{
    if (!value.is_boolean())
        return runtime::fail(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

runtime::Result<Json const*> required(Json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end())
        return runtime::fail(fmt::format("missing field `{}`", key));
    return &*found;
}

Json const* optional(Json const& object, char const* key)
{
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Fields are read in declared order, so the first faulty one in that order is reported.
runtime::Result<CookieInfo> read_cookie(Json const& object)
{
    if (!object.is_object())
        return runtime::fail(invalid_type(object, record_name));
    CookieInfo info;
    info.name = TRY(read_text(*TRY(required(object, "name"))));
    info.value = TRY(read_text(*TRY(required(object, "value"))));
    info.domain = TRY(read_optional_text(optional(object, "domain")));
    info.path = TRY(read_optional_text(optional(object, "path")));
    info.expires = TRY(read_optional_text(optional(object, "expires")));
    info.secure = TRY(read_flag(*TRY(required(object, "secure"))));
    info.http_only = TRY(read_flag(*TRY(required(object, "http_only"))));
    info.same_site = TRY(read_optional_text(optional(object, "same_site")));
    return info;
}

bool nested_deeper_than(Json const& value, int limit)
{
    if (!value.is_structured())
        return false;
    if (limit == 0)
        return true;
    return std::any_of(value.begin(), value.end(), [&](Json const& child) { return nested_deeper_than(child, limit - 1); });
}

// Parses while checking what a parsed value can no longer show: a key given twice in one
// object, and nesting beyond the limit.
runtime::Result<Json> parse_checked(std::string_view text)
{
    auto document = TRY(runtime::parse_json_document(text));
    // The parser's own bound keeps this walk shallow.
    if (nested_deeper_than(document.value, depth_limit))
        return runtime::fail("the file is nested too deeply");
    if (document.first_repeated_key)
        return runtime::fail(fmt::format("duplicate field `{}`", *document.first_repeated_key));
    return std::move(document.value);
}

} // namespace

std::string cookie_file_text(std::vector<CookieInfo> const& cookies)
{
    Json array = Json::array();
    for (auto const& cookie : cookies) {
        Json object = Json::object();
        object["name"] = cookie.name;
        object["value"] = cookie.value;
        object["domain"] = optional_text(cookie.domain);
        object["path"] = optional_text(cookie.path);
        object["expires"] = optional_text(cookie.expires);
        object["secure"] = cookie.secure;
        object["http_only"] = cookie.http_only;
        object["same_site"] = optional_text(cookie.same_site);
        array.push_back(std::move(object));
    }
    // A cookie value the engine hands over is not always UTF-8; it is written with the
    // replacement character rather than lost with the whole file.
    return array.dump(2, ' ', false, Json::error_handler_t::replace);
}

runtime::Result<std::vector<CookieInfo>> parse_cookie_file_text(std::string_view text)
{
    auto document = TRY(parse_checked(text));
    if (!document.is_array())
        return runtime::fail(invalid_type(document, "a sequence"));
    std::vector<CookieInfo> cookies;
    cookies.reserve(document.size());
    for (auto const& element : document)
        cookies.push_back(TRY(read_cookie(element)));
    return cookies;
}

} // namespace velk
