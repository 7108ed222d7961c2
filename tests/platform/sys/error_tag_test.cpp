#include "platform/sys/error_tag.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/sys/big_buffer.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/progress.h"

namespace pv {
namespace {

struct ComposeCase {
    const char* log;
    const char* message;
    ErrorSeverity severity;
};

class ComposeErrorMessageTest : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeErrorMessageTest, BuildsTheUserMessage) {
    const ComposeCase& c = GetParam();
    ComposedError e = ComposeErrorMessage(c.log);
    EXPECT_EQ(e.severity, c.severity);
    EXPECT_EQ(e.message.substr(0, std::string(c.message).size()), c.message) << e.message;
}

INSTANTIATE_TEST_SUITE_P(
    Logs, ComposeErrorMessageTest,
    ::testing::Values(
        ComposeCase{"", "There was an unknown error.", ErrorSeverity::Normal},
        ComposeCase{"[kErr_OpenFile]{Load}<Could not open it>", "Could not open it", ErrorSeverity::Normal},
        // The first angle-bracket text wins, whatever comes after it.
        ComposeCase{"[a]<first>\n[b]<second>", "first", ErrorSeverity::Normal},
        // Tags are one tag however a log spells them.
        ComposeCase{"[kerr_allocation]", "There was not enough memory to complete the last operation",
                    ErrorSeverity::Normal},
        ComposeCase{"[kErr_Allocation]", "There was not enough memory to complete the last operation",
                    ErrorSeverity::Normal},
        ComposeCase{"[kErrAllocation]{ipTable1}", "There was not enough memory to complete the last operation",
                    ErrorSeverity::Normal},
        ComposeCase{"[kerr_openfile]", "Could not open the File", ErrorSeverity::Normal},
        ComposeCase{"[kerr_fileread]", "Could not read from the input File", ErrorSeverity::Normal},
        // A later check wins over an earlier one, in whichever order the tags stand.
        ComposeCase{"[kErr_Allocation][kErr_FileRead]", "Could not read from the input File", ErrorSeverity::Normal},
        ComposeCase{"[kErr_FileRead]\n[kErr_Allocation]", "Could not read from the input File",
                    ErrorSeverity::Normal},
        ComposeCase{"[kErr_Printing][kErr_OpenFile]", "There was an error and the document cannot be printed.",
                    ErrorSeverity::Normal},
        // An unclosed tag names nothing.
        ComposeCase{"[kErr_Allocation", "There was an unknown error.", ErrorSeverity::Normal},
        ComposeCase{"(Fatal)[kerr_PGR]<Data Files are corrupted.>", "Data Files are corrupted.\n\nUnfortunately",
                    ErrorSeverity::Fatal},
        ComposeCase{"(SaveOnly)<Disk trouble>", "Disk trouble\n\nUnfortunately, the error was unrecoverable.",
                    ErrorSeverity::SaveOnly},
        // An unclosed message runs to the end of the log.
        ComposeCase{"[x]<no end", "no end", ErrorSeverity::Normal}),
    [](const ::testing::TestParamInfo<ComposeCase>& info) { return "Log" + std::to_string(info.index); });

// Every tag: its written name reads back as the same tag in any spelling, a
// full error survives serialise -> parse, and the error box shows the error's
// own text or, without one, the tag's message.
struct TagCase {
    Tag tag;
    const char* old_spelling;   // as literals in the tree used to write it
    const char* bare_message;   // shown for the tag alone
};

class TagTableTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagTableTest, RoundTripsAndComposes) {
    const TagCase& c = GetParam();
    ASSERT_EQ(TagFromName(TagName(c.tag)), c.tag);
    EXPECT_EQ(TagFromName(c.old_spelling), c.tag) << c.old_spelling;

    for (ErrorSeverity sev : {ErrorSeverity::Normal, ErrorSeverity::Fatal, ErrorSeverity::SaveOnly}) {
        const ErrorTag full(c.tag, "Fn: m_sBuffer", "Line one.\n\nLine two.", sev);
        EXPECT_EQ(ErrorFromText(full.text()), full) << full.text();
        const ComposedError shown = ComposeErrorMessage(full.text());
        EXPECT_EQ(shown.severity, sev);
        EXPECT_EQ(shown.message.substr(0, 20), "Line one.\n\nLine two.");
    }
    const ErrorTag bare(c.tag);
    EXPECT_EQ(bare.text(), "[" + std::string(TagName(c.tag)) + "]");
    EXPECT_EQ(ErrorFromText(bare.text()), bare);
    EXPECT_EQ(ComposeErrorMessage(bare.text()).message, c.bare_message);
    // The tag's message also when the log spells the tag the old way.
    EXPECT_EQ(ComposeErrorMessage("[" + std::string(c.old_spelling) + "]{x}").message, c.bare_message);

