/*
 * Tests the DataStore reader against stores built here byte by byte. RawStore holds a plain
 * layout, and Build fills it from members and key/value texts and sets the header through Layout.
 * Encode scrambles the header, tables, pool and member bytes with the library's scramble
 * functions, then seals a check word over every byte after the first four. Each test opens a store
 * from a pointer, a vector or a file and calls LoadStore before any GetText, GetNextText,
 * FindMember or ReadMember. The later tests truncate, damage or falsify the layout and expect
 * kStoreCorrupt with nothing readable.
 */
#include "data/data_store.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using pv::DataStore;
using pv::StoreKeyDomain;

// A store laid out field by field, before scrambling. Build() fills it in
// consistently; hostile cases then change single fields and Encode() seals
// the result with a correct check word, so only the reader's layout checks
// stand between the bad field and a crash.
struct RawStore {
    pv::StoreHeader h;
    std::vector<std::array<uint32_t, 3>> members;  // name offset, size, position
    // Pairs of pool offsets, one key and one value for each text.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // Entries stored back to back, each ending in a zero byte. Members and pairs refer to them by
    // their starting offset.
    std::vector<uint8_t> pool;
    std::vector<uint8_t> data;  // plain member bytes

    // Appends one entry and returns its starting offset. Marked text, or text whose first byte is
    // 0x80 or above, is stored as the marker byte followed by the text scrambled with the marker's
    // offset as key, and the closing zero stays plain. The umlaut key in ThemeStore is stored this
    // way because its first byte is 0xC3.
    uint32_t AddEntry(const std::string& text, bool marked) {
        const auto at = static_cast<uint32_t>(pool.size());
        if (marked || (!text.empty() && static_cast<uint8_t>(text[0]) >= 0x80)) {
            std::vector<uint8_t> t(text.begin(), text.end());
            pv::ScrambleStoreText(t, at, true);
            pool.push_back(pv::kStoreTextMarker);
            pool.insert(pool.end(), t.begin(), t.end());
        } else {
            pool.insert(pool.end(), text.begin(), text.end());
        }
        pool.push_back(0);
        return at;
    }

    // Copies counts and sizes into the header, so it must run after the last entry is added. The 4
    // is the check word and the 48 is the tag plus Encode's eleven header words, then 12 bytes per
    // member and 8 per pair. ThemeStore's 3 members and 8 pairs put the data at 4 + 48 + 36 + 64 +
    // pool size.
    void Layout() {
        h.member_count = static_cast<uint32_t>(members.size());
        h.pair_count = static_cast<uint32_t>(pairs.size());
        h.pool_size = static_cast<uint32_t>(pool.size());
        h.base_offset = static_cast<uint32_t>(4 + 48 + members.size() * 12 + pairs.size() * 8 + pool.size());
        h.data_size = static_cast<uint32_t>(data.size());
        h.store_size = h.base_offset + h.data_size;
    }
};

struct Member {
    std::string name;
    std::vector<uint8_t> bytes;
};
struct Text {
    std::string key;
    std::string value;
    bool marked = false;
};

// Member bytes are laid end to end in the given order, so each position is the sum of the sizes
// before it. In ThemeStore that gives 0 for the bitmap, 9000 for the JPEG-like member and 9300 for
// the empty one. Member names are never marked.
RawStore Build(const std::vector<Member>& members, const std::vector<Text>& texts) {
    RawStore r;
    for (const auto& m : members) {
        const uint32_t name = r.AddEntry(m.name, false);
        r.members.push_back({name, static_cast<uint32_t>(m.bytes.size()), static_cast<uint32_t>(r.data.size())});
        r.data.insert(r.data.end(), m.bytes.begin(), m.bytes.end());
    }
    for (const auto& t : texts) {
        const uint32_t k = r.AddEntry(t.key, t.marked);
        const uint32_t v = r.AddEntry(t.value, t.marked);
        r.pairs.push_back({k, v});
    }
    r.Layout();
    return r;
}

