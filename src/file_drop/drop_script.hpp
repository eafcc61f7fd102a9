#pragma once
// The page script that hands dropped files to the page's file input under the drop point,
// as if the user had picked them in the page's own file dialog.

#include <string>
#include <string_view>

namespace velk::file_drop {

// One parenthesised function expression `injectFileDrop(filesData, position)`, to be called
// as "(" + script + ")(files, position)". It returns {success, error} or {success, inputId,
// inputName, filesCount}: the call's value, which the native side reads.
[[nodiscard]] std::string_view file_drop_script();

// The whole call: the script applied to the files' JSON array and the position's JSON.
[[nodiscard]] std::string file_drop_call(std::string const& files_json, std::string const& position_json);

} // namespace velk::file_drop
