/*
 * Builds per-channel 16-bit lookup tables from control-point steps, and measures an 8-bit analysis
 * image through those tables to place new points. CurveStep keeps its points in the order added
 * plus a sorted copy. ApplyCurveStep turns one step into a function of the value and maps a whole
 * table through it. ChannelCurveChain::Evaluate runs every step of the first sequence over an
 * identity table, alternating between table_ and scratch_, and then refills histograms_ from the
 * analysis image. The measurement methods read histograms_ or rescan the image through
 * ByteTables16, so they see the result of the last Evaluate, and they add their points to the
 * current step.
 */
#include "adjust/curve_chain.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "geometry/analysis_image.h"
#include "geometry/resample.h"
#include "platform/sys/error_tag.h"

namespace pv::inline adjust {

namespace {

// Entries per channel; every table buffer here holds kCurveChannels x kTable int32 entries, one
// channel after the other.
constexpr size_t kTable = size_t(kCurveTableSize);
constexpr size_t kMaxNameLength = 1023;
// Below this many pixels a measurement runs on the calling thread: waking
// the others costs more than the pass.
constexpr int64_t kParallelPixels = int64_t(1) << 16;

// Only 0..kCurveChannels-1 are valid channel indices; anything else throws Tag::Parameter.
void CheckChannel(int c) {
    if (c < 0 || c >= kCurveChannels) throw ErrorTag(Tag::Parameter, "curve channel out of range");
}

// Limits a segment result to the table range, e.g. -5 becomes 0 and 70000 becomes 65535.
inline int32_t Clamp16(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, 65535)); }

// trunc(N x percent / 100), in double precision.
int64_t PercentCount(uint64_t pixels, double percent) {
    // For example, 1,000,000 pixels at 0.5 give 5000. A negative percent gives a negative count.
    const double v = double(pixels) * percent / 100.0;
    // Only NaN compares unequal to itself, so a NaN percent counts as 0.
    if (!(v == v)) return 0;
    // The clamp keeps the conversion to int64 defined for infinities and huge products.
    return int64_t(std::clamp(v, -9.0e18, 9.0e18));
}

}  // namespace

// ---- steps -----------------------------------------------------------------

CurveStep::CurveStep() { Reset(); }

// Sort must follow each replacement so that Sorted() never lags behind Points().
void CurveStep::Reset() {
    for (int c = 0; c < kCurveChannels; ++c) {
        points_[size_t(c)] = {{0, 0}, {65535, 65535}};
        Sort(c);
    }
}

// 65280 is 255 x 256, the top of an 8-bit value scaled to 16 bits.
void CurveStep::ResetTo8BitRange() {
    for (int c = 0; c < kCurveChannels; ++c) {
        points_[size_t(c)] = {{0, 0}, {65280, 65280}};
        Sort(c);
    }
}

// Capacity is checked before push_back, so a throwing call leaves the step as it was. Duplicates
// and out-of-range inputs are accepted here. ApplyCurveStep skips equal inputs and clips segment
// ranges to 0..65535.
void CurveStep::AddPoint(int c, int input, int output) {
    CheckChannel(c);
    auto& pts = points_[size_t(c)];
    if (int(pts.size()) >= kCurveStepCapacity)
        throw ErrorTag(Tag::CurvePoints, "a curve step holds at most 20 points per channel");
    pts.push_back({input, output});
    Sort(c);
}

// `i` indexes the insertion-ordered points_, not the sorted copy.
void CurveStep::SetPoint(int c, int i, CurvePoint p) {
    CheckChannel(c);
    auto& pts = points_[size_t(c)];
    if (i < 0 || i >= int(pts.size())) throw ErrorTag(Tag::Parameter, "curve point index out of range");
    pts[size_t(i)] = p;
    Sort(c);
}

// Equal inputs are ordered by output, so the sorted copy, and therefore the curve, does not depend
// on the order the points were added.
void CurveStep::Sort(int c) {
    auto& s = sorted_[size_t(c)];
    s = points_[size_t(c)];
    std::sort(s.begin(), s.end(), [](const CurvePoint& a, const CurvePoint& b) {
        return a.input != b.input ? a.input < b.input : a.output < b.output;
    });
}

