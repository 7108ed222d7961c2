// The channel curve chain: lists of per-channel control points turned into
// three 16-bit lookup tables, and the measurements of the analysis image
// through those tables that every automatic colour balance is built from.
//
// Channels are numbered 0 red, 1 green, 2 blue throughout (the pictures
// store blue, green, red).
//
// A chain holds up to 49 sequences; each sequence is an ordered list of
// steps, and each step maps every channel through the straight segments
// between its sorted control points. Evaluating the chain runs the steps of
// the first sequence one after the other over an identity table, so each
// step sees the result of the ones before it. After an evaluation the chain
// measures its analysis image (an 8-bit picture, see analysis_image.h)
// through the new table, so the next measured step starts from the current
// result.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adjust/levels.h"
#include "document/image.h"

namespace pv::inline adjust {

inline constexpr int kCurveChannels = 3;
inline constexpr int kCurveTableSize = 65536;
// Control points a step holds per channel.
inline constexpr int kCurveStepCapacity = 20;

struct CurvePoint {
    int input = 0;
    int output = 0;
    bool operator==(const CurvePoint&) const = default;
};

// One step of a chain.
class CurveStep {
public:
    // The two points (0, 0) and (65535, 65535) in every channel.
    CurveStep();

    // Back to (0, 0) and (65535, 65535) in every channel.
    void Reset();
    // Back to (0, 0) and (65280, 65280) in every channel: for steps whose
    // points come from 8-bit values (x 256), whose top is 65280.
    void ResetTo8BitRange();

    // Appends a point to channel c and rebuilds its sorted copy. A 21st
    // point throws Tag::CurvePoints and leaves the step unchanged.
    void AddPoint(int c, int input, int output);
    // Replaces point i (in the order added) of channel c.
    void SetPoint(int c, int i, CurvePoint p);

    int Count(int c) const { return int(points_[size_t(c)].size()); }
    // Points in the order they were added.
    const std::vector<CurvePoint>& Points(int c) const { return points_[size_t(c)]; }
    // Points by ascending input, equal inputs by ascending output.
    const std::vector<CurvePoint>& Sorted(int c) const { return sorted_[size_t(c)]; }

    // 8-bit tables red, green, blue, written when a chain is evaluated from
    // this step (entry i = table[c][i x 256] >> 8).
    std::array<std::array<uint8_t, 256>, 3> preview{};

private:
    void Sort(int c);
    std::array<std::vector<CurvePoint>, 3> points_;
    std::array<std::vector<CurvePoint>, 3> sorted_;
};

// Maps a 3 x 65,536 table through one step: for every pair of consecutive
// sorted points (x0, y0), (x1, y1) with x0 != x1, slope =
// trunc((y1 - y0) / (x1 - x0) x 256) (8 fractional bits) and every entry whose
// source value s lies in x0..x1 becomes ((s - x0) x slope >> 8) + y0, limited
// to 0..65535; later pairs win where ranges share an end point, and entries
// in no range keep their value. `src` and `dst` hold 3 x 65,536 entries
// (values 0..65535) and may be the same buffer.
void ApplyCurveStep(const CurveStep& step, const int32_t* src, int32_t* dst);

// Evaluates one step alone from the identity into `table` (3 x 65,536) and
// writes the step's 8-bit tables.
void EvaluateStepAlone(CurveStep& step, std::vector<int32_t>& table);

// A named list of steps.
struct CurveSequence {
    int source = -1;      // the sequence it was copied from, or -1
    std::string name;     // at most 1023 characters
    uint64_t serial = 0;  // unique within its chain, so a stale index is never mistaken for it
    std::vector<std::unique_ptr<CurveStep>> steps;
};

// What the chain measures after an evaluation, for every analysis pixel with
// bytes r, g, b: R = table[0][r x 256], G, B likewise and r8 = R >> 8, g8, b8.
struct AnalysisHistograms {
    AnalysisHistograms();
    uint64_t pixels = 0;  // N
    // 65,536 bins per channel of R, G, B: channel16[c * 65536 + v].
    std::vector<uint64_t> channel16;
    std::array<std::array<uint64_t, 256>, 3> channel8{};  // r8, g8, b8
    std::array<uint64_t, 256> mean{};                     // (r8 + g8 + b8) / 3
    std::array<uint64_t, 256> lightness{};                // (max + min) / 2 of r8, g8, b8
    std::array<uint64_t, 256> maximum{};                  // max(r8, g8, b8)

    const uint64_t* Channel16(int c) const { return channel16.data() + size_t(c) * kCurveTableSize; }
    uint64_t* Channel16(int c) { return channel16.data() + size_t(c) * kCurveTableSize; }
};

// Channel clip points found on 65,536-bin histograms of `pixels` pixels:
// nLow = trunc(N x low% / 100) (1 when 0; a negative percentage gives a
// negative count, which every bin satisfies), low = the smallest value whose
// running count from 0 reaches nLow; high likewise from 65535 with nHigh.
struct ClipPoints {
    std::array<int, 3> low{};
    std::array<int, 3> high{};
};
ClipPoints FindClipPoints(const AnalysisHistograms& h, double low_percent, double high_percent);

// 65,536-bin histograms of every channel of `image` (its full samples, red
// channel through table 0 ...), through `table` (3 x 65,536) when given, into
// h.channel16, with h.pixels set. The other arrays are cleared. Parallel;
// identical for any thread count.
void ComputeChannelHistograms16(const WorkImage& image, const int32_t* table, AnalysisHistograms& h);

class ChannelCurveChain {
public:
    static constexpr int kMaxSequences = 49;

