#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filters/red_eye.h"
#include "filters/red_eye_session.h"

namespace {

using pv::RedEyeRect;
using pv::WorkImage;

void Put(WorkImage& img, int x, int y, int r, int g, int b) {
    uint16_t* p = img.Row(y) + 3 * size_t(x);
    p[0] = uint16_t(b << 8), p[1] = uint16_t(g << 8), p[2] = uint16_t(r << 8);
}

int Red(const WorkImage& img, int x, int y) { return img.Row(y)[3 * size_t(x) + 2] >> 8; }
int Green(const WorkImage& img, int x, int y) { return img.Row(y)[3 * size_t(x) + 1] >> 8; }

WorkImage Filled(int w, int h, int r, int g, int b) {
    WorkImage img;
    img.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Put(img, x, y, r, g, b);
    return img;
}

// A face: skin, two white eyeballs with dark irises and red pupils of
// radius 4 centred at (60, 50) and (120, 50).
WorkImage Face() {
    WorkImage img = Filled(180, 110, 224, 172, 140);
    for (int cx : {60, 120}) {
        for (int y = 50 - 9; y <= 50 + 9; ++y)
            for (int x = cx - 14; x <= cx + 14; ++x) {
                const int dx = x - cx, dy = y - 50;
                if (dx * dx / 196.0 + dy * dy / 81.0 <= 1.0) Put(img, x, y, 235, 235, 230);
                if (dx * dx + dy * dy <= 64) Put(img, x, y, 70, 50, 40);
                if (dx * dx + dy * dy <= 16) Put(img, x, y, 200, 30, 35);
            }
    }
    return img;
}

WorkImage Copy(const WorkImage& src) {
    WorkImage out;
    pv::CopyWorkImage(src, out);
    return out;
}

TEST(RedEyeMeasures, RedTestHueAndBlockScores) {
    EXPECT_TRUE(pv::PassesRedTest(200, 30, 35));
    EXPECT_FALSE(pv::PassesRedTest(50, 0, 0));      // R <= 50 fails first
    EXPECT_FALSE(pv::PassesRedTest(224, 172, 140)); // skin
    EXPECT_NEAR(pv::HslHue(255, 0, 0), 0.0, 1e-9);
    EXPECT_NEAR(pv::HslHue(0, 255, 0), 1.0 / 3.0, 1e-9);
    EXPECT_EQ(pv::HslHue(90, 90, 90), 0.0);
    // A neighbour block whose score plus one is zero or negative (a black
    // block with one (3, 5, 5) pixel scores -1) no longer divides by zero
    // or flips the comparison: a positive centre stands out against it.
    EXPECT_TRUE(pv::BlockStandsOut(40, -1));
    EXPECT_TRUE(pv::BlockStandsOut(40, -30));
    EXPECT_FALSE(pv::BlockStandsOut(-2, -30));
    EXPECT_FALSE(pv::BlockStandsOut(0, -1));
    EXPECT_TRUE(pv::BlockStandsOut(13, 9));   // 13 / 10 > 1.2
    EXPECT_FALSE(pv::BlockStandsOut(12, 9));  // 12 / 10 = 1.2
}

TEST(RedEyeFind, CorrectsBothPupilsAndNothingElse) {
    WorkImage img = Face();
    const WorkImage orig = Copy(img);
    const pv::RedEyeFinding f = pv::FindRedEyes(img, {40, 35, 140, 65});
    EXPECT_EQ(f.regions, 2);
    EXPECT_EQ(f.rejected, 0);
    for (int cx : {60, 120}) {
        EXPECT_EQ(f.map[size_t(50) * 180 + size_t(cx)], 1);
        EXPECT_EQ(f.map[size_t(50) * 180 + size_t(cx + 7)], 0);  // the iris is not red
    }
    pv::CorrectRedEyes(img, f);
    for (int cx : {60, 120}) {
        // Level 1: neutral (G + B) / 2 in every channel.
        EXPECT_EQ(Red(img, cx, 50), (30 + 35) / 2);
        EXPECT_EQ(Green(img, cx, 50), (30 + 35) / 2);
        EXPECT_EQ(img.Row(50)[3 * size_t(cx)] & 0xFF, 0);
    }
    // The skin far from the eyes is untouched.
    for (int y : {5, 100})
        for (int x = 0; x < 180; ++x) ASSERT_EQ(std::memcmp(img.Row(y) + 3 * x, orig.Row(y) + 3 * x, 6), 0);
    EXPECT_TRUE(pv::PicturesDiffer(img, orig));
}

// A large pupil: the candidates are its rim, where the blocks beside it
// are darker; growing fills the whole pupil.
TEST(RedEyeFind, LargePupilsAreFilledFromTheirRim) {
    WorkImage img = Filled(200, 160, 224, 172, 140);
    for (int y = 40; y < 120; ++y)
        for (int x = 60; x < 140; ++x) {
            const int dx = x - 100, dy = y - 80;
            if (dx * dx + dy * dy <= 36 * 36) Put(img, x, y, 90, 62, 40);
            if (dx * dx + dy * dy <= 20 * 20) Put(img, x, y, 205, 28, 34);
        }
    const pv::RedEyeFinding f = pv::FindRedEyes(img, {60, 40, 140, 120});
    ASSERT_GE(f.regions, 1);
    for (int d : {0, 8, 15, 19}) EXPECT_EQ(f.map[size_t(80) * 200 + size_t(100 + d)], 1) << d;
    EXPECT_EQ(f.map[size_t(80) * 200 + 130], 0);
}

TEST(RedEyeFind, GreyAreasClicksAndRedShirts) {
    WorkImage grey = Filled(100, 80, 128, 128, 128);
    const pv::RedEyeFinding g = pv::FindRedEyes(grey, {20, 20, 70, 60});
    EXPECT_EQ(g.components, 0);
    EXPECT_TRUE(g.ShowNothingFound());
    // A click on a pixel that is not red: the seed grows nothing, no message.
    WorkImage face = Face();
    const pv::RedEyeFinding c = pv::FindRedEyes(face, {10, 10, 10, 10});
    EXPECT_TRUE(c.click);
    EXPECT_FALSE(c.ShowNothingFound());
    size_t marked = 0;
    for (uint8_t v : c.map) marked += v;
    EXPECT_EQ(marked, 1u);
    EXPECT_EQ(c.map[size_t(10) * 180 + 10], 1);
    // A click on a pupil finds that one.
    const pv::RedEyeFinding p = pv::FindRedEyes(face, {60, 50, 60, 50});
    EXPECT_EQ(p.regions, 1);
    // A red area larger than the selection's limit: rejected, unchanged.
    WorkImage shirt = Filled(120, 100, 230, 200, 180);
    for (int y = 10; y < 90; ++y)
        for (int x = 10; x < 110; ++x) Put(shirt, x, y, 200, 30, 35);
    for (int y = 45; y < 55; ++y)
        for (int x = 55; x < 65; ++x) Put(shirt, x, y, 230, 20, 25);
    const pv::RedEyeFinding s = pv::FindRedEyes(shirt, {50, 40, 70, 60});
    EXPECT_FALSE(s.Found());
    EXPECT_GT(s.rejected, 0);
}

TEST(RedEyeSession, UndoRedoStartOverAndAcceptSeesEveryChange) {
    WorkImage img = Face();
    const WorkImage before = Copy(img);
    std::vector<std::string> messages;
    pv::RedEyeSession s(img, before, [&](const std::string& t, const std::string&) { messages.push_back(t); });
    EXPECT_FALSE(s.Done().apply);  // nothing changed: Accept acts as Cancel
    s.OnMouse({pv::PictureMouseKind::Press, 40, 35, true, 40, 35});
    s.OnMouse({pv::PictureMouseKind::Drag, 140, 65, true, 40, 35});
    s.OnMouse({pv::PictureMouseKind::Release, 140, 65, true, 40, 35});
    EXPECT_TRUE(s.Changed());
    EXPECT_TRUE(s.CanToggle());
    const WorkImage corrected = Copy(img);
    s.ToggleLastCorrection();
    EXPECT_FALSE(s.Changed());
    EXPECT_EQ(s.ToggleLabel(), "Redo");
    EXPECT_FALSE(s.Done().apply);  // undoing the only correction: Cancel
    s.ToggleLastCorrection();
    EXPECT_FALSE(pv::PicturesDiffer(img, corrected));
    EXPECT_TRUE(s.Done().apply);
    s.StartOver();
    EXPECT_FALSE(s.Changed());
    // A grey selection says so.
    s.Analyse({150, 80, 175, 105});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], pv::kNoRedEyeText);
    // Changes whose sum cancels out are still changes.
    img.Row(3)[0] += 256;
    img.Row(3)[1] -= 256;
    EXPECT_TRUE(s.Changed());
    EXPECT_TRUE(s.Done().apply);
}

TEST(RedEyeBrush, RedFreePictureAndNoStrokesNoChange) {
    WorkImage img = Face();
    for (int x = 0; x < 180; ++x) img.Row(0)[3 * x] = 0xFF00;
    const WorkImage before = Copy(img);
    WorkImage red_free;
    pv::PrepareRedFree(img, red_free, false);
    EXPECT_LT(Red(red_free, 60, 50), 100);       // the pupil lost its red
    EXPECT_EQ(Red(red_free, 5, 5), Red(img, 5, 5));  // skin is not red enough
    pv::PrepareRedFree(img, red_free, true);
    EXPECT_EQ(Red(red_free, 5, 5), (172 + 140) / 2);
    pv::RedEyeSession s(img, before);
    s.StartBrush();
    EXPECT_TRUE(s.BrushMode());
    s.ApplyBrush();
    EXPECT_FALSE(s.BrushMode());
    EXPECT_FALSE(s.Changed());
}

}  // namespace
