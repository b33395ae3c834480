#include "platform/secret_service.hpp"

#include <memory>
#include <string>

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "support/utf8.hpp"

namespace quillmoor::platform::secret_service {

namespace {

// Matched by attributes alone, so items stored by other tools under the same
// service and account are found too.
const SecretSchema SCHEMA = {
    "com.quillmoor.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

// Owns a GError filled by a libsecret call.
class GErrorSlot {
public:
    ~GErrorSlot() { g_clear_error(&m_error); }
    GError** out() { return &m_error; }
    GError* get() const { return m_error; }

private:
    GError* m_error = nullptr;
};

SecretError not_found() { return {SecretErrorKind::NotFound, "No matching entry found in secure storage"}; }

SecretError locked(std::string_view detail = {}) {
    std::string message = "The keyring is locked: unlock it (by signing in again or in the desktop's password "
                          "manager) and try again";
    if (!detail.empty()) message += fmt::format(" ({})", detail);
    return {SecretErrorKind::Locked, std::move(message)};
}

SecretError unavailable(std::string_view detail) {
    return {SecretErrorKind::Unavailable,
            fmt::format("No keyring is available: no Secret Service answers on the session bus ({})", detail)};
}

// Sorts a libsecret failure by what the caller can do about it. A lost
// connection also drops libsecret's cached service, so the next call
// connects afresh instead of reusing a dead proxy.
SecretError classify(const GError* error) {
    std::string detail = error ? error->message : "unknown error";
    if (error && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return locked(detail);
    if (error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)) {
        secret_service_disconnect();
        return unavailable(detail);
    }
    return {SecretErrorKind::Failed, fmt::format("Platform secure storage failure: {}", detail)};
}

SecretResult<ServicePtr> connect() {
    GErrorSlot error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
    if (!service) return std::unexpected(unavailable(error.get() ? error.get()->message : "unknown error"));
    return ServicePtr(service);
}

// D-Bus strings must be UTF-8 without NUL; a key that is not would trip
// GVariant's assertions instead of failing cleanly.
SecretResult<AttributesPtr> attributes_for(std::string_view key) {
    if (key.find('\0') != std::string_view::npos || !support::utf8::is_valid_utf8(key))
        return std::unexpected(SecretError{SecretErrorKind::Failed, "Platform secure storage failure: invalid key"});
    std::string account(key);
    return AttributesPtr(secret_attributes_build(&SCHEMA, "service", std::string(SERVICE_NAME).c_str(), "account",
                                                 account.c_str(), nullptr));
}

// The items under the key, locked ones included, so callers can tell
// "locked" from "missing" (a plain lookup answers nothing for both). Never
// unlocks: that shows the desktop's prompt and waits on it without limit,
// holding a blocking thread and the synchronisation behind it.
SecretResult<ItemList> search(SecretService* service, GHashTable* attributes, bool load_secrets) {
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GErrorSlot error;
    GList* items = secret_service_search_sync(service, &SCHEMA, attributes, flags, nullptr, error.out());
    if (error.get()) {
        g_list_free_full(items, g_object_unref);
        return std::unexpected(classify(error.get()));
    }
    return ItemList(items);
}

SecretResult<std::string> read_secret(SecretItem* item) {
    ValuePtr value(secret_item_get_secret(item));
    if (!value) {
        GErrorSlot error;
        if (!secret_item_load_secret_sync(item, nullptr, error.out())) return std::unexpected(classify(error.get()));
        value.reset(secret_item_get_secret(item));
        if (!value) return std::unexpected(locked());
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
}

// Storing into a locked collection makes the service prompt for its
// password and wait on the prompt: a locked one fails here instead. A
// missing default collection is left to the store, which reports it.
SecretResult<void> refuse_locked_default(SecretService* service) {
    GErrorSlot error;
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, error.out());
    if (error.get()) return std::unexpected(classify(error.get()));
    if (!collection) return {};
    bool is_locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    if (is_locked) return std::unexpected(locked());
    return {};
}

} // namespace

SecretResult<std::string> lookup(std::string_view key) {
    auto attributes = attributes_for(key);
    if (!attributes) return std::unexpected(attributes.error());
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    auto items = search(service->get(), attributes->get(), true);
    if (!items) return std::unexpected(items.error());
    if (!items->get()) return std::unexpected(not_found());
    for (GList* entry = items->get(); entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (!secret_item_get_locked(item)) return read_secret(item);
    }
    return std::unexpected(locked());
}

SecretResult<void> store(std::string_view key, std::string_view bytes) {
    auto attributes = attributes_for(key);
    if (!attributes) return std::unexpected(attributes.error());
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    if (auto open = refuse_locked_default(service->get()); !open) return std::unexpected(open.error());
    const char* content_type = support::utf8::is_valid_utf8(bytes) ? "text/plain" : "application/octet-stream";
    ValuePtr value(
        secret_value_new(bytes.empty() ? "" : bytes.data(), static_cast<gssize>(bytes.size()), content_type));
    std::string label = fmt::format("Quillmoor: {}", key);
    GErrorSlot error;
    if (!secret_service_store_sync(service->get(), &SCHEMA, attributes->get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.get(), nullptr, error.out()))
        return std::unexpected(classify(error.get()));
    return {};
}

SecretResult<void> remove(std::string_view key) {
    auto attributes = attributes_for(key);
    if (!attributes) return std::unexpected(attributes.error());
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    auto items = search(service->get(), attributes->get(), false);
    if (!items) return std::unexpected(items.error());
    if (!items->get()) return std::unexpected(not_found());
    for (GList* entry = items->get(); entry; entry = entry->next)
        if (secret_item_get_locked(static_cast<SecretItem*>(entry->data))) return std::unexpected(locked());
    for (GList* entry = items->get(); entry; entry = entry->next) {
        GErrorSlot error;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(entry->data), nullptr, error.out()))
            return std::unexpected(classify(error.get()));
    }
    return {};
}

} // namespace quillmoor::platform::secret_service
