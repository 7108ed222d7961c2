/*
 * Fetches and parses the tutorial list, then fetches, caches and decodes each tutorial's preview
 * picture. FetchTutorialList downloads the list and ParseTutorialList reads it as a DataStore,
 * building one Tutorial per numbered TUTORIALS entry and checking the cache directory for a
 * picture file of the right version. FetchPictures then takes the same list: it downloads the
 * missing pictures from the service host only, stores each with a four-byte version trailer, and
 * fills every item's news text from the kept store and its picture from the cache.
 */
#include "net/tutorials.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "fileio/jpeg.h"
#include "platform/sys/settings_store.h"

namespace pv::net {

namespace {

std::string Clip(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// The width and height a JPEG's first frame header declares.
bool JpegFrameSize(const std::vector<uint8_t>& b, int* width, int* height) {
    // The file must start with the SOI marker FF D8; from there the walk goes segment by segment.
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    size_t i = 2;
    while (i + 4 <= b.size()) {
        if (b[i] != 0xFF) return false;
        const uint8_t m = b[i + 1];
        if (m == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        // SOI, TEM and RST0..RST7 stand alone, with no length field.
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        // The big-endian length counts its own two bytes but not the marker; a segment running
        // past the buffer refuses the file.
        const size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
        if (len < 2 || i + 2 + len > b.size()) return false;
        // SOF markers C0..CF, except DHT (C4), JPG (C8) and DAC (CC), are frame headers.
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame) {
            // len >= 7, together with the bound above, keeps bytes i+5..i+8 in range: a 16-bit
            // height, then a 16-bit width, after the precision byte.
            if (len < 7) return false;
            *height = int(b[i + 5]) << 8 | b[i + 6];
            *width = int(b[i + 7]) << 8 | b[i + 8];
            return true;
        }
        // Reaching scan data or the end of the image without a frame header means there is no
        // size.
        if (m == 0xD9 || m == 0xDA) return false;
        i += 2 + len;
    }
    return false;
}

std::optional<uint32_t> ParseVersion(const std::string& s) {
    // At most nine digits, so the value stays below 10^9 and fits in uint32_t.
    if (s.empty() || s.size() > 9) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint32_t(c - '0');
    }
    return v;
}

std::optional<std::vector<uint8_t>> ReadSmallFile(const std::string& path, size_t limit) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    // The size is checked before allocating, so a file over the limit is never read in.
    if (size < 0 || uint64_t(size) > limit) return std::nullopt;
    f.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && !f.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

// Reads the little-endian version from the last four bytes, the trailer FetchPictures appends; the
// caller must supply at least four bytes.
uint32_t TrailingVersion(const std::vector<uint8_t>& b) {
    const size_t n = b.size();
    return uint32_t(b[n - 4]) | uint32_t(b[n - 3]) << 8 | uint32_t(b[n - 2]) << 16 | uint32_t(b[n - 1]) << 24;
}

}  // namespace

const char kTutorialPicturesErrorText[] =
    "Memory could not be allocated for the tutorials, or the tutorial data may be corrupted. Please try again, "
    "or use the tutorials on the Pictavio web site directly.";

const char* TutorialListErrorText(int code) {
    switch (code) {
    case kTutorialsNoConnection:
        return "Pictavio could not connect to the Internet, or could not locate the Pictavio web site.\n\n"
               "Please establish an Internet connection and try again.";
    case kTutorialsNotFound:
        return "The tutorial file was not found. Please try again, or use the tutorials on the Pictavio web site "
               "directly.";
    case kTutorialsReceiveError:
        return "There was a receive error trying to receive the Tutorial File. Please try again.";
    case kTutorialsCorrupt:
        return "The tutorial data was corrupted. Please try again, or use the tutorials on the Pictavio web site "
               "directly.";
    case kTutorialsNone:
        return "No tutorials were found in the data file. Please try again, or use the tutorials on the Pictavio "
               "web site directly.";
    // Any other code, success included, has no text.
    default: return "";
    }
}

std::optional<std::string> SafePictureName(std::string_view name) {
    // Only the part after the last '/' or '\\' is kept, so "../x/pic.jpg" becomes "pic.jpg" and
    // the name stays inside the cache directory.
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > 100 || name.front() == '-') return std::nullopt;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    return std::string(name);
}

