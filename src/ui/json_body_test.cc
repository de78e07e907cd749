// Strict decoding of request bodies: one JSON value and nothing after it.
#include "ui/json_body.h"

#include <string>

#include <gtest/gtest.h>

namespace tarnel::ui {
namespace {

// One row of the table below. The error is matched as a part of the message, so the rows for
// syntax errors pin only the "json: " prefix and leave the parser's own wording open.
struct BodyCase {
  const char* name;
  std::string body;
  std::string error;  // a part of the message; empty when the body decodes
};

// The refused rows reach each of the three ways DecodeBody fails: the parse itself, text after the
// first value, and a repeated key.
TEST(DecodeBody, Cases) {
  const BodyCase cases[] = {
      {"an object", R"({"Choice":"merged"})", ""},
      {"white space around it", " \r\n\t{\"a\":[1,2]}\n ", ""},
      {"two objects", R"({"a":1}{"a":2})", "expected a single JSON value"},
      {"two objects on two lines", "{\"a\":1}\n{\"a\":2}\n", "expected a single JSON value"},
      {"junk after the object", R"({"a":1} x)", "expected a single JSON value"},
      {"two numbers", "1 2", "expected a single JSON value"},
      {"an empty body", "", "json: "},
      {"white space only", "  \n", "json: "},
      {"a syntax error", R"({"a":})", "json: "},
      {"a cut object", R"({"a":1)", "json: "},
      // A key given twice would be decoded as its last value, with the
      // first one silently dropped.
      {"a key twice", R"({"Choice":"take-local","Choice":"take-remote"})", R"(json: duplicate field "Choice")"},
      {"a key twice, once escaped", R"({"ID":"root","\u0049D":"x"})", R"(json: duplicate field "ID")"},
      {"a key twice deep inside", R"({"Rule":{"Fields":[{"Name":"a","Name":"b"}]}})",
       R"(json: duplicate field "Name")"},
      {"a key twice, apart", R"({"a":1,"b":{"c":[]},"a":1})", R"(json: duplicate field "a")"},
      {"one key in sibling objects", R"({"a":{"x":1},"b":{"x":2},"c":[{"x":1},{"x":2}]})", ""},
      {"one key at every depth", R"({"x":{"x":{"x":1}}})", ""},
      {"an empty key once", R"({"":1})", ""},
      {"an empty key twice", R"({"":1,"":2})", R"(json: duplicate field "")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodeBody(c.body);
    if (c.error.empty()) {
      // The message is evaluated only if the expectation fails, so error() is not asked of a
      // result that holds a value.
      EXPECT_TRUE(got.has_value()) << got.error().message;
    } else {
      // Fatal because the next line reads error(), which needs a failed result; the cases after
      // this one are then not run.
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().message.find(c.error), std::string::npos) << got.error().message;
    }
  }
}

// Looks at the returned value, which the table does not: markup inside a string arrives unchanged.
TEST(DecodeBody, KeepsTheValue) {
  auto got = DecodeBody(R"({"ID":"root","Choice":"take-local","XML":"<x/>"})");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)["Choice"], "take-local");
  EXPECT_EQ((*got)["XML"], "<x/>");
}

}  // namespace
}  // namespace tarnel::ui
