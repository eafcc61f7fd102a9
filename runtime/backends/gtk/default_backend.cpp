#include "gtk_backend.hpp"
#include "runtime/gtk_testing.hpp"

namespace runtime {

std::unique_ptr<Backend> make_default_backend()
{
    return std::make_unique<gtk::GtkBackend>();
}

std::unique_ptr<Backend> gtk::make_backend_trusting(TestCertificate certificate)
{
    auto backend = std::make_unique<gtk::GtkBackend>();
    backend->trust_for_tests(std::move(certificate));
    return backend;
}

} // namespace runtime
