// One request line through parseRequestLine and SocketServer::respond, on real lookup
// services sharing one SQLite cache in a temporary configuration directory. One in eight
// lines goes to a service whose data service is the simulated fake on loopback (a fetch
// costs milliseconds); the rest to one without credentials, which answers from the cache
// or fails at once. Every reply is one JSON object on one line that answers the request;
// onLookup sees that same response once.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cache/cache.h"
#include "check.h"
#include "core/callsign.h"
#include "core/lookup_response.h"
#include "core/text.h"
#include "lookup/lookup_service.h"
#include "socket/request.h"
#include "socket/socket_server.h"
#include "support/fake_service.h"
#include "support/temp_config.h"

namespace {

using nlohmann::json;

struct World {
  vok::test::TempConfig config;
  vok::test::FakeService service;
  std::unique_ptr<vok::LookupService> online;
  std::unique_ptr<vok::LookupService> offline;
  std::unique_ptr<vok::SocketServer> onlineServer;
  std::unique_ptr<vok::SocketServer> offlineServer;
  int seen = 0;  // onLookup calls
  std::optional<vok::LookupResponse> last;
};

World* world = nullptr;

const std::set<std::string> kErrorTexts{"bad_request",  "not_found",     "auth_failed",
                                        "rate_limited", "network_error", "internal"};

void checkParse(std::string_view trimmed, const std::optional<vok::LookupRequest>& request) {
  if (trimmed.front() != '{') {
    VOK_CHECK(request.has_value());
    VOK_CHECK((*request == vok::LookupRequest{std::string(trimmed), false, 30}));
    return;
  }
  const json object = json::parse(trimmed, nullptr, false);
  const bool wellFormed = object.is_object() && object.contains("call") && object["call"].is_string() &&
                          !object["call"].get<std::string>().empty();
  VOK_CHECK(request.has_value() == wellFormed);
  if (request) VOK_CHECK_TEXT_EQ(request->input, object["call"].get<std::string>());
}

void checkReply(std::string_view trimmed, const std::optional<vok::LookupRequest>& request,
                const std::string& reply) {
  VOK_CHECK(reply.find('\n') == std::string::npos);
  // Everything here is valid UTF-8, so the fallback would hide a fault.
  VOK_CHECK(reply != vok::kJsonFallback);
  const json object = json::parse(reply, nullptr, false);
  VOK_CHECK(!object.is_discarded() && object.is_object());
  VOK_CHECK(object.contains("ok") && object["ok"].is_boolean());
  VOK_CHECK(object.contains("protocol") && object["protocol"].is_number_integer() &&
            object["protocol"].get<int>() == 1);
  VOK_CHECK(object.contains("input") && object["input"].is_string());
  VOK_CHECK(object.contains("call") && object["call"].is_string());
  const bool ok = object["ok"].get<bool>();
  if (ok) {
    VOK_CHECK(object.contains("fields") && object["fields"].is_object());
  } else {
    VOK_CHECK(object.contains("error") && kErrorTexts.count(object["error"].get<std::string>()) == 1);
    VOK_CHECK(object.contains("message") && object["message"].is_string());
  }

  if (!request) {
    VOK_CHECK(!ok);
    VOK_CHECK_TEXT_EQ(object["input"].get<std::string>(), trimmed);
    VOK_CHECK_TEXT_EQ(object["call"].get<std::string>(), "");
    VOK_CHECK_TEXT_EQ(object["error"].get<std::string>(), "bad_request");
    VOK_CHECK_TEXT_EQ(object["message"].get<std::string>(), "could not parse request");
    return;
  }
  VOK_CHECK_TEXT_EQ(object["input"].get<std::string>(), request->input);
  // The call looked up is the text's callsign; a text with none answers with itself.
  const std::string call = vok::normalizeCallsign(request->input);
  const auto recognised = vok::recogniseCallsign(request->input);
  VOK_CHECK_TEXT_EQ(object["call"].get<std::string>(),
                    call.empty() || !recognised ? request->input : recognised->call);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DISPLAY");
  world = new World;
  std::atexit([] { delete world; });  // an orderly stop of every thread; the directory goes
  mkdir(world->config.dir().c_str(), 0700);
  world->service.addAccount("fuzz", "secret");
  world->service.addRecord("N0CALL", {{"call", "N0CALL"}, {"fname", "Jo"}, {"lat", "51.5"}, {"lon", "-0.1"}});
  world->service.addRecord("QQ1AB", {{"call", "QQ1AB"}, {"addr2", "line\nbreak & \"quote\""}});
  world->service.addRecord("20M", {{"name", "Twenty"}});
  setenv("VOK_SERVICE_URL", world->service.baseUrl().c_str(), 1);

  vok::VOKSettings settings;
  settings.qthLat = 48.1;
  settings.qthLon = 11.6;
  auto cache = vok::Cache::open();
  VOK_CHECK(cache != nullptr);
  cache->put("DL1ABC", vok::Fields{{{"call", "DL1ABC"}, {"lat", "52.5"}, {"lon", "13.4"}}});
  cache->put("N0CALL/X", vok::Fields{{{"name", "slash \\ \"quote\"\nline"}}});
  world->offline = std::make_unique<vok::LookupService>(settings, std::move(cache));
  settings.username = "fuzz";
  settings.password = "secret";
  world->online = std::make_unique<vok::LookupService>(settings, vok::Cache::open());

  auto runNow = [](std::function<void()> work) { work(); };
  auto onLookup = [](const vok::LookupResponse& response) {
    ++world->seen;
    world->last = response;
  };
  world->onlineServer =
      std::make_unique<vok::SocketServer>(world->config.path("online.sock"), *world->online, runNow);
  world->offlineServer =
      std::make_unique<vok::SocketServer>(world->config.path("offline.sock"), *world->offline, runNow);
  world->onlineServer->setOnLookup(onLookup);
  world->offlineServer->setOnLookup(onLookup);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::optional<vok::LookupRequest> request = vok::parseRequestLine(line);
  if (!vok::isValidUtf8(line)) {
    VOK_CHECK(!request);
    return 0;  // the connection drops such a line before it reaches respond
  }
  const std::string_view trimmed = vok::trimWhitespace(line);
  if (trimmed.empty()) {
    VOK_CHECK(!request);
    return 0;
  }
  checkParse(trimmed, request);
  const auto again = vok::parseRequestLine(trimmed);
  VOK_CHECK(again == request);
  if (vok::isQuitCommand(trimmed)) return 0;

  const int before = world->seen;
  const bool online = std::hash<std::string_view>{}(trimmed) % 8 == 0;
  const std::string reply = (online ? world->onlineServer : world->offlineServer)->respond(trimmed);
  checkReply(trimmed, request, reply);
  VOK_CHECK(world->seen == before + 1);
  VOK_CHECK(world->last && world->last->jsonText() == reply);
  return 0;
}
