#pragma once
// The two kinds of pattern the access list is written in, compiled once when the list is
// built and then only read. Safe from any thread.

#include "runtime/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// A glob over a whole label: "*" matches any run of characters (none included), "?" one
// character, "[abc]", "[a-z]" and "[!x]" one character of (or not of) a class. Matching is
// case-sensitive and "/" is an ordinary character.
class LabelGlob {
public:
    // Fails for an unterminated bracket expression.
    [[nodiscard]] static Result<LabelGlob> compile(std::string source);

    [[nodiscard]] bool matches(std::string_view label) const;
    [[nodiscard]] std::string const& source() const { return m_source; }

private:
    explicit LabelGlob(std::string source);

    std::string m_source;
};

// An address pattern written as a URL: "https://*" or "https://*.example.com/path?query#hash".
// Each component is matched on its own against the parsed address, "*" standing for any
// run of characters. A component the pattern leaves out matches anything, and so do an
// empty query or fragment and an empty or "/" path: "https://*.example.com" accepts every
// https address on a subdomain of example.com, whatever its port, path, query and fragment.
// Scheme and host are compared in lower case, as addresses are canonically written.
class UrlPattern {
public:
    // Only "*" is special; groups, named parts and escapes are refused, so that a pattern
    // never means more than it reads.
    [[nodiscard]] static Result<UrlPattern> compile(std::string source);

    // False for text that does not parse as an absolute address.
    [[nodiscard]] bool matches(std::string_view url) const;
    [[nodiscard]] std::string const& source() const { return m_source; }

private:
    UrlPattern() = default;

    std::string m_source;
    std::string m_scheme;
    std::string m_username { "*" };
    std::string m_password { "*" };
    std::string m_host { "*" };
    std::string m_port { "*" };
    std::string m_path { "*" };
    std::string m_query { "*" };
    std::string m_fragment { "*" };
};

// True when `text` as a whole matches `pattern`, in which only "*" is special.
[[nodiscard]] bool wildcard_match(std::string_view pattern, std::string_view text);

} // namespace runtime