// Little-endian: low byte first.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Encode(const RawStore& r) {
    std::vector<uint8_t> out;
    out.reserve(1024);
    Put32(out, 0);  // check word, filled in last
    for (char c : pv::kStoreTag) out.push_back(static_cast<uint8_t>(c));
    std::vector<uint8_t> words;
    const pv::StoreHeader& h = r.h;
    for (uint32_t w : {h.member_count, h.pair_count, h.pool_size, h.base_offset, h.data_size, h.store_size,
                       h.reserved[0], h.reserved[1], h.reserved[2], h.reserved[3], h.reserved[4]})
        Put32(words, w);
    // The header words share one scramble with domain kHeader and 0 as the last argument. The
    // tables and the pool below pass their own byte length instead.
    pv::ScrambleStoreBytes(words, StoreKeyDomain::kHeader, 0);
    out.insert(out.end(), words.begin(), words.end());

    std::vector<uint8_t> mdir, pdir;
    for (const auto& m : r.members)
        for (uint32_t w : m) Put32(mdir, w);
    for (const auto& [k, v] : r.pairs) {
        Put32(pdir, k);
        Put32(pdir, v);
    }
    std::vector<uint8_t> pool = r.pool;
    pv::ScrambleStoreBytes(mdir, StoreKeyDomain::kMembers, static_cast<uint32_t>(mdir.size()));
    pv::ScrambleStoreBytes(pdir, StoreKeyDomain::kPairs, static_cast<uint32_t>(pdir.size()));
    pv::ScrambleStoreBytes(pool, StoreKeyDomain::kPool, static_cast<uint32_t>(pool.size()));
    out.insert(out.end(), mdir.begin(), mdir.end());
    out.insert(out.end(), pdir.begin(), pdir.end());
    out.insert(out.end(), pool.begin(), pool.end());

    std::vector<uint8_t> data = r.data;
    // Each member's bytes are scrambled in place, keyed by its position. Members a hostile case
    // moved outside data are skipped, so Encode still produces a store to feed the reader. The
    // 64-bit sum keeps position plus size from wrapping.
    for (const auto& m : r.members) {
        const uint64_t pos = m[2], size = m[1];
        if (pos + size <= data.size())
            pv::ScrambleStoreMember(std::span<uint8_t>(data.data() + pos, size), m[2]);
    }
    out.insert(out.end(), data.begin(), data.end());

    // The sum is a plain byte sum, so appending a zero byte leaves it unchanged.
    uint32_t sum = 0;
    for (size_t i = 4; i < out.size(); ++i) sum += out[i];
    const uint32_t check = pv::StoreCheckWord(sum);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(check >> (8 * i));
    return out;
}

// Produces bytes that depend only on n and seed. The i >> 8 term breaks the 256-byte period that 7
// * i alone would have: byte 256 is seed + 1, not seed.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

