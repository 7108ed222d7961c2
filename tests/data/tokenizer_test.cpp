/*
 * Drives Tokenizer with the font-description keyword and operator tables through numbers and their
 * suffix markers, floats, words, strings, character constants, comments, operator matching,
 * push-back, line and column counting, and error reports. Lex calls GetToken until the end token
 * or a TokenizerError and keeps the error code and message, so most cases reduce to a list of
 * token codes. Line and column counters belong to each tokenizer. Errors are appended to
 * error_text under the name of the innermost context, except errors that carry their own text.
 */
#include "data/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using pv::Token;
using pv::Tokenizer;
using pv::TokenizerError;

// The tables the font description parser uses.
const std::vector<pv::TokenTableRow> kFontKeywords = {
    {"BOLD", 10}, {"ITALIC", 11}, {"UNDERLINE", 12}, {"SEMIBOLD", 13},
    {"STRIKEOUT", 14}, {"NORMAL", 15}, {"N", 18}, {"NAME", 18},
};
// The keywords N and NAME share code 18, so either spelling gives the same token.
const std::vector<pv::TokenTableRow> kFontOperators = {{",", 16}, {"+", 17}, {"=", 19}};

struct Lexed {
    std::vector<Token> tokens;  // up to and including the end token
    int error = 0;              // error code when one was thrown, else 0
    std::string error_message;
};

// The guard stops at 1000 tokens, so a tokenizer that never returns the end token cannot hang the
// test. The error stays 0 when nothing is thrown.
Lexed Lex(const std::string& text, std::vector<pv::TokenTableRow> ops = kFontOperators) {
    Tokenizer t(text, kFontKeywords, std::move(ops));
    Lexed out;
    try {
        for (int guard = 0; guard < 1000; ++guard) {
            out.tokens.push_back(t.GetToken());
            if (out.tokens.back().code == pv::kTokenEnd) break;
        }
    } catch (const TokenizerError& e) {
        out.error = e.code();
        out.error_message = e.message();
    }
    return out;
}

std::vector<int> Codes(const Lexed& l) {
    std::vector<int> codes;
    for (const Token& t : l.tokens) codes.push_back(t.code);
    return codes;
}

struct NumberCase {
    const char* text;
    int64_t value;  // expected value when error == 0
    int error;
};

// Markers come off the end one at a time, in the fixed order L, k, U, b. In "3kU" the k has
// already been checked before U is removed, so the k stays in the digits and the number is
// rejected. In "4194304k", 4194304 x 1024 is 2^32, one past the largest value accepted.
TEST(Tokenizer, NumbersAndTheirMarkers) {
    const NumberCase cases[] = {
        {"0", 0, 0},
        {"42", 42, 0},
        {"0x1F", 31, 0},
        {"0xff", 255, 0},
        {"0x1b", 27, 0},  // b is a hex digit here, not the binary marker
        {"11b", 3, 0},
        {"4k", 4096, 0},
        {"12L", 12, 0},
        {"12U", 12, 0},
        {"3UkL", 3072, 0},  // markers come off in the order L, k, U, b
        {"3kU", 0, 4103},
        {"4294967295", 4294967295LL, 0},
        {"0xFFFFFFFF", 0xFFFFFFFFLL, 0},
        {"2b", 0, 4104},
        {"0x1G", 0, 4105},
        {"0x", 0, 4105},
        {"12a", 0, 4103},
        {"1_0", 0, 4103},
        {"4294967296", 0, 4106},
        {"0x100000000", 0, 4106},
        {"4194304k", 0, 4106},
        {"99999999999999999999999", 0, 4106},
    };
    // Only successful cases check tokens: exactly one integer followed by the end token.
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        Lexed l = Lex(c.text);
        EXPECT_EQ(l.error, c.error);
        if (c.error == 0) {
            ASSERT_EQ(l.tokens.size(), 2u);
            EXPECT_EQ(l.tokens[0].code, pv::kTokenInteger);
            EXPECT_EQ(l.tokens[0].value, c.value);
            EXPECT_EQ(l.tokens[1].code, pv::kTokenEnd);
        }
    }
}