    // `analysis`: the 8-bit picture the chain measures (may be null for a
    // chain that only builds tables). The chain reads it when it evaluates
    // and measures, so its owner keeps it alive and current.
    explicit ChannelCurveChain(const WorkImage8* analysis = nullptr);
    ChannelCurveChain(const ChannelCurveChain&) = delete;
    ChannelCurveChain& operator=(const ChannelCurveChain&) = delete;

    void SetAnalysisImage(const WorkImage8* analysis) { analysis_ = analysis; }
    const WorkImage8* AnalysisImage() const { return analysis_; }

    // ---- sequences and steps

    // Creates a sequence and returns its index. With source -1 it holds one
    // new step, which becomes the first and the current step; with the index
    // of a sequence, its steps are copied, one new step is appended and
    // becomes current, and the copy's first step becomes the first step.
    // Then the chain is evaluated (with its histograms unless
    // keep_histograms). Throws Tag::SequenceMax (noted " Reached
    // Limit of Sequences") when 49 sequences exist (nothing is added), and
    // Tag::Parameter for a source that names no sequence.
    int NewSequence(const std::string& name, int source, bool keep_histograms);
    // Removes a sequence that is no longer used, with its steps; first and
    // current step become none when they were among them. Nothing happens
    // when `index` no longer names the sequence of `serial` (a cleared or
    // reused slot). Indices of the other sequences do not change.
    void ReleaseSequence(int index, uint64_t serial);
    int SequenceCount() const;
    // Null when no sequence has this index.
    const CurveSequence* Sequence(int index) const;

    // Appends a point to the current step (throws Tag::Parameter when
    // there is none).
    void AddPoint(int c, int input, int output);
    // Evaluates (with histograms), then appends a new step after the current
    // one and makes it current.
    void CommitAndNewStep();
    // Appends a new step after the current one and makes it current.
    void AppendStep();
    // Builds the table from the first step and the first step's 8-bit
    // tables; then, unless told not to and when there is an analysis image,
    // the analysis histograms. On failure the chain has no table until the
    // next successful evaluation. Allocation failures throw
    // Tag::Allocation ("Could not allocate for ipTable1", or ipTable2).
    void Evaluate(bool histograms = true);
    // The first step becomes the first step of sequence `index`.
    void RestartAtSequence(int index = 0);
    // Removes every sequence and step.
    void Clear();

    CurveStep* CurrentStep();
    CurveStep* FirstStep();
    // Step `step` of sequence `sequence`, or null.
    CurveStep* Step(int sequence, int step) { return StepAt({sequence, step}); }

    bool HasTable() const { return has_table_; }
    // Entries of channel c, 0..65535 (throws Tag::Parameter without a
    // table). The three channels lie one after the other: Table(0) is the
    // whole 3 x 65,536 table.
    const int32_t* Table(int c) const;
    // The evaluated table as 16-bit red, green and blue tables.
    LevelApplyTables Tables16() const;

    const AnalysisHistograms& Histograms() const { return histograms_; }
    // For a chain measured on something other than its analysis image (the
    // gray point panel counts the whole picture into it).
    AnalysisHistograms& MutableHistograms() { return histograms_; }

    // ---- measurements (points go to the current step)

    // Adds (low, 0) when low% >= 0 and (high, 65535) when high% >= 0 to each
    // channel, from the channel histograms. Returns the points found.
    ClipPoints AddChannelClipPoints(double low_percent, double high_percent);
    // One black point L (the smallest channel low) and one white point Hc
    // (the largest channel high) for all channels: (L, 0) and (Hc, 65280).
    void AddCommonClipPoints(double low_percent, double high_percent);
    // Maps each channel's average of min(channel, pixel mean) onto the mean
    // of the three averages f: the point (f + trunc(x (a - f)), f) for
    // strength x > 0, (a, f) otherwise.
    void AddGrayWorld(double strength);
    // Appends a new current step that lifts the shadows and lowers the
    // highlights of each channel onto the most neutral one (x percent of the
    // pixels at each end of the maximum histogram).
    void NeutraliseShadowsAndHighlights(double percent);
    // Maps the average of the fifth of the mid-tone pixels nearest to gray
    // onto 32768 in each channel.
    void AddNeutralMidtone();
    // Maps each channel's average over pixels of mean lo..hi (fractions of
    // 255) onto their common mean, then appends three steps.
    void AddWhiteWorld(double low_fraction, double high_fraction);

private:
    struct StepRef {
        int sequence = -1;
        int step = -1;
    };
    CurveStep* StepAt(StepRef r);
    void ComputeAnalysisHistograms();
    // The analysis image and, per channel, the 16-bit value of each byte.
    const WorkImage8& MeasuredImage() const;
    std::array<std::array<int32_t, 256>, 3> ByteTables16() const;

    const WorkImage8* analysis_ = nullptr;
    std::array<std::unique_ptr<CurveSequence>, kMaxSequences> sequences_;
    uint64_t next_serial_ = 1;
    int first_sequence_ = -1;  // the first step is the first step of this sequence
    StepRef current_;
    std::vector<int32_t> table_;    // 3 x 65,536
    std::vector<int32_t> scratch_;  // the ping-pong partner
    bool has_table_ = false;
    AnalysisHistograms histograms_;
};

// Refreshes `analysis` from the working picture: its high bytes, reduced by
// area averaging (of the 16-bit samples) to AnalysisImageSize() of the
// picture's current size. Throws as ResampleAreaAverage does; `analysis` is
// unchanged on failure.
void RefreshAnalysisImage(const WorkImage& work, WorkImage8& analysis);

}  // namespace pv::adjust
