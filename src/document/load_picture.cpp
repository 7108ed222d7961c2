/*
 * Loads a picture while counting its histograms from the bands the reader reports. It falls back
 * to a full count when the bands did not cover every row, then keeps the as-loaded copy.
 */
#include "document/load_picture.h"

#include "fileio/open_save.h"

namespace pv::inline document {

FileStatus LoadPicture(const std::string& path, bool raw, LoadedImage& out, Histograms& histograms,
                       const ProgressFn& progress) {
    HistogramAccumulator counter;
    out.onRowsReady = [&counter](const WorkImage8& img, int first, int last) { counter.AddRows(img, first, last); };
    FileStatus st = LoadImageFile(path, raw, out, progress);
    // Cleared so that `out` keeps no callback into the local counter after return.
    out.onRowsReady = nullptr;
    if (!st.ok()) return st;
    if (counter.rows() == uint64_t(out.image8.height()))
        counter.Finish(histograms);
    else
        ComputeHistograms(out.image8, histograms);
    KeepLoadedHistograms(histograms);
    return st;
}

}  // namespace pv::document
