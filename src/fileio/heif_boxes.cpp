/*
 * Reads the ISO box structure of a HEIF file without decoding any picture, to learn every item's
 * declared size before a decoder allocates memory. ReadHeifLayout finds the first top-level "meta"
 * box and reads its pitm, iinf, iloc, iprp and iref children into a Parsed scratch record. It then
 * joins the property associations to the "ispe" sizes and reads each grid item's descriptor, which
 * yields a HeifLayout. CheckHeifLayout judges that layout: every item size and grid output against
 * kMaxImageSide, the primary's longer side plus tileRoom, and a pixel budget from the file size,
 * and every grid's tiles against its output. All reads go through Reader, which bounds each one by
 * the end of its box.
 */
#include "fileio/heif_boxes.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/sys/checked_size.h"

namespace pv::inline fileio {
namespace {

// Bounds-checked big-endian reading over [at, end).
class Reader {
public:
    // Read takes 0 to 8 bytes; 0 bytes succeeds and sets v to 0, which iloc relies on for fields
    // of size 0. Reads advance only within the range, so at_ never passes end_.
    Reader(const uint8_t* data, uint64_t at, uint64_t end) : data_(data), at_(at), end_(end) {}
    bool Read(int bytes, uint64_t& v) {
        if (bytes < 0 || bytes > 8 || end_ - at_ < uint64_t(bytes)) return false;
        v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | data_[at_++];
        return true;
    }
    bool Skip(uint64_t n) {
        if (end_ - at_ < n) return false;
        at_ += n;
        return true;
    }
    uint64_t at() const { return at_; }
    uint64_t end() const { return end_; }

private:
    const uint8_t* data_;
    uint64_t at_;
    uint64_t end_;
};

// The type is kept null-terminated, and `end` is one past the box's last byte.
struct Box {
    char type[5] = {0, 0, 0, 0, 0};
    uint64_t body = 0;  // first byte after the header
    uint64_t end = 0;
};

// The next box in [at, end); false when the header is cut short or the box
// runs past the end.
bool NextBox(const uint8_t* data, uint64_t& at, uint64_t end, Box& box) {
    // `at` is changed only on success, and only to the byte after the box.
    Reader r(data, at, end);
    uint64_t size = 0;
    if (!r.Read(4, size)) return false;
    if (end - r.at() < 4) return false;
    std::memcpy(box.type, data + r.at(), 4);
    // Cannot fail, since the 4 bytes were checked just above.
    r.Skip(4);
    // Size 1 means a 64-bit size follows the type; size 0 means the box runs to the end of the
    // enclosing range.
    if (size == 1) {
        if (!r.Read(8, size)) return false;
    } else if (size == 0) {
        size = end - at;
    }
    // The size must cover the header itself, 8 or 16 bytes, and must stay inside the range. A box
    // at 100 with size 8 has body and end both at 108.
    if (size < r.at() - at || size > end - at) return false;
    box.body = r.at();
    box.end = at + size;
    at = box.end;
    return true;
}

bool Is(const Box& b, const char* type) { return std::memcmp(b.type, type, 4) == 0; }

// Scratch built up while reading meta. Slots of ispe are property index minus one: {0, 0} for
// properties that are not ispe, and {UINT32_MAX, UINT32_MAX} for an ispe declaring a zero side.
struct Parsed {
    std::map<uint32_t, HeifItemInfo> items;
    std::vector<std::pair<uint32_t, uint32_t>> ispe;  // property index (1-based) order
    std::map<uint32_t, std::vector<uint32_t>> assoc;  // item -> property indices
    struct Extent {
        int method = 0;
        uint64_t offset = 0, length = 0;
    };
    std::map<uint32_t, std::vector<Extent>> extents;
    uint64_t idatBody = 0, idatEnd = 0;
    bool haveIdat = false;
};

// Creates the item on first use and stamps its id, so an item named only by iloc, iref or ipma
// still gets an entry.
HeifItemInfo& Item(Parsed& p, uint32_t id) {
    HeifItemInfo& it = p.items[id];
    it.id = id;
    return it;
}

bool ReadIinf(const uint8_t* d, const Box& b, Parsed& p) {
    Reader r(d, b.body, b.end);
    uint64_t vf = 0, count = 0;
    // The item count is 16 bits in version 0 and 32 bits otherwise; it is not used further, since
    // the loop goes by the child boxes.
    if (!r.Read(4, vf) || !r.Read((vf >> 24) == 0 ? 2 : 4, count)) return false;
    uint64_t at = r.at();
    Box infe;
    while (at < b.end) {
        if (!NextBox(d, at, b.end, infe)) return false;
        if (!Is(infe, "infe")) continue;
        Reader e(d, infe.body, infe.end);
        uint64_t ivf = 0, id = 0, protection = 0;
        if (!e.Read(4, ivf)) return false;
        const uint64_t version = ivf >> 24;
        if (version < 2) continue;  // no item type in the old form
        // Version 2 has a 16-bit item id and later versions a 32-bit one; the 4-byte item type
        // follows the protection index.
        if (!e.Read(version == 2 ? 2 : 4, id) || !e.Read(2, protection) || e.end() - e.at() < 4) return false;
        std::memcpy(Item(p, uint32_t(id)).type, d + e.at(), 4);
    }
    return true;
}

bool ReadIloc(const uint8_t* d, const Box& b, uint64_t fileSize, Parsed& p) {
    Reader r(d, b.body, b.end);
    uint64_t vf = 0, sizes = 0, count = 0;
    if (!r.Read(4, vf) || !r.Read(2, sizes)) return false;
    const uint64_t version = vf >> 24;
    if (version > 2) return false;
    // The nibbles give byte widths; 0x4400 means 4-byte offsets and lengths with no base or index
    // fields.
    const int offsetSize = int(sizes >> 12 & 15), lengthSize = int(sizes >> 8 & 15);
    const int baseSize = int(sizes >> 4 & 15), indexSize = version >= 1 ? int(sizes & 15) : 0;
    for (int s : {offsetSize, lengthSize, baseSize, indexSize})
        if (s != 0 && s != 4 && s != 8) return false;
    // Version 0 has no construction method, so its items keep method 0, data in the file.
    if (!r.Read(version < 2 ? 2 : 4, count)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t id = 0, method = 0, dataRef = 0, base = 0, extents = 0;
        if (!r.Read(version < 2 ? 2 : 4, id)) return false;
        if (version >= 1 && !r.Read(2, method)) return false;
        if (!r.Read(2, dataRef) || !r.Read(baseSize, base) || !r.Read(2, extents)) return false;
        Item(p, uint32_t(id));
        // Extents of no bytes each are all the same one; reading them again
        // and again would only cost time.
        if (offsetSize + lengthSize + indexSize == 0) extents = std::min<uint64_t>(extents, 1);
        uint64_t total = 0;
        for (uint64_t e = 0; e < extents; ++e) {
            uint64_t index = 0, offset = 0, length = 0;
            if (!r.Read(indexSize, index) || !r.Read(offsetSize, offset) || !r.Read(lengthSize, length)) return false;
            // A zero length runs to the end of the file (or of the data box).
            const auto start = CheckedAdd(base, offset);
            if (!start) return false;
            // A zero-length extent whose start is at or past the file's end counts as 0 bytes.
            if (length == 0) length = *start < fileSize ? fileSize - *start : 0;
            // Only a single extent is ever followed; two show there are more.
            auto& kept = p.extents[uint32_t(id)];
            // Only the construction method's low 4 bits are stored.
            if (kept.size() < 2) kept.push_back({int(method & 15), *start, length});
            // The sum saturates at UINT64_MAX instead of wrapping.
            total = CheckedAdd(total, length).value_or(UINT64_MAX);
        }
        p.items[uint32_t(id)].codedBytes = total;
    }
    return true;
}

bool ReadIprp(const uint8_t* d, const Box& b, Parsed& p) {
    uint64_t at = b.body;
    Box child;
    while (at < b.end) {
        if (!NextBox(d, at, b.end, child)) return false;
        if (Is(child, "ipco")) {
            uint64_t pat = child.body;
            Box prop;
            // Property indices count every box in ipco, from 1, matching the 1-based indices of
            // ipma.
            uint32_t index = 0;
            while (pat < child.end) {
                if (!NextBox(d, pat, child.end, prop)) return false;
                ++index;
                if (!Is(prop, "ispe")) continue;
                Reader r(d, prop.body, prop.end);
                uint64_t vf = 0, w = 0, h = 0;
                if (!r.Read(4, vf) || !r.Read(4, w) || !r.Read(4, h)) return false;
                // Growing the vector fills the slots of non-ispe properties before this one with
                // {0, 0}.
                p.ispe.resize(index, {0, 0});
                p.ispe[index - 1] = {uint32_t(w), uint32_t(h)};
                // Marks the slot as a size even for a damaged 0 x 0.
                if (w == 0 || h == 0) p.ispe[index - 1] = {UINT32_MAX, UINT32_MAX};
            }
        } else if (Is(child, "ipma")) {
            Reader r(d, child.body, child.end);
            uint64_t vf = 0, count = 0;
            if (!r.Read(4, vf) || !r.Read(4, count)) return false;
            // Version 1 and later have 32-bit item ids. Flag bit 0 makes each association 2 bytes
            // with a 15-bit index, and otherwise it is 1 byte with a 7-bit index; the masks drop
            // the top bit.
            const bool wideIds = (vf >> 24) >= 1, wideIndex = (vf & 1) != 0;
            for (uint64_t i = 0; i < count; ++i) {
                uint64_t id = 0, n = 0;
                if (!r.Read(wideIds ? 4 : 2, id) || !r.Read(1, n)) return false;
                for (uint64_t k = 0; k < n; ++k) {
                    uint64_t v = 0;
                    if (!r.Read(wideIndex ? 2 : 1, v)) return false;
                    v &= wideIndex ? 0x7FFF : 0x7F;
                    p.assoc[uint32_t(id)].push_back(uint32_t(v));
                }
            }
        }
    }
    return true;
}

bool ReadIref(const uint8_t* d, const Box& b, Parsed& p) {
    Reader r(d, b.body, b.end);
    uint64_t vf = 0;
    if (!r.Read(4, vf)) return false;
    // Item ids are 16 bits in version 0 and 32 bits otherwise.
    const int idBytes = (vf >> 24) == 0 ? 2 : 4;
    uint64_t at = r.at();
    Box ref;
    while (at < b.end) {
        if (!NextBox(d, at, b.end, ref)) return false;
        Reader e(d, ref.body, ref.end);
        uint64_t from = 0, count = 0;
        if (!e.Read(idBytes, from) || !e.Read(2, count)) return false;
        std::vector<uint32_t> to;
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t id = 0;
            if (!e.Read(idBytes, id)) return false;
            to.push_back(uint32_t(id));
        }
        // Only "dimg" references are kept, in file order, as the items a grid is built from; every
        // other reference type is read for bounds only.
        if (Is(ref, "dimg")) {
            auto& tiles = Item(p, uint32_t(from)).tiles;
            tiles.insert(tiles.end(), to.begin(), to.end());
        }
    }
    return true;
}

// The grid descriptor of `item` from its data (in the file or in "idat").
void ReadGrid(const uint8_t* d, uint64_t fileSize, const Parsed& p, HeifItemInfo& item) {
    auto it = p.extents.find(item.id);
    // A grid described by no extent, or by more than one, is left without hasGrid.
    if (it == p.extents.end() || it->second.size() != 1) return;
    const Parsed::Extent& e = it->second.front();
    uint64_t start = 0, end = 0;
    // Method 0 places the data at a file offset, and method 1 places it relative to the body of
    // "idat". Any other method, or method 1 without idat, is not read.
    if (e.method == 0) {
        start = e.offset;
        end = fileSize;
    } else if (e.method == 1 && p.haveIdat) {
        const auto s = CheckedAdd(p.idatBody, e.offset);
        if (!s) return;
        start = *s;
        end = p.idatEnd;
    } else {
        return;
    }
    if (start > end) return;
    // The readable range is cut to the extent's declared length.
    end = std::min(end, start + std::min<uint64_t>(e.length, end - start));
    Reader r(d, start, end);
    uint64_t version = 0, flags = 0, rows = 0, columns = 0, w = 0, h = 0;
    // Rows and columns are stored minus one, so bytes 1 and 2 make a 2 × 3 grid; flag bit 0 makes
    // the output sides 32 bits instead of 16.
    if (!r.Read(1, version) || !r.Read(1, flags) || !r.Read(1, rows) || !r.Read(1, columns)) return;
    const int bytes = (flags & 1) ? 4 : 2;
    if (!r.Read(bytes, w) || !r.Read(bytes, h)) return;
    item.hasGrid = true;
    item.gridRows = uint32_t(rows + 1);
    item.gridColumns = uint32_t(columns + 1);
    item.gridWidth = uint32_t(w);
    item.gridHeight = uint32_t(h);
}

// The decoder keeps its planes in whole coding blocks; a thin picture costs
// as much as one a block tall.
constexpr uint64_t kCodingBlock = 128;
// Example: 1 × 5000 rounds to 128 × 5120.
uint64_t RoundUp(uint64_t v) { return (v + kCodingBlock - 1) / kCodingBlock * kCodingBlock; }

std::string SizeText(uint64_t w, uint64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

}  // namespace

// Linear search; the first item with the id wins.
const HeifItemInfo* HeifLayout::Find(uint32_t id) const {
    for (const HeifItemInfo& it : items)
        if (it.id == id) return &it;
    return nullptr;
}

bool ReadHeifLayout(const uint8_t* data, size_t size, HeifLayout& layout, std::string& why) {
    layout = HeifLayout{};
    // Set up front so that every false return carries a reason; the single case with its own
    // wording replaces it.
    why = "The file structure cannot be read.";
    if (!data) return false;
    uint64_t at = 0;
    Box top;
    Box meta;
    bool haveMeta = false;
    while (at < size) {
        // Only the first top-level meta box is read.
        if (!NextBox(data, at, size, top)) break;  // trailing bytes are the decoder's affair
        if (Is(top, "meta")) {
            meta = top;
            haveMeta = true;
            break;
        }
    }
    // The meta body must at least hold its 4-byte version and flags, which the child scan skips.
    if (!haveMeta || meta.end - meta.body < 4) return false;
    Parsed p;
    uint64_t mat = meta.body + 4;
    Box b;
    std::vector<Box> children;
    // Every child is collected first, so idat's place is known whatever order the children come
    // in.
    while (mat < meta.end) {
        if (!NextBox(data, mat, meta.end, b)) return false;
        children.push_back(b);
        if (Is(b, "idat")) {
            p.haveIdat = true;
            p.idatBody = b.body;
            p.idatEnd = b.end;
        }
    }
    for (const Box& c : children) {
        bool ok = true;
        if (Is(c, "pitm")) {
            Reader r(data, c.body, c.end);
            uint64_t vf = 0, id = 0;
            ok = r.Read(4, vf) && r.Read((vf >> 24) == 0 ? 2 : 4, id);
            // The id is stored even when the read fails, but the failure then ends the whole call.
            layout.primary = uint32_t(id);
        } else if (Is(c, "iinf")) {
            ok = ReadIinf(data, c, p);
        } else if (Is(c, "iloc")) {
            ok = ReadIloc(data, c, size, p);
        } else if (Is(c, "iprp")) {
            ok = ReadIprp(data, c, p);
        } else if (Is(c, "iref")) {
            ok = ReadIref(data, c, p);
        }
        if (!ok) return false;
    }
    for (const auto& [id, props] : p.assoc) {
        HeifItemInfo& it = Item(p, id);
        for (uint32_t index : props)
            if (index >= 1 && index <= p.ispe.size() && p.ispe[index - 1].first != 0) {
                const auto [w, h] = p.ispe[index - 1];
                it.width = w == UINT32_MAX ? 0 : w;
                it.height = h == UINT32_MAX ? 0 : h;
                if (w == UINT32_MAX) {
                    why = "An item of the file has no picture size.";
                    return false;
                }
            }
    }
    // Items come from a map, so the layout lists them in ascending id order.
    for (auto& [id, it] : p.items) {
        if (std::memcmp(it.type, "grid", 4) == 0) ReadGrid(data, size, p, it);
        layout.items.push_back(it);
    }
    why.clear();
    return true;
}

// An empty string means the layout passes, and otherwise the text says why it fails.
std::string CheckHeifLayout(const HeifLayout& layout, uint64_t fileBytes, uint64_t freePixels,
                            uint64_t pixelsPerByte, uint32_t tileRoom) {
    const HeifItemInfo* primary = layout.Find(layout.primary);
    if (!primary) return "The file holds no picture.";
    // The file-size product saturates, so a huge file lifts the budget instead of wrapping it to a
    // small one.
    const uint64_t budget = std::max(freePixels, CheckedMul(fileBytes, pixelsPerByte).value_or(UINT64_MAX));
    // A primary with no ispe size gives 0, which turns off the longer-side test below.
    const uint64_t longest = std::max(primary->width, primary->height);
    for (const HeifItemInfo& it : layout.items) {
        const bool grid = std::memcmp(it.type, "grid", 4) == 0;
        std::vector<std::pair<uint64_t, uint64_t>> sizes;
        if (it.width) sizes.push_back({it.width, it.height});
        // A grid item is checked both at its ispe size and at its descriptor's output size.
        if (it.hasGrid) sizes.push_back({it.gridWidth, it.gridHeight});
        for (const auto& [w, h] : sizes) {
            if (w > kMaxImageSide || h > kMaxImageSide || (longest && std::max(w, h) > longest + tileRoom))
                return "A part of the picture is larger than the picture (" + SizeText(w, h) + " pixels).";
            if (RoundUp(w) * RoundUp(h) > budget)
                return "The file is too small for its picture size (" + SizeText(w, h) + " pixels).";
        }
        if (!grid) continue;
        if (!it.hasGrid) return "A picture grid cannot be read.";
        // gridRows and gridColumns are at least 1 each, so when the count matches, tiles is not
        // empty and front() is valid.
        if (uint64_t(it.gridRows) * it.gridColumns != it.tiles.size())
            return "A picture grid does not have the tiles it declares.";
        const HeifItemInfo* first = layout.Find(it.tiles.front());
        if (!first || first->width == 0) return "A tile of a picture grid has no size.";
        // The tiles must cover the output without a spare row or column: 2 × 3 tiles of 512 × 512
        // need a width from 1025 to 1536 and a height from 513 to 1024.
        const uint64_t tw = first->width, th = first->height;
        // The decoder places every tile at the first one's size.
        if (tw * it.gridColumns < it.gridWidth || th * it.gridRows < it.gridHeight ||
            tw * (it.gridColumns - 1) >= it.gridWidth || th * (it.gridRows - 1) >= it.gridHeight)
            return "The tiles of a picture grid (" + std::to_string(it.gridColumns) + " x " +
                   std::to_string(it.gridRows) + " of " + SizeText(tw, th) + " pixels) do not make up its " +
                   SizeText(it.gridWidth, it.gridHeight) + " pixels.";
    }
    return {};
}

}  // namespace pv::fileio
