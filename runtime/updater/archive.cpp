/*
 * Unpacks a zip archive held in memory into an existing folder, within limits on the entry count
 * and the total size. Every entry is first described and its name and type checked, before
 * anything is written; then files and folders are made, then symbolic links, and last the links
 * are checked against the folder's real path. The first error ends the work and comes back as a
 * Result, with what was unpacked until then left in the folder. The entry handles read from the
 * caller's bytes, which must stay alive throughout the call.
 */
#include "updater/archive.hpp"

#include "system/text_file.hpp"
#include "system/unique_fd.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace runtime::updater {

namespace {

namespace fs = std::filesystem;
using system::UniqueFd;

// zip_discard drops the archive without writing changes back, which is all that a read-only one
// needs.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { ::zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { ::zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// A link's target is a path, not a file's contents; a long one is not a real target.
constexpr std::uint64_t max_link_size = 4096;

enum class Kind { File, Folder, Link };

// One entry as the first pass found it; the later passes work from this list and use `index` to
// reach the data.
struct Item {
    zip_uint64_t index { 0 };
    fs::path path;
    Kind kind { Kind::File };
    mode_t mode { 0644 };
    // The size the archive announces, or 0 when it gives none. It serves for an early refusal; the
    // bytes really unpacked are counted in read_entry.
    std::uint64_t size { 0 };
};

Result<Archive> open_archive(std::span<std::uint8_t const> bytes)
{
    zip_error_t error;
    ::zip_error_init(&error);
    // The 0 tells libzip not to free the bytes: they are borrowed, not copied, and must outlive
    // the archive.
    auto* source = ::zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        auto text = std::string(::zip_error_strerror(&error));
        ::zip_error_fini(&error);
        return fail("The update archive cannot be read: " + text);
    }
    // On success the archive takes over the source; on failure it stays ours and has to be freed.
    // ZIP_CHECKCONS makes libzip compare the archive's directory with its entry headers and refuse
    // a mismatch.
    auto* archive = ::zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        ::zip_source_free(source);
        // The text is copied before zip_error_fini, which may free the string that
        // zip_error_strerror returned.
        auto text = std::string(::zip_error_strerror(&error));
        ::zip_error_fini(&error);
        return fail("The update archive is not a zip archive: " + text);
    }
    ::zip_error_fini(&error);
    return Archive(archive);
}