// Yields 255 bytes, 1 through 255. Zero is left out because entries end at a zero byte.
std::string AllNonZeroBytes() {
    std::string s;
    for (int b = 1; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
}

// A theme-like store: a bitmap spanning several scramble blocks, a JPEG-like
// member, an empty member, texts with sub-keys, a repeated key, marked
// entries and a value holding every non-zero byte.
RawStore ThemeStore() {
    std::vector<uint8_t> bmp = Pattern(9000, 3);
    bmp[0] = 'B';
    bmp[1] = 'M';
    std::vector<uint8_t> jpeg = Pattern(300, 0xFF);
    return Build({{"upperleft.bmp", bmp}, {"start.jpg", jpeg}, {"empty", {}}},
                 {{"CONTROLTHEMEWINDOW:UPPERLEFT", "upperleft.bmp"},
                  {"CONTROLTHEMEBUTTON:RESETTHEMEWINDOW:OFFSETX", "12"},
                  {"TUTORIALS:1:URL", "https://example.invalid/one"},
                  {"TUTORIALS:1:URL", "https://example.invalid/two", true},
                  {"BigHelp:CropInstructions", "Drag a frame.", true},
                  {"BYTES", AllNonZeroBytes()},
                  {"\xC3\x84QUIVALENT", "umlaut key"},
                  {"EMPTYVALUE", ""}});
}

TEST(DataStore, ReadsMembersAndTextsBackFromMemoryAndFile) {
    const RawStore raw = ThemeStore();
    const std::vector<uint8_t> bytes = Encode(raw);

    const auto path = std::filesystem::temp_directory_path() / "pictavio_data_store_test.pvs";
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // All three ways of opening must behave alike, so the checks below run once for each.
    std::vector<DataStore> stores = {DataStore::OpenStore(bytes.data(), bytes.size()),
                                     DataStore::OpenStore(bytes), DataStore::OpenStore(path.string())};
    for (DataStore& st : stores) {
        // Nothing is readable before LoadStore.
        EXPECT_FALSE(st.GetText("CONTROLTHEMEWINDOW", "UPPERLEFT"));
        EXPECT_FALSE(st.FindMember("start.jpg"));
        ASSERT_EQ(st.LoadStore(), pv::kStoreOk);

        EXPECT_EQ(st.GetText("CONTROLTHEMEWINDOW", "UPPERLEFT"), "upperleft.bmp");
        // The two-argument form joins key and sub-key with a colon and finds the same value as the
        // full key.
        EXPECT_EQ(st.GetText("CONTROLTHEMEWINDOW:UPPERLEFT"), "upperleft.bmp");
        EXPECT_EQ(st.GetText("CONTROLTHEMEBUTTON:RESETTHEMEWINDOW", "OFFSETX"), "12");
        EXPECT_EQ(st.GetText("BigHelp", "CropInstructions"), "Drag a frame.");
        EXPECT_EQ(st.GetText("BYTES"), AllNonZeroBytes());
        EXPECT_EQ(st.GetText("\xC3\x84QUIVALENT"), "umlaut key");
        EXPECT_EQ(st.GetText("EMPTYVALUE"), "");
        // Only whole keys match. A leading part, a key one letter short, a value and the empty key
        // all miss.
        for (const char* missing : {"CONTROLTHEMEWINDOW", "CONTROLTHEMEWINDOW:UPPERLEF", "upperleft.bmp", ""})
            EXPECT_FALSE(st.GetText(missing)) << missing;

        // Iteration over a repeated key, and a GetText in between restarting it.
        EXPECT_EQ(st.GetText("TUTORIALS:1", "URL"), "https://example.invalid/one");
        // GetNextText continues after the last hit for the same key and gives nothing after the
        // second hit. The marked repeat is found just like the plain first entry.
        EXPECT_EQ(st.GetNextText("TUTORIALS:1", "URL"), "https://example.invalid/two");
        EXPECT_FALSE(st.GetNextText("TUTORIALS:1", "URL"));
        EXPECT_EQ(st.GetText("TUTORIALS:1:URL"), "https://example.invalid/one");

        for (size_t i = 0; i < raw.members.size(); ++i) {
            // The member name is read as a C string from the plain pool at its offset.
            const std::string name(reinterpret_cast<const char*>(raw.pool.data()) + raw.members[i][0]);
            const auto m = st.FindMember(name);
            ASSERT_TRUE(m) << name;
            EXPECT_EQ(m->size, raw.members[i][1]);
            const auto got = st.ReadMember(*m);
            ASSERT_TRUE(got) << name;
            EXPECT_EQ(*got, std::vector<uint8_t>(raw.data.begin() + m->position,
                                                 raw.data.begin() + m->position + m->size)) << name;
        }
        EXPECT_FALSE(st.FindMember("missing.bmp"));
        EXPECT_FALSE(st.FindMember("UPPERLEFT"));

        // Reads outside the data area are refused, including ones whose end wraps.
        const uint32_t data = st.header().data_size;
        // A one-byte read at data_size ends past the data. 8 + 0xFFFFFFF8 wraps to 0 in 32 bits,
        // and 0xFFFFFFFF + 2 wraps to 1. A zero-length read at the very end is still allowed.
        EXPECT_FALSE(st.ReadMember(data, 1));
        EXPECT_FALSE(st.ReadMember(8, 0xFFFFFFF8u));
        EXPECT_FALSE(st.ReadMember(0xFFFFFFFFu, 2));
        EXPECT_TRUE(st.ReadMember(data, 0));
    }
    std::filesystem::remove(path);

    // The packed bytes do not show names or member bytes in the clear.
    const std::string packed(bytes.begin(), bytes.end());
    EXPECT_EQ(packed.find("CONTROLTHEMEWINDOW"), std::string::npos);
    EXPECT_EQ(packed.find("upperleft.bmp"), std::string::npos);
    // The first 64 data bytes begin the bitmap member: "BM" and its pattern.
    EXPECT_EQ(packed.find(std::string(raw.data.begin(), raw.data.begin() + 64)), std::string::npos);
}

TEST(DataStore, EmptyStoreAndMissingSources) {
    // With no members and no pairs, the store is only the check word, tag and header, with base
    // offset 52, and it still loads.
    const std::vector<uint8_t> empty = Encode(Build({}, {}));
    DataStore st = DataStore::OpenStore(empty);
    EXPECT_EQ(st.LoadStore(), pv::kStoreOk);
    EXPECT_FALSE(st.GetText("ANY"));
    EXPECT_FALSE(st.GetNextText("ANY"));

    // Opening a missing path does not fail on its own; the error shows up in LoadStore.
    DataStore none = DataStore::OpenStore("/nonexistent/dir/store.pvs");
    EXPECT_EQ(none.LoadStore(), pv::kStoreCannotOpen);
    // A null pointer with a non-zero size is reported as corrupt, not as unopenable.
    DataStore null = DataStore::OpenStore(nullptr, 100);
    EXPECT_EQ(null.LoadStore(), pv::kStoreCorrupt);
}

TEST(DataStore, RefusesEveryTruncationAndTrailingBytes) {
    const std::vector<uint8_t> bytes = Encode(ThemeStore());
    // Every prefix, from empty to one byte short, must be refused and leave nothing readable.
    for (size_t n = 0; n < bytes.size(); ++n) {
        DataStore st = DataStore::OpenStore(bytes.data(), n);
        ASSERT_EQ(st.LoadStore(), pv::kStoreCorrupt) << "length " << n;
        EXPECT_FALSE(st.GetText("CONTROLTHEMEWINDOW:UPPERLEFT"));
        EXPECT_FALSE(st.ReadMember(0, 1));
    }
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);  // sums the same, but the store no longer ends where it says
    DataStore st = DataStore::OpenStore(longer);
    EXPECT_EQ(st.LoadStore(), pv::kStoreCorrupt);
}

