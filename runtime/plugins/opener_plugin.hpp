#pragma once
// "plugin:opener|open_url": hands an address to the system's default handler, when the
// scope that the access list gives the call accepts it ({"url": "https://*"}: a glob over
// the whole address, its scheme compared in lower case). Main thread only.
//
// Threat: a page making the system open a local file, a custom-scheme handler or a
// program. Only addresses the list's scope names are handed on, and only well-formed ones.

#include "runtime/patterns.hpp"
#include "runtime/plugin.hpp"

#include <map>
#include <string>
#include <string_view>

namespace runtime {

class OpenerPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "opener"; }
    // Sends links of the program's pages meant for a new window (target "_blank", or
    // clicked with Ctrl or Shift) to the system's handler instead of the web view.
    [[nodiscard]] std::string page_script() const override;
    bool handle(App const& app, std::string_view command, Invoke& call) override;

private:
    [[nodiscard]] Result<bool> in_scope(Invoke const& call, std::string const& address);
    [[nodiscard]] Result<LabelGlob const*> converted(Json const& value);

    std::map<std::string, LabelGlob> m_converted; // by the value's JSON text
};

// True for an absolute address without control characters: a scheme, and after it either
// "//" and an authority or some other text ("mailto:a@b.example", "tel:+31...").
[[nodiscard]] bool is_well_formed_address(std::string_view url);

} // namespace runtime
