/*
 * Makes this process the session's only running instance over D-Bus, or hands its request to the
 * one that already is. claim() connects to the session bus on a private GLib context, registers
 * the org.freedesktop.Application object, then asks for the well-known name. When the name is
 * granted, a bus thread keeps iterating that context; incoming method calls become
 * InstanceRequests passed to deliver(). Requests arriving before setReceiver() are queued and
 * replayed there. When the name is taken, the request is forwarded as an Open, ActivateAction or
 * Activate call.
 */
#include "app/app_instance.h"

#include <gio/gio.h>

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

#include "app/app_actions.h"

namespace vok::app {

namespace {

constexpr const char* kInterface = "org.freedesktop.Application";
// The D-Bus RequestName flag that refuses a place in the queue, and the reply meaning this
// connection now owns the name.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;

constexpr const char* kIntrospection =
    "<node>"
    " <interface name='org.freedesktop.Application'>"
    "  <method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "  <method name='Open'><arg type='as' name='uris' direction='in'/>"
    "   <arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "  <method name='ActivateAction'><arg type='s' name='action_name' direction='in'/>"
    "   <arg type='av' name='parameter' direction='in'/>"
    "   <arg type='a{sv}' name='platform_data' direction='in'/></method>"
    " </interface>"
    "</node>";

// Owns a GError for one call: frees it on scope exit and gives its message, or a fixed text when
// none was set.
struct ErrorText {
  GError* error = nullptr;
  ~ErrorText() { g_clear_error(&error); }
  std::string text() const { return error ? error->message : "unknown error"; }
};

// Dispatched on the bus thread. Any method other than Open and ActivateAction, Activate included,
// leaves the request at its default kind, activate.
void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  InstanceRequest request;
  const std::string_view name = method;
  if (name == "Open") {
    request.kind = InstanceRequest::Kind::open;
    GVariantIter* uris = nullptr;
    // The platform_data dictionary is skipped by passing nullptr for it.
    g_variant_get(parameters, "(as@a{sv})", &uris, nullptr);
    const gchar* uri;
    while (g_variant_iter_next(uris, "&s", &uri)) request.urls.emplace_back(uri);
    g_variant_iter_free(uris);
  } else if (name == "ActivateAction") {
    const gchar* action = nullptr;
    g_variant_get_child(parameters, 0, "&s", &action);
    // An unknown action is answered with an error and never delivered, so the forwarding
    // instance's call fails and it reports Role::failed.
    if (!isActionName(action)) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "unknown action %s", action);
      return;
    }
    request.kind = InstanceRequest::Kind::action;
    request.action = action;
  }
  static_cast<AppInstance*>(self)->deliver(std::move(request));
  // The empty reply is sent only after deliver() returns, so the forwarding call blocks until the
  // request was handed over or queued.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVTable = {onMethodCall, nullptr, nullptr, {}};

// Builds the floating parameter tuple for the call to the running instance and sets method to
// match. An action is sent with an empty parameter array.
GVariant* forwardedCall(const InstanceRequest& request, const char*& method) {
  GVariantBuilder empty;
  g_variant_builder_init(&empty, G_VARIANT_TYPE("a{sv}"));
  switch (request.kind) {
    case InstanceRequest::Kind::open: {
      method = "Open";
      GVariantBuilder uris;
      g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
      for (const auto& url : request.urls) g_variant_builder_add(&uris, "s", url.c_str());
      return g_variant_new("(asa{sv})", &uris, &empty);
    }
    case InstanceRequest::Kind::action: {
      method = "ActivateAction";
      GVariantBuilder parameter;
      g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
      return g_variant_new("(sava{sv})", request.action.c_str(), &parameter, &empty);
    }
    case InstanceRequest::Kind::activate:
      break;
  }
  method = "Activate";
  return g_variant_new("(a{sv})", &empty);
}

}  // namespace

struct AppInstance::Bus {
  // Private context: the connection's replies and method calls are dispatched here rather than on
  // the toolkit's main loop.
  GMainContext* context = g_main_context_new();
  // Not a GMainLoop: a quit before its run starts would be lost, and the join would hang.
  std::atomic<bool> stopping = false;
  GDBusConnection* connection = nullptr;
  guint registration = 0;
  bool ownsName = false;
  std::thread thread;

  // Unregisters first so that no handler is left for calls arriving after this point, then wakes
  // and joins the bus thread before closing the connection it iterates.
  ~Bus() {
    if (connection && registration) g_dbus_connection_unregister_object(connection, registration);
    if (thread.joinable()) {
      // The wakeup makes the blocking iteration on the bus thread return, so it sees stopping and
      // leaves its loop.
      stopping = true;
      g_main_context_wakeup(context);
      thread.join();
    }
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_context_unref(context);
  }

