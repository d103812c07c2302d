// The JSON reader on inputs the Python layer never passes: bytes that are not UTF-8 (a Python
// str always encodes to valid UTF-8). Decoded names must stay valid UTF-8; skipped members are
// only stepped over.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "schema/schema.hpp"

namespace querywarden {
namespace {

struct Case {
  std::string_view text;
  std::string_view error;  // empty when the text is accepted
};

TEST(SchemaJson, BytesThatAreNotUtf8) {
  const Case cases[] = {
      {"{\"nodes\":{\"\xff\":[]},\"relationships\":{}}",
       "invalid unicode code point at line 1 column 13"},
      {"{\"nodes\":{\"A\":[\"\xc3\"]},\"relationships\":{}}",
       "invalid unicode code point at line 1 column 18"},
      {"{\"nodes\":{\"\xed\xa0\x80\":[]},\"relationships\":{}}",  // an encoded surrogate
       "invalid unicode code point at line 1 column 15"},
      {"{\"x\":\"\xff\",\"nodes\":{},\"relationships\":{}}", ""},
      {"{\"nodes\":{\"\xc3\xa9\xf0\x9f\x98\x80\":[]},\"relationships\":{}}", ""},
      {std::string_view("{\"nodes\":{}\0}", 13), "expected `,` or `}` at line 1 column 12"},
  };
  for (const Case& c : cases) {
    Result<Schema, std::string> result = Schema::from_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << c.text;
    } else {
      ASSERT_FALSE(result.has_value()) << c.text;
      EXPECT_EQ(result.error(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace querywarden