    const ErrorTag noted = ErrorTag(c.tag, "d").WithNote(" Reached Limit of Sequences");
    EXPECT_EQ(ErrorFromText(noted.text()), noted) << noted.text();
}

constexpr const char* kUnknownText = "There was an unknown error.";

INSTANTIATE_TEST_SUITE_P(
    Tags, TagTableTest,
    ::testing::Values(
        TagCase{Tag::Allocation, "kerr_allocation", "There was not enough memory to complete the last operation"},
        TagCase{Tag::OpenFile, "kerr_OpenFile", "Could not open the File"},
        TagCase{Tag::OpenFile, "kerr_fileopen", "Could not open the File"},
        TagCase{Tag::FileRead, "kerr_fileread", "Could not read from the input File"},
        TagCase{Tag::Printing, "kerr_printing", "There was an error and the document cannot be printed."},
        TagCase{Tag::FileWrite, "kerr_filewrite", kUnknownText},
        TagCase{Tag::FileLoad, "kerr_fileload", kUnknownText},
        TagCase{Tag::FileSizeZero, "kerr_FileSizeZero", kUnknownText},
        TagCase{Tag::BadFile, "kerr_badfile", kUnknownText},
        TagCase{Tag::Clipboard, "kerr_clipboard", kUnknownText},
        TagCase{Tag::Parameter, "kerr_parameter", kUnknownText},
        TagCase{Tag::CurvePoints, "kerr_CurvePoints", kUnknownText},
        TagCase{Tag::SequenceMax, "kerr_SequenceMax", kUnknownText},
        TagCase{Tag::WriteThreadActive, "kerr_WriteThreadActive", kUnknownText},
        TagCase{Tag::Snapshot, "kerr_snapshot", kUnknownText},
        TagCase{Tag::Fallthrough, "kErr_fallthrough", kUnknownText},
        TagCase{Tag::PGR, "kerr_PGR", kUnknownText},
        TagCase{Tag::Unknown, "kerr_unknown", kUnknownText}),
    [](const ::testing::TestParamInfo<TagCase>& info) {
        return std::string(TagName(info.param.tag)) + "_" + std::to_string(info.index);
    });

TEST(ErrorTag, NamesThatAreNoTagReadAsNone) {
    EXPECT_EQ(TagFromName("kerr_test"), std::nullopt);
    EXPECT_EQ(TagFromName(""), std::nullopt);
    EXPECT_EQ(TagFromName("Allocation"), std::nullopt);  // the prefix belongs to the name
    const ErrorTag untagged = ErrorFromText("{LoadTheme no theme}");
    EXPECT_EQ(untagged.tag(), Tag::None);
    EXPECT_EQ(untagged.detail(), "LoadTheme no theme");
    EXPECT_EQ(ErrorTag(Tag::None, "LoadTheme no theme").text(), "{LoadTheme no theme}");
}

// A wrapping error keeps what its cause tells the user: the cause's text, its
// tag's message and its severity.
TEST(ErrorTag, WrappingKeepsTheCauseMessageAndSeverity) {
    const ErrorTag cause(Tag::OpenFile, "Undo", "Could not read the state.", ErrorSeverity::SaveOnly);
    const ErrorTag outer = ErrorTag(Tag::Fallthrough, "Merge").Wrapping(cause);
    EXPECT_EQ(outer.tag(), Tag::Fallthrough);
    EXPECT_EQ(outer.user_text(), "Could not read the state.");
    EXPECT_EQ(outer.severity(), ErrorSeverity::SaveOnly);
    const ComposedError shown = ComposeErrorMessage(outer.text());
    EXPECT_EQ(shown.severity, ErrorSeverity::SaveOnly);
    EXPECT_EQ(shown.message.substr(0, 25), "Could not read the state.");

    const ErrorTag bare_outer = ErrorTag(Tag::Fallthrough).Wrapping(ErrorTag(Tag::Allocation, "brush"));
    EXPECT_EQ(ComposeErrorMessage(bare_outer.text()).message,
              "There was not enough memory to complete the last operation");
    // The outer error's own text comes first.
    const ErrorTag told = ErrorTag(Tag::Fallthrough, "", "Outer.").Wrapping(cause);
    EXPECT_EQ(told.user_text(), "Outer.");
    EXPECT_EQ(ComposeErrorMessage(told.text()).message.substr(0, 6), "Outer.");
}

