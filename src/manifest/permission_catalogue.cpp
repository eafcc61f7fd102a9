/*
 * Turns the JSON text of a permission catalogue into one manifest per plugin and checks an access
 * list against the result. Parsing gives each plugin to its own PluginReader, which expands
 * commands, written-out permissions and folder templates into one manifest and then checks the
 * names that stay within the plugin. References to other plugins wait until the whole catalogue is
 * built, because a plugin may name one that is read later. Parsing stops at the first error,
 * whereas the access list check gathers a fault for each bad key. The helpers return pointers into
 * the parsed JSON, so that document must outlive the readers.
 */
#include "manifest/permission_catalogue.hpp"

#include "runtime/json.hpp"
#include "runtime/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <vector>

namespace velk {

namespace {

using runtime::AclScope;
using runtime::Json;
using runtime::Permission;
using runtime::PermissionCatalogue;
using runtime::PermissionSet;
using runtime::PluginManifest;
using runtime::Result;
using runtime::fail;

std::unexpected<std::string> malformed(std::string_view where, std::string_view why)
{
    return fail(fmt::format("permission catalogue: {}: {}", where, why));
}

// A misspelt member would read as an empty one and quietly drop what it holds.
Result<> only_members(Json const& object, std::string_view where, std::initializer_list<std::string_view> known)
{
    if (!object.is_object())
        return malformed(where, "not an object");
    // An empty object passes: this rejects unknown members but does not require the known ones,
    // which `member` later fills in with empty values.
    for (auto const& item : object.items()) {
        if (std::find(known.begin(), known.end(), item.key()) == known.end())
            return malformed(where, fmt::format("unknown member \"{}\"", item.key()));
    }
    return {};
}

// `object`'s member `key`, or an empty one of the same kind as `empty` when it has none.
Result<Json const*> member(Json const& object, std::string_view where, std::string const& key, Json const& empty)
{
    auto found = object.find(key);
    if (found == object.end())
        return &empty;
    // The type of `empty` doubles as the expected type, so a member that is present but null is an
    // error and not the same as an absent one.
    if (found->type() != empty.type())
        return malformed(where, fmt::format("\"{}\" has the wrong type", key));
    return &*found;
}

// Static, because `member` hands out a pointer to it that is still used after the call returns.
Json const& no_object()
{
    static Json const empty = Json::object();
    return empty;
}

Json const& no_list()
{
    static Json const empty = Json::array();
    return empty;
}

// Puts the place in front of the reader's error, so that a failure deep in the file can be found.
Result<std::vector<std::string>> strings(Json const& value, std::string_view where)
{
    auto read = runtime::reader::read_strings(value);
    if (!read)
        return malformed(where, read.error());
    return std::move(*read);
}

// An absent list reads as an empty one, through `member`; a present value that is not a list fails
// there, before its elements are read.
Result<std::vector<std::string>> strings_at(Json const& object, std::string_view where, std::string const& key)
{
    return strings(*TRY(member(object, where, key, no_list())), fmt::format("{} \"{}\"", where, key));
}

std::string replaced(std::string text, std::string_view placeholder, std::string_view value)
{
    // The search resumes after the inserted value, so a value that itself contains the placeholder
    // is not expanded again and cannot keep the loop going.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

// Builds the manifest of one plugin from its JSON object. It is made for a single `read`, which
// moves the manifest out at the end; a second call would start from the moved-from manifest and
// the commands already gathered.
class PluginReader {
public:
    PluginReader(std::string key, Json const& plugin)
        : m_key(std::move(key))
        , m_plugin(plugin)
    {
    }

    Result<PluginManifest> read()
    {
        TRY_VOID(only_members(m_plugin, m_key, { "commands", "also_allows", "permissions", "sets", "folders", "default" }));
        TRY_VOID(read_commands());
        TRY_VOID(read_permissions());
        TRY_VOID(read_folders());
        // Written-out sets share one map with those that the folder templates made, so `add_set`
        // also reports a name that both of them define.
        for (auto const& [id, members] : TRY(member(m_plugin, m_key, "sets", no_object()))->items())
            TRY_VOID(add_set(id, TRY(strings(members, fmt::format("{} set {}", m_key, id)))));
        // The default set is kept apart from the named sets. Without a "default" member it is
        // simply empty.
        m_manifest.default_set = PermissionSet { "default", "", TRY(strings_at(m_plugin, m_key, "default")) };
        // Must come last: a set may name a permission or set from any of the steps above, and a
        // permission may name one that is defined after it.
        TRY_VOID(check_names());
        return std::move(m_manifest);
    }

private:
    // Each command has its "allow-" and "deny-" permission, named in kebab case.
    Result<> read_commands()
    {
        auto commands = TRY(strings_at(m_plugin, m_key, "commands"));
        // Filled before anything else, since the "also_allows" check just below and `check_names`
        // both look commands up here.
        m_commands.insert(commands.begin(), commands.end());
        auto const& also = *TRY(member(m_plugin, m_key, "also_allows", no_object()));
        // Checked up front, because the loop over the commands looks up only known names and would
        // pass over a misspelt key in silence.
        for (auto const& item : also.items()) {
            if (!m_commands.contains(item.key()))
                return malformed(m_key, fmt::format("\"also_allows\" names \"{}\", which is not one of its commands", item.key()));
        }
        for (auto const& command : commands) {
            auto name = command;
            // Only the identifier changes: "read_file" gives "allow-read-file" and
            // "deny-read-file", while the lists keep "read_file". Two commands that differ only in
            // "_" and "-", or one listed twice, therefore fail as a permission defined twice.
            std::replace(name.begin(), name.end(), '_', '-');
            Permission allow { .identifier = "allow-" + name, .allow = { command }, .deny = {}, .scope = std::nullopt };
            if (auto more = also.find(command); more != also.end()) {
                // The extra names join the command in the same allow list. They may be commands or
                // permissions of this plugin, which `check_names` verifies later.
                for (auto& extra : TRY(strings(*more, fmt::format("{} also_allows {}", m_key, command))))
                    allow.allow.push_back(std::move(extra));
            }
            TRY_VOID(add_permission(std::move(allow)));
            TRY_VOID(add_permission(Permission { .identifier = "deny-" + name, .allow = {}, .deny = { command }, .scope = std::nullopt }));
        }
        return {};
    }

    Result<> read_permissions()
    {
        for (auto const& [id, value] : TRY(member(m_plugin, m_key, "permissions", no_object()))->items()) {
            auto const where = fmt::format("{} permission {}", m_key, id);
            TRY_VOID(only_members(value, where, { "allow", "deny", "scope" }));
            Permission permission { .identifier = id, .allow = TRY(strings_at(value, where, "allow")),
                .deny = TRY(strings_at(value, where, "deny")), .scope = std::nullopt };
            // Presence matters, not content: an empty "scope" object still gives the permission a
            // scope, with two empty lists, and `key_fault` treats that differently from no scope
            // at all.
            if (auto scope = value.find("scope"); scope != value.end()) {
                TRY_VOID(only_members(*scope, where + " scope", { "allow", "deny" }));
                auto const& allow = *TRY(member(*scope, where, "allow", no_list()));
                auto const& deny = *TRY(member(*scope, where, "deny", no_list()));
                // The entries are copied as they are, whatever their JSON type; their shape is not
                // checked here.
                permission.scope = AclScope { { allow.begin(), allow.end() }, { deny.begin(), deny.end() } };
            }
            TRY_VOID(add_permission(std::move(permission)));
        }
        return {};
    }

    // For each folder name and the path variables it stands for, the scope permissions and
    // sets of the templates ("{name}" the folder's name, "{dir}" each of its variables).
    Result<> read_folders()
    {
        auto const& folders = *TRY(member(m_plugin, m_key, "folders", no_object()));
        if (folders.empty())
            return {};
        auto const where = m_key + " folders";
        TRY_VOID(only_members(folders, where, { "names", "permissions", "sets" }));
        auto const& names = *TRY(member(folders, where, "names", no_object()));
        auto const& scopes = *TRY(member(folders, where, "permissions", no_object()));
        auto const& sets = *TRY(member(folders, where, "sets", no_object()));
        for (auto const& [name, dirs_value] : names.items()) {
            auto dirs = TRY(strings(dirs_value, fmt::format("{} {}", where, name)));
            for (auto const& [id, paths_value] : scopes.items()) {
                AclScope scope;
                for (auto const& dir : dirs) {
                    for (auto const& path : TRY(strings(paths_value, fmt::format("{} {}", where, id))))
                        scope.allow.push_back(Json::object({ { "path", replaced(path, "{dir}", dir) } }));
                }
                // These permissions carry only a scope. A name without variables still gets its
                // permission, with an empty allow list in the scope.
                TRY_VOID(add_permission(Permission { .identifier = replaced(id, "{name}", name), .allow = {}, .deny = {},
                    .scope = std::move(scope) }));
            }
            for (auto const& [id, members_value] : sets.items()) {
                auto members = TRY(strings(members_value, fmt::format("{} {}", where, id)));
                // Only "{name}" is filled in for members, so a set template can refer to the
                // permissions made for the same folder just above.
                for (auto& member_id : members)
                    member_id = replaced(member_id, "{name}", name);
                // Unless a template's id holds "{name}", a second folder name produces the same id
                // again and fails as defined twice.
                TRY_VOID(add_set(replaced(id, "{name}", name), std::move(members)));
            }
        }
        return {};
    }

    Result<> add_permission(Permission permission)
    {
        // Copied before the move, as the map key and the message both need the identifier after
        // `permission` has been given away.
        auto const id = permission.identifier;
        if (!m_manifest.permissions.emplace(id, std::move(permission)).second)
            return malformed(m_key, fmt::format("the permission \"{}\" is defined twice", id));
        return {};
    }

    Result<> add_set(std::string const& id, std::vector<std::string> members)
    {
        if (!m_manifest.sets.emplace(id, PermissionSet { id, "", std::move(members) }).second)
            return malformed(m_key, fmt::format("the set \"{}\" is defined twice", id));
        return {};
    }

    // A permission allows or denies commands of its plugin, or brings in the scope of one of
    // its permissions; a set joins permissions and sets. Other plugins' names are checked
    // once every plugin is read.
    Result<> check_names() const
    {
        for (auto const& [id, permission] : m_manifest.permissions) {
            for (auto const* names : { &permission.allow, &permission.deny }) {
                for (auto const& name : *names) {
                    // Sets are not accepted here: a permission's lists may hold only commands and
                    // permissions of the same plugin, and a name with a colon gets no exemption as
                    // it does in sets.
                    if (!m_commands.contains(name) && !m_manifest.permissions.contains(name))
                        return malformed(fmt::format("{} permission {}", m_key, id),
                            fmt::format("\"{}\" is neither a command nor a permission of the plugin", name));
                }
            }
        }
        auto check_set = [&](PermissionSet const& set) -> Result<> {
            for (auto const& name : set.members) {
                // A name with a colon points to another plugin and is left to
                // `check_other_plugins`. The default set is not among `sets`, so a plain "default"
                // is found only if a permission or set has that name.
                if (name.find(':') == std::string::npos && !m_manifest.permissions.contains(name) && !m_manifest.sets.contains(name))
                    return malformed(fmt::format("{} set {}", m_key, set.identifier),
                        fmt::format("\"{}\" is neither a permission nor a set of the plugin", name));
            }
            return {};
        };
        for (auto const& [id, set] : m_manifest.sets)
            TRY_VOID(check_set(set));
        return check_set(m_manifest.default_set);
    }

    // Used in the messages to say which plugin is at fault.
    std::string m_key;
    // Borrowed from the parsed document, which must live as long as the reader.
    Json const& m_plugin;
    std::set<std::string> m_commands;
    PluginManifest m_manifest;
};

// "core:path:default" and the like: a permission, set or the default set of another plugin.
Result<> check_other_plugins(PermissionCatalogue const& catalogue)
{
    for (auto const& [key, manifest] : catalogue) {
        std::vector<PermissionSet const*> sets { &manifest.default_set };
        for (auto const& [id, set] : manifest.sets)
            sets.push_back(&set);
        for (auto const* set : sets) {
            for (auto const& name : set->members) {
                // The last colon divides the name, since plugin keys can contain colons
                // themselves: "core:path:default" splits into the plugin "core:path" and the id
                // "default".
                auto colon = name.rfind(':');
                if (colon == std::string::npos)
                    continue;
                auto other = catalogue.find(name.substr(0, colon));
                auto id = name.substr(colon + 1);
                // Every manifest has a default set, even if empty, so "default" exists for any
                // plugin that is in the catalogue.
                bool const exists = other != catalogue.end()
                    && (id == "default" || other->second.permissions.contains(id) || other->second.sets.contains(id));
                if (!exists)
                    return malformed(fmt::format("{} set {}", key, set->identifier), fmt::format("\"{}\" does not exist", name));
            }
        }
    }
    return {};
}

// What is wrong with one key of the access list, if anything.
std::optional<std::string> key_fault(std::string const& key, PermissionCatalogue const& catalogue)
{
    constexpr std::string_view prefix = "plugin:";
    auto const bar = key.find('|');
    if (!key.starts_with(prefix) || bar == std::string::npos)
        return fmt::format("{}: not of the form plugin:PLUGIN|COMMAND", key);
    // In "plugin:fs|read_file" the prefix takes 7 characters and the bar is at 9, so the plugin is
    // the 2 characters from 7, "fs", and the command is the rest after the bar.
    auto const plugin = std::string_view(key).substr(prefix.size(), bar - prefix.size());
    auto const command = key.substr(bar + 1);
    auto const manifest_key = catalogue_key(catalogue, plugin);
    if (manifest_key.empty())
        return fmt::format("{}: no plugin \"{}\" publishes permissions", key, plugin);
    auto const& manifest = catalogue.at(manifest_key);
    // Looks in the allow lists, not at the identifiers: a scope permission passes only if some
    // permission of the plugin lists it.
    bool const allowed = std::any_of(manifest.permissions.begin(), manifest.permissions.end(), [&](auto const& entry) {
        auto const& allow = entry.second.allow;
        return std::find(allow.begin(), allow.end(), command) != allow.end();
    });
    if (!allowed)
        return fmt::format("{}: no permission of {} allows \"{}\" (it is no command or scope permission of that plugin)",
            key, manifest_key, command);
    // Allow lists may also name permissions, so the search above can succeed for something that is
    // no command. Such a name is accepted only when the permission has a scope to contribute.
    if (auto named = manifest.permissions.find(command); named != manifest.permissions.end() && !named->second.scope)
        return fmt::format("{}: \"{}\" is a permission of {} without a scope, not a command", key, command, manifest_key);
    return std::nullopt;
}

} // namespace

Result<std::shared_ptr<PermissionCatalogue const>> parse_permission_catalogue(std::string_view text)
{
    auto parsed = runtime::parse_json(text);
    if (!parsed)
        return malformed("the file", parsed.error());
    TRY_VOID(only_members(*parsed, "the file", { "about", "plugins" }));
    auto const plugins = parsed->find("plugins");
    if (plugins == parsed->end() || !plugins->is_object())
        return malformed("the file", "missing \"plugins\"");
    auto catalogue = std::make_shared<PermissionCatalogue>();
    // The reader refers to `plugin` inside `parsed`, which stays alive until this function
    // returns; the finished manifest owns its data.
    for (auto const& [key, plugin] : plugins->items())
        catalogue->emplace(key, TRY(PluginReader(key, plugin).read()));
    TRY_VOID(check_other_plugins(*catalogue));
    return catalogue;
}

Result<std::shared_ptr<PermissionCatalogue const>> program_permission_catalogue()
{
    // Parses anew on each call, so a caller that needs the catalogue repeatedly should keep the
    // returned pointer.
    return parse_permission_catalogue(permission_catalogue_text());
}

std::string catalogue_key(PermissionCatalogue const& catalogue, std::string_view plugin)
{
    // The core name wins when both exist: "path" finds "core:path" before a plugin published as
    // plain "path".
    if (auto core = fmt::format("core:{}", plugin); catalogue.contains(core))
        return core;
    // A name that already begins with "core" is not looked up as written, so "core:path" in a
    // command key does not reach the core plugin; the key has to say "path".
    if (!plugin.starts_with("core") && catalogue.contains(std::string(plugin)))
        return std::string(plugin);
    return {};
}

Result<> check_access_list(runtime::CommandAcl::Tables const& tables, PermissionCatalogue const& catalogue)
{
    std::string faults;
    // Denied keys are held to the same rule as allowed ones. A key at fault in both tables is
    // reported once for each.
    for (auto const* table : { &tables.allowed, &tables.denied }) {
        for (auto const& [key, entries] : *table) {
            if (auto fault = key_fault(key, catalogue)) {
                if (!faults.empty())
                    faults += '\n';
                faults += *fault;
            }
        }
    }
    if (!faults.empty())
        return fail(std::move(faults));
    return {};
}

} // namespace velk
