// Small pictures of the undo history's states for the history window, kept
// in a cache of 20 that replaces the least recently used one.
#pragma once

#include <cstdint>
#include <vector>

#include "document/image.h"

namespace pv::inline document {

// The picture reduced to fit a box × box square (each side at least 1),
// every thumbnail pixel the average of the source pixels it covers, in the
// 8-bit layout (blue, green, red, rows bottom-up).
WorkImage8 MakeThumbnail(const WorkImage& picture, int box);

class UndoThumbnails {
public:
    static constexpr size_t kCapacity = 20;

    // Room for all entries at once: a thumbnail returned stays where it is.
    UndoThumbnails() { entries_.reserve(kCapacity); }

    // The cached thumbnail of the state with this serial, or null; a hit
    // counts as a use.
    const WorkImage8* Find(uint32_t serial);
    // The thumbnail of the state with this serial, made from `picture` when
    // it is not cached yet (replacing the least recently used entry when
    // all 20 are taken).
    const WorkImage8& Get(uint32_t serial, const WorkImage& picture, int box);
    size_t size() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

private:
    struct Entry {
        uint32_t serial = 0;
        uint64_t used = 0;
        int box = 0;
        WorkImage8 image;
    };
    std::vector<Entry> entries_;
    uint64_t clock_ = 0;
};

}  // namespace pv::document