// Example with points (0,0), (32768,65535), (65535,65535). The first slope is trunc(65535/32768 x
// 256) = 511, so f[32768] = (32768 x 511) >> 8 = 65408. The second segment has slope 0 and starts
// at (32768,65535), so it then overwrites f[32768] with 65535.
void ApplyCurveStep(const CurveStep& step, const int32_t* src, int32_t* dst) {
    // The result of an entry depends only on its source value, so the step is
    // first turned into a function of the value (later pairs overwriting
    // earlier ones, as they would entry by entry) and then looked up.
    static thread_local std::vector<int32_t> f;
    // The thread_local buffer is reused between calls, and concurrent callers on different threads
    // never share it.
    f.resize(kTable);
    for (int c = 0; c < kCurveChannels; ++c) {
        // f restarts as the identity for each channel, so values outside every segment map to
        // themselves.
        for (size_t s = 0; s < kTable; ++s) f[s] = int32_t(s);
        const auto& pts = step.Sorted(c);
        for (size_t k = 1; k < pts.size(); ++k) {
            const int64_t x0 = pts[k - 1].input, y0 = pts[k - 1].output;
            const int64_t x1 = pts[k].input, y1 = pts[k].output;
            // A pair with equal inputs defines no slope and is skipped. The neighbouring segments
            // supply the values at that input.
            if (x1 == x0) continue;
            // The slope has 8 fractional bits and is truncated toward zero, for falling segments
            // as well.
            const int64_t slope = int64_t(double(y1 - y0) / double(x1 - x0) * 256.0);
            const int64_t lo = std::max<int64_t>(x0, 0), hi = std::min<int64_t>(x1, 65535);
            // Under C++20 the right shift of a negative product rounds toward negative infinity.
            for (int64_t s = lo; s <= hi; ++s) f[size_t(s)] = Clamp16((((s - x0) * slope) >> 8) + y0);
        }
        // src and dst may alias. f is complete before any entry of this channel is written, and
        // each entry reads only its own index.
        const int32_t* in = src + size_t(c) * kTable;
        int32_t* out = dst + size_t(c) * kTable;
        // Source values are clamped so that out-of-range entries still index f.
        for (size_t j = 0; j < kTable; ++j) out[j] = f[size_t(std::clamp(in[j], 0, 65535))];
    }
}

namespace {

void FillIdentity(int32_t* t) {
    for (int c = 0; c < kCurveChannels; ++c)
        for (size_t j = 0; j < kTable; ++j) t[size_t(c) * kTable + j] = int32_t(j);
}

// Samples every 256th entry and keeps the high byte. For example, i = 128 reads entry 32768, and
// 65535 becomes 255.
void WritePreview(CurveStep& step, const int32_t* table) {
    for (int c = 0; c < kCurveChannels; ++c)
        for (int i = 0; i < 256; ++i)
            step.preview[size_t(c)][size_t(i)] = uint8_t(table[size_t(c) * kTable + size_t(i) * 256] >> 8);
}

// Turns std::bad_alloc into the caller's ErrorTag. A vector that already has the right size keeps
// its old contents, so callers must overwrite every entry.
void AllocateTable(std::vector<int32_t>& t, const ErrorTag& tag) {
    try {
        t.resize(size_t(kCurveChannels) * kTable);
    } catch (const std::bad_alloc&) {
        throw tag;
    }
}

}  // namespace

// Applies the step in place over the identity, which ApplyCurveStep allows because src and dst may
// be the same buffer.
void EvaluateStepAlone(CurveStep& step, std::vector<int32_t>& table) {
    AllocateTable(table, ErrorTag(Tag::Allocation, "Could not allocate for ipTable1"));
    FillIdentity(table.data());
    ApplyCurveStep(step, table.data(), table.data());
    WritePreview(step, table.data());
}

// ---- histograms --------------------------------------------------------------

AnalysisHistograms::AnalysisHistograms() : channel16(size_t(kCurveChannels) * kTable, 0) {}

// Example: N = 10000 and low 0.1 give nLow = 10. If bins 0, 1 and 2 hold 4, 3 and 5, the running
// count first reaches 10 at v = 2, so low = 2. A count of 0 becomes 1, so low is the first
// non-empty bin.
ClipPoints FindClipPoints(const AnalysisHistograms& h, double low_percent, double high_percent) {
    // More than every pixel cannot be clipped.
    const int64_t nLow0 = PercentCount(h.pixels, std::min(low_percent, 100.0));
    const int64_t nHigh0 = PercentCount(h.pixels, std::min(high_percent, 100.0));
    // A negative count is met at the first bin, giving low 0 and high 65535.
    const int64_t nLow = nLow0 == 0 ? 1 : nLow0;
    const int64_t nHigh = nHigh0 == 0 ? 1 : nHigh0;
    ClipPoints p;
    for (int c = 0; c < kCurveChannels; ++c) {
        const uint64_t* H = h.Channel16(c);
        // An empty histogram reaches no count: the points stay at the ends.
        int low = 0, high = 65535;
        int64_t run = 0;
        for (int v = 0; v < kCurveTableSize; ++v) {
            run += int64_t(H[v]);
            if (run >= nLow) {
                low = v;
                break;
            }
        }
        run = 0;
        for (int v = kCurveTableSize - 1; v >= 0; --v) {
            run += int64_t(H[v]);
            if (run >= nHigh) {
                high = v;
                break;
            }
        }
        p.low[size_t(c)] = low;
        p.high[size_t(c)] = high;
    }
    return p;
}

