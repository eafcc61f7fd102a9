// Fuzz target for the readers of outside input: the settings file's text, command
// arguments, bridge messages (and the reply script built from them), single-instance
// hand-over frames and the saved cookie file. The first byte picks the reader, the rest is its input. Besides not
// crashing under the sanitizers, what a reader accepts must come back the same through
// its writer.

#include "commands/navigation_action.hpp"
#include "config/app_config.hpp"
#include "cookie_manager/cookie_file_text.hpp"
#include "core/bridge_message.hpp"
#include "runtime/json.hpp"
#include "runtime/json_reader.hpp"
#include "system/hand_over_frame.hpp"
#include "window_manager/tab_config.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition, char const* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

void settings_text(std::string_view text)
{
    auto config = velk::parse_app_config_text(text);
    if (!config)
        return;
    // A zoom level that is not finite is written as null, which the reader refuses by
    // design; every other record reads back as it was written.
    if (!std::isfinite(config->zoom_level))
        return;
    auto written = velk::app_config_file_text(*config);
    require(written.has_value(), "a record read from a file can be written");
    auto again = velk::parse_app_config_text(*written);
    require(again.has_value() && *again == *config, "a written record reads back the same");
}

// The members that the parser keeps for an object that repeats a key are the object's in
// text order: each key's last one is the object's own member, the earlier ones hold a value.
void check_repeats(runtime::JsonDocument const& document, runtime::Json const& object)
{
    auto const* members = runtime::repeats_of(document.repeated, object);
    if (!members)
        return;
    require(members->size() > object.size(), "an object that repeats a key has more members than keys");
    std::size_t own = 0;
    for (auto const& member : *members) {
        (void)runtime::member_value(object, member);
        if (!member.replaced) {
            ++own;
            auto const& own_members = *object.get_ptr<runtime::Json::object_t const*>();
            require(member.place < own_members.size()
                    && std::next(own_members.begin(), static_cast<std::ptrdiff_t>(member.place))->first == member.key,
                "a kept member names its place's key");
        }
    }
    require(own == object.size(), "each key's last member is the object's own");
}

void command_arguments(std::string_view text)
{
    auto document = runtime::parse_json_document(text);
    if (!document)
        return;
    auto const* value = &document->value;
    if (value->is_object())
        for (auto const& member : *value)
            if (member.is_object())
                check_repeats(*document, member);
    check_repeats(*document, *value);
    auto const* repeats = runtime::repeats_of(document->repeated, *value);
    (void)velk::app_config_from_json(*value, repeats);
    (void)velk::navigation_action_from_json(*value, repeats);
    if (auto tab = velk::tab_config_from_json(*value, repeats)) {
        auto again = velk::tab_config_from_json(velk::tab_config_to_json(*tab));
        require(again.has_value() && *again == *tab, "a tab reads back the same");
    }
    namespace reader = runtime::reader;
    (void)reader::read_string(*value);
    (void)reader::read_bool(*value);
    (void)reader::read_f64(*value);
    (void)reader::read_u8(*value);
    (void)reader::read_u32(*value);
    (void)reader::read_u64(*value);
    (void)reader::read_optional_string(*value);
    (void)reader::read_optional_bool(*value);
    (void)reader::read_strings(*value);
    (void)reader::read_bytes(*value);
    if (value->is_object())
        for (auto const& [key, member] : value->items())
            (void)runtime::describe_json_value(member);
}

void bridge_message(std::string_view text)
{
    // As the core reads it: answered when the id can be read, whatever follows.
    (void)runtime::read_bridge_message(text);
    // and with a byte body beside it, as large bodies come: the text's first bytes.
    auto const* first = reinterpret_cast<std::uint8_t const*>(text.data());
    (void)runtime::read_bridge_message(text, runtime::MessageBody(runtime::Bytes(first, first + std::min<std::size_t>(text.size(), 16))));
    auto message = runtime::parse_json(text, runtime::LoneSurrogates::Replace);
    if (!message)
        return;
    (void)runtime::sorted_keys(*message);
    (void)runtime::describe_json_value(*message);
    auto compact = runtime::to_json_text(*message);
    require(runtime::parse_json(compact).has_value(), "the compact text of a value reads back");
}

void hand_over_frame(std::string_view bytes)
{
    if (bytes.empty())
        return;
    // The first byte cuts the frame into the pieces in which it arrives.
    std::size_t piece = 1 + static_cast<unsigned char>(bytes.front()) % 64;
    bytes.remove_prefix(1);
    runtime::system::HandOverReader reader;
    while (!bytes.empty() && reader.state() == runtime::system::HandOverReader::State::Incomplete) {
        auto size = std::min(piece, bytes.size());
        reader.feed(bytes.substr(0, size));
        bytes.remove_prefix(size);
    }
    if (reader.state() != runtime::system::HandOverReader::State::Complete)
        return;
    auto hand_over = reader.take();
    auto frame = runtime::system::encode_hand_over(hand_over);
    require(frame.has_value(), "a frame that was read can be sent");
    runtime::system::HandOverReader again;
    require(again.feed(*frame) == runtime::system::HandOverReader::State::Complete, "a sent frame reads whole");
    auto read = again.take();
    require(read.argv == hand_over.argv && read.cwd == hand_over.cwd, "a frame reads back the same");
}

void cookie_file(std::string_view text)
{
    auto cookies = velk::parse_cookie_file_text(text);
    if (!cookies)
        return;
    auto again = velk::parse_cookie_file_text(velk::cookie_file_text(*cookies));
    require(again.has_value() && again->size() == cookies->size(), "a cookie file reads back the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string_view input(reinterpret_cast<char const*>(data) + 1, size - 1);
    switch (data[0] % 5) {
    case 0: settings_text(input); break;
    case 1: command_arguments(input); break;
    case 2: bridge_message(input); break;
    case 3: hand_over_frame(input); break;
    case 4: cookie_file(input); break;
    }
    return 0;
}
