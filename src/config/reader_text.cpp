/*
 * Builds the settings reader's type mismatch message from the found value's description and the
 * expected form.
 */
#include "config/reader_text.hpp"

#include <fmt/format.h>

namespace velk {

std::string invalid_type_text(runtime::Json const& found, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

} // namespace velk