// h is rebuilt first, so every array other than channel16 comes back zeroed. Each thread counts
// into 32-bit local bins and adds them to `out` under a critical section. Integer sums do not
// depend on the order of merging, which keeps the result identical for any thread count.
void ComputeChannelHistograms16(const WorkImage& image, const int32_t* table, AnalysisHistograms& h) {
    h = AnalysisHistograms();
    h.pixels = image.PixelCount();
    const int w = image.width(), rows = image.height();
    std::vector<uint64_t>& out = h.channel16;
#pragma omp parallel if (int64_t(w) * rows >= kParallelPixels)
    {
        std::vector<uint32_t> local(size_t(kCurveChannels) * kTable, 0);
        uint64_t since_flush = 0;
        auto flush = [&] {
#pragma omp critical(pv_curve_hist16)
            for (size_t i = 0; i < local.size(); ++i) out[i] += local[i];
            std::fill(local.begin(), local.end(), 0u);
            since_flush = 0;
        };
#pragma omp for schedule(static)
        for (int y = 0; y < rows; ++y) {
            // A bin gains at most one count per pixel. Flushing before this thread's pixel count
            // since the last flush could reach 2^31 therefore keeps every uint32 bin from
            // overflowing.
            if (since_flush + uint64_t(w) >= (uint64_t(1) << 31)) flush();
            const uint16_t* p = image.Row(y);
            for (int x = 0; x < w; ++x, p += 3) {
                // Pixel order blue, green, red; channel 0 is red.
                ++local[p[2]];
                ++local[kTable + p[1]];
                ++local[2 * kTable + p[0]];
            }
            since_flush += uint64_t(w);
        }
        // Adds what is left from the last rows; the pass loses nothing because each thread flushes
        // once more after its share.
        flush();
    }
    // Scans for an identity table (entry v of each channel equal to v) so that the remap below can
    // be skipped.
    bool identity = true;
    for (size_t i = 0; table && identity && i < size_t(kCurveChannels) * kTable; ++i)
        identity = table[i] == int32_t(i % kTable);
    // Each source-value bin moves its count to the bin of its mapped value. Several values that
    // map to one output merge, and counts move between bins, so the remap needs a separate buffer.
    if (table && !identity) {
        std::vector<uint64_t> mapped(out.size(), 0);
        for (int c = 0; c < kCurveChannels; ++c)
            for (size_t v = 0; v < kTable; ++v)
                mapped[size_t(c) * kTable + size_t(std::clamp(table[size_t(c) * kTable + v], 0, 65535))] +=
                    out[size_t(c) * kTable + v];
        out.swap(mapped);
    }
}

// ---- the chain -------------------------------------------------------------------

ChannelCurveChain::ChannelCurveChain(const WorkImage8* analysis) : analysis_(analysis) {}

// Counts occupied slots. With slots 0 and 5 filled it returns 2, so it is not an upper bound for
// indices.
int ChannelCurveChain::SequenceCount() const {
    int n = 0;
    for (const auto& s : sequences_) n += s ? 1 : 0;
    return n;
}

const CurveSequence* ChannelCurveChain::Sequence(int index) const {
    if (index < 0 || index >= kMaxSequences) return nullptr;
    return sequences_[size_t(index)].get();
}

// Returns null when any part is out of range or the slot is empty, so CurrentStep and FirstStep
// become null once their sequence is released.
CurveStep* ChannelCurveChain::StepAt(StepRef r) {
    if (r.sequence < 0 || r.sequence >= kMaxSequences || !sequences_[size_t(r.sequence)]) return nullptr;
    auto& steps = sequences_[size_t(r.sequence)]->steps;
    if (r.step < 0 || r.step >= int(steps.size())) return nullptr;
    return steps[size_t(r.step)].get();
}

CurveStep* ChannelCurveChain::CurrentStep() { return StepAt(current_); }

CurveStep* ChannelCurveChain::FirstStep() { return StepAt({first_sequence_, 0}); }