std::optional<std::string> TutorialBrowserUrl(const Tutorial& t, const ServiceConfig& config) {
    // An empty address falls back to the service home page.
    std::string address = t.url.empty() ? config.ServiceUrl(config.home_page) : t.url;
    // Addresses in the list carry no scheme; one written with it is taken as well.
    for (const char* scheme : {"http://", "https://"}) {
        if (address.compare(0, strlen(scheme), scheme) == 0) {
            address.erase(0, strlen(scheme));
            break;
        }
    }
    if (address.empty() || address.size() > 2000) return std::nullopt;
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    // The part before the first '/' must be a host name (and port).
    const std::string host = address.substr(0, address.find_first_of("/?#"));
    if (!SplitUrl(host)) return std::nullopt;
    return "http://" + address;
}

std::string FormatNewsText(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c != '\r') s += c;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // A single line feed becomes a space, a run of two or more becomes one blank line, and a
        // literal backslash-n becomes a line break: "a\nb\n\n\nc" gives "a b", a blank line, then
        // "c".
        if (s[i] == '\n') {
            if (i + 1 < s.size() && s[i + 1] == '\n') {
                out += "\n\n";
                while (i + 1 < s.size() && s[i + 1] == '\n') ++i;
            } else {
                out += ' ';
            }
        } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

int ParseTutorialList(std::vector<uint8_t> bytes, const std::string& cache_dir, TutorialList* out) {
    // The output is emptied first, so on any error out holds no items and no store.
    out->items.clear();
    out->store.reset();
    DataStore store = DataStore::OpenStore(std::move(bytes));
    if (store.LoadStore() != kStoreOk) return kTutorialsCorrupt;
    auto text = [&](int n, const char* sub) {
        return store.GetText("TUTORIALS:" + std::to_string(n), sub);
    };
    // A readable store without a first URL reports no tutorials rather than corrupt data.
    if (!text(1, "URL")) return kTutorialsNone;
    // Entries are read from 1 up to the first one without a URL, at most kMaxTutorials, so a gap
    // in the numbering ends the list.
    for (int n = 1; n <= kMaxTutorials && text(n, "URL"); ++n) {
        Tutorial t;
        // Missing fields keep their defaults and present ones are cut to the limit; because the
        // calls run in order, a URL2 that is present replaces URL.
        auto get = [&](const char* sub, std::string* field, size_t limit) {
            if (auto v = text(n, sub)) *field = Clip(*v, limit);
        };
        get("NEWSFILE", &t.news_file, kMaxTutorialText);
        get("PHOTOCREDIT", &t.photo_credit, kMaxTutorialText);
        get("REQTITLE", &t.req_title, kMaxTutorialText);
        get("URL", &t.url, 2000);
        get("URL2", &t.url, 2000);
        get("GRAPHIC", &t.graphic, 2000);
        get("LISTTITLE", &t.list_title, kMaxTutorialText);
        get("LISTDESC", &t.list_desc, kMaxTutorialLongText);
        get("TITLE", &t.title, kMaxTutorialText);
        get("SUBTITLE", &t.subtitle, kMaxTutorialText);
        get("TOPICS", &t.topics, kMaxTutorialLongText);
        get("LEVEL", &t.level, kMaxTutorialText);
        // These are the defaults when an entry names no picture file or version; a version that is
        // not all digits also becomes 1.
        std::string name = "1.ttf";
        get("GRAPHICNAME", &name, 4096);
        std::string version = "1";
        get("VERSION", &version, 64);
        t.version = ParseVersion(version).value_or(1);
        // Without a safe name or a cache directory the item gets no picture path, so its picture
        // is never downloaded.
        if (auto safe = SafePictureName(name); safe && !cache_dir.empty()) {
            t.graphic_name = *safe;
            t.picture_path = cache_dir + "/" + *safe;
            auto file = ReadSmallFile(t.picture_path, kMaxTutorialPicture + 4);
            // A download is needed unless the cached file exists, holds the four-byte trailer and
            // carries this entry's version.
            t.needs_download = !(file && file->size() >= 4 && TrailingVersion(*file) == t.version);
        }
        out->items.push_back(std::move(t));
    }
    // The store is kept so that FetchPictures can read news members from it later.
    out->store.emplace(std::move(store));
    return kTutorialsOk;
}

