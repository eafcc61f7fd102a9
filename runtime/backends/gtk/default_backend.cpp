#include "gtk_backend.hpp"
#include "runtime/gtk_testing.hpp"
#include "runtime/engine_environment.hpp"

namespace runtime {

// Made first, while the program has one thread, and before the engine starts a process.
std::unique_ptr<Backend> make_default_backend()
{
    prepare_engine_environment();
    return std::make_unique<gtk::GtkBackend>();
}

std::unique_ptr<Backend> gtk::make_backend_trusting(TestCertificate certificate)
{
    prepare_engine_environment();
    auto backend = std::make_unique<gtk::GtkBackend>();
    backend->trust_for_tests(std::move(certificate));
    return backend;
}

} // namespace runtime
