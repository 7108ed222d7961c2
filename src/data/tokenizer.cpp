/*
 * Splits source text into tokens on demand. GetToken skips blanks and comments, then picks a
 * scanner by the first character: word or number, double-quoted string, single-quoted character,
 * or operator run. Keywords and operators come from tables given at construction and are searched
 * in table order. Only Advance moves the position, so every consumed character goes through it to
 * keep line and column right. Errors are thrown from Raise as TokenizerError, and
 * FormatTokenizerError turns a code into a readable report.
 */
#include "data/tokenizer.h"

#include <charconv>
#include <cstdio>

namespace pv::inline data {
namespace {

// Longest word, operator run or string value accepted before kErrTokenTooLarge.
constexpr size_t kMaxLexeme = 200;
// Longest number lexeme, and longest fraction after a decimal point.
constexpr size_t kMaxNumberLexeme = 100;

struct ErrorRow {
    int code;
    const char* message;
};

// Each message starts with a bracketed tag; FormatTokenizerError takes the error name from index 7
// up to the closing ']' and shows the text after it.
constexpr ErrorRow kErrorTable[] = {
    {-4, "[LF/P0-ERR_CLEAN_EXIT] Clean & Safe Exit."},
    {-3, "[LF/W1-ERR_TEMP] Temp Error."},
    {1, "[LF/S0-ERR_CREATE_NODE] Couldn't create a CTree."},
    {2, "[LF/P0-ERR_PARENT_EXISTS] Tried to create a parent node, but parent already exists."},
    {3, "[LF/W1-ERR_TOKEN_TOO_LARGE] Input String is too large."},
    {4098, "[LF/W1-ERR_TOKEN_EOL_INT] Found premature EOF."},
    {4099, "[LF/W1-ERR_TOKEN_STRING_EOF] Couldn't find matching quote in string."},
    {4100, "[LF/W1-ERR_TOKEN_SQUOTE_MISMATCH] Couldn't find mathcing sinqle-quote."},
    {4101, "[LF/W1-ERR_TOKEN_STRING_EOL] Found newline (CR/LF) in string."},
    {4102, "[L1/W1-ERR_TOKEN_UNKNOWN_CHAR] Unrecognized character/garbage in input stream."},
    {4103, "[L1/W1-ERR_TOKEN_NOT_NUMBER] Number has garbage in it."},
    {4104, "[L1/W1-ERR_TOKEN_NOT_BINARY_NUMBER] Apparent Binary Number has garbage in it."},
    {4105, "[L1/W1-ERR_TOKEN_NOT_HEX_NUMBER] Hex number has garbage in it."},
    {4106, "[L1/W1-ERR_TOKEN_NUMBER_TOO_LARGE] Number is too large."},
    {4107, "[LF/S1-ERR_TOKEN_COULDNT_ALLOCATE] Couldn't allocate memory in CToken."},
    {4108, "[L1/W1-ERR_TOKEN_BAD_TOKEN] Couldn't resolve input stream (i.e. bad token)."},
    {4109, "[LF/P0-ERR_TOKEN_BAD_NODE] Couldn't Identify token from Token Translate List (programmer error)."},
    {4110, "[LF/P0-ERR_NODE_BAD_NODE] Couldn't resolve Token->Node (programmer error)."},
    {4111, "[LF/P0-ERR_NODE_MISMATCH] Node Table Mismatch (Programmer Error)."},
    {4112, "[LF/S0-ERR_VAR_ALLOC] Couldn't allocate space for vars (System Error)."},
    {4113, "[LF/U0-ERR_WB_INITIAL_TOKEN] Was expecting Var, Function, Procedure, or Begin to start program."},
    {4114, "[LW/W1-ERR_VAR_IN_VAR] Found Var declaration when already in Var block."},
    {4115, "[LW/W2-ERR_VAR_TOKEN_UNREC] Found Unrecognized text in Var block."},
    {4116, "[LF/W2-ERR_BAR_BAD_VARSTRING] Vars start with numbers or contain certain characers such as '%', '#', '!', etc."},
    {4117, "[LW/W1-ERR_VAR_NUM_START] Variable names cannot start with numbers."},
    {4118, "[LW/W1-ERR_VAR_HIDDEN_CHAR] Variable name contains hidden characters in it."},
    {4119, "[LW/W1-ERR_VAR_OP_IN_VARNAME] Variable name contains illegal character(s)."},
    {4120, "[LW/W1-ERR_VAR_EXPECTED_VDELIM] Expected ':' after variable declaration."},
    {4121, "[LW/W1-ERR_VAR_EXPECTED_TYPE] Expected variable type (i.e. Integer, Long, etc.) after ':'"},
    {4122, "[LW/W1-ERR_EXPECTED_SEMICOLON] Expected semicolon or assignment."},
    {4124, "[LF/W1-ERR_PROG_PAST_DELETE] Passed a cError->Delete()."},
    {4125, "[LF/W1-ERR_PREMATURE_EOF] Premature EOF."},
    {4127, "[LF/W1-ERR_EMPTY_PARENS] Empty Expressions not allowed (i.e. '()')"},
};

// Only ASCII letters, digits and underscore; bytes above 127 are neither word, operator nor blank,
// so they raise kErrUnknownChar.
bool IsWordChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsOperatorChar(unsigned char c) {
    switch (c) {
    case '"': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case '-': case '.': case '/': case ':': case ';':
    case '<': case '=': case '>': case '@': case '[': case ']': case '^': case '{':
    case '|': case '}': case '~':
        return true;
    default:
        return false;
    }
}

// Every byte below '!' counts as blank: space, tab, newline and the other control characters.
bool IsBlank(unsigned char c) { return c < '!'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// ASCII-only case mapping; other bytes are unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

std::string UpperText(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = Upper(c);
    return r;
}

}  // namespace

// Linear search; an unknown code gives an empty view, which FormatTokenizerError reports as an
// unknown error.
std::string_view TokenizerErrorMessage(int code) {
    for (const ErrorRow& row : kErrorTable)
        if (row.code == code) return row.message;
    return {};
}

std::string FormatTokenizerError(int code, int line, int column) {
    std::string_view msg = TokenizerErrorMessage(code);
    char buf[160];
    if (msg.empty()) {
        std::snprintf(buf, sizeof buf, "Line #%d (Col %d): Unknown Error #%d (0x%.4x).", line, column + 1,
                      code, unsigned(code));
        return buf;
    }
    size_t close = msg.find(']');
    std::string_view after = close == std::string_view::npos ? msg : msg.substr(close + 1);
    std::string name;
    // The name is lowercased; a message whose ']' falls at index 7 or earlier gets an empty name.
    if (close != std::string_view::npos && close > 7) {
        name = std::string(msg.substr(7, close - 7));
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    std::snprintf(buf, sizeof buf, "Line #%d (col %d):\n-->", line, column + 1);
    std::string out = buf;
    out += after;
    out += "\n(error name = ";
    out += name;
    out += ")\n";
    return out;
}

// The text is cut at its first zero byte, so nothing after it is ever scanned.
Tokenizer::Tokenizer(std::string_view text, std::vector<TokenTableRow> keywords,
                     std::vector<TokenTableRow> operators)
    : text_(text.substr(0, text.find('\0'))), keywords_(std::move(keywords)), operators_(std::move(operators)) {}

// kErrTextGiven carries its own message and is not added to error_text_; any other code is looked
// up in the table and logged under the last name in contexts_. The thrown line and column are the
// current scan position, which may be past the token's start.
void Tokenizer::Raise(int code, std::string given) {
    std::string message;
    if (code == kErrTextGiven) {
        message = std::move(given);
    } else {
        message = std::string(TokenizerErrorMessage(code));
        error_text_ += "Error @ [";
        error_text_ += contexts_.empty() ? "" : contexts_.back();
        error_text_ += "()] ";
        error_text_ += message;
        error_text_ += '\n';
    }
    throw TokenizerError(code, std::move(message), line_, column_);
}

// At end of text it does nothing, so loops that call it until the end terminate. A newline starts
// column 0 of the next line.
void Tokenizer::Advance() {
    if (pos_ >= text_.size()) return;
    if (text_[pos_] == '\n') {
        ++line_;
        column_ = 0;
    } else {
        ++column_;
    }
    ++pos_;
}

void Tokenizer::SkipBlanksAndComments() {
    for (;;) {
        while (pos_ < text_.size() && IsBlank(static_cast<unsigned char>(text_[pos_]))) Advance();
        // Blanks and both comment kinds may alternate, so the loop repeats until none starts at
        // pos_.
        if (pos_ + 1 < text_.size() && text_[pos_] == '/' && text_[pos_ + 1] == '*') {
            Advance();
            Advance();
            for (;;) {
                // An unterminated block comment moves to the end of the text before raising, so
                // the reported position is the end.
                if (pos_ + 1 >= text_.size()) {
                    while (pos_ < text_.size()) Advance();
                    Raise(kErrPrematureEof);
                }
                if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
                    Advance();
                    Advance();
                    break;
                }
                Advance();
            }
            continue;
        }
        if (pos_ + 1 < text_.size() && text_[pos_] == '/' && text_[pos_ + 1] == '/') {
            while (pos_ < text_.size() && text_[pos_] != '\n') Advance();
            // A line comment must end with a newline; one that runs to the end of the text raises
            // kErrPrematureEof.
            if (pos_ >= text_.size()) Raise(kErrPrematureEof);
            continue;
        }
        return;
    }
}

// With pushed_back_ set, the previous token is returned again as it was. Otherwise token_ is reset
// and refilled, so the returned reference holds only until the next call.
const Token& Tokenizer::GetToken() {
    Context ctx(*this, "GetToken");
    if (pushed_back_) {
        pushed_back_ = false;
        return token_;
    }
    SkipBlanksAndComments();
    token_ = Token{};
    token_.line = line_;
    token_.column = column_;
    // Line and column are taken before scanning, so they name the token's first character.
    token_start_ = pos_;
    if (pos_ >= text_.size()) {
        token_.code = kTokenEnd;
        return token_;
    }
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    // A word starting with a digit is a number; this length check runs before ScanNumber's own,
    // tighter limit.
    if (IsWordChar(c)) {
        size_t end = pos_;
        while (end < text_.size() && IsWordChar(static_cast<unsigned char>(text_[end]))) ++end;
        std::string_view lexeme = std::string_view(text_).substr(pos_, end - pos_);
        if (lexeme.size() > kMaxLexeme) Raise(kErrTokenTooLarge);
        if (IsDigit(c)) {
            ScanNumber(lexeme);
            return token_;
        }
        while (pos_ < end) Advance();
        token_.code = kTokenWord;
        // Keyword match ignores case and the first matching row wins; unmatched words are
        // kTokenWord. Either way the text is uppercase, so "begin" gives "BEGIN".
        for (const TokenTableRow& row : keywords_) {
            if (EqualNoCase(row.text, lexeme)) {
                token_.code = row.code;
                break;
            }
        }
        token_.text = UpperText(lexeme);
        return token_;
    }
    if (c == '"') {
        ScanString();
        return token_;
    }
    if (c == '\'') {
        ScanCharLiteral();
        return token_;
    }
    if (IsOperatorChar(c)) {
        ScanOperator();
        return token_;
    }
    Raise(kErrUnknownChar);
}

// The run stops at a quote, so strings and character literals always start tokens of their own.
void Tokenizer::ScanOperator() {
    size_t end = pos_;
    while (end < text_.size()) {
        unsigned char ch = static_cast<unsigned char>(text_[end]);
        if (!IsOperatorChar(ch) || ch == '"' || ch == '\'') break;
        ++end;
    }
    std::string_view run = std::string_view(text_).substr(pos_, end - pos_);
    if (run.size() > kMaxLexeme) Raise(kErrTokenTooLarge);
    // The first row that is a prefix of the run wins and only its characters are consumed. If ":"
    // is listed before ":=", the input ":=" scans as ":" and then "=".
    for (const TokenTableRow& row : operators_) {
        if (!row.text.empty() && row.text.size() <= run.size() && run.substr(0, row.text.size()) == row.text) {
            token_.code = row.code;
            token_.text = std::string(row.text);
            for (size_t i = 0; i < row.text.size(); ++i) Advance();
            return;
        }
    }
    Raise(kErrBadToken);
}

// No escape sequences: the value is the raw bytes between the quotes.
void Tokenizer::ScanString() {
    Context ctx(*this, "GetString");
    std::string value;
    for (;;) {
        Advance();  // the opening quote
        for (;;) {
            if (pos_ >= text_.size()) Raise(kErrStringEof);
            char ch = text_[pos_];
            if (ch == '\n' || ch == '\r') Raise(kErrStringEol);
            if (ch == '"') break;
            value += ch;
            if (value.size() > kMaxLexeme) Raise(kErrTokenTooLarge);
            Advance();
        }
        Advance();  // the closing quote
        // Another quoted part after blanks continues the same string.
        size_t look = pos_;
        while (look < text_.size() && IsBlank(static_cast<unsigned char>(text_[look]))) ++look;
        // Blanks include newlines, so "ab" with "cd" on the next line gives the single string
        // "abcd"; a comment in between ends the string. The length limit applies to the joined
        // value.
        if (look < text_.size() && text_[look] == '"') {
            while (pos_ < look) Advance();
            continue;
        }
        break;
    }
    token_.code = kTokenString;
    token_.text = std::move(value);
}

// '' gives the integer 0; 'a' gives 97 with text "A". Anything else, such as 'ab' or a quote at
// the end of the text, raises "Invalid character.".
void Tokenizer::ScanCharLiteral() {
    Advance();  // the opening quote
    if (pos_ < text_.size() && text_[pos_] == '\'') {
        Advance();
        token_.code = kTokenInteger;
        token_.value = 0;
        return;
    }
    if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\'') Raise(kErrTextGiven, "Invalid character.");
    token_.code = kTokenInteger;
    token_.value = static_cast<unsigned char>(text_[pos_]);
    token_.text = std::string(1, Upper(text_[pos_]));
    Advance();
    Advance();
}

// Suffixes are stripped from the end in a fixed order, L, then k (times 1024), then U, then b
// (binary, not after 0x), and only in lexemes of two or more characters. Only a lowercase 0x marks
// hexadecimal.
void Tokenizer::ScanNumber(std::string_view lexeme) {
    Context ctx(*this, "GetNumber");
    if (lexeme.size() > kMaxNumberLexeme) Raise(kErrNotNumber);
    std::string_view digits = lexeme;
    bool hex = false, binary = false;
    uint64_t multiplier = 1;
    if (digits.size() >= 2) {
        if (digits[0] == '0' && digits[1] == 'x') {
            hex = true;
            digits.remove_prefix(2);
        }
        // Because of this order, "4kL" gives 4096, while "4kU" leaves "4k" and raises
        // kErrNotNumber.
        if (!digits.empty() && digits.back() == 'L') digits.remove_suffix(1);
        if (!digits.empty() && digits.back() == 'k') {
            multiplier = 1024;
            digits.remove_suffix(1);
        }
        if (!digits.empty() && digits.back() == 'U') digits.remove_suffix(1);
        // A final b is a hexadecimal digit in a hexadecimal number.
        if (!hex && !digits.empty() && digits.back() == 'b') {
            binary = true;
            digits.remove_suffix(1);
        }
    }
    constexpr uint64_t kLimit = 0xFFFFFFFFull;
    uint64_t value = 0;
    // A lexeme with no digits left, such as "0x" or "0xL", raises here.
    if (digits.empty()) Raise(hex ? kErrNotHex : kErrNotNumber);
    for (char ch : digits) {
        unsigned digit;
        if (hex) {
            if (ch >= '0' && ch <= '9') digit = unsigned(ch - '0');
            else if (ch >= 'A' && ch <= 'F') digit = unsigned(ch - 'A' + 10);
            else if (ch >= 'a' && ch <= 'f') digit = unsigned(ch - 'a' + 10);
            else Raise(kErrNotHex);
            value = value * 16 + digit;
        } else if (binary) {
            if (ch < '0' || ch > '1') Raise(kErrNotBinary);
            value = value * 2 + unsigned(ch - '0');
        } else {
            if (ch < '0' || ch > '9') Raise(kErrNotNumber);
            value = value * 10 + unsigned(ch - '0');
        }
        // Checked after every digit, so value stays far below the 64-bit range; 0xFFFFFFFF is
        // accepted and 0x100000000 is not.
        if (value > kLimit) Raise(kErrNumberTooLarge);
    }
    // The multiplier comes after the digit loop, so "4194304k" is refused here although its digits
    // fit.
    value *= multiplier;
    if (value > kLimit) Raise(kErrNumberTooLarge);

    // Kept so a float's full spelling can be read back from the source.
    size_t number_start = pos_;
    for (size_t i = 0; i < lexeme.size(); ++i) Advance();
    token_.code = kTokenInteger;
    token_.value = int64_t(value);
    token_.text = UpperText(lexeme);

    // A plain decimal number followed directly by a point is a floating-point
    // number; the digits after the point must form an integer of their own.
    bool plain_decimal = !hex && !binary && multiplier == 1 && digits.size() == lexeme.size();
    if (!plain_decimal || pos_ >= text_.size() || text_[pos_] != '.') return;
    if (lexeme.size() > 99) Raise(kErrTextGiven, "Programmer Fault -- Found number > 99 chars.  Report to Vantorel.");
    Advance();  // the point
    size_t frac_end = pos_;
    while (frac_end < text_.size() && IsWordChar(static_cast<unsigned char>(text_[frac_end]))) ++frac_end;
    std::string_view fraction = std::string_view(text_).substr(pos_, frac_end - pos_);
    bool fraction_ok = !fraction.empty() && fraction.size() <= kMaxNumberLexeme;
    for (char ch : fraction) fraction_ok = fraction_ok && IsDigit(static_cast<unsigned char>(ch));
    if (!fraction_ok) Raise(kErrTextGiven, "Couldn't convert number to float");
    while (pos_ < frac_end) Advance();
    std::string_view whole = std::string_view(text_).substr(number_start, pos_ - number_start);
    double d = 0;
    // Parses the source spelling such as "12.50"; value keeps the integer part 12 and text holds
    // the full spelling.
    auto res = std::from_chars(whole.data(), whole.data() + whole.size(), d);
    if (res.ec != std::errc()) Raise(kErrTextGiven, "Couldn't convert number to float");
    token_.code = kTokenFloat;
    token_.float_value = d;
    token_.value = int64_t(value);
    token_.text = std::string(whole);
}

}  // namespace pv::data
