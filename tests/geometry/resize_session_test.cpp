/*
 * Tests the resize session that turns typed percent, width, height and resolution text into a new
 * picture size and print resolution. A session starts from the picture's width, height and
 * resolution; each Type call updates the new size and the texts and accessors read it back.
 * Rejected text makes a Type call return false and leaves the size unchanged. The size limit is
 * checked separately by CheckNewSize.
 */
#include "geometry/resize_session.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/sys/error_tag.h"

namespace pv {
namespace {

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(500.5), 500);
    // Just above a half, so ordinary rounding up applies.
    EXPECT_EQ(RoundHalfEven(2.5000001), 3);
    // A negative half also goes to the even neighbour, here away from zero.
    EXPECT_EQ(RoundHalfEven(-1.5), -2);
}

TEST(ResizeSession, PercentRoundsHalvesToEvenInTheDesignsOrder) {
    ResizeSession s(1001, 600, 300);
    ASSERT_TRUE(s.TypePercent("50"));
    EXPECT_EQ(s.new_width(), 500);  // 500.5 -> 500
    EXPECT_EQ(s.new_height(), 300);

    // w x p / 100 and p / 100 x h differ: 7 / 100 x 150 = 10.500000000000002
    // rounds up, 150 x 7 / 100 = 10.5 rounds to even.
    ResizeSession t(150, 150, 72);
    ASSERT_TRUE(t.TypePercent("7"));
    EXPECT_EQ(t.new_width(), 10);
    EXPECT_EQ(t.new_height(), 11);
    EXPECT_FALSE(t.TypePercent("0"));
    EXPECT_FALSE(t.TypePercent("x"));
}

TEST(ResizeSession, WidthAndHeightKeepProportions) {
    ResizeSession s(1000, 600, 300);
    ASSERT_TRUE(s.TypeWidth("1000"));  // the current width: nothing to resample
    EXPECT_EQ(s.new_height(), 600);
    EXPECT_FALSE(s.SizeChanged());
    ASSERT_TRUE(s.TypeWidth("333"));  // 199.8 -> 200
    EXPECT_EQ(s.new_height(), 200);
    EXPECT_EQ(s.PercentText(), "33");
    ASSERT_TRUE(s.TypeHeight("75"));  // 125
    EXPECT_EQ(s.new_width(), 125);
    EXPECT_EQ(s.PercentText(), "12");  // 12.5 -> 12
    EXPECT_TRUE(s.SizeChanged());

    s.SetKeepProportions(false);
    ASSERT_TRUE(s.TypeWidth("640"));
    // With proportions off, the height keeps the 75 set by the earlier entry.
    EXPECT_EQ(s.new_height(), 75);
    EXPECT_FALSE(s.TypeWidth("0"));  // a zero size never reaches the resampler
    EXPECT_EQ(s.new_width(), 640);

    s.Reset();
    EXPECT_EQ(s.new_width(), 1000);
    EXPECT_FALSE(s.keep_proportions());  // Reset leaves it as it is
}

TEST(ResizeSession, LengthTextsDivideOnce) {
    ResizeSession s(3000, 1500, 300);
    s.SetUnit(LengthUnit::kInches);
    EXPECT_EQ(s.WidthText(), "10.000");
    s.SetUnit(LengthUnit::kCentimetres);
    EXPECT_EQ(s.WidthText(), "25.400");  // not 64.516
    // 300 pixels per inch / 2.54 = 118.1, shown truncated to 118.
    EXPECT_EQ(s.ResolutionText(), "118");  // pixels per centimetre
    EXPECT_STREQ(s.ResolutionLabel(), "pixels/cm    ");
    // A typed length is read at the new resolution.
    ASSERT_TRUE(s.TypeWidth("12.7"));  // 5 inches
    // 12.7 cm / 2.54 = 5 inches x 300 = 1500 pixels, and the height follows at 1500 / 3000 x 1500
    // = 750.
    EXPECT_EQ(s.new_width(), 1500);
    EXPECT_EQ(s.new_height(), 750);
    s.SetUnit(LengthUnit::kInches);
    ASSERT_TRUE(s.TypeResolution("150"));  // the same pixels print twice as large
    // 1500 pixels at 150 pixels per inch is 10 inches.
    EXPECT_EQ(s.WidthText(), "10.000");
}

TEST(ResizeSession, ResolutionOnlyChangeAndSizeChecks) {
    ResizeSession s(800, 600, 96);
    EXPECT_FALSE(s.ResolutionChanged());
    ASSERT_TRUE(s.TypeResolution("300"));
    EXPECT_TRUE(s.ResolutionChanged());
    EXPECT_FALSE(s.SizeChanged());
    EXPECT_EQ(s.AcceptedResolution(), 300);
    ASSERT_TRUE(s.TypeResolution("0"));
    // A zero resolution is accepted but raised to 1.
    EXPECT_EQ(s.new_resolution(), 1);

    s.SetKeepProportions(false);
    // Without kept proportions only the width grows, and the size check must then throw with the
    // too-large message.
    ASSERT_TRUE(s.TypeWidth("99999999"));
    bool refused = false;
    try {
        s.CheckNewSize();
    } catch (const ErrorTagString& e) {
        refused = e.text().find("larger than the editor can hold") != std::string::npos;
    }
    EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace pv
