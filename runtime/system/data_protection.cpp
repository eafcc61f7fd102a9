/*
 * Seals and opens data with one key, fetched from the secret store when first needed and then kept
 * in m_key. Both public methods take the mutex and have ready_key fill m_key before they use it.
 * They differ when the store holds no key: protect makes one, while unprotect fails, since a fresh
 * key could not open data sealed with another.
 */
#include "system/data_protection.hpp"

#include "system/sealed_data.hpp"
#include "system/secret_store.hpp"

#include "runtime/log.hpp"

#include <fmt/format.h>
#include <sodium.h>

namespace runtime::system {

namespace {

constexpr char const purpose[] = "data-protection";
constexpr char const log_target[] = "runtime::data_protection";

} // namespace

DataProtection::DataProtection(std::string identifier, std::string application_name)
    : m_identifier(std::move(identifier))
    , m_application_name(std::move(application_name))
{
}

DataProtection::~DataProtection()
{
    sodium_memzero(m_key.data(), m_key.size());
}

Result<bool> DataProtection::ready_key(WhenMissing when_missing)
{
    if (!m_key.empty())
        return true;
    if (!secret_store_available())
        return false;

    // The identifier and the fixed purpose form the lookup name; changing either loses the stored
    // key and with it the data sealed so far.
    SecretName name { m_identifier, purpose };
    auto stored = TRY(lookup_secret(name));
    if (stored) {
        auto decoded = decode_key(*stored);
        // Wiped before TRY can return, so that a failed decode leaves no encoded key in `stored`.
        sodium_memzero(stored->data(), stored->size());
        m_key = TRY(std::move(decoded));
        return true;
    }
    if (when_missing == WhenMissing::Fail)
        return fail("the protection key is not in the secret store");

    auto fresh = TRY(new_sealing_key());
    auto text = encode_key(fresh);
    // The store must accept the key before m_key takes it; otherwise data could be sealed with a
    // key that is gone when the process ends.
    auto kept = store_secret(name, fmt::format("{} data protection key", m_application_name), text);
    sodium_memzero(text.data(), text.size());
    if (!kept) {
        sodium_memzero(fresh.data(), fresh.size());
        return fail(kept.error());
    }
    m_key = std::move(fresh);
    return true;
}

Result<std::optional<std::string>> DataProtection::protect(std::string_view plain)
{
    std::lock_guard lock(m_mutex);
    auto ready = ready_key(WhenMissing::Create);
    // A store that does not answer (its prompt waits for a user who is not there) is for
    // now as good as none: the caller decides, as without one, and the next call asks again.
    if (!ready && is_no_answer(ready.error())) {
        log::warn(log_target, ready.error() + "; the data is not sealed this time");
        return std::optional<std::string>();
    }
    if (!TRY(std::move(ready)))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(seal(m_key, plain)));
}

Result<std::string> DataProtection::unprotect(std::string_view sealed)
{
    std::lock_guard lock(m_mutex);
    if (!TRY(ready_key(WhenMissing::Fail)))
        return fail("no secret store is available to open the protected data");
    return unseal(m_key, sealed);
}

} // namespace runtime::system
