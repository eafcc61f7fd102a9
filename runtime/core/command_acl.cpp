/*
 * Decides whether a caller may run a command and which scope values come with that permission.
 * CommandAcl::judge checks the denied table first, then collects the allowed entries that fit the
 * caller's origin and labels. AclGrant holds such entry pointers beside a shared owner of a
 * CommandAcl, so the tables stay alive as long as the grant. When a scope is asked for, the values
 * the entries refer to are merged with the plugin's global ones.
 */
#include "runtime/acl.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace runtime {

namespace {

bool any_matches(std::vector<LabelGlob> const& globs, std::string const& label)
{
    return std::any_of(globs.begin(), globs.end(), [&](LabelGlob const& glob) { return glob.matches(label); });
}

void append(std::vector<Json>& to, std::vector<Json> const& values)
{
    to.insert(to.end(), values.begin(), values.end());
}

} // namespace

bool CallerContext::matches(Caller const& caller) const
{
    // A child web view on the app-local origin is a hosted page that navigated there, never
    // one of the program's pages; the framework marks it remote, and so does this test.
    bool const local_caller = caller.origin == OriginKind::Local && caller.is_main_webview;
    if (!remote)
        return local_caller;
    // A remote entry does not admit a local caller, even when its pattern would match that
    // caller's URL.
    return !local_caller && remote->matches(caller.url);
}

bool AclEntry::matches(Caller const& caller) const
{
    // One matching label is enough, so an entry listing only web view "main" fits it in whatever
    // window it sits. An entry with both lists empty matches nobody, because any_of over an empty
    // list is false.
    return context.matches(caller) && (any_matches(webviews, caller.webview_label) || any_matches(windows, caller.window_label));
}

CommandAcl::CommandAcl(Tables tables)
    : m_tables(std::move(tables))
{
}

std::optional<std::vector<AclEntry const*>> CommandAcl::judge(std::string const& command, Caller const& caller) const
{
    // A denied entry is tested by context alone, without its label lists, and one hit outweighs
    // whatever the allowed table says.
    if (auto denied = m_tables.denied.find(command); denied != m_tables.denied.end()) {
        auto const& entries = denied->second;
        if (std::any_of(entries.begin(), entries.end(), [&](AclEntry const& entry) { return entry.context.matches(caller); }))
            return std::nullopt;
    }
    auto allowed = m_tables.allowed.find(command);
    if (allowed == m_tables.allowed.end())
        return std::nullopt;
    std::vector<AclEntry const*> matching;
    for (auto const& entry : allowed->second) {
        if (entry.matches(caller))
            matching.push_back(&entry);
    }
    // Refusal is nullopt, not an empty list, so a returned list has at least one entry.
    if (matching.empty())
        return std::nullopt;
    return matching;
}

Result<AclScope> CommandAcl::command_scope(std::span<AclEntry const* const> entries) const
{
    AclScope scope;
    for (auto const* entry : entries) {
        // An entry without a scope id still grants the command; it just adds no values.
        if (!entry->scope_id)
            continue;
        auto found = m_tables.scopes.find(*entry->scope_id);
        // A dangling id fails the whole lookup. Skipping it could drop deny values and leave the
        // scope wider than configured.
        if (found == m_tables.scopes.end())
            return fail(fmt::format("missing command scope for key {}", *entry->scope_id));
        append(scope.allow, found->second.allow);
        append(scope.deny, found->second.deny);
    }
    return scope;
}

AclScope CommandAcl::global_scope(std::string_view plugin) const
{
    auto found = m_tables.global_scopes.find(std::string(plugin));
    // A plugin without global values is normal, so this gives an empty scope and no failure.
    if (found == m_tables.global_scopes.end())
        return {};
    return found->second;
}

AclGrant::AclGrant(std::shared_ptr<CommandAcl const> acl, std::vector<AclEntry const*> entries)
    : m_acl(std::move(acl))
    , m_entries(std::move(entries))
{
}

Result<AclScope> AclGrant::scope(std::string_view plugin) const
{
    auto scope = TRY(m_acl->command_scope(m_entries));
    auto global = m_acl->global_scope(plugin);
    append(scope.allow, global.allow);
    append(scope.deny, global.deny);
    return scope;
}

Result<AclScope> call_scope(Invoke const& call, std::string_view plugin)
{
    if (!call.grant)
        return AclScope {};
    return call.grant->scope(plugin);
}

} // namespace runtime