  // The session bus, or nothing within timeoutMs.
  bool connect(int timeoutMs, std::string& error) {
    ErrorText failure;
    // Only the address lookup is synchronous; the connection itself is made asynchronously below
    // so it can be cancelled.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure.error);
    if (!address) {
      error = failure.text();
      return false;
    }
    struct Pending {
      GDBusConnection* connection = nullptr;
      GError* error = nullptr;
      bool done = false;
    } pending;
    GCancellable* cancel = g_cancellable_new();
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(
        address, flags, nullptr, cancel,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          p->connection = g_dbus_connection_new_for_address_finish(result, &p->error);
          p->done = true;
        },
        &pending);
    g_free(address);
    // After timeoutMs (5000 by default) the timer cancels the connection attempt; the callback
    // then still runs with an error and sets done, ending the loop.
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
    g_source_set_callback(
        timer, +[](gpointer c) -> gboolean {
          g_cancellable_cancel(static_cast<GCancellable*>(c));
          return G_SOURCE_REMOVE;
        },
        cancel, nullptr);
    g_source_attach(timer, context);
    while (!pending.done) g_main_context_iteration(context, TRUE);
    // The timer is destroyed before cancel is released so it can never fire on a freed
    // cancellable.
    g_source_destroy(timer);
    g_source_unref(timer);
    g_object_unref(cancel);
    connection = pending.connection;
    if (!connection) {
      // The failure takes ownership of the connection error and frees it on return.
      failure.error = pending.error;
      error = failure.text();
      return false;
    }
    return true;
  }

  bool registerObject(AppInstance* owner, std::string& error) {
    ErrorText failure;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, &failure.error);
    if (!info) {
      error = failure.text();
      return false;
    }
    // interfaces[0] is the only interface in the introspection data. owner becomes the self
    // argument of onMethodCall.
    registration = g_dbus_connection_register_object(connection, kAppObjectPath, info->interfaces[0],
                                                     &kVTable, owner, nullptr, &failure.error);
    g_dbus_node_info_unref(info);
    if (!registration) error = failure.text();
    return registration != 0;
  }

  // Nothing on failure; otherwise RequestName's answer.
  std::optional<guint32> requestName(int timeoutMs, std::string& error) {
    ErrorText failure;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kAppId, kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &failure.error);
    if (!reply) {
      error = failure.text();
      return std::nullopt;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer;
  }

  // The reply type is left unchecked, so any successful reply counts as accepted.
  bool forward(const InstanceRequest& request, int timeoutMs, std::string& error) {
    const char* method = nullptr;
    GVariant* parameters = forwardedCall(request, method);
    ErrorText failure;
    GVariant* reply = g_dbus_connection_call_sync(connection, kAppId, kAppObjectPath, kInterface,
                                                  method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  timeoutMs, nullptr, &failure.error);
    if (!reply) {
      error = failure.text();
      return false;
    }
    g_variant_unref(reply);
    return true;
  }

  void releaseName() {
    // Cleared before the call so release() followed by the destructor sends ReleaseName once. Its
    // outcome is ignored.
    if (!ownsName) return;
    ownsName = false;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", kAppId), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        nullptr);
    if (reply) g_variant_unref(reply);
  }
};

AppInstance::AppInstance(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}

AppInstance::~AppInstance() {
  // The name is released while the connection still exists; resetting the bus then joins its
  // thread and closes it.
  release();
  bus_.reset();
}

std::unique_ptr<AppInstance> AppInstance::claim(const InstanceRequest& request, Role& role,
                                                std::string& error, int timeoutMs) {
  // new rather than make_unique: the constructor is private.
  std::unique_ptr<AppInstance> instance(new AppInstance(std::make_unique<Bus>()));
  Bus& bus = *instance->bus_;
  // Replies and method calls of this connection are dispatched on the bus thread's context.
  g_main_context_push_thread_default(bus.context);
  const bool connected = bus.connect(timeoutMs, error);
  // The object before the name: a request that arrives the moment the name is ours finds it.
  const bool registered = connected && bus.registerObject(instance.get(), error);
  const auto answer = registered ? bus.requestName(timeoutMs, error) : std::nullopt;
  g_main_context_pop_thread_default(bus.context);

  // A failed connect, registration or name request all mean Role::alone; returning nullptr
  // destroys the instance and its bus.
  if (!answer) {
    role = Role::alone;
    return nullptr;
  }
  if (*answer == kPrimaryOwner) {
    bus.ownsName = true;
    // bus is captured by reference; this is sound because ~Bus joins the thread before the Bus
    // goes away.
    bus.thread = std::thread([&bus] {
      g_main_context_push_thread_default(bus.context);
      while (!bus.stopping) g_main_context_iteration(bus.context, TRUE);
      g_main_context_pop_thread_default(bus.context);
    });
    role = Role::primary;
    return instance;
  }
  // Any answer but primary owner means another instance holds the name, so the request is
  // forwarded to it.
  role = bus.forward(request, timeoutMs, error) ? Role::forwarded : Role::failed;
  return nullptr;
}

void AppInstance::setReceiver(std::function<void(InstanceRequest)> receiver) {
  // The receiver runs with mutex_ held, both here and in deliver(), so it must not call back into
  // deliver() or setReceiver(). Early requests are replayed in arrival order; a null receiver
  // leaves later ones queued again.
  std::lock_guard lock(mutex_);
  receiver_ = std::move(receiver);
  if (!receiver_) return;
  for (auto& request : early_) receiver_(std::move(request));
  early_.clear();
}

void AppInstance::deliver(InstanceRequest request) {
  std::lock_guard lock(mutex_);
  if (receiver_) {
    receiver_(std::move(request));
  } else {
    early_.push_back(std::move(request));
  }
}

void AppInstance::release() {
  if (bus_) bus_->releaseName();
}

}  // namespace vok::app
