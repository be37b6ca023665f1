#pragma once
// A client of the lookup socket for tests: raw bytes out, lines in, every wait bounded.

#include <chrono>
#include <string>
#include <string_view>

namespace vok::test {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kWait = 20s;  // generous: sanitizer builds are slow

struct Received {
  enum class Kind { line, closed, timedOut } kind;
  std::string text;  // the line without its line feed; bytes before the close otherwise

  bool isLine() const { return kind == Kind::line; }
  bool isClosed() const { return kind == Kind::closed; }
};

class TestClient {
 public:
  explicit TestClient(const std::string& socketPath);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  int connectError() const { return error_; }
  bool send(std::string_view bytes);
  void shutdownWrite();
  void close();

  Received readLine(std::chrono::milliseconds within = kWait);
  // Convenience: send one line and read its reply; "" when none came.
  std::string ask(std::string_view line);

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string pending_;
};

}  // namespace vok::test
