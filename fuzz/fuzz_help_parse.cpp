// libFuzzer target: the help document compiler over arbitrary text. A text
// either fails with a message or compiles to byte code that follows the
// grammar the layout reads: tables of one row of cells, operands complete,
// classes and pictures in range, text bytes never equal to an opcode unless
// escaped, and the end marker last.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "data/help_document.h"

namespace {

using namespace pv::help_op;

// Picture names passed to ParseHelp. A kImage operand indexes this list, so 0 to 2 pass and 3 or
// more abort.
const std::vector<std::string> kPictures = {"logo.bmp", "bullet.bmp", "toolstrip.bmp"};

// Walks the byte code once from pos 0 and aborts at the first byte that breaks the grammar.
// classes is the document's class count, which bounds class operands.
struct Checker {
    const std::vector<uint8_t>& code;
    size_t classes;
    size_t pos = 0;

    // Reading past the end aborts, so a truncated operand or a missing end marker is caught here
    // rather than read out of range.
    uint8_t Next() {
        if (pos >= code.size()) abort();
        return code[pos++];
    }
    // pos advances only after ReadHelpWord reports that a full two-byte word was read.
    uint16_t Word() {
        uint16_t v = 0;
        if (!pv::ReadHelpWord(code, pos, &v)) abort();
        pos += 2;
        return v;
    }
    void Class() {
        if (Next() != kClass) abort();
        const uint16_t c = Word();
        // kHelpNoClass passes whatever the count. Otherwise, with 2 classes, operands 0 and 1 pass
        // and 2 aborts.
        if (c != pv::kHelpNoClass && c >= classes) abort();
    }
    // A cell has a fixed prefix (width, height, a zero reserved word and a class), then content up
    // to kCellEnd.
    void Cell() {
        if (Next() != kWidth) abort();
        if (Word() > pv::kHelpMaxCellSize) abort();
        if (Next() != kHeight) abort();
        if (Word() > pv::kHelpMaxCellSize) abort();
        if (Next() != kReserved || Word() != 0) abort();
        Class();
        for (;;) {
            const uint8_t op = Next();
            switch (op) {
            case kCellEnd: return;
            case kTextEnd: case kBreak: case kNbsp: break;
            // An escape may only carry a byte in the opcode range, since it exists to let text
            // hold such a byte.
            case kEscape: {
                const uint8_t b = Next();
                if (b < kSpanStart || b > kTitleEnd) abort();
                break;
            }
            case kImage:
                if (Word() >= kPictures.size()) abort();
                break;
            case kSpanStart: case kEmStart: case kUlStart: case kLiStart: case kPStart: case kStrongStart:
                Class();
                break;
            case kSpanEnd: case kEmEnd: case kUlEnd: case kLiEnd: case kPEnd: case kStrongEnd: break;
            default:
                // Any other byte is text. Control bytes below 32 and unescaped opcodes abort.
                if (op < 32 || (op >= kSpanStart && op <= kTitleEnd)) abort();
            }
        }
    }
    void Run() {
        // The title is optional and may appear only at the very start. Its bytes follow the same
        // text rules as cell content.
        if (pos < code.size() && code[pos] == kTitleStart) {
            ++pos;
            for (;;) {
                const uint8_t b = Next();
                if (b == kTitleEnd) break;
                if (b == kEscape) {
                    const uint8_t e = Next();
                    if (e < kSpanStart || e > kTitleEnd) abort();
                } else if (b < 32 || (b >= kSpanStart && b <= kTitleEnd)) {
                    abort();
                }
            }
        }
        // After the title come tables until kEnd. Each table has a class, exactly one kRow, at
        // least one cell, then kTableEnd.
        for (;;) {
            const uint8_t op = Next();
            if (op == kEnd) break;
            if (op != kTable) abort();
            Class();
            if (Next() != kRow) abort();
            int cells = 0;
            for (uint8_t c = Next(); c != kRowEnd; c = Next()) {
                if (c != kCell) abort();
                Cell();
                ++cells;
            }
            // An empty row aborts, as does a second row, since kTableEnd must follow kRowEnd.
            if (cells == 0 || Next() != kTableEnd) abort();
        }
        // kEnd must be the last byte; trailing bytes abort.
        if (pos != code.size()) abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const pv::HelpParseResult r = pv::ParseHelp(text, kPictures);
    if (!r.ok) {
        // A failure must explain itself and leave no code behind.
        if (r.message.empty() || !r.document.code.empty()) abort();
        return 0;
    }
    if (r.document.classes.size() > pv::kHelpMaxClasses) abort();
    for (const pv::HelpClass& c : r.document.classes)
        if (c.name.size() > pv::kHelpMaxClassName) abort();
    Checker{r.document.code, r.document.classes.size()}.Run();
    (void)pv::HelpTitle(r.document.code);
    // The scales 0 to 2 are exercised only for faults; the results are discarded.
    for (int s = 0; s < 3; ++s) (void)pv::ScaleHelpClasses(r.document.classes, s);
    return 0;
}
