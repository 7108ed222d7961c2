// The tutorial list: downloaded from the service host as a data store, one
// record per tutorial, with a preview picture for each kept in the cache
// folder and fetched again only when its version changes.
//
// Everything here comes from the network and is checked before use: the
// store by its reader, a picture's file name is reduced to a plain name in
// the cache folder, a picture is only fetched from the service host, and a
// picture is only shown when it decodes as a JPEG of a sensible size.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_store.h"
#include "document/image.h"
#include "net/services.h"

namespace pv::net {

// FetchTutorialList results.
inline constexpr int kTutorialsOk = 0;
inline constexpr int kTutorialsNoConnection = 1;
inline constexpr int kTutorialsNotFound = 2;
inline constexpr int kTutorialsReceiveError = 3;
inline constexpr int kTutorialsCorrupt = 4;
inline constexpr int kTutorialsNone = 5;

inline constexpr char kTutorialsCaption[] = "Tutorials";
// The message of a FetchTutorialList result (1 .. 5) and of a failed FetchPictures.
const char* TutorialListErrorText(int code);
extern const char kTutorialPicturesErrorText[];

inline constexpr size_t kMaxTutorialList = 1 << 20;  // bytes of the list store
inline constexpr size_t kMaxTutorialPicture = 307200;
inline constexpr int kMaxTutorials = 500;
inline constexpr size_t kMaxTutorialText = 200;  // titles
inline constexpr size_t kMaxTutorialLongText = 4000;
inline constexpr int kMaxPreviewSide = 2048;

struct Tutorial {
    std::string news_file, photo_credit, req_title = " ", url, list_title = "<No title found>",
                list_desc = "<No Description Found>", title, subtitle, topics, level;
    std::string graphic;          // address of the preview picture ("host/path")
    std::string graphic_name;     // plain file name; empty when the list's name was refused
    uint32_t version = 1;
    std::string picture_path;     // in the cache folder; empty without a usable name
    bool needs_download = false;
    bool picture_present = false;
    std::string news;
    WorkImage8 picture;           // the decoded preview (empty when there is none)
};

struct TutorialList {
    std::vector<Tutorial> items;
    std::optional<DataStore> store;  // the list itself (news members are read from it)
};

// The plain file name a downloaded picture name may be stored under: the
// part after the last '/' or '\'; none for "", "." and "..", names of more
// than 100 bytes, names starting with '-' and names with control characters.
std::optional<std::string> SafePictureName(std::string_view name);

// The browser address of a tutorial: "http://" + its address ("URL2" when
// given, else "URL"); none when that is not a plain web address.
std::optional<std::string> TutorialBrowserUrl(const Tutorial& t, const ServiceConfig& config);

// News text as shown: carriage returns dropped, a pair of line feeds kept as
// a paragraph break, single line feeds joined with a blank, and the two
// characters '\' 'n' turned into a line feed.
std::string FormatNewsText(std::string_view text);

// Reads the records from a downloaded list (kTutorialsOk, kTutorialsCorrupt
// or kTutorialsNone) and, for each, looks in `cache_dir` for its picture: a
// file whose last 4 bytes (little-endian) equal the version needs no download.
int ParseTutorialList(std::vector<uint8_t> bytes, const std::string& cache_dir, TutorialList* out);

// Downloads and reads the list (0 or kTutorialsNoConnection .. kTutorialsNone).
int FetchTutorialList(const ServiceConfig& config, const std::string& cache_dir, TutorialList* out,
                      const std::atomic<bool>* stop = nullptr);

// Progress of FetchPictures: (1-based number, count) of the picture being
// fetched, then (0, count) when the pictures and news texts are read.
using PictureProgressFn = std::function<void(int number, int count)>;

// Fetches the pictures that need it from the service host (a picture named
// on another host is left out), writes each as its bytes followed by the
// 4-byte version, then reads the news texts and loads the pictures that are
// present. 0, or 1 when the service could not be reached.
int FetchPictures(const ServiceConfig& config, TutorialList& list, const PictureProgressFn& progress = {},
                  const std::atomic<bool>* stop = nullptr);

// Decodes a preview file's picture bytes (the version word already cut
// off); empty unless they are a JPEG of at most kMaxPreviewSide a side.
WorkImage8 DecodePreview(const std::vector<uint8_t>& bytes);

}  // namespace pv::net
