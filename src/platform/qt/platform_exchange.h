// Pictures exchanged with other programs: the system clipboard in the MIME
// formats programs speak (image/png, image/bmp, ...) and files dropped onto a
// window. Included by platform.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/platform_types.h"

namespace pv::platform {

// Makes the bytes of one offered format, on a worker thread: it must touch
// nothing the UI thread changes. An empty result tells an asking program
// there is nothing.
using ClipboardProvider = std::function<std::vector<uint8_t>(const std::string& format)>;

// Offers a picture in `formats` (MIME types), replacing everything the
// clipboard held. A worker starts making the bytes at once, each format once
// and in the order given, so the UI keeps answering while a large picture is
// encoded; a program that asks for a format not made yet waits for it. The
// provider is released when every format is made. False when the clipboard
// cannot be reached (the provider is then not called).
bool ClipboardOfferImage(const std::vector<std::string>& formats, ClipboardProvider provide);

// The bytes of the first of `formats` (best first) the clipboard holds, with
// the format found. When the clipboard holds none of them but a picture in
// another form Qt reads, a PNG of it ("image/png"). False when it holds no
// picture at all.
bool ClipboardGetImageBytes(const std::vector<std::string>& formats, std::string& format,
                            std::vector<uint8_t>& bytes);

// The formats the clipboard holds now (tests and logs).
std::vector<std::string> ClipboardFormats();

// Files dropped onto `window` (its frame and client area): `fn` receives the
// local paths, on the UI thread. Only drags that carry local files are
// accepted. A null fn stops accepting drops.
using FileDropFn = std::function<void(const std::vector<std::string>& paths)>;
bool SetFileDropHandler(Handle window, FileDropFn fn);

// Test seam: a drop of `paths` onto the window, through the same path as a
// real drag (enter, move, drop events). False when refused.
bool InjectFileDrop(Handle window, const std::vector<std::string>& paths);

}  // namespace pv::platform
