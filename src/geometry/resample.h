// Area-averaging resampler for the 16-bit WorkImage and the 8-bit WorkImage8.
//
// With sx = source width / destination width, destination column i covers the
// source span [i * sx, (i + 1) * sx). Its first source column trunc(i * sx)
// weighs the part of it inside the span, the columns wholly inside weigh 1 and
// the last, partly covered column weighs the covered part, unless that part is
// below 0.001 of a column, in which case it is left out. Rows are treated the
// same way with sy. A source pixel weighs (column weight x row weight) and
// each destination sample is the truncated weighted mean of its footprint,
// channel by channel:
//   - a whole-factor reduction by k gives the truncated mean of each k x k block;
//   - enlarging copies the nearest lower source pixel except where a
//     destination pixel straddles a source boundary, where the two neighbours
//     are mixed by their overlap.
// Fast mode drops the partly covered last column and row of every footprint
// (enlarging then copies the nearest lower source pixel everywhere); it is the
// mode the display copies use.
//
// The weights are exact: positions are kept as whole multiples of
// 1 / destination size, so every sum and the final division are integer
// arithmetic. A flat picture stays flat, results never depend on rounding
// order, and they are identical for any number of threads. The work is
// parallel over destination rows.
#pragma once

#include "document/image.h"

namespace pv::inline geometry {

// True when width x height is a size the resampler can produce.
bool ResampleSizeValid(int width, int height);

// Resamples src to width x height into dst. dst is reallocated only when its
// size differs (into a fresh buffer that replaces it on success, so a failed
// allocation leaves dst as it was). src and dst may be the same object.
// Throws Tag::Parameter for an empty source or a target
// size that is zero, negative or beyond the image limits (before any work or
// allocation), and ErrorTagString(alloc_tag) when the memory cannot be had.
void ResampleAreaAverage(const WorkImage& src, int width, int height, WorkImage& dst, bool fast = false,
                         const ErrorTag& alloc_tag = ErrorTag(Tag::Allocation));
void ResampleAreaAverage(const WorkImage8& src, int width, int height, WorkImage8& dst, bool fast = false,
                         const ErrorTag& alloc_tag = ErrorTag(Tag::Allocation));

// The same into an already allocated destination, at the destination's size.
// src and dst must be different images.
void ResampleAreaAverageInto(const WorkImage& src, WorkImage& dst, bool fast = false);
void ResampleAreaAverageInto(const WorkImage8& src, WorkImage8& dst, bool fast = false);

}  // namespace pv::geometry
