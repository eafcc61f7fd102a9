/*
 * Holds the page script for a file drop and builds the expression that runs it. The script finds a
 * file input for the drop point, rebuilds the files from their bytes, assigns them and fires the
 * events a page listens for. file_drop_call() joins the script text with two JSON arguments.
 */
#include "file_drop/drop_script.hpp"

namespace velk::file_drop {

namespace {

// Elements under the point are searched from the topmost down, each by its descendants, then
// itself, then its shadow root. Failing that, rendered inputs match within 50 pixels of their box:
// a left edge at 100 accepts x from 50. A DataTransfer is used because an input takes only a
// FileList, and the events are dispatched by hand because assigning files fires none.
constexpr char script[] = R"JS(// Puts files dropped on the window into the page's file input at the drop point.
// Called with the files ({name, data, mime_type}) and the point in viewport pixels.
(function injectFileDrop(filesData, position) {
  const FILE_DROP_BUFFER = 50;
  try {
    const isFileInput = (el) => el instanceof HTMLInputElement && el.type === 'file';
    let input = null;
    for (const el of document.elementsFromPoint(position.x, position.y)) {
      input = el.querySelector('input[type="file"]')
        || (isFileInput(el) ? el : null)
        || (el.shadowRoot ? el.shadowRoot.querySelector('input[type="file"]') : null);
      if (input) break;
    }
    if (!input) {
      for (const candidate of document.querySelectorAll('input[type="file"]')) {
        const box = candidate.getBoundingClientRect();
        const inside = position.x >= box.left - FILE_DROP_BUFFER && position.x <= box.right + FILE_DROP_BUFFER
          && position.y >= box.top - FILE_DROP_BUFFER && position.y <= box.bottom + FILE_DROP_BUFFER;
        if (inside && candidate.offsetParent !== null) { input = candidate; break; }
      }
    }
    if (!input) return { success: false, error: 'No file input found at drop position' };
    const files = [];
    for (const entry of filesData) {
      try {
        files.push(new File([new Uint8Array(entry.data)], entry.name, { type: entry.mime_type, lastModified: Date.now() }));
      } catch (error) {
        console.error('Failed to create file:', error);
      }
    }
    if (files.length === 0) return { success: false, error: 'Failed to create any files' };
    const transfer = new DataTransfer();
    for (const file of files) transfer.items.add(file);
    input.files = transfer.files;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
    return { success: true, inputId: input.id, inputName: input.name, filesCount: files.length };
  } catch (error) {
    return { success: false, error: error && error.message !== undefined ? error.message : String(error) };
  }
})
// end of the file drop script
)JS";

} // namespace

std::string_view file_drop_script()
{
    return script;
}

std::string file_drop_call(std::string const& files_json, std::string const& position_json)
{
    std::string call;
    call.reserve(sizeof(script) + files_json.size() + position_json.size() + 8);
    call += "(";
    call += script;
    // The script ends in a line comment, so its final newline must stay; without it this closing
    // parenthesis would become part of the comment. The JSON texts are pasted in as they are, so
    // each must be one complete value.
    call += ")(";
    call += files_json;
    call += ", ";
    call += position_json;
    call += ")";
    return call;
}

} // namespace velk::file_drop
