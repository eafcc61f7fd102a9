/*
 * Parses the access list's JSON into the tables of a CommandAcl, strictly: an unknown member, a
 * wrong type or an undefined name ends the reading with an error that names the place. Groups are
 * read first, since the grants under "allow" and "deny" refer to them by name, and each grant
 * expands into the entries of its group. The scopes follow, and only then can the scope numbers
 * used by the grants be checked. The finished tables move into an immutable shared object, so a
 * caller never sees a partly read list.
 */
#include "manifest/access_list.hpp"

#include "manifest/permission_catalogue.hpp"

#include "runtime/json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <set>

namespace velk {

namespace {

using runtime::AclEntry;
using runtime::AclScope;
using runtime::CommandAcl;
using runtime::Json;
using runtime::Result;
using runtime::fail;

// Gives the parse errors one form, "access list: <place>: <reason>". The helpers take `where` for
// this purpose, so pass the most exact place known.
std::unexpected<std::string> malformed(std::string_view where, std::string_view why)
{
    return fail(fmt::format("access list: {}: {}", where, why));
}

// Finds a required member and checks its type. The pointer refers into `object`, so it holds only
// while that JSON value lives unchanged.
Result<Json const*> member(Json const& object, std::string_view where, std::string const& key, Json::value_t type)
{
    auto found = object.find(key);
    if (found == object.end())
        return malformed(where, fmt::format("missing \"{}\"", key));
    // The comparison is exact and converts nothing: null in place of an empty array is an error,
    // not an empty list.
    if (found->type() != type)
        return malformed(where, fmt::format("\"{}\" has the wrong type", key));
    return &*found;
}

// Rejects members outside `known`, so a misspelt name fails loudly instead of being ignored. A new
// member of the format must be added to the caller's set as well as read.
Result<> only_members(Json const& object, std::string_view where, std::set<std::string> const& known)
{
    for (auto const& [key, value] : object.items()) {
        if (!known.contains(key))
            return malformed(where, fmt::format("unknown member \"{}\"", key));
    }
    return {};
}

Result<std::vector<std::string>> strings(Json const& object, std::string_view where, std::string const& key)
{
    auto const* list = TRY(member(object, where, key, Json::value_t::array));
    std::vector<std::string> out;
    for (auto const& item : *list) {
        if (!item.is_string())
            return malformed(where, fmt::format("\"{}\" holds a value that is not a string", key));
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Compiles each label pattern while the list is being read, so a bad one fails here with its place
// and not at the first command check.
Result<std::vector<runtime::LabelGlob>> globs(Json const& object, std::string_view where, std::string const& key)
{
    std::vector<runtime::LabelGlob> out;
    for (auto& text : TRY(strings(object, where, key))) {
        auto glob = runtime::LabelGlob::compile(std::move(text));
        if (!glob)
            return malformed(where, glob.error());
        out.push_back(std::move(*glob));
    }
    return out;
}

// A group's entries without a scope, one per caller, in order.
using Groups = std::map<std::string, std::vector<AclEntry>>;

// Expands each group into one entry per caller, each carrying the group's full window and webview
// patterns. Two callers and three window patterns make two entries with three patterns each.
Result<Groups> read_groups(Json const& groups)
{
    Groups out;
    for (auto const& [name, group] : groups.items()) {
        auto const where = "group " + name;
        if (!group.is_object())
            return malformed(where, "not an object");
        // "about" is accepted but not read; it leaves room for a remark, as JSON has no comments.
        TRY_VOID(only_members(group, where, { "about", "callers", "windows", "webviews" }));
        auto windows = TRY(globs(group, where, "windows"));
        auto webviews = TRY(globs(group, where, "webviews"));
        std::vector<AclEntry> entries;
        for (auto& caller : TRY(strings(group, where, "callers"))) {
            AclEntry entry { .scope_id = std::nullopt, .windows = windows, .webviews = webviews, .context = {} };
            // "local" keeps the entry's default context; any other text must compile as a URL
            // pattern and makes the entry one for remote callers.
            if (caller != "local") {
                auto pattern = runtime::UrlPattern::compile(std::move(caller));
                if (!pattern)
                    return malformed(where, pattern.error());
                entry.context = runtime::CallerContext::remote_matching(std::move(*pattern));
            }
            entries.push_back(std::move(entry));
        }
        // A group without callers would expand to no entries, and a command granted only to it
        // would end up with an empty list.
        if (entries.empty())
            return malformed(where, "no callers");
        out.emplace(name, std::move(entries));
    }
    return out;
}

// Reads a whole text as an unsigned decimal number; scope names and the numbers in grants both
// pass through here, so they agree on the form.
Result<std::uint64_t> scope_id(std::string_view text, std::string_view where)
{
    std::uint64_t id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars stops quietly at the first foreign character, so the end must be compared too:
    // "12x" reads 12 but stops early and is refused. A minus sign, an empty text and a number
    // beyond 64 bits fail as well.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return malformed(where, fmt::format("\"{}\" is not a scope number", text));
    return id;
}

// "A" or "A(4)": the entries of group A, carrying command scope 4 in the second form.
Result<std::vector<AclEntry>> grant(std::string_view text, Groups const& groups, std::string_view where)
{
    std::optional<std::uint64_t> id;
    auto name = text;
    if (auto open = text.find('('); open != std::string_view::npos) {
        if (!text.ends_with(')'))
            return malformed(where, fmt::format("\"{}\" is not GROUP or GROUP(SCOPE)", text));
        // For "A(4)" the bracket is at 1 and the size is 4, so one character from position 2 is
        // taken: "4". "A()" yields an empty text, which scope_id refuses.
        id = TRY(scope_id(text.substr(open + 1, text.size() - open - 2), where));
        name = text.substr(0, open);
    }
    auto group = groups.find(std::string(name));
    if (group == groups.end())
        return malformed(where, fmt::format("no group \"{}\"", name));
    // Works on a copy, because the scope belongs to this grant and not to the group: "A(4)" and
    // "A" may both occur in the list.
    auto entries = group->second;
    for (auto& entry : entries)
        entry.scope_id = id;
    return entries;
}

// Flattens the nesting of plugin, command and grants into one table keyed by the full command
// name. It serves both "allow" and "deny"; `table` only tells the error messages which one is
// being read.
Result<std::map<std::string, std::vector<AclEntry>>> read_commands(Json const& plugins, Groups const& groups, std::string_view table)
{
    std::map<std::string, std::vector<AclEntry>> out;
    for (auto const& [plugin, commands] : plugins.items()) {
        if (!commands.is_object())
            return malformed(fmt::format("{} {}", table, plugin), "not an object");
        for (auto const& [command, grants] : commands.items()) {
            // Plugin "a" with command "b" becomes "plugin:a|b".
            auto const key = fmt::format("plugin:{}|{}", plugin, command);
            auto const where = fmt::format("{} {}", table, key);
            // An empty list is an error: a command without grants has to be left out of the table.
            if (!grants.is_array() || grants.empty())
                return malformed(where, "expected a list of grants");
            std::vector<AclEntry> entries;
            for (auto const& item : grants) {
                if (!item.is_string())
                    return malformed(where, "a grant is not a string");
                // Entries keep the order of the grants and, within one grant, the order of the
                // group's callers.
                for (auto& entry : TRY(grant(item.get<std::string>(), groups, where)))
                    entries.push_back(std::move(entry));
            }
            out.emplace(key, std::move(entries));
        }
    }
    return out;
}

// Both lists are required even when empty, so a scope without denials still writes "deny": []. The
// values are taken as they are, with no check of their shape.
Result<AclScope> read_scope(Json const& scope, std::string_view where)
{
    if (!scope.is_object())
        return malformed(where, "not an object");
    TRY_VOID(only_members(scope, where, { "allow", "deny" }));
    AclScope out;
    for (auto const& value : *TRY(member(scope, where, "allow", Json::value_t::array)))
        out.allow.push_back(value);
    for (auto const& value : *TRY(member(scope, where, "deny", Json::value_t::array)))
        out.deny.push_back(value);
    return out;
}

// Checks in one direction: a scope number used by a grant must be defined, while a defined scope
// that no grant uses passes.
Result<> every_scope_defined(CommandAcl::Tables const& tables)
{
    // Loops over pointers because a braced list of the tables themselves would copy both maps.
    for (auto const* table : { &tables.allowed, &tables.denied }) {
        for (auto const& [key, entries] : *table) {
            for (auto const& entry : entries) {
                if (entry.scope_id && !tables.scopes.contains(*entry.scope_id))
                    return malformed(key, fmt::format("scope {} is not defined", *entry.scope_id));
            }
        }
    }
    return {};
}

} // namespace

Result<std::shared_ptr<CommandAcl const>> parse_access_list(std::string_view text, runtime::CatalogueSource catalogue)
{
    auto parsed = runtime::parse_json(text);
    if (!parsed)
        return malformed("the file", parsed.error());
    // The member pointers used below refer into this tree, so `parsed` must stay alive until the
    // tables are filled.
    auto const& root = *parsed;
    if (!root.is_object())
        return malformed("the file", "not an object");
    TRY_VOID(only_members(root, "the file", { "about", "groups", "allow", "deny", "scopes", "global" }));

    auto const groups = TRY(read_groups(*TRY(member(root, "the file", "groups", Json::value_t::object))));
    CommandAcl::Tables tables;
    tables.allowed = TRY(read_commands(*TRY(member(root, "the file", "allow", Json::value_t::object)), groups, "allow"));
    tables.denied = TRY(read_commands(*TRY(member(root, "the file", "deny", Json::value_t::object)), groups, "deny"));
    for (auto const& [id, scope] : TRY(member(root, "the file", "scopes", Json::value_t::object))->items()) {
        auto const where = "scope " + id;
        // JSON member names are strings, so the scope's number is parsed from its name, by the
        // same rule as in a grant.
        tables.scopes.emplace(TRY(scope_id(id, where)), TRY(read_scope(scope, where)));
    }
    // Global scopes are keyed by plugin name, not by number, so no grant refers to them and the
    // check below leaves them out.
    for (auto const& [plugin, scope] : TRY(member(root, "the file", "global", Json::value_t::object))->items())
        tables.global_scopes.emplace(plugin, TRY(read_scope(scope, "global scope " + plugin)));
    // Must come after the "scopes" loop, or each numbered grant would look undefined, and before
    // the tables are moved away.
    TRY_VOID(every_scope_defined(tables));
    tables.catalogue = std::move(catalogue);
    return std::make_shared<CommandAcl const>(std::move(tables));
}

Result<std::shared_ptr<CommandAcl const>> program_access_list()
{
    return parse_access_list(access_list_text(), [] {
        // The static is built on the first call of this function and reused afterwards; C++ makes
        // that initialisation happen once even when threads race. Reading the list alone does not
        // build the catalogue here.
        static auto const catalogue = program_permission_catalogue();
        return catalogue;
    });
}

} // namespace velk
