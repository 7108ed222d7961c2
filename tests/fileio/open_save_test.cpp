/*
 * Tests how image paths are classified and loaded and how save targets are named and typed. The
 * raw-extension list is checked against IsRawExtension, file names are mapped to reader types, and
 * LoadImageFile is shown to dispatch by name, by content, by the raw flag and by the path check
 * that runs before any read. Other tests cover the "_edited" name proposed on save, the writer and
 * path SaveTypeFor picks from a typed extension or a filter index, and loading without the 8-bit
 * copy. Tests that need files write them into a TempDir. Many copy one bitmap under other names so
 * a reader meets content that does not match its extension. Messages are compared as exact
 * strings, so any change to user-facing text must be repeated here.
 */
#include "fileio/open_save.h"

#include <grp.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "fileio/bmp.h"
#include "fileio/jpeg.h"
#include "fileio/png.h"
#include "fileio/tiff.h"
#include "support/test_support.h"

namespace {

using pv::FileStatus;
using pv::ImageFileType;
using pv::LoadedImage;
using pvtest::TempDir;
using testing::HasSubstr;

// --- the raw extension test ----------------------------------------------------

std::vector<std::string> RawListEntries() {
    // Splits kRawExtensionList at each ';' and drops the first two characters of every non-empty
    // entry, so "*.CR3;*.NEF" yields {"CR3", "NEF"}. Empty pieces, such as one after a trailing
    // ';', are skipped.
    std::vector<std::string> out;
    std::string_view list = pv::kRawExtensionList;
    while (true) {
        const size_t semi = list.find(';');
        std::string_view entry = list.substr(0, semi);
        if (!entry.empty()) out.emplace_back(entry.substr(2));  // without "*."
        // The last entry has no ';' after it. find gives npos, substr(0, npos) takes the rest, and
        // the loop stops only after that entry is stored.
        if (semi == std::string_view::npos) break;
        list.remove_prefix(semi + 1);
    }
    return out;
}

std::string Lower(std::string s) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(RawExtension, EveryEntryOfTheListInAnyCaseTheLastIncluded) {
    const auto entries = RawListEntries();
    // Pins the list length, so adding or removing a raw extension means updating this count.
    ASSERT_EQ(entries.size(), 29u);
    for (const char* common : {"CR3", "RW2", "NEF", "ARW", "ORF", "RAF", "DNG", "PEF", "SRW"})
        EXPECT_NE(std::find(entries.begin(), entries.end(), common), entries.end()) << common;
    // Checking the final entry proves the parser keeps the entry that has no ';' after it.
    EXPECT_EQ(entries.back(), "X3F");
    for (const std::string& ext : entries) {
        EXPECT_TRUE(pv::IsRawExtension("/photos/IMG_0001." + ext)) << ext;
        EXPECT_TRUE(pv::IsRawExtension("/photos/img_0001." + Lower(ext))) << ext;
    }
    // A bare name with no folder, and a folder name containing a dot, both still match on the last
    // suffix only.
    EXPECT_TRUE(pv::IsRawExtension("DSC.X3F"));
    EXPECT_TRUE(pv::IsRawExtension("/a.b/shot.x3f"));
}

TEST(RawExtension, OtherNamesAreNotRaw) {
    // Rejects prefixes (NE, X3), a longer suffix (X3FF) and names with a stray ';' or '*'. These
    // would pass if the name were looked up as a substring of the list text. A raw suffix on a
    // folder alone ("/raw.nef/photo") must not count either.
    for (const char* name : {"photo.jpg", "photo.tif", "photo.TIFF", "photo.bmp", "photo", "photo.", "/raw.nef/photo",
                             "photo.NEF;", "photo.pef;", "photo.x3f.jpg", "photo.*", "photo.;", "photo.NE", "photo.X3",
                             "photo.X3FF", ""}) {
        EXPECT_FALSE(pv::IsRawExtension(name)) << name;
    }
}

// --- reader choice -------------------------------------------------------------

TEST(ClassifyImagePath, SuffixAndLengthRules) {
    // ".jpg" and ".jpeg" alone are refused, so a suffix that makes up the whole name is not
    // enough. "a.jpg.png" is judged by its last suffix.
    struct Case {
        const char* path;
        ImageFileType type;
    };
    for (const Case& c : {
             Case{"a.jpg", ImageFileType::Jpeg},
             Case{"/x/A.JPG", ImageFileType::Jpeg},
             Case{".jpg", ImageFileType::Unsupported},  // 4 characters
             Case{"a.JpEg", ImageFileType::Jpeg},
             Case{".jpeg", ImageFileType::Unsupported},  // 5 characters
             Case{"a.tif", ImageFileType::Tiff},
             Case{"a.TIFF", ImageFileType::Tiff},
             Case{".tif", ImageFileType::Unsupported},
             Case{".tiff", ImageFileType::Unsupported},
             Case{"a.bmp", ImageFileType::Bmp},
             Case{"A.BMP", ImageFileType::Bmp},
             Case{"a.png", ImageFileType::Png},
             Case{"a.jpg.png", ImageFileType::Png},
             Case{"a.WebP", ImageFileType::Webp},
             Case{"a.heic", ImageFileType::Heif},
             Case{"a.AVIF", ImageFileType::Heif},
             Case{"a.JXL", ImageFileType::Jxl},
             Case{"a.gif", ImageFileType::Unsupported},
             Case{"ajpg", ImageFileType::Unsupported},
             Case{"a.jpgx", ImageFileType::Unsupported},
             Case{"", ImageFileType::Unsupported},
         }) {
        EXPECT_EQ(pv::ClassifyImagePath(c.path), c.type) << c.path;
    }
}

TEST(LoadImageFile, DispatchesByNameAndRawFlag) {
    TempDir dir;
    // 9 by 4 pixels; the widths asserted below show the picture really came from this file.
    const pv::WorkImage src = pvtest::MakeTestImage(9, 4);
    const std::string bmp = dir.File("pic.BMP");
    ASSERT_TRUE(pv::WriteBmpFile(bmp, src).ok());

    LoadedImage img;
    // false is the raw flag, so the choice here rests on the name and the content.
    FileStatus st = pv::LoadImageFile(bmp, false, img);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(img.image16.width(), 9);
    EXPECT_EQ(img.image8.height(), 4);
    // A bitmap reports a source depth of 8 bits.
    EXPECT_EQ(img.source_depth, 8);

    // A name that is not one of the classic types goes by the content; with
    // no content a reader knows the type is refused.
    for (const char* name : {"pic.png", "pic", "pic.gif"}) {
        // The same bitmap bytes under a name with no known suffix, or an unsupported one, must
        // still load by sniffing the content.
        std::filesystem::copy_file(bmp, dir.File(name));
        LoadedImage byContent;
        st = pv::LoadImageFile(dir.File(name), false, byContent);
        ASSERT_TRUE(st.ok()) << name << ": " << st.message;
        EXPECT_EQ(byContent.image16.width(), 9);
    }
    // A GIF signature is content that no reader here recognises, so it gets the unsupported status
    // rather than a read error.
    pvtest::WriteFileBytes(dir.File("notes.gif"), {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    LoadedImage none;
    st = pv::LoadImageFile(dir.File("notes.gif"), false, none);
    EXPECT_EQ(st.code, pv::kOpenStatusUnsupported);
    EXPECT_EQ(st.caption, "Open File");
    EXPECT_EQ(st.message,
              "File type not supported.\n\nFile must of type .JPG, JPEG, .TIF, .TIFF, BMP, PNG, WebP, HEIC, AVIF or JXL");
    EXPECT_TRUE(none.image16.empty());

    const std::string jpg = dir.File("pic.jpg");
    std::filesystem::copy_file(bmp, jpg);
    st = pv::LoadImageFile(jpg, false, none);
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.caption, "Open Error");
    // The general text with libjpeg's own reason after it (a bitmap starts with "BM").
    EXPECT_EQ(st.message,
              "Sorry, there was an unknown error.  The image could not be loaded, and does not appear to be a valid "
              ".JPEG file\n\nNot a JPEG file: starts with 0x42 0x4d");

    const std::string tif = dir.File("pic.tif");
    std::filesystem::copy_file(bmp, tif);
    st = pv::LoadImageFile(tif, false, none);
    EXPECT_FALSE(st.ok());
    EXPECT_THAT(st.message, HasSubstr(".TIF file"));

    // A raw extension goes to the raw reader even without the flag, and the
    // flag sends any name there.
    const std::string x3f = dir.File("pic.X3F");
    std::filesystem::copy_file(bmp, x3f);
    // An X3F name goes to the raw reader even with the flag off. Bitmap content then makes the raw
    // reader fail instead of the bitmap reader succeeding.
    st = pv::LoadImageFile(x3f, false, none);
    EXPECT_FALSE(st.ok());
    EXPECT_THAT(st.message, HasSubstr("RAW file"));
    // With the flag set, even a .BMP name is handed to the raw reader and fails.
    st = pv::LoadImageFile(bmp, true, none);
    EXPECT_FALSE(st.ok());
    EXPECT_THAT(st.message, HasSubstr("RAW file"));
    EXPECT_TRUE(none.image16.empty());
}

TEST(LoadImageFile, BitmapFileProblemsStayLogTexts) {
    TempDir dir;
    const std::string empty = dir.File("zero.bmp");
    pvtest::WriteFileBytes(empty, {});
    LoadedImage img;
    const FileStatus st = pv::LoadImageFile(empty, false, img);
    // A zero-byte bitmap gives a log-only status whose text starts with an error tag, not a dialog
    // caption.
    EXPECT_EQ(st.code, pv::kFileStatusLogOnly);
    EXPECT_EQ(st.message, "[kErr_FileSizeZero]File " + empty + "does not contain any data (0 bytes long).");
}

TEST(CheckOpenPath, QuotesRemovedAndMissingFilesReported) {
    TempDir dir;
    const std::string real = dir.File("a.jpg");
    pvtest::WriteFileBytes(real, {1, 2, 3});
    std::string quoted = "\"" + real + "\"";
    EXPECT_TRUE(pv::CheckOpenPath(quoted).ok());
    EXPECT_EQ(quoted, real);

    // Each path is copied, because CheckOpenPath may rewrite it. A path below a regular file and
    // the empty string are both reported as missing.
    for (std::string path : {dir.File("missing.jpg"), dir.File("a.jpg/below.jpg"), std::string()}) {
        const FileStatus st = pv::CheckOpenPath(path);
        EXPECT_EQ(st.code, pv::kOpenStatusMissing) << path;
        EXPECT_EQ(st.caption, "Open File");
        EXPECT_EQ(st.message, "File does not exist");
    }
}

// Things that exist but are no picture file: refused with the reason, at once
// (a named pipe with no writer would otherwise block the reader for ever).
TEST(CheckOpenPath, ExistingButUnreadableSaysWhy) {
    TempDir dir;
    const std::string pipe = dir.File("pipe.jpg");
    // 0600 gives the owner read and write access. Nothing ever opens the pipe for writing, so a
    // plain open for reading would block.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.File("folder.jpg"));
    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {
        {dir.File("folder.jpg"), "it is a folder, not a regular file."},
        {pipe, "it is a named pipe, not a regular file."},
        {"/dev/null", "it is a character device, not a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        const FileStatus st = pv::CheckOpenPath(path);
        EXPECT_EQ(st.code, pv::kOpenStatusMissing);
        // The missing-file text is followed by a blank line, the quoted path and the reason for
        // refusal.
        EXPECT_EQ(st.message, "File does not exist\n\n\"" + c.path + "\" cannot be opened as a picture: " + c.why);
        // Loading it directly is refused the same way, without waiting.
        LoadedImage img;
        // LoadImageFile runs the same check first, so it returns the identical message instead of
        // blocking on the pipe.
        const FileStatus load = pv::LoadImageFile(c.path, false, img);
        EXPECT_EQ(load.message, st.message);
        EXPECT_TRUE(img.image16.empty());
    }

    // No read permission (checked in a child without root's privileges).
    const std::string locked = dir.File("locked.jpg");
    // Two bytes are enough, since only the read permission is tested, not the decoding.
    pvtest::WriteFileBytes(locked, {0xFF, 0xD8});
    ::chmod(locked.c_str(), 0200);
    ::chmod(dir.path().c_str(), 0755);
    // The check runs in a child so its credential changes do not affect the test process. Root
    // ignores the 0200 mode, so as root the child first drops supplementary groups and switches to
    // id 65534.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0))
            std::_Exit(99);
        std::string path = locked;
        const FileStatus st = pv::CheckOpenPath(path);
        // std::_Exit ends the child without running atexit handlers or static destructors, so the
        // child does not repeat gtest's teardown.
        std::_Exit(st.message == "File does not exist\n\n\"" + locked +
                                     "\" exists but cannot be read: Permission denied."
                       ? 0
                       : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Passes only when the child exits normally with code 0, meaning the exact "Permission denied"
    // message was produced.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// --- the name proposed on save --------------------------------------------------

TEST(EditedName, ProposalsFromTheFolder) {
    // The proposal is base_edited.jpg, or base_edited_N+1 where N is the highest existing number
    // for that base under any extension. For example, _edited, _2.tif and _10.bmp lead to _11. A
    // document that is itself named base_edited_N uses base as its base, and the extension is
    // always .jpg.
    struct Case {
        std::vector<std::string> files;  // the folder's contents
        std::string saving;              // the document's file name
        std::string proposal;
    };
    const std::vector<Case> cases = {
        {{"photo.jpg"}, "photo.jpg", "photo_edited.jpg"},
        {{"photo.jpg", "photo_edited.jpg"}, "photo.jpg", "photo_edited_2.jpg"},
        {{"photo.jpg", "photo_edited_7.jpg"}, "photo.jpg", "photo_edited_8.jpg"},
        {{"photo.jpg", "photo_edited_2.jpg"}, "photo_edited_2.jpg", "photo_edited_3.jpg"},
        {{"photo.jpg", "photo_edited.jpg", "photo_edited_2.tif", "photo_edited_10.bmp"}, "photo.jpg",
         "photo_edited_11.jpg"},
        // Case does not matter when comparing; the base keeps its own case.
        {{"Photo.JPG", "PHOTO_EDITED_3.TIF"}, "Photo.JPG", "Photo_edited_4.jpg"},
        {{"Photo_EDITED.jpg"}, "Photo_EDITED.jpg", "Photo_edited_2.jpg"},
        // Names that only resemble the pattern do not count.
        {{"photo.jpg", "other_edited_9.jpg", "photo_edited_x.jpg", "photo_edited_.jpg", "photo_edited_0.jpg",
          "photo_edited_12345678901234567890.jpg"},
         "photo.jpg", "photo_edited.jpg"},
        // The document's file is gone: the base name alone.
        {{"unrelated.jpg"}, "gone.tif", "gone.jpg"},
        {{"scan"}, "scan", "scan_edited.jpg"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // A dot in the folder name checks that only the file name's own suffix is taken as its
        // extension.
        const auto folder = dir.path() / "my.photos";  // a dot in the folder name
        std::filesystem::create_directory(folder);
        // Every file gets a single byte; only the names matter to EditedName.
        for (const std::string& f : c.files) pvtest::WriteFileBytes((folder / f).string(), {0});
        EXPECT_EQ(pv::EditedName((folder / c.saving).string()), c.proposal) << c.saving;
    }
}

// --- what is written on save ------------------------------------------------------

TEST(SaveTypeFor, TypedExtensionElseFilterChoosesTheWriter) {
    // From these cases: filters 1 to 5 stand for JPEG, TIFF, BMP, PNG and WebP. A recognised typed
    // extension wins and is kept in its own case. Otherwise the filter's type is used, or JPEG for
    // filters 0, 6 and 7. Only the last suffix is replaced ("x.tar.gz" becomes "x.tar.bmp"), or
    // one is appended when there is none.
    struct Case {
        int filter;
        const char* chosen;
        ImageFileType type;
        const char* written;
    };
    for (const Case& c : {
             Case{6, "x.gif", ImageFileType::Jpeg, "x.jpg"},
             Case{4, "x.gif", ImageFileType::Png, "x.png"},
             Case{5, "/d/x", ImageFileType::Webp, "/d/x.webp"},
             Case{0, "x.PNG", ImageFileType::Png, "x.PNG"},
             Case{0, "x.webp", ImageFileType::Webp, "x.webp"},
             Case{1, "/d/x.jpeg", ImageFileType::Jpeg, "/d/x.jpeg"},
             Case{1, "/d/x.JPG", ImageFileType::Jpeg, "/d/x.JPG"},
             // The extension typed wins over the filter selected.
             Case{1, "x.tif", ImageFileType::Tiff, "x.tif"},
             Case{1, "/d.jpg/x.BMP", ImageFileType::Bmp, "/d.jpg/x.BMP"},
             Case{2, "x.jpg", ImageFileType::Jpeg, "x.jpg"},
             Case{3, "x.tiff", ImageFileType::Tiff, "x.tiff"},
             Case{2, "x.webp", ImageFileType::Webp, "x.webp"},
             Case{1, "x.png", ImageFileType::Png, "x.png"},
             Case{2, "x.gif", ImageFileType::Tiff, "x.tif"},
             Case{2, "/a.b/x", ImageFileType::Tiff, "/a.b/x.tif"},
             Case{3, "x", ImageFileType::Bmp, "x.bmp"},
             Case{3, "x.tar.gz", ImageFileType::Bmp, "x.tar.bmp"},
             Case{0, "x.TIFF", ImageFileType::Tiff, "x.TIFF"},
             Case{0, "x.tif", ImageFileType::Tiff, "x.tif"},
             Case{0, "x.JPEG", ImageFileType::Jpeg, "x.JPEG"},
             Case{0, "x.gif", ImageFileType::Jpeg, "x.jpg"},
             Case{7, "x.bmp", ImageFileType::Bmp, "x.bmp"},
             Case{7, "x.gif", ImageFileType::Jpeg, "x.jpg"},
         }) {
        const pv::SaveTarget t = pv::SaveTypeFor(c.filter, c.chosen);
        EXPECT_EQ(t.type, c.type) << c.filter << " " << c.chosen;
        EXPECT_EQ(t.path, c.written) << c.filter << " " << c.chosen;
    }
}

TEST(SaveTypeFor, OverwriteQuestionAndSuccessTexts) {
    // Exact dialog texts. The JPEG success text alone ends with a full stop.
    EXPECT_EQ(pv::OverwriteQuestion("/d/x.jpg"), "The file \"/d/x.jpg\" exists.\n\nDo you wish to overwrite it?");
    EXPECT_EQ(pv::SaveSuccessText(ImageFileType::Tiff), "48-Bit TIF File Saved Successfully");
    EXPECT_EQ(pv::SaveSuccessText(ImageFileType::Bmp), "Bitmap File Saved Successfully");
    EXPECT_EQ(pv::SaveSuccessText(ImageFileType::Jpeg), "JPEG Image Saved Successfully.");
}

// A caller that wants no 8-bit copy gets the same 16-bit picture from every
// reader, and no 8-bit buffer; the band hook still gets both.
TEST(LoadImageFile, SixteenBitsAloneWhenTheCallerAsks) {
    TempDir dir;
    // Any row padding and a final short band of rows are exercised by these odd dimensions.
    const int w = 77, h = 41;  // odd sizes: row padding and a last short band
    const pv::WorkImage src = pvtest::MakeTestImage(w, h, false, 9);
    const pv::WorkImage src8 = pvtest::MakeTestImage(w, h, true, 9);
    ASSERT_TRUE(pv::WriteJpegFile(dir.File("a.jpg"), src, 9, {}, 0).ok());
    ASSERT_TRUE(pv::WriteTiffFile(dir.File("a16.tif"), src).ok());
    ASSERT_TRUE(pv::WriteBmpFile(dir.File("a.bmp"), src8).ok());
    ASSERT_TRUE(pv::WritePngFile(dir.File("a16.png"), src, 16, {}, 0).ok());
    for (const char* name : {"a.jpg", "a16.tif", "a.bmp", "a16.png"}) {
        LoadedImage both, alone;
        ASSERT_TRUE(pv::LoadImageFile(dir.File(name), false, both).ok()) << name;
        alone.keep8 = false;
        ASSERT_TRUE(pv::LoadImageFile(dir.File(name), false, alone).ok()) << name;
        EXPECT_FALSE(both.image8.empty()) << name;
        EXPECT_TRUE(alone.image8.empty()) << name;
        EXPECT_FALSE(alone.keep8) << name;
        ASSERT_EQ(alone.image16.width(), w) << name;
        ASSERT_EQ(alone.image16.height(), h) << name;
        EXPECT_EQ(alone.source_depth, both.source_depth) << name;
        // The rows are compared byte for byte over the whole stride, so the 16-bit result must not
        // depend on keep8.
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(alone.image16.Row(y), both.image16.Row(y), alone.image16.Stride()), 0)
                << name << " row " << y;

        // The band hook needs the 8-bit rows: they are made whatever keep8 says.
        LoadedImage hooked;
        hooked.keep8 = false;
        int rows = 0;
        // The hook receives row ranges [first, last), so summing last - first counts the rows
        // delivered. Only JPEG is required to deliver all h rows.
        hooked.onRowsReady = [&](const pv::WorkImage8&, int first, int last) { rows += last - first; };
        ASSERT_TRUE(pv::LoadImageFile(dir.File(name), false, hooked).ok()) << name;
        EXPECT_FALSE(hooked.image8.empty()) << name;
        if (std::string_view(name) == "a.jpg") {
            EXPECT_EQ(rows, h);  // the reader that streams
        }
    }
}

}  // namespace