// Takes the lowest empty slot. The slot search and the source check both run before anything is
// allocated, so a throw leaves the chain unchanged.
int ChannelCurveChain::NewSequence(const std::string& name, int source, bool keep_histograms) {
    int slot = -1;
    for (int i = 0; i < kMaxSequences; ++i)
        if (!sequences_[size_t(i)]) {
            slot = i;
            break;
        }
    if (slot < 0) throw ErrorTag(Tag::SequenceMax).WithNote(" Reached Limit of Sequences");
    const CurveSequence* from = nullptr;
    if (source != -1) {
        from = Sequence(source);
        if (!from) throw ErrorTag(Tag::Parameter, std::string("NewSequence: no sequence ") + std::to_string(source));
    }
    auto seq = std::make_unique<CurveSequence>();
    seq->source = source;
    seq->name = name.substr(0, kMaxNameLength);
    // Serials only grow, so a slot that is reused gets a new serial and an old (index, serial)
    // pair no longer matches it.
    seq->serial = next_serial_++;
    if (from)
        for (const auto& st : from->steps) seq->steps.push_back(std::make_unique<CurveStep>(*st));
    seq->steps.push_back(std::make_unique<CurveStep>());
    const int last = int(seq->steps.size()) - 1;
    sequences_[size_t(slot)] = std::move(seq);
    // The new sequence becomes the one Evaluate runs, and its appended empty step becomes the
    // current step.
    first_sequence_ = slot;
    current_ = {slot, last};
    Evaluate(!keep_histograms);
    return slot;
}

// Both the index and the serial must match; a mismatch returns silently instead of throwing.
void ChannelCurveChain::ReleaseSequence(int index, uint64_t serial) {
    if (index < 0 || index >= kMaxSequences) return;
    auto& s = sequences_[size_t(index)];
    if (!s || s->serial != serial) return;
    s.reset();
    if (first_sequence_ == index) first_sequence_ = -1;
    if (current_.sequence == index) current_ = {};
}

// next_serial_ is left as it is, so serials stay unique after Clear. The table and histograms of
// the last evaluation also stay.
void ChannelCurveChain::Clear() {
    for (auto& s : sequences_) s.reset();
    first_sequence_ = -1;
    current_ = {};
}

// Only changes which sequence Evaluate runs; nothing is re-evaluated and the current step stays
// where it was.
void ChannelCurveChain::RestartAtSequence(int index) {
    if (!Sequence(index)) throw ErrorTag(Tag::Parameter, "RestartAtSequence: no sequence");
    first_sequence_ = index;
}

void ChannelCurveChain::AddPoint(int c, int input, int output) {
    CurveStep* st = CurrentStep();
    if (!st) throw ErrorTag(Tag::Parameter, "AddPoint: the chain has no current step");
    st->AddPoint(c, input, output);
}

// Inserts directly after the current step, so later steps shift down by one. The new step holds
// the identity points (0,0) and (65535,65535).
void ChannelCurveChain::AppendStep() {
    if (!CurrentStep()) throw ErrorTag(Tag::Parameter, "AppendStep: the chain has no current step");
    auto& steps = sequences_[size_t(current_.sequence)]->steps;
    steps.insert(steps.begin() + current_.step + 1, std::make_unique<CurveStep>());
    ++current_.step;
}

// Evaluating first makes the histograms include the points of the step being closed. The new empty
// step is an identity and would not change them.
void ChannelCurveChain::CommitAndNewStep() {
    Evaluate(true);
    AppendStep();
}

// has_table_ is cleared first, so when an allocation throws, Table() reports that there is no
// table instead of returning stale entries.
void ChannelCurveChain::Evaluate(bool histograms) {
    has_table_ = false;
    AllocateTable(table_, ErrorTag(Tag::Allocation, "Could not allocate for ipTable1"));
    AllocateTable(scratch_, ErrorTag(Tag::Allocation, "Could not allocate for ipTable2"));
    FillIdentity(table_.data());
    bool result_in_table = true;
    if (first_sequence_ >= 0 && sequences_[size_t(first_sequence_)]) {
        for (const auto& st : sequences_[size_t(first_sequence_)]->steps) {
            // Steps alternate between the two buffers. With three steps the sequence is table to
            // scratch, scratch to table, then table to scratch, which leaves result_in_table
            // false.
            int32_t* src = result_in_table ? table_.data() : scratch_.data();
            int32_t* dst = result_in_table ? scratch_.data() : table_.data();
            ApplyCurveStep(*st, src, dst);
            result_in_table = !result_in_table;
        }
    }
    // The swap moves the final result into table_ without copying. With no first sequence or no
    // steps, table_ stays the identity.
    if (!result_in_table) table_.swap(scratch_);
    // The preview holds the result of the whole chain, not of the first step alone.
    if (CurveStep* first = FirstStep()) WritePreview(*first, table_.data());
    has_table_ = true;
    if (histograms && analysis_ && !analysis_->empty()) ComputeAnalysisHistograms();
}

