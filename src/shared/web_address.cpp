/*
 * Scans an address text once from left to right, cutting it at the first delimiter of each part,
 * and builds the log forms from the result. The scheme is settled first because it decides whether
 * backslashes count as slashes and whether a host is required. Nothing is decoded or normalised
 * except the case of scheme and host. The log functions build on each other: truncation works on
 * the text already stripped of its secrets, which in turn comes from the parsed parts.
 */
#include "shared/web_address.hpp"

#include <algorithm>

namespace velk {

namespace {

// Counts bytes, not characters, and leaves out the "..." that follows, so a shortened address
// takes at most 83 bytes.
constexpr std::size_t log_cut = 80;

// ASCII only, whatever the process's locale.
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Keeps the length of the text, which address_without_secrets relies on when it uses the scheme's
// size as an offset into the original.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return out;
}

bool is_scheme(std::string_view text)
{
    if (text.empty() || !is_alpha(text.front()))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
    });
}

bool is_special(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// True for an empty text as well, so "host" and "host:" both pass with an empty port. The value is
// not checked against a range.
bool all_digits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), is_digit);
}

// Splits "host[:port]" (user info already removed); IPv6 literals keep their brackets.
runtime::Result<> split_host_and_port(std::string_view authority, WebAddress& address)
{
    std::string_view host = authority;
    std::string_view port;
    // The last colon starts a port only when it stands after the closing bracket. In "[::1]:8080"
    // the colon is at 5 and the bracket at 4, so the port is "8080"; in "[::1]" the last colon is
    // at 2 and the whole text is the host.
    auto colon = authority.rfind(':');
    auto bracket = authority.rfind(']');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (!all_digits(port))
        return runtime::fail("invalid port number");
    address.host = lower(host);
    address.port = std::string(port);
    return {};
}

} // namespace

runtime::Result<WebAddress> parse_web_address(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos || !is_scheme(text.substr(0, colon)))
        return runtime::fail("relative URL without a base");
    WebAddress address;
    address.scheme = lower(text.substr(0, colon));
    bool special = is_special(address.scheme);

    std::size_t position = colon + 1;
    if (text.substr(position).starts_with("//") || (special && text.substr(position).starts_with("\\\\"))) {
        position += 2;
        // For the special schemes a backslash ends the authority as a slash does, as every
        // browser reads it.
        auto end = text.find_first_of(special ? "/\\?#" : "/?#", position);
        if (end == std::string_view::npos)
            end = text.size();
        auto authority = text.substr(position, end - position);
        // The last "@" ends the user info, so one inside a password stays out of the host. This
        // must come before the split, which would otherwise take a colon in the user info for the
        // port's.
        if (auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        TRY_VOID(split_host_and_port(authority, address));
        position = end;
    }
    if (special && address.host.empty())
        return runtime::fail("empty host");

    auto path_end = text.find_first_of("?#", position);
    if (path_end == std::string_view::npos)
        path_end = text.size();
    address.path = std::string(text.substr(position, path_end - position));
    // Copied from the start of the text as written, so unlike the host it keeps its letter case
    // and any user info.
    address.head = std::string(text.substr(0, path_end));
    auto rest = text.substr(path_end);
    if (rest.starts_with('?')) {
        auto hash = rest.find('#');
        // A bare "?" gives a query that is present but empty, as distinct from none.
        address.query = std::string(rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1));
        rest = hash == std::string_view::npos ? std::string_view() : rest.substr(hash);
    }
    if (rest.starts_with('#'))
        address.fragment = std::string(rest.substr(1));
    return address;
}

std::string address_without_secrets(std::string_view text)
{
    auto address = parse_web_address(text);
    if (!address)
        return std::string(text.substr(0, text.find_first_of("?#")));
    std::string out = address->scheme + ":";
    if (text.substr(address->scheme.size() + 1).starts_with("//") || !address->host.empty()) {
        out += "//" + address->host;
        if (!address->port.empty())
            out += ":" + address->port;
    }
    return out + address->path;
}

std::string truncate_url_for_log(std::string_view text)
{
    auto shown = address_without_secrets(text);
    if (shown.size() <= log_cut)
        return shown;
    // Byte 80 is the first one dropped. If a three-byte character fills bytes 79 to 81, the cut
    // moves back to 79 and the whole character goes.
    std::size_t cut = log_cut;
    // Step back over continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xc0) == 0x80)
        --cut;
    return shown.substr(0, cut) + "...";
}

} // namespace velk
