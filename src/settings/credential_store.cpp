#include "settings/credential_store.h"

#include <libsecret/secret.h>

#include <functional>
#include <memory>

namespace vok {
namespace {

// A silent service (a bus whose keyring never answers) would otherwise hold a call for D-Bus's
// 25 s default; a keyring that is there answers in milliseconds.
constexpr guint kCallTimeoutMs = 5000;
// After cancelling, how long a step may take to come back before it is left behind.
constexpr guint kCancelGraceMs = 1000;

const SecretSchema* passwordSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "radio.vok.Password";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

const SecretSchema* sourcePasswordSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "radio.vok.SourcePassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"source", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Which item: the schema, its attributes and the label a new one gets.
struct Item {
  const SecretSchema* schema;
  std::string source;  // empty: the data service's
  std::string username;
  std::string label;
};

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// Runs libsecret's asynchronous steps on a main context of its own, so that the whole call
// ends within kCallTimeoutMs: then every step still running is cancelled.
class BoundedCall {
 public:
  BoundedCall() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
    cancelTimer_ = attachTimer(kCallTimeoutMs, &BoundedCall::onCancelTime);
    abandonTimer_ = attachTimer(kCallTimeoutMs + kCancelGraceMs, &BoundedCall::onAbandonTime);
  }
  ~BoundedCall() {
    // Proxies released by now leave their clean-up (signal unsubscription) queued on this
    // context; run it, or it would never run.
    for (int i = 0; !abandoned_ && i < 1000 && g_main_context_iteration(context_, FALSE); ++i) {
    }
    g_source_destroy(cancelTimer_);
    g_source_unref(cancelTimer_);
    g_source_destroy(abandonTimer_);
    g_source_unref(abandonTimer_);
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
  }
  BoundedCall(const BoundedCall&) = delete;
  BoundedCall& operator=(const BoundedCall&) = delete;

  using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

  // Starts one step and waits for its result; null when the deadline passed without one.
  ObjectPtr<GAsyncResult> await(const Start& start) {
    if (abandoned_) return nullptr;
    // Heap-held: a step that ignores its cancellation may still complete after we gave up, and
    // its callback must then find live memory. Only then is it leaked.
    auto* slot = new ResultSlot;
    start(cancellable_, &ResultSlot::onReady, slot);
    while (!slot->result && !abandoned_) g_main_context_iteration(context_, TRUE);
    if (!slot->result) return nullptr;
    ObjectPtr<GAsyncResult> result(slot->result);
    delete slot;
    return result;
  }

 private:
  struct ResultSlot {
    GAsyncResult* result = nullptr;
    static void onReady(GObject*, GAsyncResult* result, gpointer self) {
      static_cast<ResultSlot*>(self)->result = G_ASYNC_RESULT(g_object_ref(result));
    }
  };

  GSource* attachTimer(guint ms, GSourceFunc fn) {
    GSource* source = g_timeout_source_new(ms);
    g_source_set_callback(source, fn, this, nullptr);
    g_source_attach(source, context_);
    return source;
  }
  static gboolean onCancelTime(gpointer self) {
    g_cancellable_cancel(static_cast<BoundedCall*>(self)->cancellable_);
    return G_SOURCE_REMOVE;
  }
  static gboolean onAbandonTime(gpointer self) {
    static_cast<BoundedCall*>(self)->abandoned_ = true;
    return G_SOURCE_REMOVE;
  }

  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* cancelTimer_ = nullptr;
  GSource* abandonTimer_ = nullptr;
  bool abandoned_ = false;
};

// The Secret Service proxy, or null when no service answers in time.
ObjectPtr<SecretService> connectService(BoundedCall& call) {
  auto busResult = call.await([](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    g_bus_get(G_BUS_TYPE_SESSION, c, cb, data);
  });
  if (!busResult) return nullptr;
  ObjectPtr<GDBusConnection> bus(g_bus_get_finish(busResult.get(), nullptr));
  if (!bus) return nullptr;
  // The shared session connection would otherwise end the whole process when the bus goes away;
  // losing the keyring must cost only the keyring.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

  // A proxy of our own rather than libsecret's shared one: the shared one would stay tied to
  // this call's main context, which nobody iterates once the call is over.
  auto serviceResult = call.await([](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, c, cb, data);
  });
  if (!serviceResult) return nullptr;
  return ObjectPtr<SecretService>(secret_service_open_finish(serviceResult.get(), nullptr));
}

// D-Bus strings must be UTF-8 without NUL; a name cut short at a NUL would address another item.
bool usableName(const std::string& username) {
  return g_utf8_validate(username.data(), static_cast<gssize>(username.size()), nullptr);
}

std::unique_ptr<GHashTable, TableUnref> attributesFor(const Item& item) {
  std::unique_ptr<GHashTable, TableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("username"), const_cast<char*>(item.username.c_str()));
  if (!item.source.empty()) {
    g_hash_table_insert(table.get(), const_cast<char*>("source"), const_cast<char*>(item.source.c_str()));
  }
  return table;
}

// Only whether there was an error matters; its text is never shown.
bool noError(GError* error) {
  if (!error) return true;
  g_error_free(error);
  return false;
}

}  // namespace

bool credentialStoreReachable() {
  BoundedCall call;
  return connectService(call) != nullptr;
}

namespace {

std::optional<std::string> lookupItem(const Item& item) {
  if (!usableName(item.username) || !usableName(item.source)) return std::nullopt;
  BoundedCall call;
  auto service = connectService(call);
  if (!service) return std::nullopt;
  auto attributes = attributesFor(item);
  auto result = call.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    secret_service_lookup(service.get(), item.schema, attributes.get(), c, cb, data);
  });
  if (!result) return std::nullopt;
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_service_lookup_finish(service.get(), result.get(), nullptr));
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::string(bytes, length);
}

bool storeItem(const Item& item, const std::string& password) {
  if (!usableName(item.username) || !usableName(item.source)) return false;
  BoundedCall call;
  auto service = connectService(call);
  if (!service) return false;
  auto attributes = attributesFor(item);

  if (password.empty()) {
    auto result = call.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_service_clear(service.get(), item.schema, attributes.get(), c, cb, data);
    });
    if (!result) return false;
    GError* error = nullptr;
    // False without an error: there was no item, which is what was asked for.
    secret_service_clear_finish(service.get(), result.get(), &error);
    return noError(error);
  }

  const std::string& label = item.label;
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
  auto result = call.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    secret_service_store(service.get(), item.schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                         label.c_str(), value.get(), c, cb, data);
  });
  if (!result) return false;
  GError* error = nullptr;
  const bool stored = secret_service_store_finish(service.get(), result.get(), &error);
  return noError(error) && stored;
}

Item dataServiceItem(const std::string& username) {
  return {passwordSchema(), {}, username, "VOK data service password for " + username};
}

Item sourceItem(const std::string& source, const std::string& username) {
  return {sourcePasswordSchema(), source, username, "VOK " + source + " password for " + username};
}

}  // namespace

std::optional<std::string> lookupPassword(const std::string& username) {
  return lookupItem(dataServiceItem(username));
}

bool storePassword(const std::string& username, const std::string& password) {
  return storeItem(dataServiceItem(username), password);
}

std::optional<std::string> lookupSourcePassword(const std::string& source, const std::string& username) {
  if (source.empty()) return std::nullopt;
  return lookupItem(sourceItem(source, username));
}

bool storeSourcePassword(const std::string& source, const std::string& username, const std::string& password) {
  if (source.empty()) return false;
  return storeItem(sourceItem(source, username), password);
}

}  // namespace vok
