/*
 * A grab creates a fresh portal session with CreateSession, and that session's answer binds the
 * one shortcut with BindShortcuts. Each answer arrives as a Response signal on a Request object
 * whose path is built in advance from the sender name and a handle token, so the subscription is
 * made before the call. One State, owned by the service and seen by callbacks only through weak
 * pointers, holds the bus, the session handle and a generation counter. Ungrab bumps the
 * generation, drops the pending subscription and closes the session, so answers that arrive later
 * are ignored. Activated signals run onPress only for the current session and the shortcut id.
 */
#include "hotkey/portal_hotkey_service.h"

#include <gio/gio.h>

#include <algorithm>
#include <utility>

#include "core/log.h"
#include "hotkey/portal_trigger.h"

namespace vok::hotkey {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
// Bounds the blocking version probe in open(), so startup waits at most five seconds for the
// portal.
constexpr int kProbeTimeoutMs = 5000;

void log(const std::string& text) { writeLogLine("vok-app", "hotkey", text); }

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct VariantFree {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Error = std::unique_ptr<GError, ErrorFree>;
using Variant = std::unique_ptr<GVariant, VariantFree>;

}  // namespace

// Callbacks hold only weak pointers to it, so once the service is destroyed a late signal or reply
// finds nothing and returns.
struct PortalHotkeyService::State {
  GDBusConnection* bus = nullptr;
  std::string sender;   // our unique name as the portal writes it in object paths
  guint activated = 0;
  // At most one Response subscription at a time; 0 when none.
  guint pendingResponse = 0;
  std::string session;  // the bound session's handle; empty while none
  unsigned generation = 0;  // a grab or ungrab makes answers to earlier requests stale
  // Feeds nextToken; every request uses a fresh handle token, and therefore a fresh Request path.
  unsigned tokens = 0;
  std::string trigger;
  std::function<void()> onPress;
  std::function<void(const std::string&)> onBound;
  // Lets sessionCreated, which is handed only a State&, get the shared pointer that request()
  // needs.
  std::weak_ptr<State> self;

  // Subscriptions go and Close is sent before the bus reference is released, since each of them
  // uses the bus.
  ~State() {
    dropResponse();
    if (activated) g_dbus_connection_signal_unsubscribe(bus, activated);
    closeSession();
    if (bus) g_object_unref(bus);
  }

  void dropResponse() {
    if (pendingResponse) g_dbus_connection_signal_unsubscribe(bus, pendingResponse);
    pendingResponse = 0;
  }

  // Close is sent without waiting for a reply. The handle is cleared at once, so Activated signals
  // for the old session no longer match.
  void closeSession() {
    if (session.empty()) return;
    g_dbus_connection_call(bus, kPortal, session.c_str(), "org.freedesktop.portal.Session", "Close",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    session.clear();
  }

  // Example: with tokens at 0 this returns "vok1" and leaves tokens at 1.
  std::string nextToken() { return "vok" + std::to_string(++tokens); }
};

namespace {

using State = PortalHotkeyService::State;
using Weak = std::weak_ptr<State>;
using OnResponse = void (*)(State&, guint32 code, GVariant* results);

// Owned by the Response subscription; deletePending frees it when that subscription is dropped.
struct PendingRequest {
  Weak state;
  unsigned generation;
  OnResponse onResponse;
};

void deletePending(gpointer data) { delete static_cast<PendingRequest*>(data); }

void responseArrived(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, gpointer data) {
  const auto* pending = static_cast<PendingRequest*>(data);
  const auto state = pending->state.lock();
  if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = 0;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  // The "@" format hands out a new reference, which this wrapper releases.
  Variant owned(results);
  // The generation and callback are read before dropResponse, because unsubscribing frees the
  // pending record.
  const bool current = pending->generation == state->generation;
  const OnResponse onResponse = pending->onResponse;
  // Unsubscribing frees `pending`: nothing of it is used below.
  state->dropResponse();
  // Dropping before the callback matters: sessionCreated starts a new request, whose fresh
  // subscription a later drop would cancel.
  if (current) onResponse(*state, code, results);
}

struct PendingCall {
  Weak state;
  unsigned generation;
  std::string method;
};

// A successful reply, the Request object path, goes unused because the path was built beforehand.
// On an error no Response will follow, so a still-current subscription is dropped.
void callFinished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* raw = nullptr;
  Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  Error error(raw);
  if (!error) return;
  log("the desktop portal refused " + call->method + ": " + error->message);
  const auto state = call->state.lock();
  if (state && state->generation == call->generation) state->dropResponse();
}

// The portal answers on a Request object whose path we know in advance: subscribe, then call.
void request(const std::shared_ptr<State>& state, const char* method, GVariant* parameters,
             const std::string& token, OnResponse onResponse) {
  state->dropResponse();
  // Example: sender "1_42" and token "vok1" give
  // "/org/freedesktop/portal/desktop/request/1_42/vok1".
  const std::string path = std::string(kPortalPath) + "/request/" + state->sender + "/" + token;
  // Subscribing before the call means a Response the portal sends at once is not missed.
  state->pendingResponse = g_dbus_connection_signal_subscribe(
      state->bus, kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, responseArrived,
      new PendingRequest{state, state->generation, onResponse}, deletePending);
  // GDBus sinks the floating parameters variant, so the caller's builders need no release.
  g_dbus_connection_call(state->bus, kPortal, kPortalPath, kShortcuts, method, parameters,
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, callFinished,
                         new PendingCall{state, state->generation, method});
}

// A nonzero answer means the bind did not happen; it is logged and onBound is not called.
void shortcutsBound(State& state, guint32 code, GVariant* results) {
  if (code != 0) {
    log("the desktop did not bind the shortcut " + state.trigger + " (answer " + std::to_string(code) + ")");
    return;
  }
  // The requested trigger is reported unless the desktop returns a non-empty trigger_description
  // for this shortcut id.
  std::string described = state.trigger;
  GVariantIter* shortcuts = nullptr;
  if (g_variant_lookup(results, "shortcuts", "a(sa{sv})", &shortcuts)) {
    const gchar* id = nullptr;
    GVariant* properties = nullptr;
    while (g_variant_iter_loop(shortcuts, "(&s@a{sv})", &id, &properties)) {
      const gchar* text = nullptr;
      if (g_strcmp0(id, kPortalShortcutId) == 0 &&
          g_variant_lookup(properties, "trigger_description", "&s", &text) && text && *text) {
        described = text;
      }
    }
    // g_variant_iter_loop releases each entry's properties itself; only the iterator is freed
    // here.
    g_variant_iter_free(shortcuts);
  }
  log("the desktop binds the lookup of the selection to " + described);
  if (state.onBound) state.onBound(described);
}

// The session handle is a string in the portal's documents and an object path in some
// implementations: either is taken.
void sessionCreated(State& state, guint32 code, GVariant* results) {
  if (code != 0) {
    log("the desktop portal gave no shortcuts session (answer " + std::to_string(code) + ")");
    return;
  }
  GVariant* handle = g_variant_lookup_value(results, "session_handle", nullptr);
  Variant owned(handle);
  if (!handle || !(g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) ||
                   g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH))) {
    log("the desktop portal's shortcuts session has no handle");
    return;
  }
  const std::string session = g_variant_get_string(handle, nullptr);
  // The handle is later sent to Close as an object path and compared with the one in Activated, so
  // a string that is not a valid path is dropped.
  if (!g_variant_is_object_path(session.c_str())) return;
  state.session = session;
  const auto shared = state.self.lock();
  if (!shared) return;

  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "description",
                        g_variant_new_string("Look up the selected callsign"));
  g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                        g_variant_new_string(state.trigger.c_str()));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(sa{sv})", kPortalShortcutId, &properties);
  const std::string token = state.nextToken();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // Empty parent window; BindShortcuts answers through the same Response mechanism as
  // CreateSession.
  request(shared, "BindShortcuts",
          g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &options), token,
          shortcutsBound);
}

