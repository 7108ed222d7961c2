// The few EXIF fields the editor reads and rewrites, worked on in place in
// the TIFF structure of the block (no tag is added or moved, so everything
// else in the block stays byte for byte as it was).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fileio/image_file.h"

namespace pv::inline fileio {

// The orientation tag (1..8) of an EXIF block; 1 when it is absent, out of
// range or the block cannot be read.
int ExifOrientation(const std::vector<uint8_t>& exif);

// The block as a saved file should carry it: the orientation tag set to
// `orientation` (when 1..8 and the tag is present; 0 leaves it), the pixel
// dimensions of the EXIF directory set to the saved picture's size, and the
// thumbnail directory unlinked, since it shows the picture as it was. A
// block that cannot be read is returned unchanged.
std::vector<uint8_t> ExifForSave(const std::vector<uint8_t>& exif, int orientation, int width, int height);

// The EXIF directory (with the interoperability directory it points to)
// and the GPS directory of an EXIF block, copied into a run of bytes that is
// to sit at byte `base` (even) of a TIFF file in the given byte order: every
// value and offset rewritten for that place and order. `exifIfd` and `gpsIfd`
// are the directories' file offsets for the main directory's pointer tags (0
// when the block has none). Empty when the block cannot be read.
struct ExifDirectories {
    std::vector<uint8_t> bytes;
    uint64_t exifIfd = 0;
    uint64_t gpsIfd = 0;
};
ExifDirectories ExifDirectoriesAt(const std::vector<uint8_t>& exif, bool bigEndian, uint64_t base);

// The text tags of an EXIF block's first directory that a TIFF file keeps in
// its own main directory (description, make, model, software, date, artist,
// copyright), as tag and text.
std::vector<std::pair<uint16_t, std::string>> ExifMainTextTags(const std::vector<uint8_t>& exif);

// The IPTC records of a JPEG file's Photoshop block (APP13, resource
// 0x0404); empty when none.
std::vector<uint8_t> IptcOfMarkers(const std::vector<JpegMarker>& markers);

// The EXIF block of a JPEG APP1 marker ("Exif\0\0" and the TIFF structure);
// null when the marker is something else.
bool IsExifMarker(const JpegMarker& marker);
// The EXIF block (without its prefix) of the first EXIF marker; empty when none.
std::vector<uint8_t> ExifOfMarkers(const std::vector<JpegMarker>& markers);
// The ICC profile (from its APP2 "ICC_PROFILE" chunks, in sequence order),
// EXIF and XMP (APP1) of a JPEG file's markers; fields without a marker stay
// as they are.
void MetadataFromMarkers(const std::vector<JpegMarker>& markers, ImageMetadata& metadata);

// The markers a JPEG save writes: those of the opened file with their EXIF
// block passed through ExifForSave (metadata.orientation, the saved size),
// and, for a picture opened from another format, markers made from
// `metadata` for an ICC profile, EXIF or XMP block the markers lack.
std::vector<JpegMarker> JpegMarkersForSave(const std::vector<JpegMarker>& markers, const ImageMetadata& metadata,
                                           int width, int height);

}  // namespace pv::fileio
