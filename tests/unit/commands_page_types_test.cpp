// The declaration of what the pages send: each field's type is what its reader accepts, and
// a record as read leaves out what has a fallback.

#include "commands/page_types.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

namespace reader = runtime::reader;

// Compares the TypeScript text generated from reader tables with what those readers accept. Sample
// is a made-up record with one member for each kind of value; sample_fields ties keys to members
// and readers, and sample_shape hands them to typescript_interface. The last test looks at the
// declaration of the real commands instead. The order of sample_fields matters, as the tests index
// it and expect the output in that order.
struct Sample {
    std::string text;
    bool flag { false };
    double ratio { 0 };
    std::uint32_t count { 0 };
    std::uint64_t size { 0 };
    std::optional<std::string> note;
    std::optional<bool> choice;
    // Filled from a string by read_level, so the C++ type int says nothing about what a page may
    // send.
    int level { 0 };
};

// Takes only the names "low" and "high".
runtime::Result<> read_level(Sample& sample, runtime::Json const& value)
{
    // Any other value, a number included, equals neither name and fails, leaving level as it was.
    if (value == "low" || value == "high") {
        sample.level = value == "high" ? 1 : 0;
        return {};
    }
    return runtime::fail("unknown level");
}

// flag and note carry keep_default and may be left out. choice does not, so its key is required
// even though its value may be null. level has a reader of its own, which gives no type to derive,
// hence unknown.
constexpr reader::Field<Sample> sample_fields[] {
    { "text", reader::into<&Sample::text> },
    { "flag", reader::into<&Sample::flag>, reader::keep_default<Sample> },
    { "ratio", reader::into<&Sample::ratio> },
    { "count", reader::into<&Sample::count> },
    { "size", reader::into<&Sample::size> },
    { "note", reader::into<&Sample::note>, reader::keep_default<Sample> },
    { "choice", reader::into<&Sample::choice> },
    { "level", read_level },
};
// The 8 is written by hand and has to follow the number of fields above.
constexpr reader::RecordShape<Sample> sample_shape { "struct Sample", "struct Sample with 8 elements", sample_fields };

TEST(PageTypes, EachFieldIsTypedByWhatItsReaderAccepts)
{
    struct Case {
        std::size_t field;
        char const* type;
    };
    Case const cases[] {
        { 0, "string" },
        { 1, "boolean" },
        { 2, "number" },
        { 3, "number" },
        { 4, "number" },
        { 5, "string | null" },
        { 6, "boolean | null" },
        { 7, "unknown" },
    };
    for (auto const& [field, type] : cases)
        EXPECT_EQ(velk::typescript_field_type(sample_fields[field]), type) << sample_fields[field].key;
}

TEST(PageTypes, ARecordAsReadLeavesOutWhatHasAFallback)
{
    EXPECT_EQ(velk::typescript_interface("SampleArg", sample_shape, velk::RecordForm::AsRead),
        "export interface SampleArg {\n"
        "  text: string;\n"
        "  flag?: boolean;\n"
        "  ratio: number;\n"
        "  count: number;\n"
        "  size: number;\n"
        "  note?: string | null;\n"
        "  choice: boolean | null;\n"
        "  level: unknown;\n"
        "}\n");
    // A written record holds each field, so flag and note lose the question mark, while note can
    // still be null.
    auto const written = velk::typescript_interface("Sample", sample_shape, velk::RecordForm::AsWritten);
    EXPECT_NE(written.find("  flag: boolean;\n"), std::string::npos) << written;
    EXPECT_NE(written.find("  note: string | null;\n"), std::string::npos) << written;
}

TEST(PageTypes, TheDeclarationTypesWhatThePageSendsAndNotTheManagedStates)
{
    auto const text = velk::page_types_declaration();
    struct Case {
        char const* line;
    };
    // Each entry is a whole line from indentation to line break, so an added or missing argument
    // fails as well.
    Case const cases[] {
        { "  open_tab: { windowId: string; tabConfig: TabConfigArg };\n" },
        { "  attach_tab: { detachedWindowId: string; targetWindowId: string; tabConfig: TabConfigArg; position?: number | null };\n" },
        { "  detach_tab: { windowId: string; tabId: string; screenPosition?: PositionArg | null };\n" },
        { "  update_app_config: { config: AppConfigArg };\n" },
        { "  get_app_config: Record<string, never>;\n" },
        { "  save_download: { data: number[] | Uint8Array; filename: string };\n" },
    };
    for (auto const& [line] : cases)
        EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
    // windowManager is the key of an input that the dispatcher fills from managed state, so no
    // page may be asked for it.
    EXPECT_EQ(text.find("windowManager"), std::string::npos);
}

} // namespace
