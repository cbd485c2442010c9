// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "Json.h"

namespace {

// Each case pairs raw input bytes with the exact JSON literal expected for them, surrounding
// quotes included; `name` becomes the suffix of the generated test's name.
struct JsonCase {
    const char* name;
    std::string text, json;
};

class JsonStrings : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonStrings, EscapeWhatJsonForbidsAndKeepTheRest)
{
    EXPECT_EQ(JsonString(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonStrings,
    testing::Values(JsonCase{"Japanese", "第二部オープニング", "\"第二部オープニング\""},
                    JsonCase{"QuoteAndBackslash", "say \"C:\\disc\"", "\"say \\\"C:\\\\disc\\\"\""},
                    JsonCase{"NamedControls", "a\nb\tc\rd\be\ff", "\"a\\nb\\tc\\rd\\be\\ff\""},
                    JsonCase{"OtherControls", std::string("\x01\x1f\0z", 4), "\"\\u0001\\u001f\\u0000z\""},
                    JsonCase{"SlashAndDelete", "a/b\x7f", "\"a/b\x7f\""},
                    JsonCase{"Empty", "", "\"\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
