// vok-fake-service: the simulated data service on 127.0.0.1 for demos and end-to-end tests.
// Prints its base URL as the first line, then serves until SIGTERM or SIGINT.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/fake_service.h"

namespace {

void usage(std::FILE* out) {
  // Goes to stdout for --help and to stderr after a bad argument.
  std::fputs(
      "usage: vok-fake-service [--port N] [--hamqth | --callook]\n"
      "Serves a simulated callsign data service on 127.0.0.1 (account demo / demo)\n"
      "and prints its base URL, e.g. for VOK_SERVICE_URL.\n"
      "  --port N   listen on port N (0, the default: any free port)\n"
      "  --hamqth   a simulated HamQTH instead (account demo / demo), for VOK_HAMQTH_URL\n"
      "  --callook  a simulated callook.info instead, for VOK_CALLOOK_URL\n"
      "  --help     show this text\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  auto dialect = vok::test::Dialect::dataService;
  // An unknown argument, or a --port with no value after it, prints usage and exits with 2.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--hamqth" || arg == "--callook") {
      // When both dialect flags appear, the last one wins.
      dialect = arg == "--hamqth" ? vok::test::Dialect::hamqth : vok::test::Dialect::callook;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long value = std::strtol(argv[++i], &end, 10);
      // Rejects an empty value, trailing characters and anything outside 0..65535, so "80x" and
      // "70000" both fail with exit code 2.
      if (*argv[i] == '\0' || *end != '\0' || value < 0 || value > 65535) {
        std::fprintf(stderr, "vok-fake-service: bad port: %s\n", argv[i]);
        return 2;
      }
      // 0 keeps the default: any free port.
      port = static_cast<int>(value);
      continue;
    }
    usage(stderr);
    return 2;
  }

  // Block the stop signals before any thread starts, so that only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Threads started later, including the server thread, inherit this mask.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  try {
    vok::test::FakeServiceOptions options;
    options.port = port;
    options.dialect = dialect;
    // Throws when it cannot listen. The catch below reports the reason and exits with 1.
    vok::test::FakeService service(options);
    // Added for every dialect, though the callook simulation never looks at accounts.
    service.addAccount("demo", "demo");
    if (dialect == vok::test::Dialect::hamqth) {
      // Field names follow each dialect's shape: children of the search element here, dotted JSON
      // paths for callook, and Callsign children for the default service.
      service.addRecord("OK2CQR", {{"callsign", "ok2cqr"}, {"nick", "Petr"}, {"adr_name", "Petr Example"},
                                   {"adr_city", "Neratovice"}, {"country", "Czech Republic"}, {"adif", "503"},
                                   {"grid", "JO70gg"}, {"latitude", "50.07"}, {"longitude", "14.42"},
                                   {"lotw", "Y"}, {"eqsl", "N"}});
    } else if (dialect == vok::test::Dialect::callook) {
      service.addRecord("W1XYZ", {{"current.callsign", "W1XYZ"}, {"name", "JANE Q EXAMPLE"},
                                  {"address.line1", "1 MAIN ST"}, {"address.line2", "SPRINGFIELD, MO 65801"},
                                  {"location.gridsquare", "EM37ff"}, {"location.latitude", "37.2"},
                                  {"location.longitude", "-93.3"}});
    } else {
      service.addRecord("N0CALL", {{"call", "N0CALL"}, {"fname", "Pat"}, {"name", "Example"},
                                   {"addr2", "Springfield"}, {"country", "United States"},
                                   {"grid", "EM29"}, {"lat", "39.100"}, {"lon", "-94.580"}});
      service.addRecord("Q0TEST", {{"call", "Q0TEST"}, {"fname", "Alex"}, {"name", "Sample"},
                                   {"addr2", "Testville"}, {"country", "Nowhere"},
                                   {"grid", "JO62"}, {"lat", "52.520"}, {"lon", "13.405"}});
      service.addRecord("Q1DEMO", {{"call", "Q1DEMO"}, {"fname", "Sam"}, {"name", "Placeholder"},
                                   {"addr2", "Demotown"}, {"country", "Elsewhere"},
                                   {"grid", "QF56"}, {"lat", "-33.870"}, {"lon", "151.210"}});
      // The '&' in the name is escaped to &amp; by recordAnswer.
      service.addRecord("Q2AMP", {{"call", "Q2AMP"}, {"fname", "Lee"}, {"name", "Smith & Sons"},
                                  {"country", "Elsewhere"}, {"grid", "IO91"}});
    }
    // The base URL is the first line of output. Flushing makes it visible at once to a parent that
    // reads stdout through a pipe.
    std::printf("%s\n", service.baseUrl().c_str());
    std::fflush(stdout);
    int sig = 0;
    // Returns on SIGTERM or SIGINT. Leaving the try block destroys the service, which releases
    // held requests, stops the server and joins its thread before main returns 0.
    sigwait(&stop, &sig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vok-fake-service: %s\n", e.what());
    return 1;
  }
  return 0;
}
