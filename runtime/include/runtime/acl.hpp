#pragma once
// The access list of plugin commands: which page may send which "plugin:NAME|cmd", and the
// scope values (paths, addresses) that bound what an admitted call may name. The framework
// judges every plugin command against it before the command runs; the entries that admitted
// a call travel with it, so that plugins take their scopes from the list.
//
// Built once before the first page loads, never changed afterwards. Safe from any thread.
//
// Threat: a page that is not the program's own (a hosted page in a tab, the sign-in page,
// a page a window navigated to) reaching files, settings, processes or other windows.

#include "runtime/invoke.hpp"
#include "runtime/json.hpp"
#include "runtime/patterns.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// Who an entry is for: the program's own pages, or remote pages whose address a pattern
// accepts. A local caller is what the framework calls OriginKind::Local: a window's main
// web view showing a page of the app-local origin.
struct CallerContext {
    std::optional<UrlPattern> remote; // absent: local

    [[nodiscard]] static CallerContext local() { return {}; }
    [[nodiscard]] static CallerContext remote_matching(UrlPattern pattern) { return { std::move(pattern) }; }

    [[nodiscard]] bool is_local() const { return !remote; }
    // Local matches local callers only; remote only remote callers whose address it accepts.
    [[nodiscard]] bool matches(Caller const& caller) const;
};

// One grant of one command. It applies when its context matches the caller and the calling
// web view's label matches one of `webviews` or its window's label one of `windows`.
struct AclEntry {
    std::optional<std::uint64_t> scope_id;
    std::vector<LabelGlob> windows;
    std::vector<LabelGlob> webviews;
    CallerContext context;

    [[nodiscard]] bool matches(Caller const& caller) const;
};

// Allowed and denied values of one scope, in the shape the consuming plugin reads
// (objects such as {"path": "$APPCONFIG/*"} or {"url": "https://*"}).
struct AclScope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

// What one plugin publishes for a program's capabilities to name: its permissions (the
// commands each allows or denies, and the scope values it adds) and its sets of them.
struct Permission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    std::optional<AclScope> scope;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> members; // identifiers, in order; "PLUGIN:IDENTIFIER" for another plugin's
};

struct PluginManifest {
    PermissionSet default_set; // identifier "default"
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> sets;
};

// Plugin key ("fs", "core:window") to what that plugin publishes.
using PermissionCatalogue = std::map<std::string, PluginManifest>;

// Gives the catalogue, made from its source when first asked for and kept: nothing the
// program does while it runs asks (only the build's check and tests do), so start-up does
// not pay for reading it.
using CatalogueSource = std::function<Result<std::shared_ptr<PermissionCatalogue const>>()>;

class CommandAcl {
public:
    struct Tables {
        // Full command name ("plugin:fs|exists") to its entries, in order.
        std::map<std::string, std::vector<AclEntry>> allowed;
        std::map<std::string, std::vector<AclEntry>> denied;
        std::map<std::uint64_t, AclScope> scopes;
        // Plugin name ("fs") to the scope that bounds every call of that plugin.
        std::map<std::string, AclScope> global_scopes;
        // What the plugins publish, carried with the list as the list was checked against
        // it; judging a call never looks at it. Empty for lists built without one.
        CatalogueSource catalogue;
    };

    explicit CommandAcl(Tables tables);

    // The entries that admit `caller` to send `command`, in table order; none when the call
    // is refused (a matching denial, no entry for the name, or no entry that matches).
    [[nodiscard]] std::optional<std::vector<AclEntry const*>> judge(std::string const& command, Caller const& caller) const;

    // The command scopes that `entries` name, in entry order, their allow and deny values
    // appended; entries without a scope add nothing, an id named twice is taken twice.
    // Fails with "missing command scope for key ID" for an id the list lacks.
    [[nodiscard]] Result<AclScope> command_scope(std::span<AclEntry const* const> entries) const;
    // The plugin's global scope; empty lists when it has none.
    [[nodiscard]] AclScope global_scope(std::string_view plugin) const;

    [[nodiscard]] Tables const& tables() const { return m_tables; }

private:
    Tables m_tables;
};

// What the list said of one admitted plugin call; travels with the call (Invoke::grant).
class AclGrant {
public:
    AclGrant(std::shared_ptr<CommandAcl const> acl, std::vector<AclEntry const*> entries);

    [[nodiscard]] std::span<AclEntry const* const> entries() const { return m_entries; }
    // The call's command scope followed by `plugin`'s global scope: a value is allowed when
    // one of `allow` accepts it and none of `deny` does.
    [[nodiscard]] Result<AclScope> scope(std::string_view plugin) const;

private:
    std::shared_ptr<CommandAcl const> m_acl; // keeps the entries alive
    std::vector<AclEntry const*> m_entries;
};

// The scope of `call` for `plugin`: its grant's scope, or empty lists (nothing allowed)
// when the call carries no grant because the program runs without a list.
[[nodiscard]] Result<AclScope> call_scope(Invoke const& call, std::string_view plugin);

} // namespace runtime