TEST(ErrorLog, ReportAppendsAndClearEmpties) {
    ClearErrorLog();
    ReportError(ErrorTag(Tag::OpenFile, "A"));
    ReportError(ErrorTag(Tag::FileRead, "", "B"));
    ReportErrorText("[kErr_Printing]{C}");
    EXPECT_EQ(ErrorLogText(), "[kErr_OpenFile]{A}\n[kErr_FileRead]<B>\n[kErr_Printing]{C}\n");
    EXPECT_EQ(ComposeErrorMessage().message, "B");
    ClearErrorLog();
    EXPECT_EQ(ErrorLogText(), "");
    ReportError(ErrorTag(Tag::Allocation, "x"));
    ReportError(ErrorTag(Tag::Printing, "y"));
    EXPECT_EQ(ComposeErrorMessage().message, "There was an error and the document cannot be printed.");
    ClearErrorLog();
}

TEST(CheckedSize, LimitsAndStrides) {
    EXPECT_TRUE(ImageSizeAcceptable(1, 1));
    EXPECT_TRUE(ImageSizeAcceptable(6000, 4000));
    EXPECT_TRUE(ImageSizeAcceptable(1 << 20, 1));  // a very long, thin strip is fine
    EXPECT_FALSE(ImageSizeAcceptable(0, 10));
    EXPECT_FALSE(ImageSizeAcceptable(10, -1));
    EXPECT_FALSE(ImageSizeAcceptable((1 << 20) + 1, 1));
    EXPECT_FALSE(ImageSizeAcceptable(1 << 20, 1 << 20));  // beyond the pixel limit
    EXPECT_EQ(Stride8(1), 4u);
    EXPECT_EQ(Stride8(4), 12u);
    EXPECT_EQ(Stride8(5), 16u);
    EXPECT_EQ(Stride16(5), 30u);
    EXPECT_FALSE(CheckedMul(1ull << 40, 1ull << 40).has_value());
    EXPECT_EQ(*CheckedMul(6000, 24000), 144000000u);
}

TEST(BigBuffer, AllocatesZeroedAndRefusesAbsurdSizes) {
    BigBuffer b;
    ASSERT_TRUE(b.TryAllocate(1 << 20));
    EXPECT_EQ(b.data()[0], 0);
    EXPECT_EQ(b.data()[(1 << 20) - 1], 0);
    BigBuffer moved(std::move(b));
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(moved.size(), size_t(1) << 20);
    BigBuffer huge;
    EXPECT_FALSE(huge.TryAllocate(~0ull));
    EXPECT_THROW(huge.Allocate(~0ull), ErrorTagString);
    // A refused buffer tells the user memory ran short (its tag used to be
    // written in lower case, which showed "There was an unknown error.").
    try {
        huge.Allocate(~0ull);
    } catch (const ErrorTag& e) {
        EXPECT_EQ(e.tag(), Tag::Allocation);
        EXPECT_EQ(ComposeErrorMessage(e.text()).message, "There was not enough memory to complete the last operation");
    }
    try {
        huge.Allocate(~0ull, ErrorTag(Tag::Allocation, "m_sApplyMemory16", "Could not allocate Memory"));
    } catch (const ErrorTag& e) {
        EXPECT_EQ(e.detail(), "m_sApplyMemory16");
        EXPECT_EQ(ComposeErrorMessage(e.text()).message, "Could not allocate Memory");
    }
    EXPECT_TRUE(huge.empty());
}