TEST(Tokenizer, FloatsAndTheirErrors) {
    // A float stops at the comma, which becomes operator 16, and the 10 after it is a separate
    // integer.
    Lexed l = Lex("3.25,10");
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(Codes(l), (std::vector<int>{pv::kTokenFloat, 16, pv::kTokenInteger, pv::kTokenEnd}));
    EXPECT_DOUBLE_EQ(l.tokens[0].float_value, 3.25);
    EXPECT_DOUBLE_EQ(Lex("0.05").tokens[0].float_value, 0.05);

    EXPECT_EQ(Lex("3.x").error, pv::kErrTextGiven);
    EXPECT_EQ(Lex("3.x").error_message, "Couldn't convert number to float");
    EXPECT_EQ(Lex("3.").error, pv::kErrTextGiven);
    // A point after a hexadecimal number is just the next operator run.
    Lexed hex = Lex("0x10.5", {{",", 16}, {".", 20}});
    ASSERT_EQ(hex.error, 0);
    EXPECT_EQ(Codes(hex), (std::vector<int>{pv::kTokenInteger, 20, pv::kTokenInteger, pv::kTokenEnd}));
    // 100 digits pass the number check but not the float conversion's.
    Lexed big = Lex(std::string(100, '0') + ".5");
    EXPECT_EQ(big.error, pv::kErrTextGiven);
    EXPECT_EQ(big.error_message, "Programmer Fault -- Found number > 99 chars.  Report to Vantorel.");
    EXPECT_EQ(Lex(std::string(101, '0')).error, 4103);
}

