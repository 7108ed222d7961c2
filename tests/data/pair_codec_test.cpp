/*
 * Tests the pair codec: CompressPairCodes output must expand back byte for byte through
 * ExpandPairCodes, and it must shrink repetitive text. Stream builds packed streams by hand so
 * that each header field and code can be set to any value, including values that must be refused.
 * In a stream, codes below the symbol count stand for symbols, and code symbol_count + k stands
 * for pair k, which is two codes expanded in order. The hostile cases check that cycles,
 * out-of-range codes, wrong lengths, too little input and output above kPairCodecMaxOutput are
 * each refused with an error text.
 */
#include "data/pair_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A packed stream written field by field, so hostile cases can set any field.
struct Stream {
    uint32_t width = 8;
    uint32_t symbol_width = 0;  // as stored: 0 means 8
    uint32_t symbol_count = 0;  // as stored: 0 means 256
    uint32_t pair_count = 0;
    uint32_t out_len = 0;
    std::vector<uint32_t> symbols;
    std::vector<uint32_t> pairs;  // two codes per pair
    uint32_t code_count = 0;
    std::vector<uint32_t> codes;

    Bytes Encode() const {
        Bytes out;
        uint32_t acc = 0;
        unsigned fill = 0;
        // Writes the low n bits of v most significant bit first, and pushes a byte each time eight
        // bits have been collected.
        auto put = [&](unsigned n, uint64_t v) {
            for (unsigned i = n; i-- > 0;) {
                acc = (acc << 1) | ((v >> i) & 1u);
                if (++fill == 8) {
                    out.push_back(static_cast<uint8_t>(acc));
                    acc = fill = 0;
                }
            }
        };
        const unsigned sw = symbol_width ? symbol_width : 8;
        put(8, width);
        // This field has only three bits, so 7 is the largest width that can be written and 0
        // stands for 8.
        put(3, symbol_width);
        put(8, symbol_count);
        put(16, pair_count);
        put(32, out_len);
        put(8, 0xA5);  // reserved, ignored
        for (uint32_t s : symbols) put(sw, s);
        for (uint32_t p : pairs) put(width, p);
        put(32, code_count);
        for (uint32_t c : codes) put(width, c);
        // The last partial byte is filled with zero bits at the low end. Valid() takes 139 bits,
        // so it ends with five padding bits.
        if (fill) out.push_back(static_cast<uint8_t>(acc << (8 - fill)));
        return out;
    }
};

// "ab" = pair 0, "abab" = pair 1; codes: pair 1, symbol a -> "ababa".
Stream Valid() {
    // Symbols 'a' and 'b' are codes 0 and 1. Pair 0 = (0, 1) is "ab" and is code 2, and pair 1 =
    // (2, 2) is "abab" and is code 3. The codes {3, 0} then give "abab" followed by "a", five
    // bytes.
    Stream s;
    s.width = 3;
    s.symbol_width = 7;
    s.symbol_count = 2;
    s.symbols = {'a', 'b'};
    s.pair_count = 2;
    s.pairs = {0, 1, 2, 2};
    s.out_len = 5;
    s.code_count = 2;
    s.codes = {3, 0};
    return s;
}

std::string Expand(const Bytes& packed, std::string* error = nullptr) {
    auto out = pv::ExpandPairCodes(packed, error);
    // A refused stream turns into a string that no valid case expands to, so the comparisons stay
    // simple.
    if (!out) return "<refused>";
    return std::string(out->begin(), out->end());
}

// A help document the size of the real ones, with the usual repetition of
// style names, tags and words.
std::string HelpLikeHtml(size_t target) {
    std::string html =
        "<html><head><title>Levels</title>\n<style type=\"text/css\">\n"
        ".styleHeading {\n\tfont-size: 16px;\n\tfont-weight: bold;\n\tcolor: #FFD070;\n}\n"
        ".styleBody {\n\tfont-size: 12px;\n\tcolor: #C0C0C0;\n\tbackground-color: #18224D;\n}\n"
        "</style></head><body>\n";
    const char* words[] = {"the", "slider", "moves", "shadows", "highlights", "of", "picture", "and",
                           "click", "Accept", "to", "keep", "change", "colour", "brightness", "tone"};
    // The seed is fixed, so the document and the size it compresses to are the same on every run.
    // The loop stops only after a whole table, so the result can run past target.
    uint32_t r = 12345;
    int row = 0;
    while (html.size() < target) {
        html += "<table class=\"styleBody\"><tr><td style=\"width:" + std::to_string(200 + row % 7 * 40) +
                "px; height:20px\" class=\"styleBody\"><p class=\"styleHeading\">Step " + std::to_string(row) +
                "</p>\n";
        for (int w = 0; w < 40; ++w) {
            r = r * 1103515245u + 12345u;
            html += words[(r >> 16) % 16];
            html += (r >> 8) % 11 == 0 ? ".&nbsp; " : " ";
        }
        html += "<br><img src=\"bullet.bmp\"></td></tr></table>\n";
        ++row;
    }
    return html + "</body></html>\n";
}

