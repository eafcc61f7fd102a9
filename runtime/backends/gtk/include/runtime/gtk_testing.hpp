#pragma once
// For tests only: the GTK backend as the program gets it, except that it also trusts one
// certificate for one host name, so that a test reaches a local HTTPS server without
// touching the machine's certificate store. The program never builds one.

#include "runtime/backend.hpp"

#include <memory>
#include <string>

namespace runtime::gtk {

struct TestCertificate {
    std::string host; // "localhost"
    std::string pem;  // the server's certificate, PEM
};

[[nodiscard]] std::unique_ptr<Backend> make_backend_trusting(TestCertificate certificate);

} // namespace runtime::gtk
