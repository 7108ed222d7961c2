// A small table-driven tokenizer: words, numbers, operators, quoted strings
// and character literals, with line and column counting and a numbered error
// table. Each client hands in its own keyword and operator tables; the font
// description parser of the window library is the one client in this program.
//
// Every tokenizer owns its own line and column counters, so any number of
// them may run at the same time on different threads.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace pv::inline data {

// Token codes the tokenizer produces itself. Keyword and operator codes come
// from the client's tables and may overlap these.
inline constexpr int kTokenWord = 0;      // a word that is not a keyword
inline constexpr int kTokenInteger = 9;   // integers and character literals
inline constexpr int kTokenFloat = 10;    // decimal number with a fraction
inline constexpr int kTokenString = 35;   // a double-quoted string literal
inline constexpr int kTokenEnd = 36;      // end of the text

// Error codes (see TokenizerErrorMessage for the texts).
inline constexpr int kErrTextGiven = -2;          // message carried with the error
inline constexpr int kErrTokenTooLarge = 3;
inline constexpr int kErrPrematureEof = 4098;     // comment running into the end
inline constexpr int kErrStringEof = 4099;
inline constexpr int kErrStringEol = 4101;
inline constexpr int kErrUnknownChar = 4102;
inline constexpr int kErrNotNumber = 4103;
inline constexpr int kErrNotBinary = 4104;
inline constexpr int kErrNotHex = 4105;
inline constexpr int kErrNumberTooLarge = 4106;
inline constexpr int kErrBadToken = 4108;

// One row of a keyword or operator table. Keywords are compared ignoring
// case; operators are matched as prefixes of an operator run, in table order.
struct TokenTableRow {
    std::string_view text;
    int code;
};

struct Token {
    int code = kTokenEnd;
    int64_t value = 0;       // integers and character literals
    double float_value = 0;  // floating-point numbers
    int line = 0;            // where the token started
    int column = 0;
    int type_index = -1;
    std::string text;        // upper-cased (strings: as written)
};

// Thrown by GetToken. `code` is a number of the error table (or -2 with the
// message carried in `message`).
class TokenizerError : public std::exception {
public:
    TokenizerError(int code, std::string message, int line, int column)
        : code_(code), message_(std::move(message)), line_(line), column_(column) {}
    const char* what() const noexcept override { return message_.c_str(); }
    int code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    int line() const noexcept { return line_; }
    int column() const noexcept { return column_; }

private:
    int code_;
    std::string message_;
    int line_;
    int column_;
};

// The table message of an error code, or an empty text for a code the table
// does not hold.
std::string_view TokenizerErrorMessage(int code);

// The formatted report of an error at a line and column counter:
//   "Line #3 (col 5):\n--> Number has garbage in it.\n(error name = err_token_not_number)\n"
// Codes outside the table: "Line #3 (Col 5): Unknown Error #4123 (0x101b)."
std::string FormatTokenizerError(int code, int line, int column);

class Tokenizer {
public:
    // The tables must outlive the tokenizer; the text is copied.
    Tokenizer(std::string_view text, std::vector<TokenTableRow> keywords,
              std::vector<TokenTableRow> operators);

    // The next token. Throws TokenizerError; after an error the tokenizer
    // stands where the error was found.
    const Token& GetToken();
    // The next GetToken returns the last token again.
    void PushBack() { pushed_back_ = true; }

    // Counters as they stand now (line feeds seen, characters since the last
    // line feed).
    int line() const { return line_; }
    int column() const { return column_; }
    // Byte offset of the read cursor and of the start of the last token.
    size_t cursor() const { return pos_; }
    size_t token_start() const { return token_start_; }
    std::string_view text() const { return text_; }

    // "Error @ [GetToken()] ..." lines of every error raised so far.
    const std::string& error_text() const { return error_text_; }
    // The report of an error code at the current counters.
    std::string Report(int code) const { return FormatTokenizerError(code, line_, column_); }

    // Named error contexts nest; an error is reported under the innermost.
    class Context {
    public:
        Context(Tokenizer& t, const char* name) : t_(t) { t_.contexts_.push_back(name); }
        ~Context() { t_.contexts_.pop_back(); }
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;

    private:
        Tokenizer& t_;
    };

private:
    [[noreturn]] void Raise(int code, std::string given = {});
    void SkipBlanksAndComments();
    void Advance();  // consume one character, counting lines and columns
    void ScanNumber(std::string_view lexeme);
    void ScanOperator();
    void ScanString();
    void ScanCharLiteral();

    std::string text_;
    std::vector<TokenTableRow> keywords_;
    std::vector<TokenTableRow> operators_;
    size_t pos_ = 0;
    size_t token_start_ = 0;
    int line_ = 0;
    int column_ = 0;
    bool pushed_back_ = false;
    Token token_;
    std::string error_text_;
    std::vector<const char*> contexts_;
};

}  // namespace pv::data
