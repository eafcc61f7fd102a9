// velk-asset-table FOLDER OUTPUT.cpp: writes the asset table of FOLDER as C++ source. The
// output is rewritten only when its content changes, so an unchanged UI build does not
// recompile the table.

#include "builder.hpp"
#include "source_writer.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

bool same_content(std::filesystem::path const& file, std::string const& content)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream existing;
    existing << in.rdbuf();
    return existing.str() == content;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fmt::print(stderr, "usage: {} FOLDER OUTPUT.cpp\n", argc > 0 ? argv[0] : "velk-asset-table");
        return 2;
    }
    auto built = velk::asset_tool::build_asset_table(argv[1]);
    if (!built) {
        fmt::print(stderr, "velk-asset-table: {}\n", built.error());
        return 1;
    }
    auto const source = velk::asset_tool::write_table_source(*built);
    std::filesystem::path const output = argv[2];
    if (same_content(output, source))
        return 0;
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << source;
    if (!out.flush()) {
        fmt::print(stderr, "velk-asset-table: cannot write {}\n", output.string());
        return 1;
    }
    return 0;
}