int FetchTutorialList(const ServiceConfig& config, const std::string& cache_dir, TutorialList* out,
                      const std::atomic<bool>* stop) {
    HttpRequest request;
    request.SetTimeouts(config.timeouts);
    request.SetMaxBody(kMaxTutorialList);
    request.SetStopFlag(stop);
    // A path or address that is refused is reported as no connection.
    if (!ValidServicePath(config.tutorial_path) || !request.SetUrl(config.ServiceUrl(config.tutorial_path), config.port))
        return kTutorialsNoConnection;
    const HttpError e = request.Download();
    if (e == HttpError::kStatus) return kTutorialsNotFound;
    // A failure once a good head has arrived is a receive error; before that
    // (no connection, no answer, a head that is not HTTP) the site was not reached.
    const bool head_taken = request.head().status == 200 && e != HttpError::kBadHeader &&
                            e != HttpError::kHeaderTooLarge;
    // A refused Content-Length, a body over the limit or a broken body after a status-200 head
    // becomes a receive error.
    if (e != HttpError::kNone) return head_taken ? kTutorialsReceiveError : kTutorialsNoConnection;
    return ParseTutorialList(request.TakeBody(), cache_dir, out);
}

WorkImage8 DecodePreview(const std::vector<uint8_t>& bytes) {
    int w = 0, h = 0;
    // The declared size is checked before decoding, so the decoder never runs on a picture wider
    // or taller than kMaxPreviewSide.
    if (!JpegFrameSize(bytes, &w, &h) || w < 1 || h < 1 || w > kMaxPreviewSide || h > kMaxPreviewSide) return {};
    LoadedImage loaded;
    try {
        if (ReadJpegMemory(bytes.data(), bytes.size(), loaded).code != 0) return {};
    } catch (...) {
        return {};
    }
    // A picture whose decoded size differs from its frame header is refused.
    if (loaded.image8.width() != w || loaded.image8.height() != h) return {};
    return std::move(loaded.image8);
}

int FetchPictures(const ServiceConfig& config, TutorialList& list, const PictureProgressFn& progress,
                  const std::atomic<bool>* stop) {
    const int count = int(list.items.size());
    int result = 0;
    // result becomes 1, and the loop stops, on the first failure meaning that the site cannot be
    // reached or the user stopped.
    for (int i = 0; i < count && result == 0; ++i) {
        Tutorial& t = list.items[size_t(i)];
        if (!t.needs_download || t.picture_path.empty() || t.graphic.empty()) continue;
        auto url = SplitUrl(t.graphic, config.port);
        // Pictures come from the service host only.
        if (!url || !config.AllowsHost(*url)) continue;
        // progress receives a one-based index and the count; a last call with index 0 marks the
        // end.
        if (progress) progress(i + 1, count);
        HttpRequest request;
        request.SetTimeouts(config.timeouts);
        request.SetMaxBody(kMaxTutorialPicture);
        request.SetStopFlag(stop);
        if (!request.SetUrl(t.graphic, config.port)) continue;
        const HttpError e = request.Download();
        if (e == HttpError::kResolve || e == HttpError::kConnect || e == HttpError::kStopped ||
            (e == HttpError::kTimeout && request.head().status == 0)) {
            result = 1;
            break;
        }
        // Other failures, such as a status error or a length mismatch, skip only this picture.
        if (e != HttpError::kNone) continue;
        std::vector<uint8_t> file = request.TakeBody();
        // The version is appended after the JPEG data as four little-endian bytes, so version 3
        // adds 03 00 00 00.
        for (int k = 0; k < 4; ++k) file.push_back(uint8_t(t.version >> (8 * k)));
        if (platform::WriteFileAtomically(t.picture_path,
                                          std::string_view(reinterpret_cast<const char*>(file.data()), file.size())))
            t.needs_download = false;
    }
    if (progress) progress(0, count);
    // This pass runs for every item, even after a stop, filling news from the kept store and
    // pictures from the cache, whether they were downloaded now or earlier.
    for (Tutorial& t : list.items) {
        if (!t.news_file.empty() && list.store) {
            // The member size is bounded before it is read.
            if (auto member = list.store->FindMember(t.news_file); member && member->size <= kMaxTutorialList) {
                if (auto bytes = list.store->ReadMember(*member))
                    t.news = FormatNewsText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            }
        }
        if (t.picture_path.empty()) continue;
        auto file = ReadSmallFile(t.picture_path, kMaxTutorialPicture + 4);
        // A file without the matching trailer is left undecoded; otherwise the four trailer bytes
        // are cut off before decoding.
        if (!file || file->size() < 4 || TrailingVersion(*file) != t.version) continue;
        file->resize(file->size() - 4);
        t.picture = DecodePreview(*file);
        t.picture_present = !t.picture.empty();
    }
    return result;
}

}  // namespace pv::net
