#include "gtk_backend.hpp"

namespace runtime {

std::unique_ptr<Backend> make_default_backend()
{
    return std::make_unique<gtk::GtkBackend>();
}

} // namespace runtime
