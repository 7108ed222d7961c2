/*
 * Reduces a 16-bit picture to a small 8-bit thumbnail by box averaging, and caches thumbnails by
 * state serial and box size. Get returns an exact serial-and-box hit. Otherwise it builds a
 * thumbnail with MakeThumbnail and stores it in the entry already holding that serial, else in a
 * new entry while fewer than kCapacity exist, else in the least recently used entry. Every hit and
 * store takes the next value of clock_, which is what eviction compares.
 */
#include "document/undo_thumbnails.h"

#include <algorithm>

namespace pv::inline document {

WorkImage8 MakeThumbnail(const WorkImage& picture, int box) {
    box = std::max(1, box);
    const int w = picture.width(), h = picture.height();
    if (w <= 0 || h <= 0) throw ErrorTag(Tag::Allocation, "m_stUndoThumbnails");
    int tw = box, th = box;
    // The longer side gets the full box and the other side is scaled: 400×100 in a box of 64 gives
    // 64×16. The min below keeps small pictures at their own size: 10×5 in a box of 64 stays 10×5.
    if (w >= h) th = std::max(1, int(int64_t(box) * h / w));
    else tw = std::max(1, int(int64_t(box) * w / h));
    tw = std::min(tw, w);
    th = std::min(th, h);
    WorkImage8 out;
    out.Allocate(tw, th, ErrorTag(Tag::Allocation, "m_stUndoThumbnails"));
    for (int ty = 0; ty < th; ++ty) {
        // Each thumbnail row covers at least one source row, so the count n below is never zero.
        const int y0 = int(int64_t(ty) * h / th), y1 = std::max(y0 + 1, int(int64_t(ty + 1) * h / th));
        uint8_t* dst = out.Row(ty);
        for (int tx = 0; tx < tw; ++tx) {
            const int x0 = int(int64_t(tx) * w / tw), x1 = std::max(x0 + 1, int(int64_t(tx + 1) * w / tw));
            uint64_t sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const uint16_t* p = picture.Row(y) + 3 * x0;
                for (int x = x0; x < x1; ++x, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            const uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
            // The 16-bit channel average keeps its high byte as the 8-bit value.
            for (int c = 0; c < 3; ++c) dst[3 * tx + c] = uint8_t((sum[c] / n) >> 8);
        }
    }
    return out;
}

const WorkImage8* UndoThumbnails::Find(uint32_t serial) {
    for (Entry& e : entries_)
        if (e.serial == serial) {
            e.used = ++clock_;
            return &e.image;
        }
    return nullptr;
}

const WorkImage8& UndoThumbnails::Get(uint32_t serial, const WorkImage& picture, int box) {
    for (Entry& e : entries_)
        if (e.serial == serial && e.box == box) {
            e.used = ++clock_;
            return e.image;
        }
    // Built before a slot is chosen, so a throw leaves the cache unchanged.
    WorkImage8 made = MakeThumbnail(picture, box);
    Entry* slot = nullptr;
    for (Entry& e : entries_)
        if (e.serial == serial) slot = &e;  // another size: made again
    if (!slot && entries_.size() < kCapacity) {
        entries_.emplace_back();
        slot = &entries_.back();
    }
    if (!slot)
        slot = &*std::min_element(entries_.begin(), entries_.end(),
                                  [](const Entry& a, const Entry& b) { return a.used < b.used; });
    slot->serial = serial;
    slot->box = box;
    slot->used = ++clock_;
    slot->image = std::move(made);
    return slot->image;
}

}  // namespace pv::document
