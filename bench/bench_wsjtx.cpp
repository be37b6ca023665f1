// WSJT-X/JTDX: decoding Status datagrams, and a Status whose DX call is cached to the
// desktop notification sent (UDP, listener, lookup, main thread, Notify over the session
// bus, received by a stand-in notification server). Runs its own private session bus.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop_notification.h"
#include "app/main_thread.h"
#include "cache/cache.h"
#include "core/lookup_summary.h"
#include "host/wsjtx_companion.h"
#include "lookup/lookup_service.h"
#include "posix/unique_fd.h"
#include "support/temp_config.h"
#include "support/wsjtx_datagrams.h"
#include "wsjtx/message.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each iteration decodes one Status datagram, and items per second reports datagrams decoded per
// second.
void BM_DecodeStatus(benchmark::State& state) {
  const std::string datagram = vok::test::wsjtxStatus("DL1ABC");
  for (auto _ : state) {
    auto decoded = vok::wsjtx::decode(datagram);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeStatus);

// The notification server: counts Notify calls.
class StandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // Read by the benchmark loop before and after each send to tell whether a new Notify arrived.
  unsigned received = 0;
 public slots:
  // Exported as a D-Bus method by ExportAllSlots. It counts the call, signals any waiting loop,
  // and returns the count.
  uint Notify(const QString&, uint, const QString&, const QString&, const QString&,
              const QStringList&, const QVariantMap&, int) {
    ++received;
    emit notified();
    return received;
  }
 signals:
  void notified();
};

void BM_CachedStatusToNotification(benchmark::State& state) {
  vok::test::TempConfig config;
  vok::VOKSettings settings;
  settings.qthLat = 51.0;
  settings.qthLon = 4.4;
  auto cache = vok::Cache::open();
  for (const char* call : {"DL1ABC", "JA1XYZ"}) {
    cache->put(call, vok::Fields{{{"call", call}, {"fname", "Hans"}, {"name", "Muster"},
                                  {"country", "Germany"}, {"grid", "JO62"}, {"lat", "52.5"},
                                  {"lon", "13.4"}}});
  }
  vok::LookupService service(settings, std::move(cache));
  vok::AdiLogFile log;
  vok::AutoLookupQuota quota;

  StandIn server;
  QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "stand-in");
  serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots);
  serverBus.registerService("org.freedesktop.Notifications");
  vok::app::DesktopNotification notification;

  vok::WsjtxCallbacks callbacks;
  // Lookup results are handed to the main thread, where onLookup shows the notification.
  callbacks.post = vok::app::postToMain;
  callbacks.onLookup = [&](const std::string&, const vok::LookupResponse& response) {
    notification.show(QString::fromStdString(vok::lookupSummary(response)), "body");
  };
  vok::WsjtxCompanion companion(service, log, quota, callbacks);
  // The port is chosen before start, and the listener is bound on loopback.
  if (!companion.start("127.0.0.1:" + std::to_string(vok::test::freeUdpPort()))) {
    state.SkipWithError("no listener");
    return;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(companion.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  vok::UniqueFd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const std::string statuses[] = {vok::test::wsjtxStatus("DL1ABC"), vok::test::wsjtxStatus("JA1XYZ")};

  std::vector<double> ms;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& datagram = statuses[i++ % 2];  // each a new DX call, both cached
    const unsigned before = server.received;
    QEventLoop loop;
    QObject::connect(&server, &StandIn::notified, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    const auto start = Clock::now();
    ::sendto(sender.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // The loop runs only if no new Notify has been counted yet. The second check below tells a
    // quit by notification apart from the timeout.
    if (server.received == before) loop.exec();
    const auto took = std::chrono::duration<double>(Clock::now() - start).count();
    if (server.received == before) {
      state.SkipWithError("no notification within 5 s");
      return;
    }
    // UseManualTime makes this measured span the reported time for the iteration.
    state.SetIterationTime(took);
    ms.push_back(took * 1000);
  }
  std::sort(ms.begin(), ms.end());
  // The median of the sorted per-iteration times, such as element 100 of 200.
  if (!ms.empty()) state.counters["median_ms"] = ms[ms.size() / 2];
}
// A fixed 200 iterations, with each iteration's time set by hand from the measured span.
BENCHMARK(BM_CachedStatusToNotification)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// A private session bus for the run: the desktop's own is left alone.
struct PrivateBus {
  // Starts a dbus-daemon that forks and prints its address, then its pid. It exports the address
  // only if both were read; otherwise the environment is unchanged and pid stays 0.
  long pid = 0;
  PrivateBus() {
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!out) return;
    char address[512] = "";
    if (std::fgets(address, sizeof address, out) && std::fscanf(out, "%ld", &pid) == 1) {
      // fgets keeps the newline, which is cut before the address is exported.
      address[std::strcspn(address, "\n")] = '\0';
      ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    }
    ::pclose(out);
  }
  ~PrivateBus() {
    // Stops the daemon only if a pid was read.
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Declared first, so the bus address is in the environment before Qt starts, and the daemon is
  // stopped only after the application is destroyed.
  PrivateBus bus;
  ::unsetenv("DISPLAY");
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#include "bench_wsjtx.moc"