TEST(Tokenizer, FontSpecsAsTokenStreams) {
    struct Case {
        const char* text;
        std::vector<int> codes;
    };
    // Words come back upper-cased, and keywords match in any case ("underline", "n"). Comments are
    // skipped, leaving a, b and d. Adjacent strings join into one string token, and '' is a
    // character constant of value 0.
    const Case cases[] = {
        {"Arial,10 bold", {pv::kTokenWord, 16, pv::kTokenInteger, 10, pv::kTokenEnd}},
        {"Arial,12,normal", {pv::kTokenWord, 16, pv::kTokenInteger, 16, 15, pv::kTokenEnd}},
        {",+", {16, 17, pv::kTokenEnd}},
        {"name=Big +Bold ITALIC underline STRIKEOUT semibold n",
         {18, 19, pv::kTokenWord, 17, 10, 11, 12, 14, 13, 18, pv::kTokenEnd}},
        {"  \t\r\n ", {pv::kTokenEnd}},
        {"", {pv::kTokenEnd}},
        {"Courier New", {pv::kTokenWord, pv::kTokenWord, pv::kTokenEnd}},
        {"a/*x\ny*/b//c\nd", {0, 0, 0, pv::kTokenEnd}},
        {"'A' ''", {pv::kTokenInteger, pv::kTokenInteger, pv::kTokenEnd}},
        {"\"ab\"  \"cd\" x", {pv::kTokenString, pv::kTokenWord, pv::kTokenEnd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Lexed l = Lex(c.text);
        EXPECT_EQ(l.error, 0) << l.error_message;
        EXPECT_EQ(Codes(l), c.codes);
    }
    Lexed l = Lex("Arial,10 bold");
    EXPECT_EQ(l.tokens[0].text, "ARIAL");
    EXPECT_EQ(l.tokens[2].value, 10);
    Lexed s = Lex("\"ab\"  \"cd\"");
    EXPECT_EQ(s.tokens[0].text, "abcd");
    Lexed ch = Lex("'A' ''");
    EXPECT_EQ(ch.tokens[0].value, 'A');
    EXPECT_EQ(ch.tokens[1].value, 0);
}

TEST(Tokenizer, LexicalErrors) {
    struct Case {
        const char* text;
        int error;
    };
    const Case cases[] = {
        {"Arial // comment with no line feed", 4098},
        {"Arial /* never closed", 4098},
        {"\"open string", 4099},
        {"\"line\nbreak\"", 4101},
        {"\"cr\rbreak\"", 4101},
        {"Arial ! bold", 4102},
        {"Arial ? bold", 4102},
        {"caf\xc3\xa9", 4102},
        {"Arial ; bold", 4108},  // an operator character the table lacks
        {"'A", pv::kErrTextGiven},
        {"'AB'", pv::kErrTextGiven},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Lex(c.text).error, c.error);
    }
    // 200 characters is the longest word accepted; 201 gives error 3, as do an over-long string or
    // a run of 201 operator characters.
    EXPECT_EQ(Lex(std::string(201, 'a')).error, 3);
    EXPECT_EQ(Lex(std::string(200, 'a')).error, 0);
    EXPECT_EQ(Lex("\"" + std::string(201, 'a') + "\"").error, 3);
    EXPECT_EQ(Lex(std::string(201, ',')).error, 3);
    // No operator table at all: every operator is a bad token.
    EXPECT_EQ(Lex(",", {}).error, 4108);
}

// "<=<==" splits into "<=", "<=", "=": at each point the first table row that is a prefix of the
// rest wins, not the longest.
TEST(Tokenizer, OperatorsMatchByPrefixInTableOrder) {
    std::vector<pv::TokenTableRow> ops = {{"<=", 1}, {"<", 2}, {"=", 3}};
    Lexed l = Lex("<=<==", ops);
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(Codes(l), (std::vector<int>{1, 1, 3, pv::kTokenEnd}));
    // A shorter operator listed first wins over a longer one.
    Lexed s = Lex("<=", {{"<", 2}, {"<=", 1}, {"=", 3}});
    EXPECT_EQ(Codes(s), (std::vector<int>{2, 3, pv::kTokenEnd}));
}

TEST(Tokenizer, PushBackReturnsTheSameToken) {
    Tokenizer t("Arial,12", kFontKeywords, kFontOperators);
    EXPECT_EQ(t.GetToken().code, pv::kTokenWord);
    Token comma = t.GetToken();
    // After PushBack, the next GetToken returns the same token again, with the same code and
    // column, and the stream then goes on to the 12.
    t.PushBack();
    Token again = t.GetToken();
    EXPECT_EQ(again.code, comma.code);
    EXPECT_EQ(again.column, comma.column);
    EXPECT_EQ(t.GetToken().value, 12);
}

// Lines and columns count from zero. "  two" starts at column 2, and y in "x,  y" at column 4.
TEST(Tokenizer, LinesAndColumnsArePerTokenizer) {
    Tokenizer a("one\n  two", kFontKeywords, kFontOperators);
    EXPECT_EQ(a.GetToken().line, 0);
    const Token& two = a.GetToken();
    EXPECT_EQ(two.line, 1);
    EXPECT_EQ(two.column, 2);
    // A second tokenizer starts at line 0, column 0 whatever the first saw.
    Tokenizer b("x,  y", kFontKeywords, kFontOperators);
    EXPECT_EQ(b.GetToken().line, 0);
    b.GetToken();
    const Token& y = b.GetToken();
    EXPECT_EQ(y.line, 0);
    EXPECT_EQ(y.column, 4);
    EXPECT_EQ(a.line(), 1);

    // Two tokenizers on two threads never disturb each other's counters.
    auto run = [](int lines, std::vector<int>* seen) {
        std::string text;
        for (int i = 0; i < lines; ++i) text += "word\n";
        Tokenizer t(text, kFontKeywords, kFontOperators);
        for (;;) {
            const Token& tok = t.GetToken();
            if (tok.code == pv::kTokenEnd) break;
            seen->push_back(tok.line);
        }
    };
    std::vector<int> s1, s2;
    std::thread t1(run, 3000, &s1), t2(run, 3000, &s2);
    t1.join();
    t2.join();
    ASSERT_EQ(s1.size(), 3000u);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(s1[i], i);
    EXPECT_EQ(s1, s2);
}

TEST(Tokenizer, ErrorTextAndReports) {
    Tokenizer t("\n   0x1G", kFontKeywords, kFontOperators);
    try {
        t.GetToken();
        FAIL() << "no error";
    } catch (const TokenizerError& e) {
        EXPECT_EQ(e.code(), 4105);
        EXPECT_EQ(e.line(), 1);
    }
    EXPECT_EQ(t.error_text(), "Error @ [GetNumber()] [L1/W1-ERR_TOKEN_NOT_HEX_NUMBER] Hex number has garbage in it.\n");
    // FormatTokenizerError prints the column plus one (9 as Col 10). A known code gets its text
    // and name over several lines; an unknown code is printed in decimal and hex.
    EXPECT_EQ(pv::FormatTokenizerError(3, 4, 0),
              "Line #4 (col 1):\n--> Input String is too large.\n(error name = err_token_too_large)\n");
    EXPECT_EQ(pv::FormatTokenizerError(4123, 2, 9), "Line #2 (Col 10): Unknown Error #4123 (0x101b).");
    EXPECT_EQ(pv::FormatTokenizerError(4126, 0, 0), "Line #0 (Col 1): Unknown Error #4126 (0x101e).");

    // Errors given as text are thrown but not appended.
    Tokenizer c("'x", kFontKeywords, kFontOperators);
    EXPECT_THROW(c.GetToken(), TokenizerError);
    EXPECT_EQ(c.error_text(), "");

    // A client's own context is used for errors raised directly under it;
    // a nested GetToken reports under its own name.
    Tokenizer d("!", kFontKeywords, kFontOperators);
    {
        Tokenizer::Context ctx(d, "FontTest");
        EXPECT_THROW(d.GetToken(), TokenizerError);
    }
    EXPECT_NE(d.error_text().find("Error @ [GetToken()]"), std::string::npos);
}

TEST(Tokenizer, TextEndsAtAnEmbeddedNul) {
    // The text is ten bytes long with a zero byte inside; tokenizing stops there, so "bold" is
    // never seen.
    std::string text("Arial\0bold", 10);
    Lexed l = Lex(text);
    EXPECT_EQ(Codes(l), (std::vector<int>{pv::kTokenWord, pv::kTokenEnd}));
}

}  // namespace
