// libFuzzer target: the tokenizer over arbitrary text, with the font
// description tables and with a wider operator table, checking the
// invariants every caller relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/tokenizer.h"

namespace {

const std::vector<pv::TokenTableRow> kKeywords = {
    {"BOLD", 10}, {"ITALIC", 11}, {"UNDERLINE", 12}, {"SEMIBOLD", 13},
    {"STRIKEOUT", 14}, {"NORMAL", 15}, {"N", 18}, {"NAME", 18},
};
const std::vector<pv::TokenTableRow> kFontOperators = {{",", 16}, {"+", 17}, {"=", 19}};
const std::vector<pv::TokenTableRow> kWideOperators = {
    {"<=", 40}, {">=", 41}, {"<>", 42}, {":=", 43}, {",", 16}, {"+", 17}, {"=", 19}, {"-", 44},
    {"*", 45}, {"/", 46}, {"(", 47}, {")", 48}, {";", 49}, {":", 50}, {".", 51}, {"<", 52}, {">", 53},
};

void Run(std::string_view text, const std::vector<pv::TokenTableRow>& ops) {
    pv::Tokenizer t(text, kKeywords, ops);
    size_t last = 0;
    try {
        for (;;) {
            const pv::Token& tok = t.GetToken();
            if (tok.code == pv::kTokenEnd) break;
            // Every token consumes input, so the loop ends.
            if (t.cursor() <= last || t.cursor() > t.text().size()) abort();
            last = t.cursor();
            if (tok.text.size() > 400) abort();
            if (tok.code == pv::kTokenInteger && (tok.value < 0 || tok.value > 0xFFFFFFFFll)) abort();
            if (tok.line < 0 || tok.column < 0) abort();
        }
    } catch (const pv::TokenizerError& e) {
        std::string report = pv::FormatTokenizerError(e.code(), e.line(), e.column());
        if (report.empty()) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Run(text, kFontOperators);
    Run(text, kWideOperators);
    return 0;
}
