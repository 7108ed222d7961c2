// The help: loading the help store (slots, numbers, picture table, index),
// the layout of compiled documents, the help window with a document, a
// parse failure and the index, and the program's own help store.
#include "app/windows/help_windows.h"

#include <QImage>

#include <chrono>
#include <cstring>
#include <thread>

#include "data/embedded_stores.h"
#include "data/pair_codec.h"
#include "data/store_writer.h"
#include "settings_ui_env.h"
#include "ui/help_layout.h"
#include "support/test_support.h"

namespace pvtest {
namespace {

using namespace std::chrono;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::vector<uint8_t> Packed(const std::string& html) { return pv::CompressPairCodes(Bytes(html)); }

// A 24-bit bottom-up BMP filled with one colour and a darker frame.
std::vector<uint8_t> MakeBmp(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // Each BMP pixel row is padded to a multiple of four bytes: 120 pixels take 360 bytes with no
    // padding, while 10 pixels take 30 bytes rounded up to 32.
    const int stride = (w * 3 + 3) & ~3;
    // 54 is the 14-byte file header plus the 40-byte info header, so the logo of 120 by 40 comes
    // to 54 + 360 * 40 = 14454 bytes.
    const uint32_t size = uint32_t(54 + stride * h);
    std::vector<uint8_t> f(size, 0);
    // Writes v little-endian, lowest byte first, as every BMP header field is stored.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // Header fields: file size at 2, pixel data offset at 10, info header size at 14, width at 18,
    // height at 22, planes at 26, bits per pixel at 28 and pixel data size at 34; the positive
    // height makes the rows bottom-up.
    f[0] = 'B';
    f[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    f[26] = 1;
    f[28] = 24;
    put32(34, uint32_t(stride * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Frame pixels take half of each channel, so the logo's edge is 100, 30, 30 against a
            // fill of 200, 60, 60.
            const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            uint8_t* p = &f[54 + size_t(y) * size_t(stride) + size_t(x) * 3];
            // BMP stores each pixel as blue, green, red, so the bytes go in that order.
            p[0] = edge ? b / 2 : b;
            p[1] = edge ? g / 2 : g;
            p[2] = edge ? r / 2 : r;
        }
    return f;
}

// Every property ends with a ';', which the parser needs: the ResizeTips member below leaves one
// out and fails with "Could not find ';' after font-weight".
const char kStyles[] =
    "<style type=\"text/css\">\n"
    ".styleTitle {\n\tfont-size: 22px;\n\tfont-weight: bold;\n\tcolor: #FFFFFF;\n\tbackground-color: #2A3A66;\n"
    "\ttext-align: center;\n\tvertical-align: middle;\n}\n"
    ".styleHead {\n\tfont-size: 16px;\n\tfont-weight: bold;\n\tcolor: #9FC3FF;\n}\n"
    ".styleBody {\n\tfont-size: 14px;\n\tcolor: #C8CCD4;\n}\n"
    ".styleCell {\n\tfont-size: 14px;\n\tcolor: #FFFF80;\n\tbackground-color: #303A70;\n}\n"
    ".styleKey {\n\tfont-weight: bold;\n\tcolor: #FFFFFF;\n}\n"
    "</style>\n";

// The title text is what HelpTitle later reads back from the compiled code and what the window
// shows as its caption.
std::string Document(const std::string& title, const std::string& tables) {
    return "<html><head><title>" + title + "</title>" + kStyles + "</head><body>" + tables + "</body></html>";
}

// Each call makes a whole one-row table, so a document is a stack of such tables, one per row.
std::string Row(const std::string& cls, const std::string& cells) {
    return "<table class=\"" + cls + "\"><tr>" + cells + "</tr></table>\n";
}

// A height of 0 leaves the height out of the style, so the layout sizes the row from its text
// instead.
std::string Cell(const std::string& cls, int width, const std::string& content, int height = 0) {
    std::string style = "width:" + std::to_string(width) + "px";
    if (height) style += ";height:" + std::to_string(height) + "px";
    return "<td class=\"" + cls + "\" style=\"" + style + "\">" + content + "</td>";
}

// A document with headings, a table of three cells, a list and a picture.
std::string SampleDocument() {
    std::string t;
    // The wide rows are 860 pixels, and the three-cell rows add up to the same width: 200 + 20 +
    // 640.
    t += Row("styleTitle", Cell("styleTitle", 860, "Crop &amp; Frame", 44));
    t += Row("styleHead", Cell("styleHead", 860, "A table of settings", 30));
    t += Row("styleBody", Cell("styleCell", 200, "<strong>Width</strong>") + Cell("styleBody", 20, "") +
                              Cell("styleBody", 640, "The width of the frame in pixels; wider frames look heavier "
                                                     "on small pictures and lighter on big ones."));
    t += Row("styleBody", Cell("styleCell", 200, "<strong>Colour</strong>") + Cell("styleBody", 20, "") +
                              Cell("styleBody", 640, "Any colour; <em>white</em> suits prints, black suits screens."));
    t += Row("styleHead", Cell("styleHead", 860, "Step by step", 30));
    t += Row("styleBody",
             Cell("styleBody", 860,
                  "<ul class=\"styleBody\"><li>Open the picture.</li><li>Choose <strong class=\"styleKey\">Add "
                  "Border</strong> in the Image menu, set the width and press Accept. A long item wraps onto a "
                  "second line and stays indented after its bullet.</li><li>Save it.</li></ul>"));
    // "logo.bmp" matches the first reference in the store's picture table, so the compiled image
    // refers to picture 0.
    t += Row("styleBody", Cell("styleBody", 860, "<p>The logo:</p><img src=\"logo.bmp\"> and after it more text."));
    return Document("Add Border - Instructions", t);
}

// The help store and theme store of the tests.
struct Stores {
    // help holds the documents, pictures and numbers; theme holds only the HELPLISTING lines that
    // make up the index.
    std::vector<uint8_t> help, theme;
};

// Five document members are stored, each for its own outcome: CropTips parses, CropInstructions
// has no TD cells, LevelsTips is not a packed stream, ResizeTips has a style without its ';', and
// PopupAbout parses.
Stores MakeStores(const std::string& cropTips = SampleDocument()) {
    pv::StoreWriter h;
    h.AddMember("BigHelp:CropTips", Packed(cropTips));
    h.AddMember("BigHelp:CropInstructions", Packed(Document("Broken", "<table><tr></tr></table>")));
    h.AddMember("BigHelp:LevelsTips", {1, 2, 3, 4, 5});  // not a packed stream
    h.AddMember("BigHelp:ResizeTips",
                Packed("<style>.styleA {\n\tfont-weight: bold\n}</style><table><tr><td>x</td></tr></table>"));
    h.AddMember("Popups:PopupAbout", Packed(Document("About", Row("styleBody", Cell("styleBody", 680, "About.")))));
    h.AddMember("Pictures:logo", MakeBmp(120, 40, 200, 60, 60));
    h.AddMember("Pictures:bullet", MakeBmp(10, 10, 255, 40, 40));
    // The MISC values are text; the test reads them back as the numbers 1 and 2, and popupTexture,
    // which has no entry here, reads as 0.
    h.AddText("MISC:REDBULLET", "1");
    h.AddText("MISC:HELPWINDOWPLATE", "2");
    // Picture table entries are written as pairs in order, each reference followed by the member
    // it names, and the table keeps that order.
    h.AddText("HTMLFILES:HTMLREFERENCE", "logo.bmp");
    h.AddText("HTMLFILES:FILENAME", "Pictures:logo");
    h.AddText("HTMLFILES:HTMLREFERENCE", "bullet.bmp");
    h.AddText("HTMLFILES:FILENAME", "Pictures:bullet");
    // A 200-character reference that the loader shortens to 150 characters, paired with a member
    // the store lacks, so its picture loads as invalid.
    h.AddText("HTMLFILES:HTMLREFERENCE", std::string(200, 'r'));
    h.AddText("HTMLFILES:FILENAME", "Pictures:missing");
    pv::StoreWriter t;
    // The name's trailing space and tab are trimmed, and the text keeps its leading space; the
    // OTHER:KEY line between the entries is skipped, leaving five index entries.
    t.AddText("HELPLISTING:ENTRY", "BigHelp:CropTips \t, Tips for cropping, and more");
    t.AddText("OTHER:KEY", "x");
    t.AddText("HELPLISTING:ENTRY", "CropInstructions,How to crop");
    t.AddText("HELPLISTING:ENTRY", "No comma here");
    // A 100-character name that the index cuts to 80 characters.
    t.AddText("HELPLISTING:ENTRY", std::string(100, 'n') + ", long");
    t.AddText("HELPLISTING:ENTRY", "Popups:PopupAbout, About the program");
    return {h.Build(), t.Build()};
}

// The DataStore is built from the byte vector, which must outlive it only as far as OpenStore
// needs.
pv::DataStore Open(const std::vector<uint8_t>& bytes) { return pv::DataStore::OpenStore(bytes); }

TEST(HelpLoad, SlotsNumbersPicturesAndIndex) {
    Stores s = MakeStores();
    pv::DataStore theme = Open(s.theme);
    pv::app::HelpSystem help;
    ASSERT_TRUE(help.LoadHelp(Open(s.help), &theme));

    // Slots follow the list of names; only stored documents are present.
    ASSERT_EQ(help.documentSlots().size(), pv::app::HelpDocumentNames().size());
    // Slots come from the fixed list of names whether or not the store holds them, so there are
    // always 88 slots, and the index numbers below are positions in that list.
    EXPECT_EQ(help.documentSlots().size(), 88u);
    EXPECT_EQ(help.documentSlots()[0].name, "BigHelp:HelpInfo");
    EXPECT_EQ(help.documentSlots()[16].name, "BigHelp:CropTips");
    EXPECT_EQ(help.documentSlots()[76].name, "Popups:PopupAbout");
    EXPECT_EQ(help.documentSlots().back().name, "Popups:PopupImageViewer");
    int present = 0;
    for (const pv::app::HelpSlot& slot : help.documentSlots()) present += slot.present;
    // The five stored documents count as present even though three of them fail to parse; presence
    // only means that the member exists.
    EXPECT_EQ(present, 5);
    EXPECT_TRUE(help.documentSlots()[16].present);
    EXPECT_GT(help.documentSlots()[16].size, 0u);
    EXPECT_FALSE(help.documentSlots()[0].present);
    // FindSlot ignores case and accepts a name without its group prefix, so "croptips" and
    // "BIGHELP:CropTips" both give 16.
    EXPECT_EQ(help.FindSlot("croptips"), 16);
    EXPECT_EQ(help.FindSlot("BIGHELP:CropTips"), 16);
    EXPECT_EQ(help.FindSlot("Popups:PopupAbout"), 76);
    EXPECT_EQ(help.FindSlot("Nothing"), -1);

    EXPECT_EQ(help.redBullet(), 1);
    EXPECT_EQ(help.popupTexture(), 0);  // missing
    EXPECT_EQ(help.helpWindowPlate(), 2);

    ASSERT_EQ(help.pictureTable().size(), 3u);
    EXPECT_EQ(help.pictureTable()[0].reference, "logo.bmp");
    EXPECT_EQ(help.pictureTable()[0].member, "Pictures:logo");
    EXPECT_EQ(help.pictureTable()[1].reference, "bullet.bmp");
    EXPECT_EQ(help.pictureTable()[2].reference, std::string(150, 'r'));
    const auto& pics = help.Pictures();
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_TRUE(pics[0].valid());
    EXPECT_EQ(pics[0].width, 120);
    EXPECT_EQ(pics[0].height, 40);
    EXPECT_TRUE(pics[1].valid());
    EXPECT_FALSE(pics[2].valid());  // its member is missing

    ASSERT_EQ(help.index().size(), 5u);
    EXPECT_EQ(help.index()[0].name, "BigHelp:CropTips");
    // Only the first comma splits the line, so the comma in "and more" stays part of the text.
    EXPECT_EQ(help.index()[0].text, " Tips for cropping, and more");
    EXPECT_EQ(help.index()[1].name, "CropInstructions");
    EXPECT_EQ(help.index()[1].text, "How to crop");
    EXPECT_EQ(help.index()[2].name, "No comma here");
    EXPECT_EQ(help.index()[2].text, "");
    EXPECT_EQ(help.index()[3].name, std::string(80, 'n'));
    EXPECT_EQ(help.index()[4].name, "Popups:PopupAbout");
}

TEST(HelpLoad, DocumentsAndTheirFailures) {
    Stores s = MakeStores();
    pv::app::HelpSystem help;
    // Without a theme store the help still loads its documents, but the index stays empty.
    ASSERT_TRUE(help.LoadHelp(Open(s.help), nullptr));
    EXPECT_TRUE(help.index().empty());

    pv::HelpParseResult ok = help.ReadDocument(help.FindSlot("CropTips"));
    ASSERT_TRUE(ok.ok) << ok.message;
    EXPECT_EQ(pv::HelpTitle(ok.document.code), "Add Border - Instructions");
    // The picture reference resolved to the first table entry.
    const uint8_t image_op[] = {pv::help_op::kImage, 0, 0};
    // std::search finds the three bytes anywhere in the compiled code, so the test does not depend
    // on where the image falls.
    EXPECT_NE(std::search(ok.document.code.begin(), ok.document.code.end(), std::begin(image_op), std::end(image_op)),
              ok.document.code.end());

    pv::HelpParseResult broken = help.ReadDocument(help.FindSlot("CropInstructions"));
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(broken.message, "Did not find any Table Data (TD) cells.");
    pv::HelpParseResult packed = help.ReadDocument(help.FindSlot("LevelsTips"));
    EXPECT_FALSE(packed.ok);
    EXPECT_EQ(packed.message, "Could not decompress HTML file");
    // Slot 0 ("HelpInfo") is not stored, and its empty message tells that case apart from a real
    // parse failure.
    pv::HelpParseResult absent = help.ReadDocument(0);
    EXPECT_FALSE(absent.ok);
    EXPECT_EQ(absent.message, "");
}

TEST(HelpLoad, UnloadableStoreLeavesHelpEmpty) {
    // 200 bytes of 7 do not form a store, so LoadHelp fails, and every query afterwards returns
    // its empty answer rather than reading a store that is not there.
    std::vector<uint8_t> junk(200, 7);
    pv::app::HelpSystem help;
    EXPECT_FALSE(help.LoadHelp(Open(junk), nullptr));
    EXPECT_FALSE(help.loaded());
    EXPECT_TRUE(help.documentSlots().empty());
    EXPECT_EQ(help.FindSlot("CropTips"), -1);
    EXPECT_FALSE(help.ReadDocument(0).ok);
}

TEST(HelpLoad, IndexSplitsAtTheFirstComma) {
    struct Case {
        const char* line;
        const char* name;
        const char* text;
    };
    // The name keeps leading spaces but loses spaces and tabs before the comma, the text is taken
    // as it stands after the comma, and a line with no comma, empty lines included, gives an empty
    // text.
    const Case cases[] = {
        {"Levels, Levels, tone", "Levels", " Levels, tone"},
        {"Levels \t ,x", "Levels", "x"},
        {" Lead,x", " Lead", "x"},
        {",only text", "", "only text"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        pv::app::HelpIndexEntry e = pv::app::SplitHelpIndexEntry(c.line);
        EXPECT_EQ(e.name, c.name) << c.line;
        EXPECT_EQ(e.text, c.text) << c.line;
    }
    // Cutting never splits a character.
    pv::app::HelpIndexEntry e = pv::app::SplitHelpIndexEntry(std::string(79, 'a') + "\xC3\xA9,x");
    EXPECT_EQ(e.name, std::string(79, 'a'));
}

// ---------------------------------------------------------------------------
// Layout

class HelpLayoutTest : public PanelTest {
protected:
    WindowId Canvas(int w, int h) {
        // The hidden window gives the layout a surface to measure and draw on; "innersize" makes
        // the width the width of its inside.
        WindowId id = mgr->OpenWindow(root, 0, 0, w, h, "Layout", "hidden innersize name=LayoutTarget");
        EXPECT_NE(id, 0);
        return id;
    }
    pv::HelpDocument Compile(const std::string& html) {
        // Failures are reported together with the parser's message and detail, but the document is
        // returned anyway, so a test carries on after a bad parse.
        auto r = pv::ParseHelp(html);
        EXPECT_TRUE(r.ok) << r.message << " " << r.detail;
        return r.document;
    }
    // The cache lives in the fixture, which is made fresh for each test, so fonts.size() counts
    // only the fonts this test has asked for.
    pv::ui::HelpFontCache fonts;
};

TEST_F(HelpLayoutTest, HeightOfAKnownDocument) {
    WindowId w = Canvas(865, 400);
    pv::ui::HelpLayoutOptions opt;
    // With draw off, LayoutHelp only measures and returns the height.
    opt.draw = false;
    // Rows of given heights: the document is as high as their sum.
    pv::HelpDocument fixed = Compile(Document("t", Row("styleBody", Cell("styleBody", 300, "x", 40)) +
                                                       Row("styleHead", Cell("styleHead", 300, "y", 30))));
    // The rows give their own heights, 40 + 30 = 70, so the font makes no difference to this
    // height.
    EXPECT_EQ(pv::ui::LayoutHelp(*mgr, w, fixed, opt, fonts), 70);

    // A row without a height is as high as its tallest cell's text.
    const pv::ui::HelpFontMetrics& m14 = fonts.Get(*mgr, w, 14, false, false);
    pv::HelpDocument text = Compile(Document("t", Row("styleBody", Cell("styleBody", 300, "one line") +
                                                                       Cell("styleBody", 300, "a<br>b<br>c"))));
    // The second cell breaks into three lines and is the tallest; the row is three font lines plus
    // the 4 pixels the layout adds to a row sized from its text.
    EXPECT_EQ(pv::ui::LayoutHelp(*mgr, w, text, opt, fonts), 3 * m14.height + 4);

    // Larger text makes the same document taller.
    opt.size_setting = 2;
    // Setting 2 scales 14 by 1.25 to 17.5, and the font used is 17.
    const pv::ui::HelpFontMetrics& m17 = fonts.Get(*mgr, w, 17, false, false);  // 14 x 1.25
    EXPECT_EQ(pv::ui::LayoutHelp(*mgr, w, text, opt, fonts), 3 * m17.height + 4);
    // Fonts are registered under their help names and measured once.
    EXPECT_GE(mgr->FindFont("hArial14"), 0);
    EXPECT_GE(mgr->FindFont("hArial17"), 0);
    EXPECT_GE(mgr->FindFont("hArial16bold"), 0);  // the heading of the first document
    // Three fonts, 14, 17 and 16 bold, although the layouts and Get calls asked for them more
    // often, so repeat requests reuse the cached entry.
    EXPECT_EQ(fonts.size(), 3u);
}

TEST_F(HelpLayoutTest, LongTextWrapsInsideItsCell) {
    WindowId w = Canvas(600, 300);
    std::string words;
    // Forty words, with every seventh one, starting at i = 3, given a hyphenated tail such as
    // "word3-joined".
    for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + (i % 7 == 3 ? "-joined " : " ");
    pv::HelpDocument doc = Compile(Document(
        "t", Row("styleBody", Cell("styleCell", 200, words) + Cell("styleBody", 200, "") +
                                  Cell("styleBody", 200, "right"))));
    pv::ui::HelpLayoutOptions opt;
    // The layout runs with default options before the window is saved as a PNG, so the picture
    // shows what it drew.
    const int height = pv::ui::LayoutHelp(*mgr, w, doc, opt, fonts);
    const int line = fonts.Get(*mgr, w, 14, false, false).height;
    EXPECT_GT(height, 6 * line);  // many lines
    ASSERT_TRUE(mgr->SavePng(w, pvtest::ShotPath("help_wrap.png")));
    QImage png(pvtest::ShotPath("help_wrap.png").c_str());
    ASSERT_FALSE(png.isNull());
    png = png.convertToFormat(QImage::Format_RGB32);
    // Text of the first cell is yellow on its own background; none of it
    // crosses into the empty second cell.
    int yellow_in = 0, yellow_out = 0, right_text = 0;
    // Only rows inside the laid-out document are scanned, and never beyond the image.
    for (int y = 0; y < std::min(height, png.height()); ++y) {
        for (int x = 0; x < png.width(); ++x) {
            const QRgb p = png.pixel(x, y);
            // The styleCell text is #FFFF80, high red and green with a blue of 128, which is what
            // this test counts as yellow; styleBody text, #C8CCD4, passes the bright test used for
            // the right cell.
            const bool yellow = qRed(p) > 180 && qGreen(p) > 180 && qBlue(p) < 150;
            if (yellow && x < 200) ++yellow_in;
            if (yellow && x >= 200) ++yellow_out;
            if (x >= 400 && qRed(p) > 150 && qGreen(p) > 150 && qBlue(p) > 150) ++right_text;
        }
    }
    EXPECT_GT(yellow_in, 200);
    // No yellow at or past x = 200 shows that the wrapped text stayed inside the first cell's 200
    // pixels.
    EXPECT_EQ(yellow_out, 0);
    EXPECT_GT(right_text, 0);
}

TEST_F(HelpLayoutTest, MalformedCodeIsReadSafely) {
    WindowId w = Canvas(400, 200);
    pv::HelpDocument good = Compile(Document("t", Row("styleBody", Cell("styleBody", 300, "text <em>x</em>"))));
    pv::ui::HelpLayoutOptions opt;
    // Every prefix of a valid program, and the program with bytes changed,
    // lays out without reading past its end.
    for (size_t n = 0; n < good.code.size(); ++n) {
        // Lengths 0 to size - 1, so every cut drops at least the final byte.
        pv::HelpDocument cut = good;
        cut.code.resize(n);
        opt.draw = false;
        EXPECT_GE(pv::ui::LayoutHelp(*mgr, w, cut, opt, fonts), 0);
    }
    for (size_t i = 0; i < good.code.size(); ++i) {
        // Each byte in turn is set to each of these values, with 0 and 255 at the ends of the byte
        // range; then the last byte is dropped, so the code is both corrupted and shortened.
        for (uint8_t v : {uint8_t(0), uint8_t(16), uint8_t(19), uint8_t(24), uint8_t(29), uint8_t(255)}) {
            pv::HelpDocument bad = good;
            bad.code[i] = v;
            bad.code.pop_back();  // no end marker either
            EXPECT_GE(pv::ui::LayoutHelp(*mgr, w, bad, opt, fonts), 0);
        }
    }
    // Class and picture indexes out of range are ignored.
    pv::HelpDocument no_classes = good;
    // With no classes, every class index in the code is out of range, and drawing must still
    // produce a positive height.
    no_classes.classes.clear();
    opt.draw = true;
    EXPECT_GT(pv::ui::LayoutHelp(*mgr, w, no_classes, opt, fonts), 0);
}

// ---------------------------------------------------------------------------
// The help window

class HelpWindowTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        stores = MakeStores();
        // The theme store is kept as a fixture member, so it exists for as long as the fixture,
        // which lasts through the tests after LoadHelp gets its pointer.
        theme = std::make_unique<pv::DataStore>(Open(stores.theme));
        ASSERT_TRUE(help.LoadHelp(Open(stores.help), theme.get()));
    }
    Stores stores;
    std::unique_ptr<pv::DataStore> theme;
    pv::app::HelpSystem help;
};

TEST_F(HelpWindowTest, ShowsADocumentAndWaitsForClose) {
    pv::app::HelpPopupResult res;
    std::string title;
    int shown_height = 0;
    Run(
        [&] {
            pv::app::HelpPopupRequest r;
            r.member = "CropTips";
            r.show_check_box = true;
            r.x = 40;
            r.y = 30;
            // ShowHelpPopup is expected to return only after the second function clicks HelpClose,
            // so res is read once Run has finished.
            res = help.ShowHelpPopup(*mgr, r);
        },
        [&] {
            WindowId w = Await("HelpWindow");
            AwaitIdle();
            title = plat::GetTitle(H(w));
            int cw = 0;
            // The help's state belongs to the UI thread: read it there.
            plat::RunOnUi([&] { mgr->GetClientSize(help.documentWindow(), &cw, &shown_height); });
            Grab(w, pvtest::ShotPath("help_window_document.png"));
            // Ticking the check box before closing is what makes res.dont_show_again true.
            Click(Await("HelpDontShowAgain"));
            AwaitIdle();
            Click(Await("HelpClose"));
        });
    EXPECT_TRUE(res.shown);
    EXPECT_TRUE(res.dont_show_again);
    EXPECT_FALSE(help.IsShown());
    EXPECT_EQ(title, "Add Border - Instructions");
    EXPECT_EQ(help.currentSlot(), help.FindSlot("CropTips"));
    EXPECT_TRUE(help.currentError().empty());
    EXPECT_GT(help.documentHeight(), 200);
    // A document shorter than the window shrinks the window to it.
    if (help.scrollRange() == 0) {
        EXPECT_LE(shown_height, help.documentHeight() + 16);
    }
    QImage png(pvtest::ShotPath("help_window_document.png").c_str());
    ASSERT_FALSE(png.isNull());
    EXPECT_GE(png.width(), pv::app::kHelpWindowWidth);
}

TEST_F(HelpWindowTest, TextSizeButtonsRelayoutAndParseFailuresShowTheirMessage) {
    int normal = 0, largest = 0;
    std::string failure, failure_title;
    pv::app::HelpPopupResult res_;
    Run(
        [&] {
            // OpenHelpDocument returns 1 when it shows a document and 0 when the slot is empty or
            // the name unknown; a failed open leaves the current slot at CropTips.
            EXPECT_EQ(help.OpenHelpDocument(*mgr, "BigHelp:CropTips", pv::app::kHelpModeWide, 0, 10, 10), 1);
            normal = help.documentHeight();
            // An absent document shows nothing.
            EXPECT_EQ(help.OpenHelpDocument(*mgr, "BigHelp:HelpInfo", pv::app::kHelpModeWide, 0, 10, 10), 0);
            EXPECT_EQ(help.OpenHelpDocument(*mgr, "NoSuchDocument", pv::app::kHelpModeWide, 0, 10, 10), 0);
            EXPECT_EQ(help.currentSlot(), help.FindSlot("CropTips"));
            pv::app::HelpPopupRequest r;
            r.member = "CropTips";
            res_ = help.ShowHelpPopup(*mgr, r);
        },
        [&] {
            Await("HelpWindow");
            AwaitIdle();
            // The largest text size lays the document out again, and the setting outlives the
            // window, as size_setting() shows after the close.
            Click(Await("HelpTextSize2"));
            AwaitIdle();
            // The relayout is given time to finish before its height is read on the UI thread.
            std::this_thread::sleep_for(milliseconds(100));
            plat::RunOnUi([&] { largest = help.documentHeight(); });
            Click(Await("HelpClose"));
        });
    EXPECT_GT(largest, normal);
    EXPECT_EQ(help.size_setting(), 2);

    Run(
        [&] {
            // A document that fails to parse still opens the window and returns 1; the window
            // shows the error and the generic title "Help Document".
            EXPECT_EQ(help.OpenHelpDocument(*mgr, "CropInstructions", pv::app::kHelpModeWide, 0, 10, 10), 1);
            failure = help.currentError();
            failure_title = plat::GetTitle(H(help.window()));
            std::this_thread::sleep_for(milliseconds(50));
            Grab(help.window(), pvtest::ShotPath("help_window_error.png"));
            EXPECT_EQ(help.OpenHelpDocument(*mgr, "LevelsTips", pv::app::kHelpModeWide, 0, 10, 10), 1);
            EXPECT_EQ(help.currentError(), "Could not decompress HTML file");
            EXPECT_EQ(help.OpenHelpDocument(*mgr, "ResizeTips", pv::app::kHelpModeWide, 0, 10, 10), 1);
            // The general message and the parser's detail are joined by a newline.
            EXPECT_EQ(help.currentError(), "Could not parse Styles...\nCould not find ';' after font-weight");
            std::this_thread::sleep_for(milliseconds(50));
            Grab(help.window(), pvtest::ShotPath("help_window_error_detail.png"));
        },
        [] {});
    EXPECT_EQ(failure, "Did not find any Table Data (TD) cells.");
    EXPECT_EQ(failure_title, "Help Document");
}

TEST_F(HelpWindowTest, IndexListsEntriesAndOpensTheClickedOne) {
    pv::app::HelpPopupResult res;
    Run(
        [&] {
            pv::app::HelpPopupRequest r;
            r.help_index = true;
            res = help.ShowHelpPopup(*mgr, r);
        },
        [&] {
            WindowId w = Await("HelpWindow");
            AwaitIdle();
            bool index_shown = false;
            plat::Handle doc = 0;
            plat::RunOnUi([&] {
                index_shown = help.showingIndex();
                doc = H(help.documentWindow());
            });
            EXPECT_TRUE(index_shown);
            // Hover the second entry, take the picture, then click the first.
            plat::InjectMouse(doc, plat::InjectMouseKind::Move, 100, 8 + 30);
            std::this_thread::sleep_for(milliseconds(50));
            Grab(w, pvtest::ShotPath("help_index.png"));
            plat::InjectClick(doc, 100, 12);
            std::this_thread::sleep_for(milliseconds(100));
            Click(Await("HelpClose"));
        });
    EXPECT_TRUE(res.shown);
    EXPECT_FALSE(help.showingIndex());
    EXPECT_EQ(help.currentSlot(), help.FindSlot("CropTips"));
}

// Window height and scroll range for documents around the window's height:
// shorter ones shrink the window, an excess under 16 shows all without a
// scroll bar, an excess under 40 shortens the window by 40 and scrolls by
// the excess plus 40, larger ones scroll by the excess.
TEST_F(HelpWindowTest, WindowFitsTheDocument) {
    struct Case {
        int extra;      // document height minus the largest document area
        int view;       // expected document area, relative to the largest
        int range;      // expected scroll range
    };
    // The cases step through the rule at its edges: an excess of 16 gives a range of 16 + 40 = 56,
    // 39 gives 79, and at 40 the window stays full size and scrolls by 40.
    const Case cases[] = {{-100, -100, 0}, {0, 0, 0}, {10, 10, 0}, {16, -40, 56}, {39, -40, 79}, {40, 0, 40},
                          {300, 0, 300}};
    struct Seen {
        int view, range, first;
    };
    std::vector<Seen> seen;
    int full = 0;
    Run(
        [&] {
            // The window is made first, so that maxViewHeight is known before documents of
            // matching heights are built.
            help.CreateHelpWindow(*mgr);
            full = help.maxViewHeight();
            ASSERT_GT(full, 100);
            pv::StoreWriter h;
            for (size_t i = 0; i < std::size(cases); ++i) {
                const int height = full + cases[i].extra;
                // Empty rows of 50 to 100 pixels, as high as the case asks.
                std::string rows;
                // Rows of at most 100 pixels add up to exactly the height: 350 gives n = 4 and
                // part = 87, so three rows of 87 and a last row of 350 - 261 = 89.
                const int n = (height + 99) / 100, part = height / n;
                for (int k = 0; k < n; ++k)
                    rows += Row("styleBody", Cell("styleBody", 400, "", k + 1 < n ? part : height - part * (n - 1)));
                // Each document must take a name from the fixed slot list, or it would have no
                // slot; this new store replaces the fixture's help when it is loaded.
                const char* names[] = {"BigHelp:CropTips", "BigHelp:CropInstructions", "BigHelp:LevelsTips",
                                       "BigHelp:LevelsInstructions", "BigHelp:ResizeTips", "BigHelp:ResizeInstructions",
                                       "BigHelp:SettingsTips"};
                h.AddMember(names[i], Packed(Document("Fit", rows)));
            }
            pv::DataStore theme = Open(stores.theme);
            ASSERT_TRUE(help.LoadHelp(Open(h.Build()), &theme));
            const char* names[] = {"CropTips", "CropInstructions", "LevelsTips", "LevelsInstructions",
                                   "ResizeTips", "ResizeInstructions", "SettingsTips"};
            for (size_t i = 0; i < std::size(cases); ++i) {
                EXPECT_EQ(help.OpenHelpDocument(*mgr, names[i], pv::app::kHelpModeWide, 0, 10, 10), 1);
                EXPECT_EQ(help.documentHeight(), full + cases[i].extra);
                seen.push_back({help.viewHeight(), help.scrollRange(), 0});
            }
            // The wheel scrolls the last (longest) document.
            plat::InjectMouse(H(help.documentWindow()), plat::InjectMouseKind::Wheel, 50, 50, 0, 0, -240);
            std::this_thread::sleep_for(milliseconds(50));
            plat::RunOnUi([&] { seen.back().first = help.first_line(); });
        },
        [] {});
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].view, full + cases[i].view) << "case " << i;
        EXPECT_EQ(seen[i].range, cases[i].range) << "case " << i;
    }
    EXPECT_EQ(seen.back().first, 96);  // two notches
    EXPECT_EQ(mgr->GetScrollPosition(help.scrollBar()), 96);
}

