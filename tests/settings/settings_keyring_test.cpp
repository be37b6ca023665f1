// Against a real Secret Service: run inside a private session bus with an unlocked keyring.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <nlohmann/json.hpp>

#include "settings/credential_store.h"
#include "settings/settings.h"
#include "settings_fixture.h"

namespace vok {
namespace {

using test::readFile;
using test::writeFile;

// The item's identity is part of the store's contract with other tools (secret-tool, seahorse).
const SecretSchema* schema() {
  // The schema is built once on first use; its zero-initialised remaining attribute slots end the
  // attribute list, so "username" is the only attribute that searches match on.
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "radio.vok.Password";
    v.attributes[0] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

// One stored item as the keyring shows it: its label, and its D-Bus object path, which places it
// in a collection.
struct ItemInfo {
  std::string label;
  std::string path;
};

// Finds every item of this schema for one user, not just the first, because SECRET_SEARCH_ALL is
// passed; a null label becomes an empty string, and a failed search yields an empty list because
// no error is requested.
std::vector<ItemInfo> itemsFor(const std::string& username) {
  std::vector<ItemInfo> found;
  GHashTable* attributes = secret_attributes_build(schema(), "username", username.c_str(), nullptr);
  GList* items = secret_password_searchv_sync(schema(), attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
  for (GList* it = items; it; it = it->next) {
    auto* item = static_cast<SecretRetrievable*>(it->data);
    gchar* label = secret_retrievable_get_label(item);
    found.push_back({label ? label : "", g_dbus_proxy_get_object_path(G_DBUS_PROXY(item))});
    g_free(label);
  }
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  return found;
}

// Returns the object path of the collection behind the "default" alias, or an empty string when
// the service or that collection cannot be reached.
std::string defaultCollectionPath() {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  if (!service) return {};
  SecretCollection* collection = secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE,
                                                                  nullptr, nullptr);
  std::string path = collection ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)) : "";
  if (collection) g_object_unref(collection);
  g_object_unref(service);
  return path;
}

// Each test registers its user names through user(), and TearDown stores an empty password for
// each one, which the tests below show removes that user's item.
class Keyring : public test::SettingsFixture {
 protected:
  void TearDown() override {
    for (const auto& user : users) storePassword(user, "");
  }
  // A name of this test's own, so that tests never see each other's items.
  std::string user(const std::string& suffix = "") {
    // The current test's name plus the suffix, for example "OneItemPerUser-1", is recorded before
    // it is returned so that TearDown reaches it even if an assertion ends the test early.
    users.push_back(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix);
    return users.back();
  }

  std::vector<std::string> users;
};

TEST_F(Keyring, StoreLookUpReplaceRemove) {
  const std::string name = user();
  EXPECT_EQ(lookupPassword(name), std::nullopt);

  ASSERT_TRUE(storePassword(name, "s3cret"));
  EXPECT_EQ(lookupPassword(name), "s3cret");

  // Non-ASCII bytes, a tab and quotes check that the value comes back byte for byte.
  const std::string replacement = "n\xc3\xa9w pass\twith \"quotes\"";
  ASSERT_TRUE(storePassword(name, replacement));
  EXPECT_EQ(lookupPassword(name), replacement);

  // Storing again for the same user must update the one item, which carries the fixed label and
  // sits in the default collection.
  const auto items = itemsFor(name);
  ASSERT_EQ(items.size(), 1u) << "replacing must not add a second item";
  EXPECT_EQ(items[0].label, "VOK data service password for " + name);
  const std::string collection = defaultCollectionPath();
  ASSERT_FALSE(collection.empty());
  // rfind with position 0 is a starts-with test: the item's path must begin with the collection's
  // path and a slash.
  EXPECT_EQ(items[0].path.rfind(collection + "/", 0), 0u) << items[0].path;

  // An empty password is a removal request, not an empty secret.
  ASSERT_TRUE(storePassword(name, ""));
  EXPECT_EQ(lookupPassword(name), std::nullopt);
  EXPECT_TRUE(itemsFor(name).empty());
  EXPECT_TRUE(storePassword(name, ""));  // nothing left to remove is still success
}

// Removing the first user's item must leave the second user's item and value untouched.
TEST_F(Keyring, OneItemPerUser) {
  const std::string first = user("-1"), second = user("-2");
  ASSERT_TRUE(storePassword(first, "one"));
  ASSERT_TRUE(storePassword(second, "two"));
  EXPECT_EQ(lookupPassword(first), "one");
  EXPECT_EQ(lookupPassword(second), "two");
  ASSERT_TRUE(storePassword(first, ""));
  EXPECT_EQ(lookupPassword(first), std::nullopt);
  EXPECT_EQ(lookupPassword(second), "two");
}

// The second round saves over an existing file and an existing item, so replacement is checked as
// well as first creation.
TEST_F(Keyring, SaveAndLoadRoundTrip) {
  VOKSettings s;
  s.username = user();
  s.password = "s3cret";
  s.qthLat = 51.05;
  s.qthLon = 13.74;
  s.hotkeyKeyCode = 40;
  s.hotkeyModifiers = 1179648;

  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(saveSettings(s)) << "round " << round;
    const auto text = readFile(config.path("config.json"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find("s3cret"), std::string::npos);
    EXPECT_FALSE(nlohmann::json::parse(*text).contains("password"));
    EXPECT_EQ(test::modeOf(config.path("config.json")), 0600);
    EXPECT_EQ(test::modeOf(config.dir()), 0700);
    EXPECT_EQ(loadSettings(), s);
  }
}

// The directory does not exist before mkdir, which must succeed; the file then carries the
// password the old way, as a "password" member.
TEST_F(Keyring, LegacyPasswordMovesToTheStoreOnSave) {
  const std::string name = user();
  ASSERT_EQ(mkdir(config.dir().c_str(), 0700), 0);
  writeFile(config.path("config.json"), R"({"username":")" + name +
                                            R"(","password":"legacy","hotkeyKeyCode":0,"hotkeyModifiers":0})");

  // With no item in the store for this user, the password is taken from the file.
  const VOKSettings loaded = loadSettings();
  EXPECT_EQ(loaded.password, "legacy");
  ASSERT_TRUE(saveSettings(loaded));

  // After saving, the file has lost the member and the store holds the value, so the next load
  // still yields it.
  EXPECT_FALSE(nlohmann::json::parse(readFile(config.path("config.json")).value()).contains("password"));
  EXPECT_EQ(lookupPassword(name), "legacy");
  EXPECT_EQ(loadSettings().password, "legacy");
}

// Both sources hold a value for the same user, and the store's value is the one loaded.
TEST_F(Keyring, StoreWinsOverTheFile) {
  const std::string name = user();
  ASSERT_TRUE(storePassword(name, "from-store"));
  ASSERT_EQ(mkdir(config.dir().c_str(), 0700), 0);
  writeFile(config.path("config.json"), R"({"username":")" + name +
                                            R"(","password":"from-file","hotkeyKeyCode":0,"hotkeyModifiers":0})");
  EXPECT_EQ(loadSettings().password, "from-store");
}

}  // namespace
}  // namespace vok