// What the entry is, from its Unix mode when the archive carries one, else from its name.
Result<Item> describe(zip_t* archive, zip_uint64_t index)
{
    zip_stat_t stat;
    ::zip_stat_init(&stat);
    if (::zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
        return fail(fmt::format("The update archive's entry {} cannot be read: {}", index, ::zip_strerror(archive)));
    std::string_view name = stat.name;
    Item item;
    item.index = index;
    item.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    auto path = entry_path(name);
    if (!path)
        return fail(fmt::format("The update archive's entry \"{}\" is refused: {}", name, path.error()));
    item.path = std::move(*path);

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    mode_t mode = 0;
    // Unix archivers keep the file's st_mode in the upper 16 bits: 0x81ED0000 gives 0x81ED, which
    // is octal 100755, a regular file with mode 0755. For other systems the mode stays 0 and the
    // name decides.
    if (::zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX)
        mode = static_cast<mode_t>(attributes >> 16);
    switch (mode & S_IFMT) {
    case 0: item.kind = name.ends_with('/') ? Kind::Folder : Kind::File; break;
    case S_IFREG: item.kind = Kind::File; break;
    case S_IFDIR: item.kind = Kind::Folder; break;
    case S_IFLNK: item.kind = Kind::Link; break;
    default:
        return fail(fmt::format("The update archive's entry \"{}\" is refused: it is a device file, fifo or socket",
            name));
    }
    // A trailing slash outweighs a regular-file mode, since entry_path drops the slash and the
    // entry would otherwise become a file.
    if (item.kind == Kind::File && name.ends_with('/'))
        item.kind = Kind::Folder;
    // The archive's mode is reduced to one question, whether anyone may execute the file: 04711
    // becomes 0755 and 0600 becomes 0644, so set-user-ID and similar bits do not survive. Folders
    // do not use this value.
    item.mode = (mode & 0111) ? 0755 : 0644;
    return item;
}

Result<> make_folders(fs::path const& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return fail(fmt::format("Failed to create {}: {}", folder.string(), error.message()));
    return {};
}

Result<Entry> open_entry(zip_t* archive, Item const& item)
{
    auto* file = ::zip_fopen_index(archive, item.index, 0);
    if (!file)
        return fail(fmt::format("The update archive's entry {} cannot be opened: {}", item.path.string(),
            ::zip_strerror(archive)));
    return Entry(file);
}

// Reads the whole entry, handing each piece to `sink`; libzip checks the CRC at the end.
template<typename Sink>
Result<std::uint64_t> read_entry(zip_t* archive, Item const& item, std::uint64_t limit, Sink&& sink)
{
    auto entry = TRY(open_entry(archive, item));
    std::vector<char> buffer(1 << 16);
    std::uint64_t total = 0;
    while (true) {
        auto count = ::zip_fread(entry.get(), buffer.data(), buffer.size());
        if (count < 0)
            return fail(fmt::format("The update archive's entry {} is damaged: {}", item.path.string(),
                ::zip_file_strerror(entry.get())));
        if (count == 0)
            return total;
        total += static_cast<std::uint64_t>(count);
        // Checked before the piece reaches `sink`, so no more than `limit` bytes are handed on,
        // whatever size the archive announced. Exactly `limit` bytes are still accepted.
        if (total > limit)
            return fail(fmt::format("The update archive unpacks to more than {} bytes", limit));
        TRY_VOID(sink(std::string_view(buffer.data(), static_cast<std::size_t>(count))));
    }
}

// write may take fewer bytes than asked, so the view shrinks by what was taken until nothing is
// left.
Result<> write_all(int fd, std::string_view bytes, fs::path const& path)
{
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(fmt::format("Failed to write {}: {}", path.string(), system::error_text(errno)));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Returns the bytes really written, which the caller counts against the total. The parent folder
// is made here because an archive may list a folder after its files, or not at all.
Result<std::uint64_t> unpack_file(zip_t* archive, Item const& item, fs::path const& folder, std::uint64_t budget)
{
    auto target = folder / item.path;
    TRY_VOID(make_folders(target.parent_path()));
    // O_EXCL: an entry named twice, or a file where a folder was, is refused rather than
    // overwritten; O_NOFOLLOW: nothing is ever written through a link.
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, item.mode));
    if (!fd)
        return fail(fmt::format("Failed to create {}: {}", target.string(), system::error_text(errno)));
    auto written = TRY(read_entry(archive, item, budget,
        [&](std::string_view bytes) { return write_all(fd.get(), bytes, target); }));
    // The umask may have taken the execute bits the archive asked for.
    if (::fchmod(fd.get(), item.mode) != 0)
        return fail(fmt::format("Failed to set the mode of {}: {}", target.string(), system::error_text(errno)));
    return written;
}

