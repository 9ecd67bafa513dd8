/*
 * Runs report::ParseJson over a table of texts, each marked as accepted or refused. A refused text
 * must leave a problem that contains " at byte ". An accepted one must give the listed type. The
 * one Object case also has its members walked: their values are checked, and Names() must give
 * them in the order they were written.
 */
#include "app/ReportJson.h"

#include <gtest/gtest.h>

using report::Json;
using report::ParseJson;

TEST(Json, ReadsWhatTheGrammarAllowsAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool valid;
        Json::Type type;
        const char* string;  // a String's bytes, or the first member's for an Object
    };
    // Refused cases carry Type::Null and an empty string only to fill the row; the loop skips to
    // the next case before reading them.
    const Case cases[] = {
        {R"( {"a" : "x", "b":[true, null, -0.5e+3, {}]} )", true, Json::Type::Object, "x"},
        {R"("tab\there \"quoted\" back\\slash\/")", true, Json::Type::String, "tab\there \"quoted\" back\\slash/"},
        {R"("\u00e9 \ud83c\udfb5")", true, Json::Type::String, "\xc3\xa9 \xf0\x9f\x8e\xb5"},
        {R"("a\udcff\udc80b")", true, Json::Type::String,
         "a\xff\x80"
         "b"},
        {R"("\u0001\n")", true, Json::Type::String, "\x01\n"},
        {"[]", true, Json::Type::Array, ""},
        {R"({"a":1,})", false, Json::Type::Null, ""},
        {"\"a\tb\"", false, Json::Type::Null, ""},
        {"01", false, Json::Type::Null, ""},
        {"1.", false, Json::Type::Null, ""},
        {R"("\udc00")", false, Json::Type::Null, ""},
        {R"("\ud800")", false, Json::Type::Null, ""},
        {R"("\ud800\u0041")", false, Json::Type::Null, ""},
        {R"("\x41")", false, Json::Type::Null, ""},
        {R"({"a":1} {"b":2})", false, Json::Type::Null, ""},
        {"[1 2]", false, Json::Type::Null, ""},
        {"nul", false, Json::Type::Null, ""},
        {R"("unended)", false, Json::Type::Null, ""},
        {"", false, Json::Type::Null, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Json value;
        std::string problem;
        // ASSERT returns from the whole test body, so a wrong verdict ends the test and the cases
        // after it do not run.
        ASSERT_EQ(ParseJson(c.text, &value, &problem), c.valid) << problem;
        if (!c.valid) {
            EXPECT_NE(problem.find(" at byte "), std::string::npos) << problem;
            continue;
        }
        EXPECT_EQ(value.type, c.type);
        if (c.type == Json::Type::String) {
            EXPECT_EQ(value.text, c.string);
        }
        if (c.type == Json::Type::Object) {
            // Find gives a null pointer for an absent name, so the ASSERTs guard each dereference
            // that follows.
            ASSERT_NE(value.Find("a"), nullptr);
            EXPECT_EQ(value.Find("a")->text, c.string);
            const Json* b = value.Find("b");
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(b->items.size(), 4u);
            EXPECT_TRUE(b->items[0].boolean);
            EXPECT_EQ(b->items[1].type, Json::Type::Null);
            // Traced: -0.5e+3 is -0.5 times 1000, which is -500; a double holds this exactly, so
            // an exact comparison is used.
            EXPECT_EQ(b->items[2].number, -500.0);
            EXPECT_EQ(b->items[3].type, Json::Type::Object);
            EXPECT_EQ(value.Names(), (std::vector<std::string>{"a", "b"}));
        }
    }
}
