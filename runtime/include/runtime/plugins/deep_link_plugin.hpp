#pragma once
// "deep-link": the program's URL schemes, from the context's plugin configuration
// "deep-link": {"schemes": [...]}. get_current answers the link the program was started
// with; register registers one of the configured schemes with the system.

#include "runtime/plugin.hpp"

#include <optional>
#include <string>
#include <vector>

namespace runtime {

class DeepLinkPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "deep-link"; }
    Result<> initialize(App const& app) override;
    bool handle(App const& app, std::string_view command, Invoke& call) override;

    // True when `url` begins with one of `schemes` and a colon (schemes compare without
    // regard to case).
    [[nodiscard]] static bool is_link_of(std::string_view url, std::vector<std::string> const& schemes);

private:
    // The first argument after the program path that is a link of the schemes.
    [[nodiscard]] std::optional<std::string> current_link(App const& app) const;

    std::vector<std::string> m_schemes;
};

} // namespace runtime