// The three channels are contiguous, so Table(0) also reaches channels 1 and 2.
const int32_t* ChannelCurveChain::Table(int c) const {
    CheckChannel(c);
    if (!has_table_) throw ErrorTag(Tag::Parameter, "the curve chain has not been evaluated");
    return table_.data() + size_t(c) * kTable;
}

LevelApplyTables ChannelCurveChain::Tables16() const {
    LevelApplyTables t;
    for (int c = 0; c < kCurveChannels; ++c) {
        const int32_t* src = Table(c);
        auto& dst = t.rgb[size_t(c)];
        dst.resize(kTable);
        for (size_t j = 0; j < kTable; ++j) dst[j] = uint16_t(std::clamp(src[j], 0, 65535));
    }
    return t;
}

// Throws when there is no image, when it is empty, or when it has no pixels. Callers can therefore
// divide by PixelCount().
const WorkImage8& ChannelCurveChain::MeasuredImage() const {
    if (!analysis_ || analysis_->empty() || analysis_->PixelCount() == 0)
        throw ErrorTag(Tag::Parameter, "the curve chain has no analysis image to measure");
    return *analysis_;
}

// Byte v of a channel stands for the 16-bit value v x 256, so byte 128 reads entry 32768.
std::array<std::array<int32_t, 256>, 3> ChannelCurveChain::ByteTables16() const {
    std::array<std::array<int32_t, 256>, 3> t{};
    for (int c = 0; c < kCurveChannels; ++c) {
        const int32_t* src = Table(c);
        for (int v = 0; v < 256; ++v) t[size_t(c)][size_t(v)] = std::clamp(src[size_t(v) * 256], 0, 65535);
    }
    return t;
}

// Per thread, local[0..2] count the raw bytes of each channel, and local[3..5] count the mean,
// lightness and maximum of the mapped bytes. nowait is harmless because each thread merges only
// after finishing its own rows.
void ChannelCurveChain::ComputeAnalysisHistograms() {
    const WorkImage8& img = MeasuredImage();
    const auto t16 = ByteTables16();
    std::array<std::array<uint8_t, 256>, 3> t8{};
    for (size_t c = 0; c < 3; ++c)
        for (size_t v = 0; v < 256; ++v) t8[c][v] = uint8_t(t16[c][v] >> 8);

    // The per-channel histograms follow from the counts of the bytes; only
    // the joint ones need every pixel.
    std::array<std::array<uint64_t, 256>, 3> bytes{};  // red, green, blue
    std::array<uint64_t, 256> mean{}, light{}, maxi{};
    const int w = img.width(), rows = img.height();
#pragma omp parallel if (int64_t(w) * rows >= kParallelPixels)
    {
        std::array<std::array<uint64_t, 256>, 6> local{};
#pragma omp for schedule(static) nowait
        for (int y = 0; y < rows; ++y) {
            const uint8_t* p = img.Row(y);
            for (int x = 0; x < w; ++x, p += 3) {
                const unsigned b = p[0], g = p[1], r = p[2];
                ++local[0][r];
                ++local[1][g];
                ++local[2][b];
                const unsigned r8 = t8[0][r], g8 = t8[1][g], b8 = t8[2][b];
                const unsigned hi = std::max({r8, g8, b8}), lo = std::min({r8, g8, b8});
                ++local[3][(r8 + g8 + b8) / 3];
                ++local[4][(hi + lo) / 2];
                ++local[5][hi];
            }
        }
#pragma omp critical(pv_curve_analysis_hist)
        for (size_t i = 0; i < 256; ++i) {
            for (size_t c = 0; c < 3; ++c) bytes[c][i] += local[c][i];
            mean[i] += local[3][i];
            light[i] += local[4][i];
            maxi[i] += local[5][i];
        }
    }
    AnalysisHistograms& h = histograms_;
    // channel16 keeps its 3 x 65,536 size from the constructor, so it only needs zeroing.
    std::fill(h.channel16.begin(), h.channel16.end(), 0);
    for (auto& a : h.channel8) a.fill(0);
    for (size_t c = 0; c < 3; ++c)
        for (size_t v = 0; v < 256; ++v) {
            // Every pixel whose byte is v in channel c lands in the bin of its mapped value, so
            // the 16-bit and 8-bit histograms need no second pass over the pixels.
            h.channel16[c * kTable + size_t(t16[c][v])] += bytes[c][v];
            h.channel8[c][t8[c][v]] += bytes[c][v];
        }
    h.mean = mean;
    h.lightness = light;
    h.maximum = maxi;
    h.pixels = img.PixelCount();
}

