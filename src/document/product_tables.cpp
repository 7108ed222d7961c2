#include "document/product_tables.h"

namespace pv::inline document {

void BuildProductTables(ProductTables& t) {
    for (int a = 0; a < 256; ++a) {
        const int k = 255 - a;  // row k of Q uses the weight 255 - k
        for (int b = 0; b < 256; ++b) {
            // Single precision: for every a and b this gives exactly a * b / 255
            // rounded down (double precision falls one short for 12 pairs, such
            // as 51 x 155). The values are never negative, so the conversion
            // truncates toward zero.
            const float frac = float(b) / 255.0f;
            const uint8_t v = uint8_t(int(frac * float(a)));
            t.p[size_t(a) * 256 + size_t(b)] = v;
            t.q[size_t(k) * 256 + size_t(b)] = v;
        }
        t.identity[size_t(a)] = uint8_t(a);
    }
}

void BuildByteMinMaxTables(ByteMinMaxTables& t) {
    for (int i = 0; i < 65536; ++i) {
        const int lo = i & 0xFF, hi = i >> 8;
        t.smaller[size_t(i)] = uint8_t(lo < hi ? lo : hi);
        t.larger[size_t(i)] = uint8_t(lo < hi ? hi : lo);
    }
}

const ProductTables& SharedProductTables() {
    static const ProductTables* tables = [] {
        auto* t = new ProductTables;
        BuildProductTables(*t);
        return t;
    }();
    return *tables;
}

const ByteMinMaxTables& SharedByteMinMaxTables() {
    static const ByteMinMaxTables* tables = [] {
        auto* t = new ByteMinMaxTables;
        BuildByteMinMaxTables(*t);
        return t;
    }();
    return *tables;
}

}  // namespace pv::document
