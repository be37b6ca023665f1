/*
 * Tests how XMLDelegate::parse reads a service answer into three outputs. sessionKey and
 * sessionError come from direct children of Session, and callsign is an ordered list of name/value
 * pairs from the children of every Callsign element. Each case feeds one body to a fresh delegate
 * and compares all three outputs. Parsing is lenient: names match case-sensitively whatever the
 * root is called, text that is not XML leaves everything empty, and a document broken partway
 * keeps what came before the break. Later tests check that runaway entity expansion stops the
 * parse and that external entities are not read.
 */
#include "client/xml_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include <unistd.h>

namespace vok {
namespace {

// An empty key or error means the element was absent, not present with empty text.
struct Case {
  const char* what;
  std::string body;
  std::optional<std::string> key;
  std::optional<std::string> error;
  Pairs pairs;
};

const std::optional<std::string> none;

// Wraps elements in an XML declaration and the VOKDatabase root.
std::string doc(const std::string& inner) { return "<?xml version=\"1.0\"?><VOKDatabase>" + inner + "</VOKDatabase>"; }

// Keeps the text up to and including marker, like a body cut off in transit. With marker
// "<name>Exa", the result ends inside the name element.
std::string cutAfter(const std::string& text, std::string_view marker) {
  return text.substr(0, text.find(marker) + marker.size());
}

TEST(XMLDelegate, GathersKeyErrorAndCallsignChildren) {
  const Case cases[] = {
      {"key trimmed of spaces and line breaks", doc("<Session><Key>  abc123 \n\t</Key></Session>"), "abc123", none, {}},
      {"empty key present", doc("<Session><Key></Key></Session>"), "", none, {}},
      {"error trimmed, unicode spaces too", doc("<Session><Error>\xE2\x80\x83No \n</Error></Session>"), none, "No", {}},
      {"key and error; later error wins",
       doc("<Session><Key>k</Key><Error>first</Error><Error>second</Error></Session>"), "k", "second", {}},
      {"other children of Session change nothing", doc("<Session><GMTime>now</GMTime><Remark>x</Remark></Session>"),
       none, none, {}},
      {"key outside Session is a pair inside Callsign", doc("<Callsign><Key>k</Key></Callsign>"), none, none,
       {{"Key", "k"}}},
      {"key deeper than Session's child is ignored", doc("<Session><Wrap><Key>k</Key></Wrap></Session>"), none, none,
       {}},
      {"repeated names kept in order", doc("<Callsign><A>1</A><B>2</B><A>3</A></Callsign>"), none, none,
       {{"A", "1"}, {"B", "2"}, {"A", "3"}}},
      {"values untrimmed, empty child kept", doc("<Callsign><name>  Pat </name><email/><x></x></Callsign>"), none,
       none, {{"name", "  Pat "}, {"email", ""}, {"x", ""}}},
      {"entity and character references join into one value",
       doc("<Callsign><name>Smith &amp; Sons</name><city>Z&#252;rich &lt;1&gt;</city></Callsign>"), none, none,
       {{"name", "Smith & Sons"}, {"city", "Z\xC3\xBCrich <1>"}}},
      {"names are case-sensitive",
       doc("<session><Key>a</Key></session><Session><key>b</key><ERROR>c</ERROR></Session><callsign><x>1</x></callsign>"),
       none, none, {}},
      {"nested child of Callsign keeps only the text after its last inner tag",
       doc("<Callsign><addr><line>1 Main St</line>tail</addr></Callsign>"), none, none, {{"addr", "tail"}}},
      {"children of every Callsign go into one list",
       doc("<Callsign><a>1</a></Callsign><Session><Key>k</Key></Session><Callsign><b>2</b></Callsign>"), "k", none,
       {{"a", "1"}, {"b", "2"}}},
      {"root name plays no part", "<Other><Session><Key>k</Key></Session></Other>", "k", none, {}},
      {"whitespace between elements reaches no pair", doc("<Callsign>\n  <a>1</a>\n  <b>2</b>\n</Callsign>"), none,
       none, {{"a", "1"}, {"b", "2"}}},
      {"comments and CDATA contribute nothing",
       doc("<Callsign><a>x<!-- c -->y</a><b><![CDATA[raw]]></b><c>1<?pi data?>2</c></Callsign>"), none, none,
       {{"a", "xy"}, {"b", ""}, {"c", "12"}}},
      {"attributes and namespaces are ignored",
       doc("<Callsign xmlns:q=\"urn:x\"><q:a q:t=\"1\">v</q:a></Callsign>"), none, none, {{"q:a", "v"}}},
      {"empty body", "", none, none, {}},
      {"plain text", "Service unavailable, try again later", none, none, {}},
      {"HTML error page", "<html><body><h1>502 Bad Gateway</h1></body></html>", none, none, {}},
      {"cut off after two children",
       cutAfter(doc("<Callsign><call>N0CALL</call><fname>Pat</fname><name>Example</name></Callsign>"), "<name>Exa"),
       none, none,
       {{"call", "N0CALL"}, {"fname", "Pat"}}},
      {"broken mid-document keeps what came before",
       doc("<Session><Key>k</Key></Session><Callsign><a>1</a><b>2</c></Callsign>"), "k", none, {{"a", "1"}}},
      {"undefined entity ends the parse", doc("<Callsign><a>1</a><b>&nbsp;</b><c>3</c></Callsign>"), none, none,
       {{"a", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XMLDelegate d;
    // Each case gets a fresh delegate, so nothing carries over from an earlier body.
    d.parse(c.body);
    EXPECT_EQ(d.sessionKey, c.key);
    EXPECT_EQ(d.sessionError, c.error);
    EXPECT_EQ(d.callsign, c.pairs);
  }
}

// Twelve entities each refer ten times to the one before, over a 32-byte base, and name uses the
// last of them. The parse must stop there yet keep the key and the call pair read earlier, with
// grid lost.
TEST(XMLDelegate, EntityBombEndsTheParseAndKeepsWhatCameBefore) {
  std::string body =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE VOKDatabase [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n";
  std::string prev = "a";
  for (int i = 1; i <= 12; ++i) {
    std::string name = "e" + std::to_string(i);
    body += "<!ENTITY " + name + " \"";
    for (int j = 0; j < 10; ++j) body += "&" + prev + ";";
    body += "\">\n";
    prev = name;
  }
  // 32 * 10^12 bytes if expanded.
  body += "]>\n<VOKDatabase><Session><Key>k</Key></Session><Callsign><call>N0CALL</call><name>&" + prev +
          ";</name><grid>EM29</grid></Callsign></VOKDatabase>";
  XMLDelegate d;
  d.parse(body);
  EXPECT_EQ(d.sessionKey, "k");
  EXPECT_EQ(d.callsign, (Pairs{{"call", "N0CALL"}}));
}

// An ordinary internal entity still expands, so the stop in the test above does not block normal
// DOCTYPE use.
TEST(XMLDelegate, SmallInternalEntitiesStillExpand) {
  XMLDelegate d;
  d.parse("<!DOCTYPE x [<!ENTITY club \"Radio Club\">]><x><Callsign><name>&club; East</name></Callsign></x>");
  EXPECT_EQ(d.callsign, (Pairs{{"name", "Radio Club East"}}));
}

// Writes a temporary file and refers to it through both an external general entity and an external
// parameter entity. The file's text must not appear, the reference expands to nothing so a is
// "[]", and parsing goes on to b.
TEST(XMLDelegate, NeverLoadsExternalEntities) {
  auto path = std::filesystem::temp_directory_path() / ("vok-xml-" + std::to_string(::getpid()) + ".txt");
  { std::ofstream(path) << "SECRET-FILE-CONTENT"; }
  std::string uri = "file://" + path.string();
  XMLDelegate d;
  d.parse("<?xml version=\"1.0\" standalone=\"no\"?><!DOCTYPE x [<!ENTITY ext SYSTEM \"" + uri +
          "\"><!ENTITY % pe SYSTEM \"" + uri + "\"> %pe;]><x><Callsign><a>[&ext;]</a><b>2</b></Callsign></x>");
  std::filesystem::remove(path);
  for (const auto& [name, value] : d.callsign) {
    EXPECT_EQ(value.find("SECRET"), std::string::npos) << name;
  }
  EXPECT_EQ(d.callsign, (Pairs{{"a", "[]"}, {"b", "2"}}));
}

}  // namespace
}  // namespace vok
