// The keychain backend of the program: the Secret Service over libsecret.
// Items carry the attributes "service" and "account" and a binary secret
// (content type application/octet-stream), so that `secret-tool lookup
// service S account A` finds them. Nothing here may prompt: a locked default
// collection, or a locked item, is a Failure, never an unlock dialog.
#include "platform/keychain.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace platform::keychain {
namespace {

// Search, store and removal all use this one schema, so they match on the same two text
// attributes. SECRET_SCHEMA_DONT_MATCH_NAME leaves the schema's name out of the comparison: an
// item another tool saved with the same "service" and "account" is found too.
const SecretSchema* schema() {
  static const SecretSchema value = {
      "com.corvantile.studio.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

// unique_ptr skips its deleter on null, so g_error_free is reached only with a real error.
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableFree {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ObjectFree {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ValueFree {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// Frees the list's nodes and drops the reference held on each item in it.
struct ListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// The failure's text is libsecret's message, which names no secret.
[[noreturn]] void fail(const char* what, GError* raw) {
  // Takes ownership of `raw`, which may be null: the message is copied into the Failure before
  // unwinding frees the error.
  const std::unique_ptr<GError, GErrorFree> error(raw);
  throw Failure(std::string(what) + ": " + (error ? error->message : "unknown failure"));
}

// The table has no free functions and borrows the characters of both strings, so `service` and
// `account` must outlive it unchanged. The callers here keep it within one call.
std::unique_ptr<GHashTable, HashTableFree> attributes(const std::string& service, const std::string& account) {
  std::unique_ptr<GHashTable, HashTableFree> table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return table;
}

class SecretServiceBackend final : public Backend {
 public:
  std::optional<Secret> read(const std::string& service, const std::string& account) override {
    SecretService* connection = open();
    GError* error = nullptr;
    const auto table = attributes(service, account);
    // No SECRET_SEARCH_UNLOCK: a locked item comes back locked, not prompted for.
    std::unique_ptr<GList, ListFree> items(
        secret_service_search_sync(connection, schema(), table.get(),
                                   static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS), nullptr, &error));
    // A null list is also how a search without a match ends, so the error is looked at first;
    // otherwise a failed search would pass for a missing item.
    if (error != nullptr) fail("keychain search failed", error);
    if (!items) return std::nullopt;
    // Without SECRET_SEARCH_ALL the search yields at most one item, so the head of the list is the
    // whole result.
    auto* item = static_cast<SecretItem*>(items->data);
    if (secret_item_get_locked(item)) throw Failure("the keychain item is locked");
    const std::unique_ptr<SecretValue, ValueFree> value(secret_item_get_secret(item));
    if (!value) throw Failure("the keychain item has no secret");
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return Secret(std::span(reinterpret_cast<const std::uint8_t*>(bytes), length));
  }

  void write(const std::string& service, const std::string& account, std::span<const std::uint8_t> bytes) override {
    SecretService* connection = open();
    // Has to come before the store, which could otherwise meet a locked collection with an unlock
    // prompt.
    refuse_locked_default(connection);
    GError* error = nullptr;
    const auto table = attributes(service, account);
    const std::unique_ptr<SecretValue, ValueFree> value(
        secret_value_new(reinterpret_cast<const gchar*>(bytes.data()), static_cast<gssize>(bytes.size()),
                         "application/octet-stream"));
    // The label shows the account up to its first ':': "a:b" gives "a". Without a colon, find
    // returns npos and substr keeps the whole account.
    const std::string label = "Corvantile Studio (" + account.substr(0, account.find(':')) + ")";
    if (!secret_service_store_sync(connection, schema(), table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.get(), nullptr, &error))
      fail("keychain write failed", error);
  }

  bool remove(const std::string& service, const std::string& account) override {
    SecretService* connection = open();
    GError* error = nullptr;
    const auto table = attributes(service, account);
    // FALSE without an error means that nothing was removed; the caller gets false, not a Failure.
    const gboolean removed = secret_service_clear_sync(connection, schema(), table.get(), nullptr, &error);
    if (error != nullptr) fail("keychain removal failed", error);
    return removed != FALSE;
  }

 private:
  // Connects on first use and keeps the connection for later calls. A failed attempt leaves
  // service_ empty, so the next call tries again. The returned pointer is borrowed: it stays valid
  // after the lock is released because service_, once set, is not replaced while the backend
  // lives.
  SecretService* open() {
    std::lock_guard lock(mutex_);
    if (!service_) {
      GError* error = nullptr;
      SecretService* made = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
      if (made == nullptr) fail("keychain unavailable", error);
      service_.reset(made);
    }
    return static_cast<SecretService*>(service_.get());
  }

  static void refuse_locked_default(SecretService* connection) {
    GError* error = nullptr;
    std::unique_ptr<SecretCollection, ObjectFree> collection(secret_collection_for_alias_sync(
        connection, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    // As in read, the error is tested before the null: null without an error means that no
    // collection carries the default alias.
    if (error != nullptr) fail("keychain collection unavailable", error);
    if (!collection) throw Failure("the keychain has no default collection");
    if (secret_collection_get_locked(collection.get())) throw Failure("the keychain is locked");
  }

  std::mutex mutex_;
  std::unique_ptr<void, ObjectFree> service_;
};

}  // namespace

std::shared_ptr<Backend> secret_service_backend() { return std::make_shared<SecretServiceBackend>(); }

}  // namespace platform::keychain
