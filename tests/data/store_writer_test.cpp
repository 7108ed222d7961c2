/*
 * Builds stores with StoreWriter and reads them back through DataStore, both from a memory buffer
 * and from a file, checking texts, members and the named data that texts point at. A shared
 * Fixture adds members and keyed texts, and Build packs them into one byte vector. CheckStore must
 * call LoadStore before any lookup. The other tests check that names and bitmap bytes never appear
 * as they are in the packed bytes, and that an empty writer gives just a check word and a header.
 * They also check that one flipped bit fails the check word, and that names or texts with zero
 * bytes are refused.
 */
#include "data/store_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "data/embedded_stores.h"
#include "data/named_data.h"
#include "data/pair_codec.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The first two bytes are set to "BM" so that LoadNamedData takes the member as a bitmap. The
// other bytes follow the index so that blocks differ: byte 2 is 62, and byte 600 is (18600 + 1)
// cut to a byte, which is 169.
Bytes Bitmap(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    b[0] = 'B';
    b[1] = 'M';
    return b;
}

// The same table is repeated 200 times, giving CompressPairCodes a long, repetitive input that
// must unpack to exactly this string.
std::string Html() {
    std::string s = "<html><head><title>Crop</title><style>.styleA {\n\tcolor: #FFFFFF;\n}</style></head>";
    for (int i = 0; i < 200; ++i) s += "<table class=\"styleA\"><tr><td>Drag a frame, then click Crop.</td></tr></table>";
    return s;
}