TEST(PairCodec, RoundTripsExactly) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    Bytes noise(5000);
    uint32_t r = 7;
    for (auto& b : noise) b = static_cast<uint8_t>((r = r * 1664525u + 1013904223u) >> 24);
    Bytes bitmap = ToBytes("BM");
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 300; ++x) bitmap.push_back(static_cast<uint8_t>(x / 10 + y));
    Bytes low_values(3000);  // symbols of fewer than 8 bits
    for (size_t i = 0; i < low_values.size(); ++i) low_values[i] = static_cast<uint8_t>(i * i % 13);
    std::string abc;
    for (int i = 0; i < 2000; ++i) abc += "abcabd";

    const struct {
        const char* name;
        Bytes text;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"one zero byte", {0}},
        {"all byte values", all},
        {"incompressible", noise},
        {"long run", Bytes(100000, 'a')},
        {"odd run", Bytes(7, 0xFF)},
        {"repetitive", ToBytes(abc)},
        {"bitmap", bitmap},
        {"small symbol values", low_values},
        {"html", ToBytes(HelpLikeHtml(100000))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packed = pv::CompressPairCodes(c.text);
        std::string error;
        const auto back = pv::ExpandPairCodes(packed, &error);
        ASSERT_TRUE(back.has_value()) << error;
        EXPECT_EQ(*back, c.text);
    }
}

TEST(PairCodec, CompressesRepetitiveText) {
    const Bytes html = ToBytes(HelpLikeHtml(100000));
    // The bounds are a third of the size for the help-like page, and under 1000 bytes for 100000
    // copies of one byte.
    EXPECT_LT(pv::CompressPairCodes(html).size(), html.size() / 3);
    const Bytes run(100000, 'a');
    EXPECT_LT(pv::CompressPairCodes(run).size(), 1000u);
    // Text without repetition grows by little more than the header.
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    EXPECT_LT(pv::CompressPairCodes(all).size(), 2 * 256u + 32);
}

TEST(PairCodec, ExpandsHandWrittenStreams) {
    EXPECT_EQ(Expand(Valid().Encode()), "ababa");

    // A pair may refer to a later pair as long as nothing refers back.
    Stream forward = Valid();
    // Pair 0 is (3, 3), code 3 twice, which is pair 1 twice. Pair 1 is (0, 1), "ab". So code 2
    // expands to "abab".
    forward.pairs = {3, 3, 0, 1};  // pair 0 = pair 1 twice, pair 1 = "ab"
    forward.out_len = 6;
    forward.codes = {2, 1, 0};  // "abab" "b" "a"
    forward.code_count = 3;
    forward.out_len = 6;
    EXPECT_EQ(Expand(forward.Encode()), "ababba");

    // Symbol count 0 means 256 symbols and symbol width 0 means 8 bits; extra
    // bits after the last code are ignored.
    Stream full;
    // Nine bits are one more than the 256 symbol codes need. The symbol table is reversed, so code
    // 0 gives 0xFF, code 255 gives 0x00 and code 1 gives 0xFE.
    full.width = 9;
    for (uint32_t i = 0; i < 256; ++i) full.symbols.push_back(255 - i);
    full.codes = {0, 255, 1};
    full.code_count = 3;
    full.out_len = 3;
    Bytes packed = full.Encode();
    packed.push_back(0xFF);
    EXPECT_EQ(Expand(packed), std::string("\xFF\x00\xFE", 3));
}

TEST(PairCodec, LongChainsExpandWithoutRecursion) {
    // pair k = pair k-1 followed by a symbol: a chain 60000 deep.
    Stream s;
    // Seventeen bits hold the largest code, 2 + 59999 = 60001.
    s.width = 17;
    s.symbol_width = 7;
    s.symbol_count = 2;
    s.symbols = {'x', 'y'};
    s.pair_count = 60000;
    s.pairs = {0, 1};
    for (uint32_t k = 1; k < s.pair_count; ++k) s.pairs.insert(s.pairs.end(), {2 + k - 1, k % 2});
    s.codes = {2 + s.pair_count - 1, 2 + s.pair_count - 1};
    s.code_count = 2;
    // Pair k is k + 2 bytes long, so the last pair is 60001 bytes, and two copies of it make
    // 120002 bytes.
    s.out_len = 2 * (s.pair_count + 1);
    const auto out = pv::ExpandPairCodes(s.Encode());
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), s.out_len);
    EXPECT_EQ((*out)[0], 'x');
    EXPECT_EQ((*out)[1], 'y');
    // Index 60000 is the last byte of the first copy, the symbol of pair 59999, 59999 % 2 = 1,
    // which is 'y'. Index 60001 starts the second copy.
    EXPECT_EQ((*out)[60000], 'y');  // the second copy repeats the first
    EXPECT_EQ((*out)[60001], 'x');
}

