/*
 * Runs a small HTTPS server on the loopback address, with a fresh self-signed certificate, for
 * tests to aim a client at. The constructor writes the certificate to a file, binds a port and
 * starts one thread, which accepts connections and answers them one at a time. Each parsed request
 * is recorded and matched by exact path against the registered replies. Those two collections are
 * shared with the test's thread under one mutex, and a byte on a pipe ends the loop at
 * destruction.
 */
#include "support/https_server.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace testsupport {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

void require(bool ok, char const* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test HTTPS server: ") + what);
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension made here is still ours to free.
void add_extension(X509* cert, int nid, char const* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    auto* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A P-256 key and a certificate for 127.0.0.1 and localhost, valid for a day.
std::pair<std::unique_ptr<EVP_PKEY, KeyFree>, std::unique_ptr<X509, CertFree>> make_identity()
{
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    std::unique_ptr<X509, CertFree> cert(X509_new());
    // Versions count from zero, so 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starting a minute in the past keeps the certificate valid for a clock that runs slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    auto* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // Clients match the host they dialled against these names; url() uses the IP form.
    add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    // Signing comes last because the signature covers every field and extension set above.
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");
    return { std::move(key), std::move(cert) };
}

std::string status_text(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Header names are case-insensitive, so handle() lowers them before using them as map keys. The
// lambda takes unsigned char because std::tolower is undefined for negative values.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

HttpsServer::HttpsServer(std::filesystem::path const& folder)
    : m_certificate(folder / "server.pem")
{
    auto [key, cert] = make_identity();
    auto* file = std::fopen(m_certificate.c_str(), "w");
    require(file != nullptr, "certificate file");
    PEM_write_X509(file, cert.get());
    std::fclose(file);

    auto* context = SSL_CTX_new(TLS_server_method());
    require(context != nullptr, "context");
    // The context takes its own references, so the key and certificate may be released when the
    // constructor returns.
    require(SSL_CTX_use_certificate(context, cert.get()) == 1 && SSL_CTX_use_PrivateKey(context, key.get()) == 1,
        "identity");
    m_context = context;

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the kernel pick a free one; getsockname reads it back for
    // url().
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    require(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    require(::listen(m_listener, 16) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    require(::pipe2(m_wake, O_CLOEXEC) == 0, "pipe");
    // Started last, since run() uses the context, the listener and the pipe.
    m_thread = std::thread([this] { run(); });
}

HttpsServer::~HttpsServer()
{
    (void)!::write(m_wake[1], "x", 1);
    // Joining before closing keeps the descriptors and context valid for the thread. A reply in
    // progress finishes first, including its hold.
    m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

std::string HttpsServer::url(std::string const& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

// May be called while the server runs; a second reply for the same path replaces the first.
void HttpsServer::serve(std::string const& path, HttpReply reply)
{
    std::lock_guard lock(m_mutex);
    m_replies[path] = std::move(reply);
}

std::vector<SeenRequest> HttpsServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void HttpsServer::run()
{
    while (true) {
        pollfd fds[2] = { { m_listener, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Checked before the listener, so a stop wins over a waiting connection.
        if (fds[1].revents)
            return;
        int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // A silent client would otherwise block the only thread, and with it the destructor's
        // join.
        timeval timeout { 5, 0 };
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        handle(client);
        ::close(client);
    }
}

void HttpsServer::handle(int client)
{
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(static_cast<SSL_CTX*>(m_context)));
    SSL_set_fd(ssl.get(), client);
    if (SSL_accept(ssl.get()) != 1) {
        // Errors left in this thread's queue could confuse a later SSL call.
        ERR_clear_error();
        return;
    }
    std::string request;
    char buffer[4096];
    // Searching the whole text finds a blank line split across two reads; the size check bounds
    // endless headers.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        int count = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (count <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(count));
    }
    SeenRequest seen;
    auto line_end = request.find("\r\n");
    auto first = request.substr(0, line_end);
    auto space = first.find(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from 4: "/a".
    seen.path = first.substr(space + 1, first.rfind(' ') - space - 1);
    for (auto at = line_end + 2; at < request.size();) {
        auto end = request.find("\r\n", at);
        if (end == std::string::npos || end == at)
            break;
        auto line = request.substr(at, end - at);
        if (auto colon = line.find(':'); colon != std::string::npos)
            seen.headers[lower(line.substr(0, colon))] = line.substr(line.find_first_not_of(' ', colon + 1));
        at = end + 2;
    }

    HttpReply reply { .status = 404, .body = "not found" };
    {
        // Recording precedes the answer, so a client holding its reply can already find its
        // request in requests(). The reply is copied out, so no lock is held while sending or
        // sleeping.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(seen);
        if (auto found = m_replies.find(seen.path); found != m_replies.end())
            reply = found->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + status_text(reply.status) + "\r\n";
    head += "Connection: close\r\n";
    // Without a length, the client learns where the body ends from the connection closing.
    if (reply.announce_length)
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    for (auto const& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    auto write = [&ssl](std::string const& out) {
        for (std::size_t sent = 0; sent < out.size();) {
            int count = SSL_write(ssl.get(), out.data() + sent, static_cast<int>(std::min<std::size_t>(out.size() - sent, 1 << 16)));
            if (count <= 0)
                return false;
            sent += static_cast<std::size_t>(count);
        }
        return true;
    };
    // With a hold, a 5-byte body goes out as 2 bytes, a pause, then 3. Without one, the first
    // write carries it all.
    auto half = reply.hold.count() > 0 ? reply.body.size() / 2 : reply.body.size();
    if (!write(head + reply.body.substr(0, half)))
        return;
    if (reply.hold.count() > 0) {
        std::this_thread::sleep_for(reply.hold);
        if (!write(reply.body.substr(half)))
            return;
    }
    // Sends the TLS close notice, which lets the client tell a finished reply from a cut one.
    SSL_shutdown(ssl.get());
}

} // namespace testsupport
