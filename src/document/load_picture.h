// Opening a picture file into the buffers a document holds: the WorkImage,
// the WorkImage8 and the Histograms (with their as-loaded copy).
#pragma once

#include <string>

#include "document/histograms.h"
#include "fileio/image_file.h"

namespace pv::inline document {

// Reads `path` (the raw reader when `raw`) and counts the histograms. For
// readers that decode band by band, widening and counting run on a second
// core while decoding goes on.
FileStatus LoadPicture(const std::string& path, bool raw, LoadedImage& out, Histograms& histograms,
                       const ProgressFn& progress = {});

}  // namespace pv::document
