/*
 * Joins the state's locked save sequence to the disk write, marking the copy as saved only after
 * the write succeeded and only if asked.
 */
#include "config/config_saver.hpp"

#include "config/config_store.hpp"

namespace velk {

runtime::Result<> save_current_config(runtime::App const& app, ConfigState& state, MarkSaved mark)
{
    return state.save_with([&](AppConfig const& config) { return save_config(app, config); },
        [&](ConfigSnapshot const& saved) {
            if (mark == MarkSaved::Yes)
                state.mark_saved(saved);
        });
}

} // namespace velk
