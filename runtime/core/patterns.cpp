/*
 * Checks patterns when they are compiled and matches labels and URLs against them. Both kinds run
 * through glob_match(): LabelGlob turns on "?" and bracket expressions, while wildcard_match(),
 * and with it UrlPattern, knows "*" alone. UrlPattern::compile() splits its source by hand, while
 * matches() has Boost.URL split the address, and then the two are compared part by part. Both
 * sides have to normalise alike (lower case, default ports), or equal addresses would stop
 * matching.
 */
#include "runtime/patterns.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace runtime {

namespace {

constexpr auto npos = std::string_view::npos;

// The index just past the bracket expression that starts at `at` ('['), or npos when it
// is not closed. A "]" right after "[" or "[!" belongs to the class.
std::size_t class_end(std::string_view pattern, std::size_t at)
{
    // For "[!]a]" at 0, the "!" and the "]" after it are stepped over, the search starts at 3,
    // finds the closing bracket at 4 and returns 5.
    auto i = at + 1;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^'))
        ++i;
    if (i < pattern.size() && pattern[i] == ']')
        ++i;
    auto close = pattern.find(']', i);
    return close == npos ? npos : close + 1;
}

// Whether `c` is in the class that spans [at, end). `end` must be a result of class_end() other
// than npos, since the byte before it is taken as the closing bracket.
bool in_class(std::string_view pattern, std::size_t at, std::size_t end, char c)
{
    auto i = at + 1;
    bool negated = i < end && (pattern[i] == '!' || pattern[i] == '^');
    if (negated)
        ++i;
    bool hit = false;
    auto const last = end - 1; // the closing "]"
    bool first = true;
    while (i < last) {
        char low = pattern[i];
        if (!first && low == ']')
            break;
        first = false;
        // A "-" makes a range only with a character on both sides inside the brackets: "[a-c]"
        // takes a, b and c, but in "[a-]" the "-" stands for itself. The bounds are compared as
        // unsigned bytes so that those from 0x80 up sort after ASCII.
        if (i + 2 < last && pattern[i + 1] == '-') {
            char high = pattern[i + 2];
            hit = hit || (static_cast<unsigned char>(c) >= static_cast<unsigned char>(low) && static_cast<unsigned char>(c) <= static_cast<unsigned char>(high));
            i += 3;
        } else {
            hit = hit || c == low;
            ++i;
        }
    }
    // Negation flips the result once the whole class has been read.
    return hit != negated;
}

// Iterative matching with one remembered star: a later star supersedes an earlier one, which
// keeps the cost linear in practice and free of recursion on outside text.
template<bool Classes>
bool glob_match(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star_p = npos;
    std::size_t star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            char const pc = pattern[p];
            if (pc == '*') {
                // The star first stands for nothing. These two positions are where matching
                // resumes if that turns out to be too short.
                star_p = ++p;
                star_t = t;
                continue;
            }
            if (Classes && pc == '?') {
                ++p;
                ++t;
                continue;
            }
            if (Classes && pc == '[') {
                // An unclosed bracket matches nothing here and falls through to the star, like any
                // other mismatch.
                auto end = class_end(pattern, p);
                if (end != npos && in_class(pattern, p, end, text[t])) {
                    p = end;
                    ++t;
                    continue;
                }
            } else if (pc == text[t]) {
                ++p;
                ++t;
                continue;
            }
        }
        // Without a star to stretch, a mismatch is final. With one, it swallows one more byte and
        // the pattern restarts just after it. For "a*bc" on "abbc", "b" matches at 1, "c" fails at
        // 2, so the star takes the first "b" and "bc" then matches from 2.
        if (star_p == npos)
            return false;
        p = star_p;
        t = ++star_t;
    }
    // The text is used up, so what remains of the pattern must be stars, which can stand for
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string lower(std::string_view text)
{
    std::string out(text);
    // The parameter is unsigned because std::tolower is undefined for negative values other than
    // EOF, which a plain char could hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Expects a lower-case scheme and gives an empty view for one without a known default port.
std::string_view default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return "80";
    if (scheme == "https" || scheme == "wss")
        return "443";
    if (scheme == "ftp")
        return "21";
    return {};
}

bool is_special(std::string_view scheme)
{
    return !default_port(scheme).empty() || scheme == "file";
}

} // namespace

// The pattern has to cover the whole text, not just a part of it; "?" and "[" stand for
// themselves.
bool wildcard_match(std::string_view pattern, std::string_view text)
{
    return glob_match<false>(pattern, text);
}

// LabelGlob.

LabelGlob::LabelGlob(std::string source)
    : m_source(std::move(source))
{
}