Result<> unpack_folder(Item const& item, fs::path const& folder)
{
    auto target = folder / item.path;
    TRY_VOID(make_folders(target));
    struct stat info;
    // lstat does not follow links, so a link to a folder in this place is refused as well. A
    // folder that already exists is fine, be it listed twice or made earlier for a file.
    if (::lstat(target.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return fail(fmt::format("The update archive's entry {} is both a file and a folder", item.path.string()));
    return {};
}

// A link may not lead out of `root`, neither by its own text ("../..") nor through
// another link of the archive (one to "." followed by ".."): both readings must stay inside.
Result<> check_link_inside(fs::path const& root, fs::path const& name)
{
    std::error_code error;
    auto target = fs::read_symlink(root / name, error);
    if (error)
        return fail(fmt::format("The update archive's link {} cannot be read: {}", name.string(), error.message()));
    // Takes a path relative to the root: one that leaves it starts with "..", and an empty one
    // means that no relative path could be formed.
    auto outside = [](fs::path const& relative) { return relative.empty() || *relative.begin() == ".."; };
    // The reading by text alone: for the link "lib/a", the target "../b" becomes "b" and stays
    // inside, while "../../b" becomes "../b" and is refused.
    auto written = (name.parent_path() / target).lexically_normal();
    // The reading through the links on disk; weakly_canonical also accepts a target that does not
    // exist. With "x" linking to "." and "y" to "x/..", the text of "y" reduces to ".", yet it
    // resolves to the root's parent and is refused.
    auto resolved = fs::weakly_canonical(root / name.parent_path() / target, error);
    if (error)
        return fail(fmt::format("The update archive's link {} cannot be resolved: {}", name.string(), error.message()));
    if (target.is_absolute() || outside(written) || outside(resolved.lexically_relative(root)))
        return fail(fmt::format("The update archive's link {} points outside the update", name.string()));
    return {};
}

Result<> unpack_link(zip_t* archive, Item const& item, fs::path const& folder)
{
    std::string target;
    TRY(read_entry(archive, item, max_link_size, [&](std::string_view bytes) -> Result<> {
        target.append(bytes);
        return {};
    }));
    // A NUL would cut the target short in c_str(), so the link made would differ from the text
    // read.
    if (target.empty() || target.find('\0') != std::string::npos || target.front() == '/')
        return fail(fmt::format("The update archive's link {} is refused: its target must be a relative path",
            item.path.string()));
    auto link = folder / item.path;
    TRY_VOID(make_folders(link.parent_path()));
    // symlink fails when the name is taken, so a link does not replace a file, folder or earlier
    // link.
    if (::symlink(target.c_str(), link.c_str()) != 0)
        return fail(fmt::format("Failed to create the link {}: {}", link.string(), system::error_text(errno)));
    return {};
}

} // namespace

// Rebuilds the name part by part as a relative path, dropping empty and "." parts: "a//./b/" gives
// "a/b". Any ".." is refused, even in "a/../b", which would stay inside. The errors are fragments
// that describe() puts after the entry's name.
Result<fs::path> entry_path(std::string_view name)
{
    if (name.empty())
        return fail("its name is empty");
    if (name.front() == '/')
        return fail("its name is an absolute path");
    if (name.find('\0') != std::string_view::npos)
        return fail("its name holds a NUL character");
    fs::path path;
    while (!name.empty()) {
        auto slash = name.find('/');
        auto part = name.substr(0, slash);
        if (part == "..")
            return fail("its name leads out of the folder (\"..\")");
        if (!part.empty() && part != ".")
            path /= std::string(part);
        if (slash == std::string_view::npos)
            break;
        name.remove_prefix(slash + 1);
    }
    // Names such as "./" have no part left and would stand for the target folder itself.
    if (path.empty())
        return fail("its name names no file");
    return path;
}

Result<> unpack_archive(std::span<std::uint8_t const> bytes, fs::path const& folder, UnpackLimits const& limits)
{
    auto archive = TRY(open_archive(bytes));
    auto count = ::zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return fail("The update archive cannot be read");
    if (static_cast<std::uint64_t>(count) > limits.max_entries)
        return fail(fmt::format("The update archive holds more than {} entries", limits.max_entries));

    // The folder must exist already. Its canonical path holds no links, which check_link_inside
    // relies on when it compares resolved targets with the root.
    std::error_code error;
    auto root = fs::canonical(folder, error);
    if (error)
        return fail(fmt::format("Failed to open {}: {}", folder.string(), error.message()));

    std::vector<Item> items;
    std::uint64_t announced = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        auto item = TRY(describe(archive.get(), static_cast<zip_uint64_t>(index)));
        announced += item.size;
        // Tested after each entry, so an archive that announces too much is refused before the
        // first file is made.
        if (announced > limits.max_total_bytes)
            return fail(fmt::format("The update archive unpacks to more than {} bytes", limits.max_total_bytes));
        items.push_back(std::move(item));
    }

    // Links come last, so that no file or folder is ever made through one.
    std::uint64_t used = 0;
    // Each file gets what the earlier ones left: with a limit of 100 bytes and 60 used, the next
    // may unpack to 40. read_entry fails beyond that, so `used` cannot pass the limit and the
    // subtraction cannot wrap.
    for (auto const& item : items) {
        if (item.kind == Kind::Folder)
            TRY_VOID(unpack_folder(item, root));
        else if (item.kind == Kind::File)
            used += TRY(unpack_file(archive.get(), item, root, limits.max_total_bytes - used));
    }
    for (auto const& item : items)
        if (item.kind == Kind::Link)
            TRY_VOID(unpack_link(archive.get(), item, root));
    // A separate pass, because a link may lead through another that stands later in the archive;
    // the result is known once all of them exist.
    for (auto const& item : items)
        if (item.kind == Kind::Link)
            TRY_VOID(check_link_inside(root, item.path));
    return {};
}

} // namespace runtime::updater