// The signal carries the session, the shortcut id, a timestamp and options; only the first two are
// read.
void activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer data) {
  const auto state = static_cast<Weak*>(data)->lock();
  if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const gchar* session = nullptr;
  const gchar* id = nullptr;
  g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
  // An empty session means no bind is current, and presses from other sessions or shortcuts are
  // ignored.
  if (state->session.empty() || state->session != session || g_strcmp0(id, kPortalShortcutId) != 0) return;
  if (state->onPress) state->onPress();
}

void deleteWeak(gpointer data) { delete static_cast<Weak*>(data); }

}  // namespace

// Connects to the session bus and probes the GlobalShortcuts version property synchronously. Any
// failure returns null, so callers can run without a hotkey.
std::unique_ptr<PortalHotkeyService> PortalHotkeyService::open() {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  Error error(raw);
  if (!bus) return nullptr;
  auto state = std::make_shared<State>();
  state->bus = bus;
  state->self = state;
  // Starting the portal can take a moment; a missing interface answers at once.
  raw = nullptr;
  Variant version(g_dbus_connection_call_sync(
      bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kShortcuts, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kProbeTimeoutMs, nullptr, &raw));
  error.reset(raw);
  if (!version) return nullptr;

  // Example: unique name ":1.42" becomes "1_42", the form the portal uses in Request paths.
  std::string sender = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  std::replace(sender.begin(), sender.end(), '.', '_');
  state->sender = sender;
  state->activated = g_dbus_connection_signal_subscribe(
      bus, kPortal, kShortcuts, "Activated", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      activated, new Weak(state), deleteWeak);
  return std::unique_ptr<PortalHotkeyService>(new PortalHotkeyService(std::move(state)));
}

PortalHotkeyService::PortalHotkeyService(std::shared_ptr<State> state) : state_(std::move(state)) {}

PortalHotkeyService::~PortalHotkeyService() { ungrab(); }

bool PortalHotkeyService::grab(std::uint16_t keyCode, std::uint32_t modifiers, std::function<void()> onPress) {
  // Each grab starts from nothing: earlier answers are invalidated and the old session is closed.
  ungrab();
  const auto trigger = portalTrigger(keyCode, modifiers);
  if (!trigger) {
    log("the desktop portal has no name for key code " + std::to_string(keyCode));
    return false;
  }
  State& state = *state_;
  state.trigger = *trigger;
  state.onPress = std::move(onPress);
  // onBound is copied now, so setting it later takes effect only at the next grab.
  state.onBound = onBound;
  const std::string token = state.nextToken();
  // Shares the number just used by nextToken. Example: tokens at 0 gives "vok1" and
  // "vok_session1".
  const std::string sessionToken = "vok_session" + std::to_string(state.tokens);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(sessionToken.c_str()));
  request(state_, "CreateSession", g_variant_new("(a{sv})", &options), token, sessionCreated);
  // True only means the request was sent; a refusal shows up later in the log.
  return true;
}

// Closing the session releases the binding; answers still on their way are dropped.
void PortalHotkeyService::ungrab() {
  State& state = *state_;
  // Bumping the generation turns every PendingRequest and PendingCall made before it stale.
  ++state.generation;
  state.dropResponse();
  state.closeSession();
  state.onPress = nullptr;
}

}  // namespace vok::hotkey
