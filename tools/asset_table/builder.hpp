#pragma once
// Turns a folder (the web interface's build output) into the data of an asset table: one
// Brotli stream per distinct file content, both perfect-hash maps and the CSP hashes.
// BuiltTable owns everything; TableView lends it out as a manifest::AssetTable.

#include "manifest/asset_table.hpp"

#include "runtime/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velk::asset_tool {

struct BuiltFile {
    std::string path;        // "/" + the path inside the folder
    std::size_t stream { 0 }; // index into BuiltTable::streams
};

struct BuiltPage {
    std::string path;
    std::vector<std::string> hashes;
};

struct BuiltTable {
    std::vector<std::string> streams;              // Brotli streams, each once
    std::vector<BuiltFile> files;                  // in perfect-hash index order
    std::vector<manifest::Displacement> file_displacements;
    std::uint64_t file_key { 0 };
    std::vector<std::string> global_hashes;        // one per ".js" file, in walk order
    std::vector<BuiltPage> pages;                  // in perfect-hash index order
    std::vector<manifest::Displacement> page_displacements;
    std::uint64_t page_key { 0 };
};

// Walks `folder` in sorted order (directories depth first). Fails on an unreadable file or
// a folder that does not exist.
[[nodiscard]] runtime::Result<BuiltTable> build_asset_table(std::filesystem::path const& folder);

[[nodiscard]] runtime::Result<std::string> brotli_compress(std::string_view bytes);

// An AssetTable whose spans point into `built`, which must outlive the view.
class TableView {
public:
    explicit TableView(BuiltTable const& built);
    TableView(TableView const&) = delete;
    TableView& operator=(TableView const&) = delete;

    [[nodiscard]] manifest::AssetTable const& table() const { return m_table; }

private:
    std::vector<manifest::AssetEntry> m_entries;
    std::vector<manifest::CspSourceHash> m_globals;
    std::vector<std::vector<manifest::CspSourceHash>> m_page_lists;
    std::vector<manifest::PageHashEntry> m_pages;
    manifest::AssetTable m_table;
};

} // namespace velk::asset_tool
