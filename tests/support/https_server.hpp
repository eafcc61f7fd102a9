#pragma once
// A local HTTPS server for one test: a fresh self-signed certificate for 127.0.0.1 (its
// PEM file is what the client trusts), replies by path, and one thread that serves the
// connections one after another until the server goes away.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct HttpReply {
    int status { 200 };
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // false: no Content-Length; the body ends when the connection closes.
    bool announce_length { true };
    // Above 0: the first half of the body goes out, then nothing for this long, then the rest.
    std::chrono::milliseconds hold { 0 };
};

struct SeenRequest {
    std::string path;
    std::map<std::string, std::string> headers; // names in lower case
};

class HttpsServer {
public:
    // The certificate goes to `folder`/server.pem.
    explicit HttpsServer(std::filesystem::path const& folder);
    ~HttpsServer();
    HttpsServer(HttpsServer const&) = delete;
    HttpsServer& operator=(HttpsServer const&) = delete;

    [[nodiscard]] std::string url(std::string const& path) const;
    [[nodiscard]] std::filesystem::path const& certificate() const { return m_certificate; }

    // Replies for `path`; an unknown path gets 404.
    void serve(std::string const& path, HttpReply reply);
    [[nodiscard]] std::vector<SeenRequest> requests() const;

private:
    void run();
    void handle(int client);

    std::filesystem::path m_certificate;
    void* m_context { nullptr }; // SSL_CTX
    int m_listener { -1 };
    int m_wake[2] { -1, -1 };
    std::uint16_t m_port { 0 };
    mutable std::mutex m_mutex;
    std::map<std::string, HttpReply> m_replies;
    std::vector<SeenRequest> m_requests;
    std::thread m_thread;
};

} // namespace testsupport