TEST(BigBuffer, ReusedRegionsComeBackZeroedUnlessAskedNotTo) {
    BigBuffer::ReleaseCache();
    const size_t n = size_t(40) << 20;
    BigBuffer a;
    ASSERT_TRUE(a.TryAllocate(n));
    std::memset(a.data(), 0xAB, n);
    const uint8_t* where = a.data();
    a.Release();
    EXPECT_GE(BigBuffer::CachedBytes(), n);

    BigBuffer b;  // about the same size: the kept region, cleared
    ASSERT_TRUE(b.TryAllocate(n - 4096));
    EXPECT_EQ(b.data(), where);
    EXPECT_EQ(b.data()[0], 0);
    EXPECT_EQ(b.data()[n - 4097], 0);
    b.Release();

    BigBuffer c;  // far smaller: a fresh mapping, the kept region stays
    ASSERT_TRUE(c.TryAllocate(n / 4));
    EXPECT_NE(c.data(), where);

    BigBuffer d;  // not cleared when the caller writes everything itself
    ASSERT_TRUE(d.TryAllocate(n, false));
    EXPECT_EQ(d.data(), where);
    d.Release();
    c.Release();
    BigBuffer::ReleaseCache();
    EXPECT_EQ(BigBuffer::CachedBytes(), 0u);
}

// Shrinking keeps the leading bytes in place and gives the rest back: the
// region kept on release is the smaller one.
TEST(BigBuffer, ShrinkKeepsTheFrontAndGivesBackTheRest) {
    BigBuffer::ReleaseCache();
    const size_t n = size_t(64) << 20, keep = (size_t(20) << 20) + 123;
    BigBuffer a;
    ASSERT_TRUE(a.TryAllocate(n, false));
    std::memset(a.data(), 0x5A, n);
    const uint8_t* where = a.data();
    a.Shrink(n + 1);  // larger than it is: nothing changes
    EXPECT_EQ(a.size(), n);
    a.Shrink(keep);
    EXPECT_EQ(a.data(), where);
    EXPECT_EQ(a.size(), keep);
    EXPECT_EQ(a.data()[0], 0x5A);
    EXPECT_EQ(a.data()[keep - 1], 0x5A);
    a.Release();
    EXPECT_GE(BigBuffer::CachedBytes(), keep);
    EXPECT_LE(BigBuffer::CachedBytes(), keep + (size_t(4) << 20));
    a.Shrink(0);
    EXPECT_TRUE(a.empty());
    ASSERT_TRUE(a.TryAllocate(keep));
    a.Shrink(0);
    EXPECT_TRUE(a.empty());
    BigBuffer::ReleaseCache();
}

// A limit of 0 keeps nothing (and gives back what was kept); the default
// limit keeps regions again.
TEST(BigBuffer, CacheLimitBoundsWhatIsKept) {
    BigBuffer::ReleaseCache();
    const size_t n = size_t(20) << 20;
    BigBuffer a, b;
    ASSERT_TRUE(a.TryAllocate(n));
    ASSERT_TRUE(b.TryAllocate(n));
    a.Release();
    EXPECT_GE(BigBuffer::CachedBytes(), n);
    BigBuffer::SetCacheLimit(0);
    EXPECT_EQ(BigBuffer::CachedBytes(), 0u);
    b.Release();
    EXPECT_EQ(BigBuffer::CachedBytes(), 0u);

    BigBuffer::SetCacheLimit(n + (size_t(4) << 20));  // room for one region
    ASSERT_TRUE(a.TryAllocate(n));
    ASSERT_TRUE(b.TryAllocate(n));
    a.Release();
    b.Release();
    EXPECT_GE(BigBuffer::CachedBytes(), n);
    EXPECT_LE(BigBuffer::CachedBytes(), n + (size_t(4) << 20));

    BigBuffer::SetCacheLimit(uint64_t(1) << 30);
    BigBuffer::ReleaseCache();
}

TEST(Progress, ReportsWholePercentChangesOnlyAndSurvivesOneRow) {
    std::vector<int> seen;
    Progress p([&](int pct, const std::string&) { seen.push_back(pct); }, "Loading Image. Please Wait.");
    for (uint64_t r = 0; r < 1000; ++r) p.Update(r, 1000);
    EXPECT_EQ(seen.size(), 101u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    seen.clear();
    Progress one([&](int pct, const std::string&) { seen.push_back(pct); }, "x");
    one.Update(0, 1);  // a one-row image must not divide by zero
    EXPECT_EQ(seen, std::vector<int>{100});
}

}  // namespace
}  // namespace pv
