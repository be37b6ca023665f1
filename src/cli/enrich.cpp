/*
 * Rewrites an ADIF log with fields filled from the daemon's lookups and from the country file. The
 * Enricher reads records ahead into waiting_ and asks once per distinct upper-cased CALL. It
 * pipelines up to kWindow requests whose keys queue in inFlight_ in send order, and receive pairs
 * each reply line with the oldest key. Records leave waiting_ strictly in input order, each once
 * its CALL's Answer is settled, and are written either edited or byte for byte as read. runEnrich
 * opens the input, settles how the log counts lengths, loads the country table and the connection,
 * runs the Enricher, then commits the output and prints a summary.
 */
#include "cli/enrich.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "adi/adi_reader.h"
#include "adi/enrich_fields.h"
#include "adi/prefix_fields.h"
#include "adi/record_edit.h"
#include "cli/lookup_session.h"
#include "cli/output_file.h"
#include "cli/request_line.h"
#include "plain/plain_text.h"
#include "posix/unique_fd.h"
#include "prefix/country_file.h"
#include "settings/config_dir.h"
#include "terminal/visible_text.h"

namespace vok::cli {

namespace {

using Clock = DaemonConnection::Clock;

// Requests in flight on the connection: enough to keep the daemon busy, few enough that
// its replies fit the socket's buffer while vok is still sending.
constexpr std::size_t kWindow = 64;
// Records read ahead of the one waiting for its answer; from a pipe, also the records
// that tell which way the log counts lengths.
constexpr std::size_t kMaxWaiting = 4096;
// Far above any callsign with prefix and suffix; the daemon's answer to a longer CALL
// echoes it, and a window of those could outgrow the socket's buffers.
constexpr std::size_t kMaxCallBytes = 64;
// Progress is redrawn at most this often.
constexpr auto kProgressEvery = std::chrono::milliseconds(200);

// The shared result for one CALL key, created by ask and filled by answer. emit uses values
// whatever the state, so a call that is not found, failed or offline still gets the country file's
// fields.
struct Answer {
  // offline: the country file alone was asked.
  enum class State { asked, found, notFound, failed, notAsked, offline } state = State::asked;
  // The fields to fill, kept instead of the whole record: one per distinct CALL. Until a
  // record is found, those of the country file.
  std::vector<std::pair<std::string, std::string>> values;
  // What the country file says of the call, kept so that its values can be added again after a
  // found record's.
  std::optional<prefix::Place> place;
};

struct Waiting {
  adi::Item item;
  std::string key;  // the CALL's answer it waits for; empty: none
};

// Totals for the summary: records includes malformed ones, and skipped counts each record, not
// each call, whose lookup the stop withheld.
struct Counts {
  std::size_t records = 0, enriched = 0, fields = 0, cached = 0, live = 0, notFound = 0,
              failed = 0, skipped = 0, malformed = 0;
};

std::string stringMember(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  // A missing or non-string member reads as empty.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Drives the read-ask-write loop for one run; it holds references to the options, reader and
// output, so those must outlive it.
class Enricher {
 public:
  // connection: null offline. countries: null without the country file. characters: whether
  // the log counts lengths in characters; nothing: the read-ahead tells, and no record is
  // written before.
  Enricher(const EnrichOptions& options, adi::Reader& reader, OutputFile& output,
           DaemonConnection* connection, std::shared_ptr<const prefix::CountryTable> countries,
           std::uint64_t inputSize, std::optional<bool> characters)
      : options_(options),
        reader_(reader),
        output_(output),
        connection_(connection),
        countries_(std::move(countries)),
        inputSize_(inputSize),
        progress_(::isatty(2) == 1),
        characters_(characters) {}

  // False when the daemon went away or the log could not be read or written.
  bool run();
  const Counts& counts() const { return counts_; }
  bool anyFailed() const { return counts_.failed > 0; }
  void clearProgress();

 private:
  void take(adi::Item item);
  void ask(const std::string& key, std::string_view call);
  bool receive();
  void answer(const std::string& key, Answer& answer, const std::string& line);
  void stop(const std::string& why);
  bool ready(const Waiting& waiting) const;
  void emit(const Waiting& waiting);
  void showProgress();

  const EnrichOptions& options_;
  adi::Reader& reader_;
  OutputFile& output_;
  // Null when offline; ask then never queues a request.
  DaemonConnection* const connection_;
  const std::shared_ptr<const prefix::CountryTable> countries_;
  const std::uint64_t inputSize_;
  const bool progress_;
  // Set once known; until then run writes nothing.
  std::optional<bool> characters_;

  // Records read but not yet written, in input order.
  std::deque<Waiting> waiting_;
  // One entry per distinct key, kept for the whole run so that a repeated CALL is asked only once.
  std::unordered_map<std::string, Answer> answers_;
  // Keys of requests sent or queued, oldest first, matching the order in which replies are read.
  std::deque<std::string> inFlight_;
  // Request lines built by ask and sent together on the next receive.
  std::string outgoing_;
  // Set by stop; new calls are no longer asked after it.
  bool stopped_ = false;
  Counts counts_;
  const Clock::time_point started_ = Clock::now();
  Clock::time_point lastProgress_ = started_;
  bool progressShown_ = false;
};

void Enricher::stop(const std::string& why) {
  // Only the first reason is printed; a later rate-limit or login failure stays silent.
  if (stopped_) return;
  stopped_ = true;
  clearProgress();
  std::fprintf(stderr, "vok enrich: %s; no further lookups in this run, the rest of the log is "
                       "written as it was\n", why.c_str());
}

void Enricher::ask(const std::string& key, std::string_view call) {
  Answer& answer = answers_[key];
  if (countries_) {
    // The country file is consulted first, so offline, skipped and failed calls still carry its
    // values.
    answer.place = countries_->resolve(key);
    if (answer.place) adi::addPrefixValues(answer.values, *answer.place);
  }
  if (!connection_) {
    answer.state = Answer::State::offline;
    return;
  }
  if (stopped_) {
    answer.state = Answer::State::notAsked;
    return;
  }
  // The checks come before queueing: a rejected call counts as failed and never reaches the
  // socket.
  if (!isValidUtf8(call)) {
    answer.state = Answer::State::failed;
    ++counts_.failed;
    clearProgress();
    std::fprintf(stderr, "vok enrich: %s: a CALL that is not UTF-8\n", visibleText(call).c_str());
    return;
  }
  if (call.size() > kMaxCallBytes) {
    answer.state = Answer::State::failed;
    ++counts_.failed;
    clearProgress();
    std::fprintf(stderr, "vok enrich: a CALL of %zu bytes is no callsign; not asked\n", call.size());
    return;
  }
  // The key goes into inFlight_ in the same order as its line goes into outgoing_, which receive
  // relies on.
  outgoing_ += requestLine(call, options_.refresh, options_.timeout);
  inFlight_.push_back(key);
}

void Enricher::take(adi::Item item) {
  Waiting waiting;
  // Only records and malformed records are counted; other items stay in order and are written as
  // read.
  if (item.kind == adi::Item::Kind::record || item.kind == adi::Item::Kind::malformed) {
    ++counts_.records;
  }
  if (item.kind == adi::Item::Kind::malformed) {
    ++counts_.malformed;
    clearProgress();
    std::fprintf(stderr, "vok enrich: record %zu at byte %llu: %s; copied unchanged\n",
                 counts_.records, static_cast<unsigned long long>(item.problemOffset),
                 item.problem.c_str());
  } else if (item.kind == adi::Item::Kind::record) {
    if (const adi::Field* call = item.find("CALL")) {
      // The trimmed text is upper-cased for the key, so lower- and upper-case spellings of one
      // call share one lookup.
      const std::string_view text = trimCall(item.data(*call));
      if (!text.empty()) {
        waiting.key = plain::upper(text);
        const auto known = answers_.find(waiting.key);
        if (known == answers_.end()) ask(waiting.key, text);
        // Counted per record, so each repeat of an unasked call adds to skipped.
        if (answers_[waiting.key].state == Answer::State::notAsked) ++counts_.skipped;
      }
    }
  }
  waiting.item = std::move(item);
  waiting_.push_back(std::move(waiting));
}

void Enricher::answer(const std::string& key, Answer& answer, const std::string& line) {
  // Parsing without exceptions yields a discarded value for bad JSON, and that value is not an
  // object.
  const auto reply = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!reply.is_object()) {
    answer.state = Answer::State::failed;
    ++counts_.failed;
    clearProgress();
    std::fprintf(stderr, "vok enrich: %s: unreadable reply from the daemon: %s\n",
                 visibleText(key).c_str(), visibleText(line).c_str());
    return;
  }
  const auto ok = reply.find("ok");
  if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
    answer.state = Answer::State::found;
    const auto cached = reply.find("cached");
    // A found reply counts as cached only when its cached member is literally true.
    ++(cached != reply.end() && cached->is_boolean() && cached->get<bool>() ? counts_.cached
                                                                           : counts_.live);
    std::map<std::string, std::string> record;
    if (const auto fields = reply.find("fields"); fields != reply.end() && fields->is_object()) {
      for (const auto& [name, value] : fields->items()) {
        if (value.is_string()) record.emplace(name, value.get<std::string>());
      }
    }
    // Only string fields are kept; the second argument is whether the reply's call member equals
    // the key asked.
    answer.values = adi::adifValues(record, stringMember(reply, "call") == key);
    // The country values are added after the record's because values was just replaced as a whole.
    if (answer.place) adi::addPrefixValues(answer.values, *answer.place);
    return;
  }
  const std::string error = stringMember(reply, "error");
  const std::string message = visibleText(stringMember(reply, "message"));
  // Not found keeps the country file's values and stops nothing.
  if (error == "not_found") {
    answer.state = Answer::State::notFound;
    ++counts_.notFound;
    return;
  }
  answer.state = Answer::State::failed;
  ++counts_.failed;
  if (error == "rate_limited") {
    // A rate limit or a refused login halts all further asking, though requests already in flight
    // still have their replies read.
    stop("the data service's rate limit was reached (" + message +
         "); run again later to go on, the calls answered so far come from the cache");
  } else if (error == "auth_failed") {
    stop("the data service refused the login: " + message);
  } else {
    clearProgress();
    std::string call = stringMember(reply, "call");
    // Without a call member, the reply's input member names the failed request.
    if (call.empty()) call = stringMember(reply, "input");
    std::fprintf(stderr, "vok enrich: %s: %s: %s\n", visibleText(call).c_str(),
                 visibleText(error).c_str(), message.c_str());
  }
}

bool Enricher::receive() {
  // One deadline covers both sending the batch and reading this reply.
  const auto deadline = Clock::now() + answerWait(options_.timeout);
  auto status = DaemonConnection::Status::ok;
  if (!outgoing_.empty()) {
    status = connection_->send(outgoing_, deadline);
    // The batch is dropped even when sending failed, since run then stops.
    outgoing_.clear();
  }
  std::string line;
  if (status == DaemonConnection::Status::ok) status = connection_->readLine(line, deadline);
  if (status != DaemonConnection::Status::ok) {
    clearProgress();
    std::fputs(status == DaemonConnection::Status::closed
                   ? "vok enrich: the VOK daemon closed the connection before answering\n"
                   : "vok enrich: the VOK daemon did not answer in time; giving up\n",
               stderr);
    return false;
  }
  // Each reply answers the oldest request still in flight.
  const std::string key = std::move(inFlight_.front());
  inFlight_.pop_front();
  answer(key, answers_[key], line);
  return true;
}

bool Enricher::ready(const Waiting& waiting) const {
  // Records with no CALL are ready at once; every nonempty key has an entry because take created
  // it.
  return waiting.key.empty() || answers_.at(waiting.key).state != Answer::State::asked;
}

void Enricher::emit(const Waiting& waiting) {
  const adi::Item& item = waiting.item;
  if (!waiting.key.empty()) {
    const Answer& answer = answers_.at(waiting.key);
    if (!answer.values.empty()) {
      // The log's counting mode applies to every added field, so emit needs characters_ to be set.
      const adi::Edit edit =
          adi::fillFields(item, answer.values, options_.overwrite, *characters_);
      // A record whose fields all stay as they were is written from its original bytes and not
      // counted as enriched.
      if (edit.added + edit.replaced > 0) {
        ++counts_.enriched;
        counts_.fields += edit.added + edit.replaced;
        output_.write(edit.bytes);
        return;
      }
    }
  }
  output_.write(item.bytes);
}

void Enricher::clearProgress() {
  // A carriage return and an erase-to-end-of-line wipe the progress line before other text goes to
  // stderr.
  if (progressShown_) std::fputs("\r\x1b[K", stderr);
  progressShown_ = false;
}

void Enricher::showProgress() {
  if (!progress_) return;
  const auto now = Clock::now();
  if (now - lastProgress_ < kProgressEvery) return;
  lastProgress_ = now;
  progressShown_ = true;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  // Every settled lookup counts toward the rate, whatever its outcome.
  const std::size_t lookups = counts_.cached + counts_.live + counts_.notFound + counts_.failed;
  const double rate = seconds > 0 ? static_cast<double>(lookups) / seconds : 0;
  std::string total = "";
  std::string eta = "";
  const double done = inputSize_ > 0 ? static_cast<double>(reader_.bytesRead()) /
                                           static_cast<double>(inputSize_)
                                     : 0;
  // Estimates start once a thousandth of the input is read; pipes have size 0 and never show them.
  // With 30% read in 6 s and 1000 records, the total reads ~3333 and the ETA is 6 × 0.7 / 0.3 = 14
  // s.
  if (done > 0.001) {
    total = "/~" + std::to_string(static_cast<std::size_t>(
                       static_cast<double>(counts_.records) / done + 0.5));
    eta = ", ETA " + std::to_string(static_cast<long>(seconds * (1 - done) / done + 0.5)) + " s";
  }
  std::fprintf(stderr, "\r\x1b[Kvok enrich: %zu%s records, %.0f lookups/s, %zu cached/%zu live%s",
               counts_.records, total.c_str(), rate, counts_.cached, counts_.live, eta.c_str());
}

bool Enricher::run() {
  bool readerDone = false;
  for (;;) {
    // The counting mode is fixed from the read-ahead once the log ends or the read-ahead is full;
    // while the mode is unknown, no record is written.
    if (!characters_ && (readerDone || waiting_.size() >= kMaxWaiting)) {
      characters_ = reader_.countsCharacters();
    }
    // Writing stops at the first unsettled record, which keeps the output in input order.
    while (characters_ && !waiting_.empty() && ready(waiting_.front())) {
      emit(waiting_.front());
      waiting_.pop_front();
    }
    if (!output_.error().empty()) return false;
    showProgress();
    // Reading goes on while the window has room and the read-ahead is under its cap; with nothing
    // in flight there is no reply to wait for, so reading continues past the cap.
    if (!readerDone && inFlight_.size() < kWindow &&
        (waiting_.size() < kMaxWaiting || inFlight_.empty())) {
      adi::Item item;
      if (reader_.next(item)) {
        take(std::move(item));
      } else {
        readerDone = true;
      }
      continue;
    }
    if (inFlight_.empty()) break;  // the log is read, and every record ready
    // Otherwise wait for the next reply; a daemon that is lost or silent ends the run unfinished.
    if (!receive()) return false;
  }
  // Writes whatever is still held once the loop ends.
  for (; !waiting_.empty(); waiting_.pop_front()) emit(waiting_.front());
  return !reader_.failed() && output_.error().empty();
}

// Retries reads cut short by a signal; returns the byte count, 0 at end of input, or a negative
// value on error.
long readSome(int fd, char* into, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, into, size);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

// Whether some field of the log in the file counts characters: new fields count the same
// way wherever they go, so that the program that wrote the log reads all of them back.
// Nothing when the file cannot be read.
std::optional<bool> countsCharacters(int fd) {
  // Both passes start and end at the current offset, so the main reader later sees the same bytes.
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  if (start < 0) return std::nullopt;
  // Only non-ASCII data can count characters; most logs have none, and a scan for it
  // costs a fraction of reading them.
  bool ascii = true;
  std::vector<char> chunk(64 * 1024);
  for (long got; ascii && (got = readSome(fd, chunk.data(), chunk.size())) != 0;) {
    if (got < 0) return std::nullopt;
    ascii = std::all_of(chunk.begin(), chunk.begin() + got,
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  }
  if (::lseek(fd, start, SEEK_SET) != start) return std::nullopt;
  // All-ASCII data has the same length in bytes as in characters.
  if (ascii) return false;
  adi::Reader reader([fd](char* into, std::size_t size) { return readSome(fd, into, size); });
  adi::Item item;
  // Reads only until a record shows character counting, or to the end of the log.
  while (!reader.countsCharacters() && reader.next(item)) {
  }
  if (reader.failed() || ::lseek(fd, start, SEEK_SET) != start) return std::nullopt;
  return reader.countsCharacters();
}

}  // namespace

int runEnrich(const EnrichOptions& options) {
  const bool fromStdin = options.input == "-";
  // Standard input is duplicated so that closing the UniqueFd leaves descriptor 0 open.
  UniqueFd input(fromStdin ? ::dup(0) : ::open(options.input.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input) {
    std::fprintf(stderr, "vok enrich: cannot read %s: %s\n", visibleText(options.input).c_str(),
                 std::strerror(errno));
    return kExitUsage;
  }
  struct stat info {};
  const bool file = ::fstat(input.get(), &info) == 0 && S_ISREG(info.st_mode);
  // Inputs that are not regular files get size 0, which turns off the progress estimate.
  const std::uint64_t inputSize = file ? static_cast<std::uint64_t>(info.st_size) : 0;
  if (options.inPlace && !file) {
    std::fprintf(stderr, "vok enrich: cannot rewrite %s in place: not a regular file\n",
                 visibleText(options.input).c_str());
    return kExitUsage;
  }
  std::optional<bool> characters;
  // A regular file is scanned ahead here; a pipe cannot be rewound, so the Enricher's read-ahead
  // decides instead.
  if (file) {
    characters = countsCharacters(input.get());
    if (!characters) {
      std::fprintf(stderr, "vok enrich: cannot read %s: %s\n", visibleText(options.input).c_str(),
                   std::strerror(errno));
      return kExitUsage;
    }
  }

  std::shared_ptr<const prefix::CountryTable> countries;
  if (options.prefix) {
    // The country table is loaded only when asked for, and its messages go to stderr.
    prefix::CountryFile countryFile(configDirectory(), [](const std::string& line) {
      std::fprintf(stderr, "vok enrich: %s\n", line.c_str());  // made visible by the file
    });
    countries = countryFile.table();
  }
  std::optional<DaemonConnection> connection;
  if (!options.offline) {
    connection = connectToDaemon("vok enrich");
    if (!connection) return kExitNoDaemon;
  }

  // In place, the output goes back to the input path; an empty target builds OutputFile with its
  // default constructor.
  const std::string target = options.inPlace ? options.input : options.output;
  std::string error;
  std::optional<OutputFile> output =
      target.empty() ? std::optional<OutputFile>(std::in_place) : OutputFile::open(target, error);
  if (!output) {
    std::fprintf(stderr, "vok enrich: %s\n", visibleText(error).c_str());
    return kExitLookupFailed;
  }

  adi::Reader reader(
      [fd = input.get()](char* into, std::size_t size) { return readSome(fd, into, size); });
  // characters may still be unknown here, for input that is not a regular file.
  Enricher enricher(options, reader, *output, connection ? &*connection : nullptr,
                    std::move(countries), inputSize, characters);
  const bool finished = enricher.run();
  enricher.clearProgress();
  // On any failure, commit is never called.
  if (!finished) {
    if (reader.failed()) {
      std::fprintf(stderr, "vok enrich: cannot read %s: %s\n", visibleText(options.input).c_str(),
                   std::strerror(errno));
    } else if (!output->error().empty()) {
      std::fprintf(stderr, "vok enrich: %s\n", visibleText(output->error()).c_str());
      return kExitLookupFailed;
    }
    if (output->replaces()) {
      std::fprintf(stderr, "vok enrich: %s left as it was\n", visibleText(target).c_str());
    }
    // A read failure exits as a failed lookup; otherwise the daemon was lost.
    return reader.failed() ? kExitLookupFailed : kExitNoDaemon;
  }
  // A backup is asked for only when rewriting in place.
  if (!output->commit(options.inPlace && options.backup)) {
    std::fprintf(stderr, "vok enrich: %s\n", visibleText(output->error()).c_str());
    return kExitLookupFailed;
  }
  const Counts& c = enricher.counts();
  // Offline runs report only what the country file added.
  if (options.offline) {
    std::fprintf(stderr, "vok enrich: %zu records, %zu enriched, %zu fields added from the country file",
                 c.records, c.enriched, c.fields);
    if (c.malformed > 0) std::fprintf(stderr, ", %zu malformed", c.malformed);
    std::fputc('\n', stderr);
    return kExitOk;
  }
  std::fprintf(stderr,
               "vok enrich: %zu records, %zu enriched, %zu fields added, %zu cached, %zu live, "
               "%zu not found, %zu failed, %zu skipped after the rate limit",
               c.records, c.enriched, c.fields, c.cached, c.live, c.notFound, c.failed, c.skipped);
  if (c.malformed > 0) std::fprintf(stderr, ", %zu malformed", c.malformed);
  std::fputc('\n', stderr);
  // Any failed lookup sets the failure exit status, even when the log was fully written.
  return enricher.anyFailed() ? kExitLookupFailed : kExitOk;
}

}  // namespace vok::cli