TEST(PairCodec, RefusesHostileStreams) {
    struct Case {
        const char* name;
        Stream s;
    };
    std::vector<Case> cases;
    auto with = [&](const char* name, auto change) {
        Stream s = Valid();
        change(s);
        cases.push_back({name, s});
    };
    // Pair 0 = (3, 0) refers to pair 1, and pair 1 = (2, 1) refers back to pair 0.
    with("cycle through two pairs", [](Stream& s) { s.pairs = {3, 0, 2, 1}; });
    with("pair refers to itself", [](Stream& s) { s.pairs = {0, 1, 3, 0}; });
    with("unused pair refers to itself", [](Stream& s) {
        s.pair_count = 3;
        // Pair 2 is code 4 and refers to itself. No code uses it, and it is still refused.
        s.pairs = {0, 1, 2, 2, 4, 4};
        s.width = 3;
    });
    // With two symbols and two pairs, only codes 0 to 3 exist, so 4 is out of range.
    with("pair half out of range", [](Stream& s) { s.pairs = {0, 4, 2, 2}; });
    with("code out of range", [](Stream& s) { s.codes = {3, 4}; });
    // The codes expand to five bytes, so declaring six or four is refused either way.
    with("declared length too long", [](Stream& s) { s.out_len = 6; });
    with("declared length too short", [](Stream& s) { s.out_len = 4; });
    with("huge declared length", [](Stream& s) { s.out_len = 0xFFFFFFFFu; });
    with("just above the cap", [](Stream& s) { s.out_len = uint32_t(pv::kPairCodecMaxOutput + 1); });
    with("code width 0", [](Stream& s) {
        s.width = 0;
        s.pairs.clear();
        s.pair_count = 0;
        s.codes.clear();
        s.code_count = 0xFFFFFFFFu;
    });
    with("code width above 32", [](Stream& s) { s.width = 33; });
    // Only two codes are written; a third code could come only from the padding bits.
    with("more codes than bits", [](Stream& s) { s.code_count = 3; });
    with("huge code count", [](Stream& s) { s.code_count = 0xFFFFFFFFu; });
    with("too many codes for the length", [](Stream& s) {
        s.codes = {0, 0, 0, 0, 0, 0};
        s.code_count = 6;
    });
    // 40 pairs each doubling the one before: 2^40 bytes from one code.
    with("exponential expansion", [](Stream& s) {
        s.width = 8;
        s.pair_count = 40;
        s.pairs = {0, 1};
        for (uint32_t k = 1; k < 40; ++k) s.pairs.insert(s.pairs.end(), {2 + k - 1, 2 + k - 1});
        // Code 41 is pair 39, and pair k is 2^(k+1) bytes long. The declared 1000 is far below
        // what the code expands to.
        s.codes = {41};
        s.code_count = 1;
        s.out_len = 1000;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(pv::ExpandPairCodes(c.s.Encode(), &error).has_value());
        EXPECT_FALSE(error.empty());
    }

    // Every proper prefix of a valid stream is refused (the last byte holds
    // only the final code's bits, so dropping it loses data).
    const Bytes good = Valid().Encode();
    // n runs from 0 up to one byte short of the full stream, so each cut point is tried, including
    // an empty input.
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(pv::ExpandPairCodes(std::span<const uint8_t>(good.data(), n)).has_value());
    }
    const Bytes html = pv::CompressPairCodes(ToBytes(HelpLikeHtml(5000)));
    // The cut points are empty input, points inside the header, half the stream and one byte short
    // of the full stream.
    for (size_t n : {size_t(0), size_t(5), size_t(9), size_t(10), html.size() / 2, html.size() - 1})
        EXPECT_FALSE(pv::ExpandPairCodes(std::span<const uint8_t>(html.data(), n)).has_value()) << n;
}

TEST(PairCodec, RefusesTextAboveTheCap) {
    std::vector<uint8_t> big(static_cast<size_t>(pv::kPairCodecMaxOutput) + 1);
    // Compression refuses input longer than kPairCodecMaxOutput by throwing, so anything it writes
    // stays within what expansion accepts.
    EXPECT_THROW(pv::CompressPairCodes(big), std::length_error);
}

}  // namespace
