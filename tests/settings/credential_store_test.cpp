// A session bus on which the Secret Service name is owned but never answers.
#include "settings/credential_store.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>

#include "settings_fixture.h"

namespace vok {
namespace {

// Well below D-Bus's own 25 s call timeout, well above the store's bound: a result in this
// window shows that the store bounded the call itself.
constexpr auto kMustReturnWithin = std::chrono::seconds(20);

// A GDBus filter: returning nullptr drops the message, and the filter must release it itself. Only
// incoming method calls are dropped, so the owner's own calls and their replies still pass and the
// name stays owned but silent.
GDBusMessage* dropMethodCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

// Runs a private dbus-daemon, and a connection on it owns org.freedesktop.secrets without ever
// replying.
class SilentSecretService : public test::SettingsFixture {
 protected:
  void SetUp() override {
    const std::string configFile = config.root() + "/bus.conf";
    // Listens on a socket under the test root, and the policy lets any connection own any name and
    // send anywhere.
    test::writeFile(configFile, "<busconfig><type>session</type><listen>unix:path=" + config.root() +
                                    "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                    "<allow own=\"*\"/></policy></busconfig>");
    const std::string configArg = "--config-file=" + configFile;
    GError* error = nullptr;
    // --print-address=1 writes the bus address to stdout, which is piped and read below as its
    // first line. --nofork keeps the daemon as the child that TearDown stops.
    daemon_ = g_subprocess_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error, "dbus-daemon", configArg.c_str(),
                               "--nofork", "--nopidfile", "--print-address=1", nullptr);
    ASSERT_TRUE(daemon_) << error->message;
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
    char* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    g_object_unref(out);
    ASSERT_TRUE(line) << "dbus-daemon printed no address";
    address_ = line;
    g_free(line);

    // As a message bus connection it registers with the bus first, so it has a unique name before
    // RequestName.
    owner_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(owner_) << error->message;
    // Installed before the name is requested, so no call to the name can ever be answered.
    g_dbus_connection_add_filter(owner_, dropMethodCalls, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        owner_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_TRUE(reply) << error->message;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // Reply code 1 means this connection became the name's primary owner.
    ASSERT_EQ(result, 1u) << "could not own org.freedesktop.secrets";
  }

  void TearDown() override {
    if (owner_) {
      g_dbus_connection_close_sync(owner_, nullptr, nullptr);
      g_object_unref(owner_);
    }
    if (daemon_) {
      // Force exit, then wait to reap the daemon before the object is released.
      g_subprocess_force_exit(daemon_);
      g_subprocess_wait(daemon_, nullptr, nullptr);
      g_object_unref(daemon_);
    }
  }

  template <typename Call>
  static std::chrono::steady_clock::duration timed(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - start;
  }

  GSubprocess* daemon_ = nullptr;
  GDBusConnection* owner_ = nullptr;
  std::string address_;
};

TEST_F(SilentSecretService, LookupAndStoreGiveUpInBoundedTime) {
  test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());

  // Starts as a value, so nullopt afterwards shows the lookup itself returned nothing; stored
  // starts true for the same reason.
  std::optional<std::string> found = "unset";
  EXPECT_LT(timed([&] { found = lookupPassword("dl1abc"); }), kMustReturnWithin);
  EXPECT_EQ(found, std::nullopt);

  bool stored = true;
  EXPECT_LT(timed([&] { stored = storePassword("dl1abc", "s3cret"); }), kMustReturnWithin);
  EXPECT_FALSE(stored);
}

}  // namespace
}  // namespace vok