TEST(DataStore, RefusesSingleByteDamage) {
    const std::vector<uint8_t> bytes = Encode(ThemeStore());
    // Flipping the lowest bit changes the byte sum by one, or alters the check word itself, so the
    // two no longer agree. Stepping by 37 keeps the run short while still reaching the header,
    // tables, pool and data.
    for (size_t i = 0; i < bytes.size(); i += 37) {
        std::vector<uint8_t> bad = bytes;
        bad[i] ^= 0x01;
        DataStore st = DataStore::OpenStore(bad);
        EXPECT_EQ(st.LoadStore(), pv::kStoreCorrupt) << "byte " << i;
    }
}

// Stores with a correct check word whose layout lies. Each must be refused,
// with nothing readable afterwards (under the sanitizers: without an over-read).
TEST(DataStore, RefusesHostileLayouts) {
    // Each spoil edits the raw layout after Build, and Layout is not run again. Header fields keep
    // Build's values unless a case changes them, and Encode then writes a check word that matches
    // the falsified bytes.
    struct Case {
        const char* what;
        std::function<void(RawStore&)> spoil;
    };
    // Worked wraps: 8 + 0xFFFFFFF8 is 2^32, and 0x15555556 x 12 and 0x20000001 x 8 both equal
    // 0x100000008, which is 8 in 32 bits. In the overlap case the JPEG-like member starts at 8999,
    // on the bitmap's last byte.
    const std::vector<Case> cases = {
        {"bad tag", [](RawStore&) {}},  // handled below by patching the tag
        {"member past the data", [](RawStore& r) { r.members[1][2] = r.h.data_size; }},
        {"member end past the data", [](RawStore& r) { r.members[1][1] += 1; r.members[1][2] = r.h.data_size - r.members[1][1] + 2; }},
        {"member size wraps 32 bits", [](RawStore& r) { r.members[1][2] = 8; r.members[1][1] = 0xFFFFFFF8u; }},
        {"member position near 4 GiB", [](RawStore& r) { r.members[2][2] = 0xFFFFFFFFu; }},
        {"overlapping members", [](RawStore& r) { r.members[1][2] = r.members[0][1] - 1; }},
        {"member name past the pool", [](RawStore& r) { r.members[0][0] = r.h.pool_size; }},
        {"member name offset huge", [](RawStore& r) { r.members[0][0] = 0xFFFFFFFFu; }},
        {"pair key past the pool", [](RawStore& r) { r.pairs[0].first = r.h.pool_size + 5; }},
        {"pair value past the pool", [](RawStore& r) { r.pairs.back().second = 0x80000000u; }},
        {"name without terminator", [](RawStore& r) { r.pool.back() = 'x'; }},
        {"member count too large", [](RawStore& r) { r.h.member_count += 1; }},
        {"member count 2^32-1", [](RawStore& r) { r.h.member_count = 0xFFFFFFFFu; }},
        {"member count times 12 wraps 32 bits", [](RawStore& r) { r.h.member_count = 0x15555556u; }},
        {"pair count too large", [](RawStore& r) { r.h.pair_count = 0x20000001u; }},
        {"pool size past the store", [](RawStore& r) { r.h.pool_size = 0xFFFFFFFFu; }},
        {"pool shorter than said", [](RawStore& r) { r.h.pool_size -= 1; }},
        {"base offset past the store", [](RawStore& r) { r.h.base_offset = r.h.store_size + 1; }},
        {"base offset inside the tables", [](RawStore& r) { r.h.base_offset -= 4; r.h.data_size += 4; }},
        {"gap before the data", [](RawStore& r) {
             // Four bytes go in front of the data, and base offset and store size move with them.
             // All sizes still agree, but the data no longer follows the pool directly.
             r.data.insert(r.data.begin(), 4, 0);
             r.h.base_offset += 4;
             r.h.store_size += 4;
         }},
        {"base plus data wraps 32 bits", [](RawStore& r) { r.h.data_size = 0xFFFFFFFFu - r.h.base_offset + 1 + r.h.data_size; }},
        {"data size larger than the store", [](RawStore& r) { r.h.data_size += 1; }},
        {"store size wrong", [](RawStore& r) { r.h.store_size += 1; }},
    };
    for (const Case& c : cases) {
        RawStore r = ThemeStore();
        c.spoil(r);
        std::vector<uint8_t> bytes = Encode(r);
        // The tag is patched after encoding at byte 4, and the check word is shifted by the change
        // in that byte.
        if (std::string(c.what) == "bad tag") {
            bytes[4] = 'Q';
            uint32_t check = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
            check += 'Q' - 'P';  // keep the check word right
            for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(check >> (8 * i));
        }
        DataStore st = DataStore::OpenStore(bytes.data(), bytes.size());
        EXPECT_EQ(st.LoadStore(), pv::kStoreCorrupt) << c.what;
        // A refused load must leave the store unloaded, so later lookups find nothing.
        EXPECT_FALSE(st.loaded()) << c.what;
        EXPECT_FALSE(st.GetText("CONTROLTHEMEWINDOW:UPPERLEFT")) << c.what;
        EXPECT_FALSE(st.FindMember("upperleft.bmp")) << c.what;
    }
}

// Unlike the near-4 GiB case above, an empty member may share its position with another member's
// bytes, as long as the position lies inside the data.
TEST(DataStore, EmptyMembersMaySitAnywhereInTheData) {
    RawStore r = ThemeStore();
    r.members[2][2] = 5;  // inside the bitmap, but holds no bytes
    DataStore st = DataStore::OpenStore(Encode(r));
    ASSERT_EQ(st.LoadStore(), pv::kStoreOk);
    // ReadMember on a zero-size member gives an empty vector, not a failure.
    EXPECT_EQ(st.ReadMember(*st.FindMember("empty")), std::vector<uint8_t>{});
}

}  // namespace
