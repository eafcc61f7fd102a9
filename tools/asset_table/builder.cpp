/*
 * Reads a folder, compresses and hashes its files, and arranges the results by perfect-hash slot.
 * The build takes two passes, because build_perfect_hash needs the complete list of paths: the
 * first derives streams and CSP hashes from each file's content, the second puts files and pages
 * in their slots. A failure returns through TRY, so no half-filled table reaches the caller.
 * TableView then lays entry vectors over the finished table, which must not change while the view
 * is in use.
 */
#include "builder.hpp"

#include "csp_hashes.hpp"
#include "perfect_hash.hpp"

#include <brotli/encode.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace velk::asset_tool {

namespace fs = std::filesystem;

namespace {

runtime::Result<std::string> read_file(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return runtime::fail(fmt::format("cannot read {}", file.string()));
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return runtime::fail(fmt::format("cannot read {}", file.string()));
    return content.str();
}

// Regular files below `folder` as relative paths, in a stable, sorted walk.
runtime::Result<std::vector<fs::path>> walk(fs::path const& folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return runtime::fail(fmt::format("not a folder: {}", folder.string()));
    std::vector<fs::path> children;
    // A failed step also ends the loop, so only the check of error after it tells a broken listing
    // from a finished one.
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        children.push_back(it->path());
    if (error)
        return runtime::fail(fmt::format("cannot list {}: {}", folder.string(), error.message()));
    // Directory iteration has no specified order; without the sort, stream numbers and the order
    // of global_hashes could differ between runs.
    std::sort(children.begin(), children.end());

    std::vector<fs::path> files;
    for (auto const& child : children) {
        if (fs::is_directory(child)) {
            auto inner = TRY(walk(child));
            // Inner paths are relative to child: a file a/b/c.js comes back as c.js, then b/c.js,
            // then a/b/c.js.
            for (auto& file : inner)
                files.push_back(child.filename() / file);
        } else if (fs::is_regular_file(child)) {
            files.push_back(child.filename());
        }
    }
    return files;
}

} // namespace

runtime::Result<std::string> brotli_compress(std::string_view bytes)
{
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t size = out.size();
    // size goes in as the capacity and comes out as the length written, hence the resize below.
    // The buffer is empty when Brotli gives 0 for a bound that does not fit size_t.
    if (out.empty() || !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
            bytes.size(), reinterpret_cast<std::uint8_t const*>(bytes.data()), &size,
            reinterpret_cast<std::uint8_t*>(out.data())))
        return runtime::fail("brotli compression failed");
    out.resize(size);
    return out;
}

runtime::Result<BuiltTable> build_asset_table(fs::path const& folder)
{
    auto const relative = TRY(walk(folder));

    BuiltTable built;
    std::map<std::string, std::size_t> stream_of_content;
    std::vector<BuiltFile> files;
    std::vector<BuiltPage> pages;
    for (auto const& file : relative) {
        auto const content = TRY(read_file(folder / file));
        auto path = "/" + file.generic_string();

        // streams.size() is the index the next stream will get. With a.css and b.css alike and
        // c.css different, the files get streams 0, 0 and 1.
        auto [slot, inserted] = stream_of_content.try_emplace(content, built.streams.size());
        if (inserted)
            built.streams.push_back(TRY(brotli_compress(content)));
        files.push_back({ path, slot->second });

        if (path.ends_with(".js"))
            built.global_hashes.push_back(TRY(sha256_source(content)));
        if (path.ends_with(".html")) {
            BuiltPage page { path, {} };
            for (auto script : inline_scripts(content))
                page.hashes.push_back(TRY(sha256_source(script)));
            pages.push_back(std::move(page));
        }
    }

    std::vector<std::string> file_paths;
    for (auto const& file : files)
        file_paths.push_back(file.path);
    auto const file_hash = TRY(build_perfect_hash(file_paths));
    built.files.resize(files.size());
    // slot_of holds a different slot below n for each file, so every element is filled once:
    // slot_of {2, 0, 1} puts the first walked file at index 2.
    for (std::size_t i = 0; i < files.size(); ++i)
        built.files[file_hash.slot_of[i]] = files[i];
    built.file_displacements = file_hash.displacements;
    built.file_key = file_hash.key;

    std::vector<std::string> page_paths;
    for (auto const& page : pages)
        page_paths.push_back(page.path);
    auto const page_hash = TRY(build_perfect_hash(page_paths));
    built.pages.resize(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
        built.pages[page_hash.slot_of[i]] = pages[i];
    built.page_displacements = page_hash.displacements;
    built.page_key = page_hash.key;
    return built;
}

TableView::TableView(BuiltTable const& built)
{
    for (auto const& file : built.files)
        m_entries.push_back({ file.path, built.streams[file.stream] });
    for (auto const& hash : built.global_hashes)
        m_globals.push_back({ manifest::CspHashKind::Script, hash });
    for (auto const& page : built.pages) {
        auto& list = m_page_lists.emplace_back();
        for (auto const& hash : page.hashes)
            list.push_back({ manifest::CspHashKind::Script, hash });
    }
    // Runs only once the page lists are complete, since appending to a list can reallocate it and
    // would leave its page entry pointing at freed memory.
    for (std::size_t i = 0; i < built.pages.size(); ++i)
        m_pages.push_back({ built.pages[i].path, m_page_lists[i] });

    m_table.assets = { built.file_displacements, m_entries, built.file_key };
    m_table.global_hashes = m_globals;
    m_table.page_hashes = { built.page_displacements, m_pages, built.page_key };
}

} // namespace velk::asset_tool
