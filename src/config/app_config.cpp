/*
 * Converts the settings record to and from JSON by handing app_config_shape to the generic record
 * reader and writer, so a change to the field table reaches both directions.
 */
#include "config/app_config.hpp"

namespace velk {

AppConfig default_config()
{
    // These are the member initialisers, not the reader's fallbacks: appVersion is the current
    // version here, but "0.0.0" when a file lacks it.
    return AppConfig {};
}

runtime::Result<AppConfig> app_config_from_json(runtime::Json const& value, runtime::JsonMembers const* repeated)
{
    return runtime::reader::read_record(value, app_config_shape, repeated);
}

runtime::Result<AppConfig> parse_app_config_text(std::string_view text)
{
    return runtime::reader::parse_record(text, app_config_shape);
}

runtime::Json app_config_to_json(AppConfig const& config)
{
    return runtime::reader::record_to_json(config, app_config_shape);
}

runtime::Result<std::string> app_config_file_text(AppConfig const& config)
{
    return runtime::flat_object_file_text(app_config_to_json(config));
}

} // namespace velk
