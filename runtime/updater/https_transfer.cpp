#include "updater/https_transfer.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace runtime::updater {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { ::curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { ::curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

} // namespace

Result<> initialize_transfers()
{
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = ::curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK)
        return fail(fmt::format("The transfer library could not be initialised: {}", ::curl_easy_strerror(code)));
    return {};
}

namespace {

bool is_https(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size()
        && std::equal(scheme.begin(), scheme.end(), url.begin(),
            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The state one transfer's callbacks share.
struct Transfer {
    CURL* handle { nullptr };
    TransferSink* sink { nullptr };
    std::uint64_t max_bytes { 0 };
    std::uint64_t received { 0 };
    bool announced { false };
    long refused_status { 0 };
    std::string failure; // set by a callback that ended the transfer
    bool cancelled { false };

    long status() const
    {
        long code = 0;
        ::curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    // Before the first bytes: only a success reply goes on, and only within the limit.
    bool announce()
    {
        if (announced)
            return true;
        announced = true;
        if (auto code = status(); code < 200 || code > 299) {
            refused_status = code;
            return false;
        }
        curl_off_t length = -1;
        ::curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0 && max_bytes > 0 && static_cast<std::uint64_t>(length) > max_bytes) {
            failure = fmt::format("The reply announces {} bytes, more than the limit of {}", length, max_bytes);
            return false;
        }
        if (sink->started)
            sink->started(length >= 0 ? std::optional(static_cast<std::uint64_t>(length)) : std::nullopt);
        return true;
    }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    auto length = size * count;
    if (!transfer.announce())
        return 0;
    transfer.received += length;
    if (transfer.max_bytes > 0 && transfer.received > transfer.max_bytes) {
        transfer.failure = fmt::format("The reply is larger than the limit of {} bytes", transfer.max_bytes);
        return 0;
    }
    if (transfer.sink->received) {
        auto taken = transfer.sink->received({ reinterpret_cast<std::uint8_t const*>(data), length });
        if (!taken) {
            transfer.failure = taken.error();
            return 0;
        }
    }
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.sink->keep_going && !transfer.sink->keep_going()) {
        transfer.cancelled = true;
        return 1;
    }
    return 0;
}

} // namespace

Result<> check_header(std::string const& name, std::string const& value)
{
    constexpr std::string_view token_chars = "!#$%&'*+-.^_`|~0123456789"
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (name.empty() || name.find_first_not_of(token_chars) != std::string::npos)
        return fail(fmt::format("Not a header name: {}", name));
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return fail(fmt::format("The value of header {} holds a line break", name));
    return {};
}

Result<> transfer(std::string const& url, TransferOptions const& options, TransferSink& sink)
{
    if (!is_https(url))
        return fail(fmt::format("Refused to fetch {}: only https addresses are fetched", url));
    TRY_VOID(initialize_transfers());
    Easy easy(::curl_easy_init());
    if (!easy)
        return fail("The transfer library could not start a transfer");
    CURL* handle = easy.get();

    HeaderList headers;
    for (auto const& [name, value] : options.headers) {
        TRY_VOID(check_header(name, value));
        auto line = fmt::format("{}: {}", name, value);
        auto* appended = ::curl_slist_append(headers.get(), line.c_str());
        if (!appended)
            return fail("Out of memory while preparing a request");
        (void)headers.release();
        headers.reset(appended);
    }

    Transfer state { .handle = handle, .sink = &sink, .max_bytes = options.max_bytes };
    char error_buffer[CURL_ERROR_SIZE] = {};
    ::curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    ::curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    ::curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    ::curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    ::curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    ::curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    ::curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty())
        ::curl_easy_setopt(handle, CURLOPT_CAINFO, options.ca_file.c_str());
    // Worker threads must not receive the library's alarm signals.
    ::curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    ::curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    ::curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(options.total_timeout.count()));
    ::curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    ::curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    if (options.max_bytes > 0)
        ::curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    if (!options.user_agent.empty())
        ::curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
    if (headers)
        ::curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    ::curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    ::curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    ::curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
    ::curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    ::curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state);
    ::curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    auto code = ::curl_easy_perform(handle);
    if (state.cancelled)
        return fail(transfer_cancelled);
    if (state.refused_status != 0)
        return fail(fmt::format("Failed to fetch {}: the server answered with status {}", url, state.refused_status));
    if (!state.failure.empty())
        return fail(fmt::format("Failed to fetch {}: {}", url, state.failure));
    if (code != CURLE_OK) {
        std::string cause = error_buffer[0] ? error_buffer : ::curl_easy_strerror(code);
        return fail(fmt::format("Failed to fetch {}: {}", url, cause));
    }
    // An empty body reaches no body callback; its status still decides.
    if (!state.announce())
        return fail(state.refused_status != 0
                ? fmt::format("Failed to fetch {}: the server answered with status {}", url, state.refused_status)
                : fmt::format("Failed to fetch {}: {}", url, state.failure));
    return {};
}

Result<std::string> fetch_text(std::string const& url, TransferOptions const& options, std::function<bool()> keep_going)
{
    std::string body;
    TransferSink sink;
    sink.received = [&body](std::span<std::uint8_t const> bytes) -> Result<> {
        body.append(reinterpret_cast<char const*>(bytes.data()), bytes.size());
        return {};
    };
    sink.keep_going = std::move(keep_going);
    TRY_VOID(transfer(url, options, sink));
    return body;
}

} // namespace runtime::updater