// ---- measurements ---------------------------------------------------------------

ClipPoints ChannelCurveChain::AddChannelClipPoints(double low_percent, double high_percent) {
    if (!CurrentStep()) throw ErrorTag(Tag::Parameter, "AddChannelClipPoints: no current step");
    const ClipPoints p = FindClipPoints(histograms_, low_percent, high_percent);
    for (int c = 0; c < kCurveChannels; ++c) {
        // A negative percentage leaves that end without a point, although FindClipPoints still
        // runs.
        if (low_percent >= 0) AddPoint(c, p.low[size_t(c)], 0);
        if (high_percent >= 0) AddPoint(c, p.high[size_t(c)], 65535);
    }
    return p;
}

void ChannelCurveChain::AddCommonClipPoints(double low_percent, double high_percent) {
    if (!CurrentStep()) throw ErrorTag(Tag::Parameter, "AddCommonClipPoints: no current step");
    const ClipPoints p = FindClipPoints(histograms_, low_percent, high_percent);
    // The lowest low and the highest high across channels give one range shared by every channel.
    // Its white maps to 65280, not 65535.
    const int L = std::min({p.low[0], p.low[1], p.low[2]});
    const int Hc = std::max({p.high[0], p.high[1], p.high[2]});
    for (int c = 0; c < kCurveChannels; ++c) {
        AddPoint(c, L, 0);
        AddPoint(c, Hc, 65280);
    }
}

void ChannelCurveChain::AddGrayWorld(double strength) {
    if (!CurrentStep()) throw ErrorTag(Tag::Parameter, "AddGrayWorld: no current step");
    const WorkImage8& img = MeasuredImage();
    const auto t = ByteTables16();
    const int w = img.width(), rows = img.height();
    uint64_t sr = 0, sg = 0, sb = 0;
#pragma omp parallel for schedule(static) reduction(+ : sr, sg, sb) if (int64_t(w) * rows >= kParallelPixels)
    for (int y = 0; y < rows; ++y) {
        const uint8_t* p = img.Row(y);
        for (int x = 0; x < w; ++x, p += 3) {
            // Example: R = 40000, G = 30000, B = 20000 give m = 30000, so the sums grow by 30000,
            // 30000 and 20000. Capping at the pixel mean reduces the pull of strongly saturated
            // pixels.
            const int32_t R = t[0][p[2]], G = t[1][p[1]], B = t[2][p[0]];
            const int32_t m = (R + G + B) / 3;
            sr += uint64_t(std::min(R, m));
            sg += uint64_t(std::min(G, m));
            sb += uint64_t(std::min(B, m));
        }
    }
    const uint64_t n = img.PixelCount();
    const int64_t a[3] = {int64_t(sr / n), int64_t(sg / n), int64_t(sb / n)};
    const int64_t f = (a[0] + a[1] + a[2]) / 3;
    for (int c = 0; c < kCurveChannels; ++c) {
        // Example: a = 30000 and f = 26666 with strength 0.5 give the input 26666 + 1667 = 28333.
        const int64_t input = strength > 0 ? f + int64_t(strength * double(a[c] - f)) : a[c];
        AddPoint(c, int(input), int(f));
    }
}