Result<LabelGlob> LabelGlob::compile(std::string source)
{
    // Stepping with class_end(), as the matcher does, keeps a "[" inside a class from being taken
    // for a new one: "[[]" is one closed class.
    for (auto at = source.find('['); at != std::string::npos; at = source.find('[', at)) {
        auto end = class_end(source, at);
        if (end == npos)
            return fail(fmt::format("invalid glob pattern \"{}\": unterminated bracket expression", source));
        at = end;
    }
    return LabelGlob(std::move(source));
}

bool LabelGlob::matches(std::string_view label) const
{
    return glob_match<true>(m_source, label);
}

// UrlPattern.

Result<UrlPattern> UrlPattern::compile(std::string source)
{
    auto const refuse = [&](std::string_view why) { return fail(fmt::format("invalid URL pattern \"{}\": {}", source, why)); };
    // Refused up front, so that text written as a group or an escape gives an error instead of
    // being matched literally.
    if (source.find_first_of("(){}\\+") != std::string::npos)
        return refuse("only \"*\" may stand for other text");
    std::string_view text = source;
    auto const separator = text.find("://");
    if (separator == npos || separator == 0)
        return refuse("expected SCHEME://HOST");
    UrlPattern pattern;
    pattern.m_scheme = lower(text.substr(0, separator));
    if (pattern.m_scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.*") != std::string::npos)
        return refuse("the scheme has characters a scheme cannot have");
    text.remove_prefix(separator + 3);

    auto const authority_end = text.find_first_of("/?#");
    auto authority = text.substr(0, authority_end);
    auto rest = authority_end == npos ? std::string_view() : text.substr(authority_end);
    // The last "@" ends the user part, so an earlier one belongs to the name or password. The
    // first colon separates these two.
    if (auto at = authority.rfind('@'); at != npos) {
        auto userinfo = authority.substr(0, at);
        auto colon = userinfo.find(':');
        pattern.m_username = std::string(userinfo.substr(0, colon));
        pattern.m_password = colon == npos ? std::string() : std::string(userinfo.substr(colon + 1));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::optional<std::string_view> port;
    // An IPv6 address has colons of its own, so its port can be looked for only after the "]". The
    // brackets stay in the host, as they do in the encoded host that matches() compares with.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == npos)
            return refuse("unterminated IPv6 address");
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return refuse("text after the IPv6 address");
            port = authority.substr(close + 2);
        }
    } else if (auto colon = authority.find(':'); colon != npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty())
        return refuse("no host");
    pattern.m_host = lower(host);
    if (port) {
        if (port->empty() || port->find_first_not_of("0123456789*") != npos)
            return refuse("the port is not a number");
        pattern.m_port = *port == default_port(pattern.m_scheme) ? std::string() : std::string(*port);
    }

    // The fragment is cut off before the query because it may contain a "?": "/b#c?d" has the
    // fragment "c?d" and no query.
    auto const hash = rest.find('#');
    if (hash != npos) {
        pattern.m_fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    auto const question = rest.find('?');
    if (question != npos) {
        pattern.m_query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    pattern.m_path = std::string(rest);
    // An empty or left-out query, fragment or path accepts any.
    if (pattern.m_query.empty())
        pattern.m_query = "*";
    if (pattern.m_fragment.empty())
        pattern.m_fragment = "*";
    if (pattern.m_path.empty() || pattern.m_path == "/")
        pattern.m_path = "*";
    // Moved last: `text`, `host` and the other views point into `source`, and refuse() reads it as
    // well.
    pattern.m_source = std::move(source);
    return pattern;
}

bool UrlPattern::matches(std::string_view url) const
{
    // An address that does not parse, or has no authority, matches no pattern, not even one made
    // of stars.
    auto parsed = boost::urls::parse_uri(boost::core::string_view(url.data(), url.size()));
    if (!parsed)
        return false;
    auto const& view = *parsed;
    auto const scheme = lower(std::string_view(view.scheme().data(), view.scheme().size()));
    if (!view.has_authority())
        return false;
    auto to_view = [](auto const& s) { return std::string_view(s.data(), s.size()); };
    // Host, user, path and the rest are compared in their percent-encoded form, so a pattern has
    // to spell an escape as the address does.
    auto const host = lower(to_view(view.encoded_host()));
    std::string port(to_view(view.port()));
    if (port == default_port(scheme))
        port.clear();
    std::string path(to_view(view.encoded_path()));
    if (path.empty() && is_special(scheme))
        path = "/";
    return wildcard_match(m_scheme, scheme) && wildcard_match(m_username, to_view(view.encoded_user()))
        && wildcard_match(m_password, to_view(view.encoded_password())) && wildcard_match(m_host, host)
        && wildcard_match(m_port, port) && wildcard_match(m_path, path)
        && wildcard_match(m_query, to_view(view.encoded_query())) && wildcard_match(m_fragment, to_view(view.encoded_fragment()));
}

} // namespace runtime
