// A small, bounds-checked reader of the item boxes of a HEIF/AVIF file
// ("meta": pitm, iinf, iloc, iprp/ipco/ipma, iref, idat), enough to learn the
// declared size of every item and the layout of every grid before the
// decoder sees the file. The decoder sizes its planes from these declarations
// (a grid tile's size is not visible through its interface before decoding),
// so a damaged declaration in a file of a few hundred bytes would otherwise
// cost gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pv::inline fileio {

struct HeifItemInfo {
    uint32_t id = 0;
    char type[5] = {0, 0, 0, 0, 0};  // "hvc1", "av01", "grid", "Exif", ...
    uint32_t width = 0;               // from the item's "ispe" property; 0 when none
    uint32_t height = 0;
    uint64_t codedBytes = 0;          // sum of the item's extents
    std::vector<uint32_t> tiles;      // "dimg" references (a grid's tiles, in order)
    // For a grid item whose descriptor could be read.
    bool hasGrid = false;
    uint32_t gridRows = 0, gridColumns = 0, gridWidth = 0, gridHeight = 0;
};

struct HeifLayout {
    uint32_t primary = 0;
    std::vector<HeifItemInfo> items;
    const HeifItemInfo* Find(uint32_t id) const;
};

// Reads the item boxes. False with `why` set when the box structure is
// truncated or inconsistent.
bool ReadHeifLayout(const uint8_t* data, size_t size, HeifLayout& layout, std::string& why);

// Checks every declared size against what the decoder will allocate for it:
// each item's side within the editor's limits and within the primary
// picture's longer side plus `tileRoom`; each item's allocation (sides
// rounded up to the decoder's coding blocks) within `freePixels` or
// `fileBytes * pixelsPerByte`; each grid made of rows x columns tiles that
// cover its output and no tile column or row wholly outside it. Empty when
// all is well, else the reason.
std::string CheckHeifLayout(const HeifLayout& layout, uint64_t fileBytes, uint64_t freePixels,
                            uint64_t pixelsPerByte, uint32_t tileRoom);

}  // namespace pv::fileio