void ChannelCurveChain::NeutraliseShadowsAndHighlights(double percent) {
    if (!CurrentStep()) throw ErrorTag(Tag::Parameter, "NeutraliseShadowsAndHighlights: no current step");
    const WorkImage8& img = MeasuredImage();
    const auto t = ByteTables16();
    const int64_t n = PercentCount(histograms_.pixels, percent);
    // shadow is the smallest maximum-histogram bin whose running count from 0 reaches n, and
    // highlight is the largest bin reached from 255. A count of n <= 0 stops at the first bin:
    // shadow 0 and highlight 255.
    int shadow = 255, highlight = 0;  // when no bin reaches n
    {
        int64_t run = 0;
        for (int v = 0; v < 256; ++v) {
            run += int64_t(histograms_.maximum[size_t(v)]);
            if (run >= n) {
                shadow = v;
                break;
            }
        }
        run = 0;
        for (int v = 255; v >= 0; --v) {
            run += int64_t(histograms_.maximum[size_t(v)]);
            if (run >= n) {
                highlight = v;
                break;
            }
        }
    }
    const int32_t shadow16 = shadow * 256, highlight16 = highlight * 256;
    const int w = img.width(), rows = img.height();
    uint64_t s0 = 0, s1 = 0, s2 = 0, sn = 0, h0 = 0, h1 = 0, h2 = 0, hn = 0;
#pragma omp parallel for schedule(static) reduction(+ : s0, s1, s2, sn, h0, h1, h2, hn) if (int64_t(w) * rows >= kParallelPixels)
    for (int y = 0; y < rows; ++y) {
        const uint8_t* p = img.Row(y);
        for (int x = 0; x < w; ++x, p += 3) {
            const int32_t R = t[0][p[2]], G = t[1][p[1]], B = t[2][p[0]];
            const int32_t L = (std::max({R, G, B}) + std::min({R, G, B})) / 2;
            if (L <= shadow16) {
                s0 += uint64_t(R);
                s1 += uint64_t(G);
                s2 += uint64_t(B);
                ++sn;
            }
            if (L >= highlight16) {
                h0 += uint64_t(R);
                h1 += uint64_t(G);
                h2 += uint64_t(B);
                ++hn;
            }
        }
    }
    // Averages are reduced to 8 bits. An empty shadow set averages 0 and an empty highlight set
    // averages 255.
    const int s[3] = {sn ? int(s0 / sn) >> 8 : 0, sn ? int(s1 / sn) >> 8 : 0, sn ? int(s2 / sn) >> 8 : 0};
    const int h[3] = {hn ? int(h0 / hn) >> 8 : 65535 >> 8, hn ? int(h1 / hn) >> 8 : 65535 >> 8,
                      hn ? int(h2 / hn) >> 8 : 65535 >> 8};
    // S is the brightest shadow channel and Hm is the dimmest highlight channel. Every channel is
    // pulled toward these values.
    const int S = std::max({s[0], s[1], s[2]});
    const int Hm = std::min({h[0], h[1], h[2]});
    // The new step keeps its default end points. After sorting (0,0), (0,x), (65535,y),
    // (65535,65535), only the middle pair spans a range, so each channel maps along the line from
    // (0,x) to (65535,y). Example: shadows {10,14,12} give x = 1024, 0 and 512.
    AppendStep();
    for (int c = 0; c < kCurveChannels; ++c) {
        AddPoint(c, 0, (S - s[c]) * 256);
        AddPoint(c, 65535, (Hm - h[c] + 255) * 256);
    }
}

void ChannelCurveChain::AddNeutralMidtone() {
    if (!CurrentStep()) throw ErrorTag(Tag::Parameter, "AddNeutralMidtone: no current step");
    const WorkImage8& img = MeasuredImage();
    const auto t = ByteTables16();
    std::array<std::array<uint8_t, 256>, 3> t8{};
    for (size_t c = 0; c < 3; ++c)
        for (size_t v = 0; v < 256; ++v) t8[c][v] = uint8_t(t[c][v] >> 8);
    // Mid-tone values lie in 85..170, so no distance exceeds 3 x 43^2.
    constexpr int kLo = 85, kHi = 170;
    // The largest squared distance is 3 x 43^2 = 5547, so 5548 bins cover every distance from 0 to
    // 5547.
    constexpr size_t kBins = 3 * 43 * 43 + 1;
    std::vector<uint64_t> dist;
    try {
        dist.assign(kBins, 0);
    } catch (const std::bad_alloc&) {
        throw ErrorTag(Tag::Allocation);
    }
    auto inRange = [](unsigned v) { return v >= unsigned(kLo) && v <= unsigned(kHi); };
    auto distance = [](int r, int g, int b) {
        return (128 - r) * (128 - r) + (128 - g) * (128 - g) + (128 - b) * (128 - b);
    };
    const int w = img.width(), rows = img.height();
#pragma omp parallel if (int64_t(w) * rows >= kParallelPixels)
    {
        std::vector<uint64_t> local(kBins, 0);
#pragma omp for schedule(static) nowait
        for (int y = 0; y < rows; ++y) {
            const uint8_t* p = img.Row(y);
            for (int x = 0; x < w; ++x, p += 3) {
                const unsigned r8 = t8[0][p[2]], g8 = t8[1][p[1]], b8 = t8[2][p[0]];
                if (inRange(r8) && inRange(g8) && inRange(b8)) ++local[size_t(distance(int(r8), int(g8), int(b8)))];
            }
        }
#pragma omp critical(pv_curve_midtone)
        for (size_t i = 0; i < kBins; ++i) dist[i] += local[i];
    }
    uint64_t M = 0;
    for (uint64_t v : dist) M += v;
    int avg[3] = {128, 128, 128};
    if (M > 0) {
        // dmax is the smallest distance whose running count reaches a fifth of the mid-tone
        // pixels, with a minimum of one. Pixels tied at dmax are all kept, so the second pass can
        // average more than a fifth.
        const uint64_t K = std::max<uint64_t>(M / 5, 1);
        int dmax = 0;
        uint64_t run = 0;
        for (size_t d = 0; d < kBins; ++d) {
            run += dist[d];
            if (run >= K) {
                dmax = int(d);
                break;
            }
        }
        uint64_t sr = 0, sg = 0, sb = 0, cnt = 0;
#pragma omp parallel for schedule(static) reduction(+ : sr, sg, sb, cnt) if (int64_t(w) * rows >= kParallelPixels)
        for (int y = 0; y < rows; ++y) {
            const uint8_t* p = img.Row(y);
            for (int x = 0; x < w; ++x, p += 3) {
                const unsigned r8 = t8[0][p[2]], g8 = t8[1][p[1]], b8 = t8[2][p[0]];
                if (inRange(r8) && inRange(g8) && inRange(b8) && distance(int(r8), int(g8), int(b8)) <= dmax) {
                    sr += r8;
                    sg += g8;
                    sb += b8;
                    ++cnt;
                }
            }
        }
        if (cnt > 0) {
            avg[0] = int(sr / cnt);
            avg[1] = int(sg / cnt);
            avg[2] = int(sb / cnt);
        }
    }
    // With no mid-tone pixels the average stays 128, giving the point (32768, 32768).
    for (int c = 0; c < kCurveChannels; ++c) AddPoint(c, avg[c] << 8, 32768);
}