bool Contains(const Bytes& hay, const std::string& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// A theme-like store: a plain bitmap over several scramble blocks, a packed
// document, keys naming the same member, a repeated key and texts with bytes
// above 127.
struct Fixture {
    Bytes bitmap = Bitmap(9000);
    std::string html = Html();
    std::string odd_key = "K\xC3\xA9y:\x80\xFF\x01";
    std::string odd_value = "\xE2\x82\xAC 5 \x7F\x80\xFE\xFF end";

    // Four members and ten texts. "MISSING" names no member, and "broken" is neither "BM" nor
    // packed. Two keys name the bitmap, and HELPLISTING:ENTRY is added three times, the last time
    // with an empty text.
    Bytes Build() const {
        pv::StoreWriter w;
        w.AddMember("upperleft.bmp", bitmap);
        const Bytes packed = pv::CompressPairCodes(Bytes(html.begin(), html.end()));
        w.AddMember("BigHelp:Crop", packed);
        w.AddMember("empty", {});
        w.AddMember("broken", {1, 2, 3, 4, 5});
        w.AddText("CONTROLTHEMEWINDOW:UPPERLEFT", "upperleft.bmp");
        w.AddText("CONTROLTHEMEWINDOW:UPPERRIGHT", "upperleft.bmp");
        w.AddText("HELP:CROP", "BigHelp:Crop");
        w.AddText("HELPLISTING:ENTRY", "Crop, cut the picture");
        w.AddText("NUMBER", "12");
        w.AddText("HELPLISTING:ENTRY", "Levels, tone");
        w.AddText("HELPLISTING:ENTRY", "");
        w.AddText(odd_key, odd_value);
        w.AddText("MISSING", "no such member");
        w.AddText("BROKEN", "broken");
        return w.Build();
    }
};

// The ten pairs count every AddText, duplicates included, so a repeated key is stored once per
// add.
void CheckStore(pv::DataStore& st, const Fixture& f) {
    ASSERT_EQ(st.LoadStore(), pv::kStoreOk);
    EXPECT_EQ(st.header().member_count, 4u);
    EXPECT_EQ(st.header().pair_count, 10u);

    EXPECT_EQ(st.GetText("CONTROLTHEMEWINDOW", "UPPERLEFT"), "upperleft.bmp");
    EXPECT_EQ(st.GetText("NUMBER"), "12");
    EXPECT_EQ(st.GetText(f.odd_key), f.odd_value);
    EXPECT_FALSE(st.GetText("NOPE").has_value());

    // Repeated keys come back in the order they were added.
    EXPECT_EQ(st.GetText("HELPLISTING:ENTRY"), "Crop, cut the picture");
    // GetNextText goes on from the last lookup of the same key. The third entry is an empty
    // string, which is a value, unlike the missing fourth.
    EXPECT_EQ(st.GetNextText("HELPLISTING", "ENTRY"), "Levels, tone");
    EXPECT_EQ(st.GetNextText("HELPLISTING:ENTRY"), "");
    EXPECT_FALSE(st.GetNextText("HELPLISTING:ENTRY").has_value());

    const auto m = st.FindMember("upperleft.bmp");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(st.ReadMember(*m), f.bitmap);
    const auto e = st.FindMember("empty");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(st.ReadMember(*e), Bytes{});

    // LoadNamedData looks up the text and then loads the member it names. The two-argument form
    // and the colon-joined key give the same result.
    EXPECT_EQ(pv::LoadNamedData(st, "CONTROLTHEMEWINDOW", "UPPERLEFT"), f.bitmap);
    EXPECT_EQ(pv::LoadNamedData(st, "CONTROLTHEMEWINDOW:UPPERRIGHT"), f.bitmap);
    const auto doc = pv::LoadNamedData(st, "HELP", "CROP");
    ASSERT_TRUE(doc.has_value());
    // The help member was stored packed, so a match here shows it was unpacked back to the
    // original document.
    EXPECT_EQ(std::string(doc->begin(), doc->end()), f.html);
    EXPECT_FALSE(pv::LoadNamedData(st, "NOPE").has_value());
    EXPECT_FALSE(pv::LoadNamedData(st, "MISSING").has_value());
    EXPECT_FALSE(pv::LoadNamedData(st, "BROKEN").has_value());  // neither "BM" nor packed
}

TEST(StoreWriter, StoreReadsBackFromMemoryAndFile) {
    const Fixture f;
    const Bytes store = f.Build();
    {
        SCOPED_TRACE("memory");
        pv::DataStore st = pv::DataStore::OpenStore(store.data(), store.size());
        CheckStore(st, f);
    }
    {
        SCOPED_TRACE("file");
        pvtest::TempDir dir;
        pvtest::WriteFileBytes(dir.File("theme.pvs"), store);
        pv::DataStore st = pv::DataStore::OpenStore(dir.File("theme.pvs"));
        CheckStore(st, f);
    }
    // Building the same fixture twice must give identical bytes, so packing depends on nothing but
    // its input.
    EXPECT_EQ(f.Build(), store);  // the same input packs to the same bytes
}

TEST(StoreWriter, ScramblesEverything) {
    const Fixture f;
    const Bytes store = f.Build();
    for (const char* plain : {"CONTROLTHEMEWINDOW", "upperleft.bmp", "HELPLISTING", "Crop, cut", "BigHelp", "<html"})
        EXPECT_FALSE(Contains(store, plain)) << plain;
    // The bitmap's bytes are not in the store as they are.
    EXPECT_FALSE(Contains(store, std::string(f.bitmap.begin() + 100, f.bitmap.begin() + 132)));
}

TEST(StoreWriter, EmptyStoreLoads) {
    const Bytes store = pv::StoreWriter().Build();
    // With no members and no texts, the store holds nothing beyond the check word and the fixed
    // header.
    EXPECT_EQ(store.size(), pv::kStoreCheckWordSize + pv::kStoreHeaderSize);
    pv::DataStore st = pv::DataStore::OpenStore(store.data(), store.size());
    ASSERT_EQ(st.LoadStore(), pv::kStoreOk);
    EXPECT_FALSE(st.GetText("A").has_value());
    EXPECT_FALSE(st.FindMember("A").has_value());
}

TEST(StoreWriter, TextsOnlyAndDamage) {
    pv::StoreWriter w;
    w.AddText("VERSION:NUMBER", "3");
    Bytes store = w.Build();
    // OpenStore takes the byte vector directly, as well as a pointer and size or a file path.
    pv::DataStore st = pv::DataStore::OpenStore(store);
    ASSERT_EQ(st.LoadStore(), pv::kStoreOk);
    EXPECT_EQ(st.GetText("VERSION", "NUMBER"), "3");

    store[store.size() - 1] ^= 0x10;  // the check word no longer matches
    pv::DataStore bad = pv::DataStore::OpenStore(store);
    EXPECT_EQ(bad.LoadStore(), pv::kStoreCorrupt);
}

TEST(StoreWriter, RefusesZeroBytesInTexts) {
    pv::StoreWriter w;
    // The strings are built with explicit lengths so that the zero byte stays inside them. Each
    // call throws before anything is added, as the zero count below shows.
    EXPECT_THROW(w.AddMember(std::string("a\0b", 3), {}), std::invalid_argument);
    EXPECT_THROW(w.AddText(std::string("k\0", 2), "v"), std::invalid_argument);
    EXPECT_THROW(w.AddText("k", std::string("\0v", 2)), std::invalid_argument);
    EXPECT_EQ(w.member_count() + w.text_count(), 0u);
    w.AddMember("a", {1});
    EXPECT_TRUE(w.HasMember("a"));
    EXPECT_FALSE(w.HasMember("b"));
}

#ifdef PICTAVIO_EMBEDDED_STORES
// The program carries exactly the stores the build packed, and they load.
TEST(EmbeddedStores, MatchThePackedFilesAndLoad) {
    // Each file written to the build directory must equal the matching embedded span byte for
    // byte, and the embedded copy must load.
    const std::string dir = std::string(PICTAVIO_BINARY_DIR) + "/stores/";
    const struct {
        const char* file;
        std::span<const uint8_t> bytes;
    } stores[] = {{"theme.pvs", pv::EmbeddedThemeStore()}, {"help.pvs", pv::EmbeddedHelpStore()}};
    for (const auto& s : stores) {
        SCOPED_TRACE(s.file);
        const Bytes file = pvtest::ReadFileBytes(dir + s.file);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), s.bytes.begin(), s.bytes.end()));
        pv::DataStore st = pv::DataStore::OpenStore(s.bytes.data(), s.bytes.size());
        EXPECT_EQ(st.LoadStore(), pv::kStoreOk);
    }
}
#endif

}  // namespace
