#include "host/host.h"

#include <utility>

#include "cache/cache.h"
#include "settings/config_dir.h"
#include "settings/settings.h"
#include "socket/discovery_file.h"

namespace vok {

namespace {

// The sink must be in place before the cache's first line.
VOKSettings installSinkAndLoad(LogSink log) {
  setLogSink(std::move(log));
  return loadSettings();
}

}  // namespace

Host::Host(SocketServer::Post post, LogSink log)
    : service_(installSinkAndLoad(std::move(log)), Cache::open()),
      server_(configPath("vok.sock"), service_, std::move(post)) {}

Host::~Host() { stop(); }

bool Host::start() {
  if (!server_.start()) return false;
  started_ = true;
  writeDiscoveryFile(server_.path());
  return true;
}

void Host::stop() {
  server_.stop();
  if (started_) removeDiscoveryFile();
  started_ = false;
}

void Host::apply(VOKSettings settings) { service_.update(std::move(settings)); }

void Host::setOnLookup(SocketServer::OnLookup onLookup) { server_.setOnLookup(std::move(onLookup)); }

}  // namespace vok