void ChannelCurveChain::AddWhiteWorld(double low_fraction, double high_fraction) {
    if (!CurrentStep()) throw ErrorTag(Tag::Parameter, "AddWhiteWorld: no current step");
    const WorkImage8& img = MeasuredImage();
    const auto t = ByteTables16();
    // Fractions are scaled to bytes and truncated; the clamp keeps the int conversion defined.
    const int lo = int(std::clamp(low_fraction * 255.0, -1.0e6, 1.0e6));
    const int hi = int(std::clamp(high_fraction * 255.0, -1.0e6, 1.0e6));
    const int w = img.width(), rows = img.height();
    uint64_t sr = 0, sg = 0, sb = 0, cnt = 0;
#pragma omp parallel for schedule(static) reduction(+ : sr, sg, sb, cnt) if (int64_t(w) * rows >= kParallelPixels)
    for (int y = 0; y < rows; ++y) {
        const uint8_t* p = img.Row(y);
        for (int x = 0; x < w; ++x, p += 3) {
            const int r8 = t[0][p[2]] >> 8, g8 = t[1][p[1]] >> 8, b8 = t[2][p[0]] >> 8;
            const int m = (r8 + g8 + b8) / 3;
            if (m >= lo && m <= hi) {
                sr += uint64_t(std::min(m, r8));
                sg += uint64_t(std::min(m, g8));
                sb += uint64_t(std::min(m, b8));
                ++cnt;
            }
        }
    }
    const int a[3] = {cnt ? int(sr / cnt) : 0, cnt ? int(sg / cnt) : 0, cnt ? int(sb / cnt) : 0};
    const int m = (a[0] + a[1] + a[2]) / 3;
    for (int c = 0; c < kCurveChannels; ++c) AddPoint(c, a[c] << 8, m << 8);
    // Adds one new step per channel average, in red, green, blue order. A step whose average
    // already equals m stays an identity. Example: m = 100 and u = 130 give v = 120, so the point
    // is (30720, 33280) in every channel.
    for (int u : a) {
        AppendStep();
        if (u == m) continue;
        const int v = ((m + 2 * u) / 3) << 8;
        for (int c = 0; c < kCurveChannels; ++c) AddPoint(c, v, u << 8);
    }
}

// ---- the analysis image ------------------------------------------------------------

void RefreshAnalysisImage(const WorkImage& work, WorkImage8& analysis) {
    if (work.empty() || work.width() <= 0 || work.height() <= 0)
        throw ErrorTag(Tag::Parameter, "RefreshAnalysisImage: no picture");
    const AnalysisSize size = AnalysisImageSize(work.width(), work.height());
    const bool same = size.width == work.width() && size.height == work.height();
    // Everything that can fail happens before `analysis` is touched.
    WorkImage reduced;
    if (!same) ResampleAreaAverage(work, size.width, size.height, reduced);
    // A buffer that already has the right size is reused; Narrow16To8 then overwrites its pixels.
    if (analysis.width() != size.width || analysis.height() != size.height) {
        WorkImage8 fresh;
        fresh.Allocate(size.width, size.height);  // zeroed: the row padding stays 0
        analysis = std::move(fresh);
    }
    Narrow16To8(same ? work : reduced, analysis);
}

}  // namespace pv::adjust
