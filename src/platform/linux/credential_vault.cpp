// The credential vault on the Secret Service (gnome-keyring, KWallet) through libsecret. Each
// record is one item of the default collection, found by its target attribute; the user name is
// a second attribute and the blob is the item's secret. Nothing here prompts: a locked keyring is
// reported as access denied, as a store that cannot be reached is reported as no logon session.

#include "platform/credential_vault.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The item-path calls: searching and deleting by path, which do not fail when another writer
// removes an item in between.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "base/utf.hpp"

namespace vn::platform {

namespace {

const SecretSchema kSchema = {
    "org.varnok.phone.GenericCredential",
    SECRET_SCHEMA_NONE,
    {
        {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"user_name", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The paths of a NULL-terminated list, which is freed.
std::vector<std::string> take_paths(gchar** list) {
  std::vector<std::string> paths;
  for (gchar** p = list; p != nullptr && *p != nullptr; ++p) paths.emplace_back(*p);
  g_strfreev(list);
  return paths;
}

// An item that another writer removed meanwhile.
bool is_gone(const GError* e) {
  return (e->domain == G_DBUS_ERROR && (e->code == G_DBUS_ERROR_UNKNOWN_METHOD || e->code == G_DBUS_ERROR_UNKNOWN_OBJECT)) ||
         (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_NO_SUCH_OBJECT);
}

// The Win32 code that describes a failure; `fallback` for failures of no known kind.
std::uint32_t code_for(const GError* e, std::uint32_t fallback) {
  if (e == nullptr) return fallback;
  if (e->domain == G_IO_ERROR) {
    switch (e->code) {
      case G_IO_ERROR_TIMED_OUT: return win32_error::timeout;
      case G_IO_ERROR_CANCELLED: return win32_error::cancelled;
      case G_IO_ERROR_PERMISSION_DENIED: return win32_error::access_denied;
      default: return fallback;
    }
  }
  if (e->domain == G_DBUS_ERROR) {
    switch (e->code) {
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_NO_REPLY: return win32_error::timeout;
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED: return win32_error::access_denied;
      case G_DBUS_ERROR_NO_MEMORY: return win32_error::not_enough_memory;
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_UNKNOWN_OBJECT:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND: return win32_error::no_such_logon_session;
      default: return fallback;
    }
  }
  if (e->domain == SECRET_ERROR) {
    switch (e->code) {
      case SECRET_ERROR_IS_LOCKED: return win32_error::access_denied;
      case SECRET_ERROR_NO_SUCH_OBJECT: return win32_error::not_found;
      default: return fallback;
    }
  }
  return fallback;
}

// Attribute values as UTF-8, kept alive for the table that points into them.
class Attributes {
 public:
  explicit Attributes(std::string target) : target_(std::move(target)) {}

  void set_user_name(const std::u16string& name) {
    // A NUL-terminated name ends at its first NUL.
    user_name_ = base::utf16_to_utf8_lossy(std::u16string_view(name).substr(0, name.find(u'\0')));
  }

  const std::string& target() const { return target_; }

  HashPtr table() const {
    HashPtr t(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(t.get(), const_cast<char*>("target"), const_cast<char*>(target_.c_str()));
    if (user_name_)
      g_hash_table_insert(t.get(), const_cast<char*>("user_name"), const_cast<char*>(user_name_->c_str()));
    return t;
  }

 private:
  std::string target_;
  std::optional<std::string> user_name_;
};

struct Service {
  GPtr<SecretService> service;
  std::uint32_t error = win32_error::success;
};

Service connect() {
  GError* raw = nullptr;
  GPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (!service) return {nullptr, code_for(error.get(), win32_error::no_such_logon_session)};
  return {std::move(service)};
}

struct Search {
  std::vector<std::string> unlocked;
  std::vector<std::string> locked;
  std::uint32_t error = win32_error::success;

  bool empty() const { return unlocked.empty() && locked.empty(); }
};

// The paths of the items stored under the target.
Search find(SecretService* service, const std::string& target) {
  const Attributes attributes(target);
  const HashPtr table = attributes.table();
  GError* raw = nullptr;
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  const bool found =
      secret_service_search_for_dbus_paths_sync(service, &kSchema, table.get(), nullptr, &unlocked, &locked, &raw);
  ErrorPtr error(raw);
  Search search{take_paths(unlocked), take_paths(locked)};
  if (!found) search.error = code_for(error.get(), win32_error::internal_error);
  return search;
}

class SecretServiceVault final : public CredentialVault {
 public:
  std::uint32_t write(const VaultRecord& record) override {
    Service s = connect();
    if (!s.service) return s.error;

    GError* raw = nullptr;
    GPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        s.service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    ErrorPtr error(raw);
    if (error) return code_for(error.get(), win32_error::no_such_logon_session);
    if (!collection) return win32_error::no_such_logon_session;
    if (secret_collection_get_locked(collection.get())) return win32_error::access_denied;

    // The records to replace are the ones there before the new one: they go once it is in
    // place, so a failed write keeps them, and a write running at the same time never loses
    // its item to this one. One that cannot go stays behind the new one, which a read prefers
    // as the newest.
    const std::string target = base::utf16_to_utf8_lossy(record.target);
    const Search earlier = find(s.service.get(), target);
    if (earlier.error != win32_error::success) return earlier.error;

    Attributes attributes(target);
    if (record.user_name) attributes.set_user_name(*record.user_name);
    const HashPtr table = attributes.table();
    const ValuePtr value(secret_value_new(record.blob.data(), static_cast<gssize>(record.blob.size()),
                                          "application/octet-stream"));
    const GPtr<SecretItem> created(secret_item_create_sync(collection.get(), &kSchema, table.get(), target.c_str(),
                                                           value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &raw));
    error.reset(raw);
    if (!created) return code_for(error.get(), win32_error::internal_error);

    for (const auto& path : earlier.unlocked)
      secret_service_delete_item_dbus_path_sync(s.service.get(), path.c_str(), nullptr, nullptr);
    return win32_error::success;
  }

  VaultRead read(const std::u16string& target) override {
    Service s = connect();
    if (!s.service) return {s.error};
    const Search found = find(s.service.get(), base::utf16_to_utf8_lossy(target));
    if (found.error != win32_error::success) return {found.error};

    GPtr<SecretItem> newest;
    for (const auto& path : found.unlocked) {
      GError* raw = nullptr;
      GPtr<SecretItem> item(
          secret_item_new_for_dbus_path_sync(s.service.get(), path.c_str(), SECRET_ITEM_LOAD_SECRET, nullptr, &raw));
      ErrorPtr error(raw);
      if (!item) continue;  // removed meanwhile, or unreadable
      if (!newest || secret_item_get_created(item.get()) > secret_item_get_created(newest.get()))
        newest = std::move(item);
    }
    if (!newest) return {found.locked.empty() ? win32_error::not_found : win32_error::access_denied};
    const ValuePtr value(secret_item_get_secret(newest.get()));
    if (!value) return {win32_error::access_denied};

    VaultRecord record{target, std::nullopt, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    record.blob.assign(bytes, length);
    const HashPtr attributes(secret_item_get_attributes(newest.get()));
    if (const auto* name = static_cast<const char*>(g_hash_table_lookup(attributes.get(), "user_name")))
      record.user_name = base::utf8_to_utf16(name);
    return {win32_error::success, std::move(record)};
  }

  std::uint32_t remove(const std::u16string& target) override {
    Service s = connect();
    if (!s.service) return s.error;
    const Search found = find(s.service.get(), base::utf16_to_utf8_lossy(target));
    if (found.error != win32_error::success) return found.error;
    if (found.empty()) return win32_error::not_found;

    std::uint32_t result = found.locked.empty() ? win32_error::success : win32_error::access_denied;
    for (const auto& path : found.unlocked) {
      GError* raw = nullptr;
      const bool deleted = secret_service_delete_item_dbus_path_sync(s.service.get(), path.c_str(), nullptr, &raw);
      ErrorPtr error(raw);
      if (!deleted && !is_gone(error.get())) result = code_for(error.get(), win32_error::internal_error);
    }
    return result;
  }

  std::u16string system_message(std::uint32_t hresult) const override {
    // The English system messages of the codes above, keyed by HRESULT.
    static const std::map<std::uint32_t, std::u16string> messages = {
        {0x00000000, u"The operation completed successfully.\r\n"},
        {0x80070005, u"Access is denied.\r\n"},
        {0x80070008, u"Not enough memory resources are available to process this command.\r\n"},
        {0x800704C7, u"The operation was canceled by the user.\r\n"},
        {0x80070490, u"Element not found.\r\n"},
        {0x80070520, u"A specified logon session does not exist. It may already have been terminated.\r\n"},
        {0x8007054F, u"An internal error occurred.\r\n"},
        {0x800705B4, u"This operation returned because the timeout period expired.\r\n"},
    };
    const auto it = messages.find(hresult);
    return it == messages.end() ? std::u16string() : it->second;
  }
};

}  // namespace

std::unique_ptr<CredentialVault> system_credential_vault() {
  return std::make_unique<SecretServiceVault>();
}

}  // namespace vn::platform
