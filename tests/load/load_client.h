#pragma once
// A load client of the lookup socket: a mixed, reproducible stream of request lines sent
// in pipelined bursts, each reply checked against the request it must answer, in order.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vok::test {

enum class RequestKind {
  cacheHit,     // a warm record, plain or JSON form
  fetched,      // refresh: always asks the data service
  notFound,     // the data service has no such record
  malformed,    // begins with "{" but is no usable request
  emptyCall,    // normalises to nothing
  blank,        // no reply
  invalidUtf8,  // no reply
};

struct Request {
  RequestKind kind;
  std::string line;   // without the line feed
  std::string input;  // the "input" member of its reply
  std::string call;   // the "call" member of its reply
};

bool isAnswered(RequestKind kind);

// count lines for one client, the same for the same seed. Without the service: no
// request that needs the data service (cache hits in their place).
std::vector<Request> makeRequests(unsigned seed, int count, bool withService = true);

// "" when reply (one line) is the right answer to request, else what is wrong.
std::string checkReply(const Request& request, const std::string& reply);

struct ClientReport {
  std::size_t linesSent = 0;
  std::size_t expected = 0;  // replies due
  std::size_t replies = 0;   // reply lines received
  std::size_t wrong = 0;     // replies that did not answer their request
  std::size_t extra = 0;     // replies beyond the due ones
  bool quitClosed = false;   // "quit" at the end closed the connection without a reply
  std::vector<std::string> problems;  // the first few, for the failure message

  void problem(std::string text);
};

// Sends the requests in bursts of `burst` lines per write, keeping at most `window`
// bursts unanswered, then "quit". Everything must happen before the deadline.
ClientReport runClient(const std::string& socketPath, const std::vector<Request>& requests,
                       std::size_t burst, std::size_t window,
                       std::chrono::steady_clock::time_point deadline);

// A line longer than the server's limit closes its connection: "" when the connection
// answered the request before it, not the one after it, and was closed.
std::string checkOverlongLine(const std::string& socketPath, const std::string& tag,
                              std::chrono::steady_clock::time_point deadline);

}  // namespace vok::test