// ---------------------------------------------------------------------------
// The program's own help

TEST_F(PanelTest, EmbeddedHelpParsesAndShows) {
    auto help_bytes = pv::EmbeddedHelpStore();
    auto theme_bytes = pv::EmbeddedThemeStore();
    // The program's own help and theme, to check that every slot is present, every document
    // parses, every index entry names a slot and every picture loads.
    pv::DataStore theme = pv::DataStore::OpenStore(theme_bytes.data(), theme_bytes.size());
    pv::app::HelpSystem help;
    ASSERT_TRUE(help.LoadHelp(pv::DataStore::OpenStore(help_bytes.data(), help_bytes.size()), &theme));
    int present = 0;
    for (size_t i = 0; i < help.documentSlots().size(); ++i) {
        if (!help.documentSlots()[i].present) continue;
        ++present;
        pv::HelpParseResult r = help.ReadDocument(int(i));
        EXPECT_TRUE(r.ok) << help.documentSlots()[i].name << ": " << r.message << " " << r.detail;
    }
    EXPECT_EQ(present, int(help.documentSlots().size()));
    EXPECT_FALSE(help.index().empty());
    // Every index entry names a document.
    for (const pv::app::HelpIndexEntry& e : help.index()) EXPECT_GE(help.FindSlot(e.name), 0) << e.name;
    for (const pv::ui::HelpPicture& p : help.Pictures()) EXPECT_TRUE(p.valid());

    Run(
        [&] {
            const char* docs[] = {"BigHelp:CropInstructions", "BigHelp:LevelsInstructions", "BigHelp:FirstThingstoDo",
                                  "Popups:PopupFirstClick"};
            int n = 0;
            for (const char* name : docs) {
                // Pop-ups open in the narrow mode, and the other documents in the wide one.
                const int mode = std::string(name).rfind("Popups:", 0) == 0 ? pv::app::kHelpModeNarrow : pv::app::kHelpModeWide;
                EXPECT_EQ(help.OpenHelpDocument(*mgr, name, mode, 0, 20, 20), 1) << name;
                std::this_thread::sleep_for(milliseconds(50));
                Grab(help.window(), pvtest::ShotPath("help_real_" + std::to_string(n++) + ".png"));
            }
            // The longest of them scrolled by the wheel.
            EXPECT_EQ(help.OpenHelpDocument(*mgr, "FirstThingstoDo", pv::app::kHelpModeWide, 1, 20, 20), 1);
            // Five notches at 48 pixels each ask for 240, limited to the scroll range; the check
            // is skipped when the document needs no scrolling.
            plat::InjectMouse(H(help.documentWindow()), plat::InjectMouseKind::Wheel, 50, 50, 0, 0, -120 * 5);
            std::this_thread::sleep_for(milliseconds(50));
            int first = 0, range = 0;
            plat::RunOnUi([&] {
                first = help.first_line();
                range = help.scrollRange();
            });
            if (range > 0) {
                EXPECT_EQ(first, std::min(range, 5 * 48));
            }
            Grab(help.window(), pvtest::ShotPath("help_real_scrolled.png"));
            // A pop-up that offers "Don't show this message again", in the largest text, not waited for.
            pv::app::HelpPopupRequest r;
            r.member = "PopupBeforeSaving";
            // The member is looked up in the Popups group, and with wait off the call returns at
            // once, so the window stays open for the screenshot.
            r.popups_group = true;
            r.show_check_box = true;
            r.wait = false;
            r.size_setting = 2;
            EXPECT_TRUE(help.ShowHelpPopup(*mgr, r).shown);
            std::this_thread::sleep_for(milliseconds(50));
            Grab(help.window(), pvtest::ShotPath("help_real_popup.png"));
            EXPECT_EQ(help.ShowHelpIndex(*mgr, 20, 20), 1);
            std::this_thread::sleep_for(milliseconds(50));
            Grab(help.window(), pvtest::ShotPath("help_real_index.png"));
        },
        [] {});
}

}  // namespace
}  // namespace pvtest
