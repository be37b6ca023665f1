/*
 * Checks how parseOptions turns an argument list into Options or a UsageError. Flags may sit
 * anywhere among the calls, and "--" ends flag reading. Timeouts must be finite plain numbers. A
 * first word of "enrich" switches to that command's own flags, which have their own pairing rules.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace vok::cli {
namespace {

std::variant<Options, UsageError> parse(std::vector<const char*> args) {
  // parseOptions reads argv with the program name first, so each test list gets "vok" put in front
  // and the count stays argc-style.
  args.insert(args.begin(), "vok");
  return parseOptions(static_cast<int>(args.size()), args.data());
}

TEST(OptionsTest, FlagsAnywhereAndCallsInOrder) {
  const auto parsed = parse({"--json", "N0CALL", "--timeout", "2.5", "q0test", "--refresh",
                             "--", "--json"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const auto& options = std::get<Options>(parsed);
  EXPECT_TRUE(options.json);
  EXPECT_TRUE(options.refresh);
  EXPECT_EQ(options.timeout, 2.5);
  // The second "--json" comes after "--", so it is kept as a third call rather than read as a
  // flag; calls keep their given order and case.
  EXPECT_EQ(options.calls, (std::vector<std::string>{"N0CALL", "q0test", "--json"}));

  // A negative timeout in the "=" form still parses, and a lone "-" is not refused as a flag.
  EXPECT_EQ(std::get<Options>(parse({"--timeout=-1", "-"})).timeout, -1);
  EXPECT_TRUE(std::get<Options>(parse({})).calls.empty());
}

TEST(OptionsTest, UsageErrors) {
  // Each list is refused: an unknown long or short flag, "--timeout" with no value, a word, an
  // infinite value, a trailing unit, or an empty value after "=".
  for (const auto& args : std::vector<std::vector<const char*>>{
           {"--bogus"}, {"-x", "N0CALL"}, {"--timeout"}, {"--timeout", "soon"},
           {"--timeout=inf"}, {"--timeout", "5s"}, {"--timeout="}}) {
    EXPECT_TRUE(std::holds_alternative<UsageError>(parse(args))) << args.front();
  }
}

TEST(OptionsTest, EnrichReadsItsOwnOptions) {
  const auto parsed = parse({"enrich", "--overwrite", "--timeout=2", "-o", "out.adi", "log.adi",
                             "--refresh"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const auto& enrich = std::get<Options>(parsed).enrich;
  ASSERT_TRUE(enrich);
  EXPECT_TRUE(enrich->overwrite);
  EXPECT_TRUE(enrich->refresh);
  EXPECT_EQ(enrich->timeout, 2);
  EXPECT_EQ(enrich->output, "out.adi");
  EXPECT_EQ(enrich->input, "log.adi");
  EXPECT_FALSE(enrich->inPlace);

  // "--no-backup" clears the backup, which "--in-place" otherwise leaves on.
  const auto inPlace = std::get<Options>(parse({"enrich", "--in-place", "--no-backup", "log.adi"}));
  EXPECT_TRUE(inPlace.enrich->inPlace);
  EXPECT_FALSE(inPlace.enrich->backup);
  EXPECT_TRUE(std::get<Options>(parse({"enrich", "--in-place", "log.adi"})).enrich->backup);
  // With no file named, enrich reads "-"; after "--" even "-o" is taken as the input file.
  EXPECT_EQ(std::get<Options>(parse({"enrich"})).enrich->input, "-");
  EXPECT_EQ(std::get<Options>(parse({"enrich", "--", "-o"})).enrich->input, "-o");
  EXPECT_TRUE(std::get<Options>(parse({"enrich", "--help"})).help);
  // Only as the first word: after it, "enrich" is a callsign like any other.
  EXPECT_EQ(std::get<Options>(parse({"N0CALL", "enrich"})).calls.size(), 2u);
}

TEST(OptionsTest, EnrichUsageErrors) {
  // Refused enrich lines are two inputs, "--in-place" without a real file or together with "-o",
  // and "--no-backup" without "--in-place". Also refused are "-o" missing or empty, a bad timeout,
  // "--json", and the pair "--offline --no-prefix".
  for (const auto& args : std::vector<std::vector<const char*>>{
           {"enrich", "a.adi", "b.adi"},
           {"enrich", "--in-place"},
           {"enrich", "--in-place", "-"},
           {"enrich", "--in-place", "-o", "out.adi", "log.adi"},
           {"enrich", "--no-backup", "log.adi"},
           {"enrich", "-o"},
           {"enrich", "-o", ""},
           {"enrich", "--timeout", "soon"},
           {"enrich", "--json"},
           {"enrich", "--offline", "--no-prefix"}}) {
    // Every case has at least two words, so args[1] names the word under test in a failure
    // message.
    EXPECT_TRUE(std::holds_alternative<UsageError>(parse(args))) << args[1];
  }
}

}  // namespace
}  // namespace vok::cli
