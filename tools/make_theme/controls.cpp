/*
 * Draws the theme pictures for push buttons, check boxes and radio buttons, picture buttons,
 * drop-down lists and decorations with QPainter, and writes them to an Output along with numbers,
 * colours and font strings. Each public Make* function writes a heading with out.Comment and then
 * calls one generator from the anonymous namespace. Those generators call shared renderers
 * (ThreePart, CheckPicture, PictureButton, Separator, Ramp, Emblem) once per visual state. Each
 * picture starts from NewImage filled with the colour it will sit on, and colours come from the
 * pal palette and the Mix, Lighter and Plate helpers. Keys are built by joining a control prefix,
 * a style or family number and a state suffix such as NORMAL, HIGH, PRESSED or DISABLED.
 */
#include <algorithm>
// Push buttons, check boxes and radio buttons, picture buttons, drop-down
// lists and decorations.
#include "kit.h"

#include <QLinearGradient>

#include <cmath>
#include <functional>

namespace mt {

namespace {

// Colours for one button state as passed to Plate: gradient top and bottom, border, and top
// highlight. Arrays of three hold normal, high and pressed in that order, matching the states list
// in ThreePart.
struct ButtonLook {
    QColor top, bottom, border, highlight;
};

// Renders a three-part button and stores left, strip and right pieces.
void ThreePart(Output& out, const std::string& base, int height, int left_w, int right_w, const QColor& under,
               const ButtonLook looks[3], bool combo_arrow) {
    // Index s selects both looks[s] and the key suffix, so this order must stay in step with every
    // ButtonLook array passed in.
    const char* states[] = {"NORMAL", "HIGH", "PRESSED"};
    // Image width is left cap + 4-pixel strip + right cap: 7+4+7 = 18 for push buttons, 6+4+22 =
    // 32 for the combo. The plate corner radius is 4, so the rounded corners fall inside the caps
    // and the cut-out strip holds only straight edges.
    const int w = left_w + 4 + right_w;
    for (int s = 0; s < 3; ++s) {
        QImage img = NewImage(w, height, under);
        {
            // The painter lives in an inner block so that painting has ended before Crop reads the
            // image below.
            QPainter p(&img);
            Plate(p, QRectF(0, 0, w, height), 4, looks[s].top, looks[s].bottom, looks[s].border, looks[s].highlight);
            if (combo_arrow) {
                Antialias(p);
                // sx is the left edge of the right cap, where the arrow area begins; for the combo
                // it is 32 - 22 = 10.
                const double sx = w - right_w;
                // A dark line followed by a lighter line one pixel to its right makes an engraved
                // divider. The .5 offsets put each 1-pixel line on pixel centres so antialiasing
                // does not smear it.
                p.setPen(QPen(Mix(looks[s].top, pal::kEdgeDark, 0.55), 1));
                p.drawLine(QPointF(sx + 0.5, 4), QPointF(sx + 0.5, height - 4));
                p.setPen(QPen(Lighter(looks[s].top, 10), 1));
                p.drawLine(QPointF(sx + 1.5, 4), QPointF(sx + 1.5, height - 4));
                // Arrow ink by state: dim when normal, white when high, bright accent when
                // pressed.
                const QColor ink = s == 1 ? QColor(255, 255, 255) : (s == 2 ? pal::kAccentHi : pal::kTextDim);
                // The arrow is centred in the cap to the right of the divider: for the combo, cx =
                // 10 + 1 + 21/2 = 21.5. When pressed, cy drops one pixel so the arrow looks pushed
                // in.
                const double cx = sx + 1 + (right_w - 1) / 2.0, cy = height / 2.0 + (s == 2 ? 1 : 0);
                p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                // The two strokes form a down-pointing chevron 8 pixels wide and 4 tall.
                p.drawLine(QPointF(cx - 4, cy - 2), QPointF(cx, cy + 2));
                p.drawLine(QPointF(cx, cy + 2), QPointF(cx + 4, cy - 2));
            }
        }
        // Nine pictures per call: for each state, the left cap from x 0, the 4-pixel strip from x
        // left_w, and the right cap from x w-right_w. An example key is
        // "CONTROLTHEMEBUTTON:PLATE0:BASE:LEFTNORMAL".
        out.Picture(base + "LEFT" + states[s], Crop(img, 0, 0, left_w, height));
        out.Picture(base + "STRIP" + states[s], Crop(img, left_w, 0, 4, height));
        out.Picture(base + "RIGHT" + states[s], Crop(img, w - right_w, 0, right_w, height));
    }
}

// Each Family entry produces nine cap and strip pictures, a label offset, three label colours and
// a label font.
void PushButtons(Output& out) {
    // number goes into the key; height is the picture height; looks holds normal, high and
    // pressed; font is a "family,size,weight" string; the three label colours are for normal,
    // hover and disabled.
    struct Family {
        int number, height;
        ButtonLook looks[3];
        const char* font;
        QColor label, label_high, label_off;
    };
    // hl is a faint white top highlight. none is fully transparent and goes in the pressed looks,
    // so a pressed button has no highlight.
    const QColor hl(255, 255, 255, 34), none(0, 0, 0, 0);
    const Family families[] = {
        // Standard button.
        {0, 24,
         {{QColor(76, 81, 93), QColor(60, 64, 74), pal::kEdgeDark, hl},
          {QColor(90, 96, 110), QColor(70, 75, 87), QColor(58, 94, 138), QColor(255, 255, 255, 48)},
          {QColor(44, 47, 54), QColor(54, 58, 66), pal::kEdgeDark, none}},
         "Arial,13,normal", pal::kText, QColor(255, 255, 255), pal::kTextOff},
        // Flat secondary button.
        {1, 24,
         {{QColor(58, 62, 71), QColor(52, 55, 63), QColor(30, 32, 37), QColor(255, 255, 255, 18)},
          {QColor(68, 73, 84), QColor(60, 64, 74), QColor(58, 94, 138), QColor(255, 255, 255, 30)},
          {QColor(40, 43, 49), QColor(46, 49, 56), QColor(30, 32, 37), none}},
         "Arial,13,normal", QColor(206, 210, 218), QColor(255, 255, 255), pal::kTextOff},
        // Main panel actions (Accept, Cancel ...): steel blue.
        {5, 28,
         {{QColor(84, 132, 188), QColor(52, 92, 142), QColor(18, 34, 56), QColor(255, 255, 255, 60)},
          {QColor(104, 156, 216), QColor(64, 110, 166), QColor(20, 40, 66), QColor(255, 255, 255, 80)},
          {QColor(40, 72, 112), QColor(52, 90, 138), QColor(18, 34, 56), none}},
         "Arial,14,bold", QColor(242, 246, 252), QColor(255, 255, 255), QColor(140, 156, 178)},
        // Compact tool button.
        {34, 22,
         {{QColor(70, 75, 86), QColor(56, 60, 69), pal::kEdgeDark, hl},
          {QColor(84, 90, 103), QColor(66, 71, 82), QColor(58, 94, 138), QColor(255, 255, 255, 44)},
          {QColor(42, 45, 52), QColor(52, 56, 64), pal::kEdgeDark, none}},
         "Arial,12,normal", pal::kText, QColor(255, 255, 255), pal::kTextOff},
    };
    for (const Family& f : families) {
        // Key prefix, e.g. "CONTROLTHEMEBUTTON:PLATE5:" for the steel blue family.
        const std::string k = "CONTROLTHEMEBUTTON:PLATE" + std::to_string(f.number) + ":";
        // Caps are 7 pixels wide and drawn on the panel colour. The TEXTBMPTOP written next is
        // (height - 16) / 2: 4 for the 24-high families, 6 for family 5 (28 high) and 3 for family
        // 34 (22 high).
        ThreePart(out, k + "BASE:", f.height, 7, 7, pal::kPanel, f.looks, false);
        // The label box starts here; labels are centred in the rest.
        out.Number(k + "BASE:TEXTBMPTOP", (f.height - 16) / 2);
        // Each call passes the key prefix, three channel key names and one colour.
        out.Rgb(k, "LABELRED", "LABELGREEN", "LABELBLUE", f.label);
        out.Rgb(k, "LABELHIGHRED", "LABELHIGHGREEN", "LABELHIGHBLUE", f.label_high);
        out.Rgb(k, "LABELDISABLEDRED", "LABELDISABLEDGREEN", "LABELDISABLEDBLUE", f.label_off);
        out.Text(k + "LABELFONT", f.font);
    }
}

// ---- check boxes ---------------------------------------------------------

enum class Mark { kBox, kRadio, kView };

// Everything CheckPicture needs for one check box style. The brace lists in CheckBoxes give only
// the first five fields, so pad starts at 0 there and is set afterwards.
struct CheckStyle {
    // kBox draws a rounded square, kRadio a circle, and kView an icon toggle with no check mark.
    Mark mark;
    int size;         // picture is size × size
    QColor under;     // what the picture sits on
    QColor accent;    // fill of the checked box
    Icon view_icon;   // for view toggles
    int pad = 0;      // background to the right of the box, before the label
};

// Renders one state of one style. The image is size+pad wide and size high; the mark fills the
// left size×size square, and the pad columns keep the under colour.
QImage CheckPicture(const CheckStyle& s, bool checked, bool high, bool disabled) {
    QImage img = NewImage(s.size + s.pad, s.size, s.under);
    QPainter p(&img);
    Antialias(p);
    const double n = s.size;
    // View toggles return from this branch, so none of the rim, face or check-mark code below
    // applies to them. They get a raised plate when checked or hovered, and only a thin outline
    // when at rest.
    if (s.mark == Mark::kView) {
        // Disabled takes precedence, then checked (white), then hover; otherwise the ink is dim.
        const QColor ink = disabled ? pal::kTextOff : (checked ? QColor(255, 255, 255) : (high ? pal::kText : pal::kTextDim));
        if (checked || high) {
            // Checked toggles use the accent colour (the bright accent on hover, a greyed blue
            // when disabled). Unchecked but hovered toggles use a neutral grey.
            const QColor top = checked ? (disabled ? QColor(52, 62, 78) : (high ? pal::kAccentHi : pal::kAccent))
                                       : QColor(66, 71, 82);
            const QColor bottom = checked ? (disabled ? QColor(44, 52, 64) : pal::kAccentDark) : QColor(54, 58, 67);
            Plate(p, QRectF(0, 0, n, n), 4, top, bottom, checked ? QColor(18, 34, 56) : pal::kEdgeDark,
                  QColor(255, 255, 255, 40));
        } else {
            p.setPen(QPen(QColor(58, 62, 71), 1));
            p.setBrush(Qt::NoBrush);
            // The 0.5 offset and n-1 size keep the 1-pixel outline on pixel centres inside the
            // image.
            p.drawRoundedRect(QRectF(0.5, 0.5, n - 1, n - 1), 4, 4);
        }
        // The icon is inset 3 pixels: for the 26-pixel toggles it gets a 20×20 box.
        DrawIcon(p, s.view_icon, QRectF(3, 3, n - 6, n - 6), ink, 1.6);
        return img;
    }
    // The rim: dark above and light below on a resting box (it reads as
    // sunk into the plate), the accent while hot.
    QLinearGradient sunk(0, 0, 0, n);
    // Dark at the top, still dark past the middle, light at the bottom edge.
    sunk.setColorAt(0, QColor(14, 15, 18));
    sunk.setColorAt(0.55, QColor(24, 26, 30));
    sunk.setColorAt(1, QColor(92, 97, 108));
    // Rim precedence is disabled, then hover, then checked. A hovered checked box therefore shows
    // the hover rim, and the sunk gradient appears only on a resting unchecked box.
    const QBrush rim = disabled  ? QBrush(QColor(44, 46, 52))
                       : high    ? QBrush(QColor(104, 150, 206))
                       : checked ? QBrush(QColor(20, 36, 60))
                                 : QBrush(sunk);
    QColor face_top = disabled ? QColor(40, 42, 48) : QColor(30, 32, 37);
    QColor face_bottom = disabled ? QColor(44, 46, 52) : QColor(40, 43, 49);
    // Checked faces come from the style accent: lightened by 22 and ending at the pure accent on
    // hover; lightened by 8 and ending 20% toward black at rest.
    if (checked) {
        face_top = disabled ? QColor(56, 64, 76) : (high ? Lighter(s.accent, 22) : Lighter(s.accent, 8));
        face_bottom = disabled ? QColor(50, 56, 66) : (high ? s.accent : Mix(s.accent, QColor(0, 0, 0), 0.2));
    }
    QLinearGradient g(0, 0, 0, n);
    g.setColorAt(0, face_top);
    g.setColorAt(1, face_bottom);
    // Inset by half a pixel so the 1-pixel rim lies fully inside the size×size square.
    const QRectF box(0.5, 0.5, n - 1, n - 1);
    p.setPen(QPen(rim, 1.0));
    p.setBrush(g);
    if (s.mark == Mark::kRadio) p.drawEllipse(box);
    else p.drawRoundedRect(box, 3, 3);
    // Only unchecked boxes get the inner shadow, because checked ones read as filled rather than
    // recessed.
    if (!checked) {
        // Inner shadow of the recessed box.
        p.setPen(QPen(QColor(0, 0, 0, 70), 1));
        p.setBrush(Qt::NoBrush);
        // Qt arc angles are in sixteenths of a degree, counted anticlockwise from three o'clock.
        // This arc runs from 30° through 150°, along the top of the circle.
        if (s.mark == Mark::kRadio) p.drawArc(box.adjusted(1, 1, -1, -1), 30 * 16, 120 * 16);
        else p.drawLine(QPointF(2.5, 1.5), QPointF(n - 2.5, 1.5));
    }
    const QColor ink = disabled ? QColor(130, 136, 146) : QColor(255, 255, 255);
    // A radio mark is a filled dot with radius 0.19n, about 3 pixels for n = 16.
    if (checked && s.mark == Mark::kRadio) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(n / 2, n / 2), n * 0.19, n * 0.19);
    } else if (checked) {
        // Boxes of 16 pixels or more get a 2.0 stroke, and the 14-pixel component switches get
        // 1.7.
        p.setPen(QPen(ink, n >= 16 ? 2.0 : 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath c;
        // The tick is given as fractions of n. For n = 16 it runs (3.84, 8.32) → (6.88, 11.2) →
        // (12.32, 4.8).
        c.moveTo(n * 0.24, n * 0.52);
        c.lineTo(n * 0.43, n * 0.70);
        c.lineTo(n * 0.77, n * 0.30);
        p.drawPath(c);
    }
    return img;
}

// Fills 26 styles and writes six pictures for each.
void CheckBoxes(Output& out) {
    // Every index from 0 to 25 is assigned below, so no style keeps the default-constructed value.
    std::vector<CheckStyle> styles(26);
    const QColor plate_bottom = pal::kPlate;  // plate-bottom boxes sit on the group plate
    // Styles 0 to 4 are 16-pixel marks on the plate colour; 2 and 4 are radios and the rest are
    // boxes.
    for (int s = 0; s <= 4; ++s)
        styles[s] = {(s == 2 || s == 4) ? Mark::kRadio : Mark::kBox, 16, plate_bottom, pal::kAccent, Icon::kCheck};
    // Style 1 serves both the tool strip (panel colour) and the group plates:
    // its margins take the colour half way between, close to either.
    styles[1].under = Mix(pal::kPanel, pal::kPlate, 0.5);
    // Style 5 is a 16-pixel box on the plate.
    styles[5] = {Mark::kBox, 16, pal::kPlate, pal::kAccent, Icon::kCheck};
    // Component switches of the selection panel, one colour each.
    styles[6] = {Mark::kBox, 14, pal::kPlate, QColor(170, 84, 160), Icon::kCheck};
    // Styles 6 to 8 are 14-pixel boxes, each with its own accent colour for the checked face.
    styles[7] = {Mark::kBox, 14, pal::kPlate, QColor(196, 142, 58), Icon::kCheck};
    styles[8] = {Mark::kBox, 14, pal::kPlate, QColor(128, 134, 146), Icon::kCheck};
    // Styles 9 to 11 are 16-pixel boxes on the panel colour.
    for (int s = 9; s <= 11; ++s) styles[s] = {Mark::kBox, 16, pal::kPanel, pal::kAccent, Icon::kCheck};
    // Styles 12 to 14 are 18-pixel boxes; 14 sits on the panel and 12 and 13 sit on the plate.
    for (int s = 12; s <= 14; ++s) styles[s] = {Mark::kBox, 18, s == 14 ? pal::kPanel : pal::kPlate, pal::kAccent, Icon::kCheck};
    styles[15] = {Mark::kRadio, 16, pal::kPlate, pal::kAccent, Icon::kCheck};
    styles[16] = {Mark::kRadio, 16, pal::kPanel, pal::kAccent, Icon::kCheck};
    // View toggles of the tool strip.
    const Icon views[] = {Icon::kSingleView, Icon::kSideBySide, Icon::kAboveBelow, Icon::kSplitColumns, Icon::kSplitRows};
    // Styles 17 to 21 are 26-pixel view toggles, each taking its icon from views[s - 17].
    for (int s = 17; s <= 21; ++s) styles[s] = {Mark::kView, 26, pal::kPanel, pal::kAccent, views[s - 17]};
    // Styles 22 to 25 are radios: 22 (16 px, plate), 23 (16 px, panel), 24 (18 px, plate) and 25
    // (18 px, panel).
    for (int s = 22; s <= 25; ++s)
        styles[s] = {Mark::kRadio, s >= 24 ? 18 : 16, (s % 2) ? pal::kPanel : pal::kPlate, pal::kAccent, Icon::kCheck};

    // Boxes with a label keep a few pixels between the box and the text; the
    // component switches stand 16 pixels apart and the view toggles have no label.
    for (int s = 0; s <= 25; ++s)
        if (s < 6 || (s > 8 && s < 17) || s > 21) styles[s].pad = 5;

    // By now pad is 5 for styles 0–5, 9–16 and 22–25, and 0 for 6–8 and 17–21. A padded 16-pixel
    // box is therefore 21×16. There are no hover pictures for disabled states.
    for (int s = 0; s <= 25; ++s) {
        // An example key is "CONTROLTHEMECHECKBOX:STYLE3:BASECHECKEDHIGH".
        const std::string k = "CONTROLTHEMECHECKBOX:STYLE" + std::to_string(s) + ":";
        out.Picture(k + "BASENORMAL", CheckPicture(styles[s], false, false, false));
        out.Picture(k + "BASENORMALHIGH", CheckPicture(styles[s], false, true, false));
        out.Picture(k + "BASECHECKED", CheckPicture(styles[s], true, false, false));
        out.Picture(k + "BASECHECKEDHIGH", CheckPicture(styles[s], true, true, false));
        out.Picture(k + "BASEDISABLED", CheckPicture(styles[s], false, false, true));
        out.Picture(k + "BASEDISABLEDCHECKED", CheckPicture(styles[s], true, false, true));
    }
}

// ---- picture buttons -----------------------------------------------------

QImage PictureButton(int state, const QColor& under, int width, int height,
                     const std::function<void(QPainter&, const QColor&)>& ink_fn) {
    // state: 0 normal, 1 high, 2 pressed, 3 disabled
    QImage img = NewImage(width, height, under);
    // The plate is drawn first and ink_fn last, so the symbol lies on top; the painter is still
    // open when ink_fn runs. State 3, and any other value above 2, falls to the default case.
    QPainter p(&img);
    const QRectF r(0, 0, width, height);
    switch (state) {
    case 0:
        Plate(p, r, 4, QColor(56, 60, 69), QColor(48, 51, 59), QColor(30, 32, 37), QColor(255, 255, 255, 22));
        break;
    case 1:
        Plate(p, r, 4, QColor(74, 80, 92), QColor(60, 65, 75), QColor(64, 104, 150), QColor(255, 255, 255, 40));
        break;
    case 2:
        Plate(p, r, 4, QColor(34, 37, 43), QColor(42, 45, 52), QColor(20, 21, 25), QColor(0, 0, 0, 0));
        break;
    default:
        Plate(p, r, 4, QColor(46, 48, 55), QColor(43, 45, 51), QColor(36, 38, 43), QColor(0, 0, 0, 0));
        break;
    }
    // Ink by state: soft grey for normal, white for high, bright accent for pressed, dull grey for
    // disabled.
    const QColor ink = state == 0 ? QColor(206, 211, 220)
                                  : state == 1 ? QColor(255, 255, 255)
                                               : state == 2 ? pal::kAccentHi : QColor(96, 100, 110);
    // This function does not turn on antialiasing. The numbered and worded drawing functions call
    // Antialias themselves before drawing text.
    ink_fn(p, ink);
    return img;
}

void PictureButtons(Output& out) {
    // rail_name, when not null, stores the same four pictures under a second key.
    struct Named {
        int number;
        Icon icon;
        const char* rail_name;
    };
    const Named named[] = {
        {2, Icon::kQuestion, "QUESTIONTHEMEWINDOW"}, {3, Icon::kReset, "RESETTHEMEWINDOW"},
        {4, Icon::kPlus, "RAILNAVPLUS"},             {5, Icon::kMinus, "RAILNAVMINUS"},
        {6, Icon::kUndock, "RAILNAVUNDOCK"},         {7, Icon::kClose, "CLOSEMASK"},
        {8, Icon::kHideBar, "HIDETOOLBAR"},          {9, Icon::kMore, "CLICKFORMORE"},
        {10, Icon::kViewOriginal, "RAILVIEWORIGINAL"}, {11, Icon::kViewCurrent, "RAILVIEWCURRENT"},
        {12, Icon::kViewUnchanged, "RAILVIEWUNCHANGED"}, {13, Icon::kEyedropper, nullptr},
        {14, Icon::kBrush, nullptr},                 {15, Icon::kEraser, nullptr},
        {16, Icon::kZoomIn, nullptr},                {17, Icon::kZoomOut, nullptr},
        {18, Icon::kFit, nullptr},                   {19, Icon::kHand, nullptr},
    };
    // The index into this list is the state number passed to PictureButton.
    const char* states[] = {"NORMAL", "HIGH", "PRESSED", "DISABLED"};
    const int size = 24;
    // Draws the four 24×24 states on the panel colour. For number 4, for example, it writes both
    // "CONTROLTHEMEBUTTON:PICTURE4:HIGH" and "CONTROLTHEMEBUTTON:RAILNAVPLUS:HIGH".
    auto store = [&](int number, const std::function<void(QPainter&, const QColor&)>& fn, const char* rail) {
        for (int s = 0; s < 4; ++s) {
            const QImage img = PictureButton(s, pal::kPanel, size, size, fn);
            out.Picture("CONTROLTHEMEBUTTON:PICTURE" + std::to_string(number) + ":" + states[s], img);
            if (rail) out.Picture(std::string("CONTROLTHEMEBUTTON:") + rail + ":" + states[s], img);
        }
    };
    for (const Named& n : named) {
        const Icon icon = n.icon;
        // The icon is copied into the lambda and drawn in an 18×18 box inset 3 pixels, with a 1.7
        // stroke.
        store(n.number, [icon](QPainter& p, const QColor& ink) { DrawIcon(p, icon, QRectF(3, 3, 18, 18), ink, 1.7); },
              n.rail_name);
    }
    // Draws the button's own number as its label. The loop below passes only 20 to 42, so it takes
    // the size-10 font branch.
    auto numbered = [&](int number) {
        store(number,
              [number](QPainter& p, const QColor& ink) {
                  Antialias(p);
                  p.setFont(SansFont(number >= 100 ? 9 : 10, true));
                  QColor soft = ink;
                  // Alpha 200 softens the digits slightly against the plate.
                  soft.setAlpha(200);
                  p.setPen(soft);
                  p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QString::number(number));
              },
              nullptr);
    };
    // The view tool strip: navigator, the five view buttons (current only,
    // side by side, one above the other, split columns, split rows), swap,
    // undo and redo.
    const std::pair<int, Icon> strip[] = {{21, Icon::kFit},          {22, Icon::kSingleView},
                                          {23, Icon::kSideBySide},   {24, Icon::kAboveBelow},
                                          {25, Icon::kSplitColumns}, {26, Icon::kSplitRows},
                                          {30, Icon::kArrowRight},   {37, Icon::kRotateLeft},
                                          {38, Icon::kRotateRight}};
    // Numbers 20 to 42 that are not in strip get a numbered label. These are 20, 27–29, 31–36 and
    // 39–42: fourteen in all.
    for (int n = 20; n <= 42; ++n)
        if (std::none_of(std::begin(strip), std::end(strip), [n](const auto& e) { return e.first == n; })) numbered(n);
    for (const auto& [number, icon] : strip) {
        // The binding is copied into i because C++17 lambdas cannot capture a structured binding.
        const Icon i = icon;
        store(number, [i](QPainter& p, const QColor& ink) { DrawIcon(p, i, QRectF(3, 3, 18, 18), ink, 1.7); }, nullptr);
    }

    // 100 ... 114: the docked tool menu's buttons, larger, one per function
    // in the order the menu lists them.
    const Icon tools[15] = {Icon::kContrast, Icon::kSliders,  Icon::kViewOriginal, Icon::kHistogram,
                            Icon::kEraser,   Icon::kSun,      Icon::kBrush,        Icon::kBulb,
                            Icon::kWheel,    Icon::kEyedropper, Icon::kStar,       Icon::kCrop,
                            Icon::kFit,      Icon::kSingleView, Icon::kSave};
    const int tool_size = 40;
    // Pictures 100 + i are 40×40, with the icon in a 24×24 box inset 8 pixels and a thicker 1.9
    // stroke. They have no second key.
    for (int i = 0; i < 15; ++i) {
        const Icon icon = tools[i];
        for (int st = 0; st < 4; ++st) {
            const QImage img = PictureButton(st, pal::kPanel, tool_size, tool_size, [icon](QPainter& p, const QColor& ink) {
                DrawIcon(p, icon, QRectF(8, 8, 24, 24), ink, 1.9);
            });
            out.Picture("CONTROLTHEMEBUTTON:PICTURE" + std::to_string(100 + i) + ":" + states[st], img);
        }
    }

    // 115 ... 118: the JPEG options window's Preview, Save, Cancel and Help,
    // 28 high and as wide as their word needs: an icon and the word.
    struct Worded {
        int number;
        Icon icon;
        const char* word;
        int width;
    };
    // Widths are fixed per word, not measured from the font.
    const Worded worded[] = {{115, Icon::kViewOriginal, "Preview", 110},
                             {116, Icon::kSave, "Save", 80},
                             {117, Icon::kCross, "Cancel", 80},
                             {118, Icon::kQuestion, "Help", 60}};
    for (const Worded& w : worded) {
        for (int st = 0; st < 4; ++st) {
            // The lambda holds w by reference, and PictureButton calls it within this iteration.
            const QImage img = PictureButton(st, pal::kPanel, w.width, 28, [&w](QPainter& p, const QColor& ink) {
                // The icon occupies x 6–22. The word is centred in a box starting at x 24 and
                // width-28 wide: 82 pixels for Preview, leaving a 4-pixel right margin.
                DrawIcon(p, w.icon, QRectF(6, 6, 16, 16), ink, 1.6);
                Antialias(p);
                p.setFont(SansFont(13, true));
                p.setPen(ink);
                p.drawText(QRectF(24, 0, w.width - 28, 28), Qt::AlignCenter, QString::fromLatin1(w.word));
            });
            out.Picture("CONTROLTHEMEBUTTON:PICTURE" + std::to_string(w.number) + ":" + states[st], img);
        }
    }
}

// ---- drop-down lists -----------------------------------------------------

void Combos(Output& out) {
    const QColor hl(255, 255, 255, 26), none(0, 0, 0, 0);
    // A dark recessed field; on hover and press the border turns blue, and only hover gets the top
    // highlight.
    const ButtonLook looks[3] = {
        {QColor(34, 36, 42), QColor(40, 43, 49), QColor(18, 19, 23), none},
        {QColor(40, 43, 50), QColor(46, 50, 57), QColor(70, 112, 162), hl},
        {QColor(30, 32, 37), QColor(36, 38, 44), QColor(70, 112, 162), none},
    };
    // The combo button is 22 high, with a 6-pixel left cap and a 22-pixel right cap that holds the
    // divider and arrow; it is drawn on the plate colour.
    ThreePart(out, "CONTROLTHEMEBUTTON:COMBO:BASE:", 22, 6, 22, pal::kPlate, looks, true);
    // Fixed at 3, which equals (22 - 16) / 2 in the push-button formula.
    out.Number("CONTROLTHEMEBUTTON:COMBO:BASE:TEXTBMPTOP", 3);
    // Eight list styles. Styles 0–3 are written with ORIENTATION 1 and styles 4–7 with 0.
    for (int s = 0; s <= 7; ++s) {
        const std::string k = "COMBOBOXSTRUCTURES:STYLE" + std::to_string(s) + ":";
        // Styles 3 and 7 use the 12-point fonts, and style 2 has a bold button font.
        const bool small = (s % 4) == 3;
        out.Text(k + "BUTTONTEXTFONT", small ? "Arial,12,normal" : (s == 2 ? "Arial,13,bold" : "Arial,13,normal"));
        out.Text(k + "FONT", small ? "Arial,12,normal" : "Arial,13,normal");
        out.Rgb(k, "BUTTONTEXTCOLORRED", "BUTTONTEXTCOLORGREEN", "BUTTONTEXTCOLORBLUE", pal::kText);
        out.Rgb(k, "TEXTCOLORRED", "TEXTCOLORGREEN", "TEXTCOLORBLUE", QColor(208, 212, 220));
        out.Rgb(k, "TEXTHIGHCOLORRED", "TEXTHIGHCOLORGREEN", "TEXTHIGHCOLORBLUE", QColor(255, 255, 255));
        // Styles 4–7 get a slightly lighter list background.
        out.Rgb(k, "BGCOLORRED", "BGCOLORGREEN", "BGCOLORBLUE", s >= 4 ? QColor(40, 42, 48) : QColor(36, 38, 44));
        out.Rgb(k, "BGHIGHCOLORRED", "BGHIGHCOLORGREEN", "BGHIGHCOLORBLUE", QColor(62, 104, 156));
        // List rows are 16 pixels apart; the text sits one pixel below their centre.
        out.Number(k + "VERTICALTEXTOFFSET", 1);
        out.Number(k + "TEXTLEADING", 3);  // added to the text height: rows of about 18 pixels
        out.Number(k + "ADJUSTWINDOWWIDTH", 0);
        out.Number(k + "ADJUSTSTARTX", 0);
        // 1: the list opens above its button (panels sit at the bottom of the screen).
        out.Number(k + "ORIENTATION", s >= 4 ? 0 : 1);
    }
}

// ---- decorations ---------------------------------------------------------

QImage Separator(int w, int h, bool vertical, const QColor& under) {
    // An engraved line: a dark row or column at index 0, and a light one at index 1 when the
    // thickness allows, both fading into under at the ends.
    QImage img = NewImage(w, h, under);
    QPainter p(&img);
    const int len = vertical ? h : w;
    for (int i = 0; i < len; ++i) {
        // Fade the ends over 16 pixels.
        const double t = std::min(1.0, std::min(i, len - 1 - i) / 16.0);
        // t rises from 0 at either end to 1 after 16 pixels. For i = 8 on a 234-long line, t = 0.5
        // and the dark line is mixed 0.45 of the way to the edge colour.
        const QColor dark = Mix(under, pal::kEdgeDark, 0.9 * t);
        const QColor light = Mix(under, Lighter(under, 22), t);
        if (vertical) {
            img.setPixelColor(0, i, dark);
            if (w > 1) img.setPixelColor(1, i, light);
        } else {
            img.setPixelColor(i, 0, dark);
            if (h > 1) img.setPixelColor(i, 1, light);
        }
    }
    return img;
}

// A horizontal colour ramp. colour(t) is sampled with t from 0 at x 0 to 1 at x w-1, and the top
// and bottom rows use the same colour darkened 70% toward the edge colour.
QImage Ramp(int w, int h, const std::function<QColor(double)>& colour) {
    QImage img = NewImage(w, h, pal::kPanel);
    for (int x = 0; x < w; ++x) {
        // The w > 1 test avoids dividing by zero for a one-column ramp. For w = 256 each step is
        // 1/255, so the grey ramp below has one pixel per level.
        const QColor c = colour(w > 1 ? x / double(w - 1) : 0);
        // Only rows 1 to h-2 get the pure colour; with h of 2 or less this loop draws nothing.
        for (int y = 1; y < h - 1; ++y) img.setPixelColor(x, y, c);
        img.setPixelColor(x, 0, Mix(c, pal::kEdgeDark, 0.7));
        img.setPixelColor(x, h - 1, Mix(c, pal::kEdgeDark, 0.7));
    }
    return img;
}

// Optionally draws a disc 20% of the way from under toward ink, then the icon inset 12% on each
// side: for size 18, m = 2.16 and the icon box is 13.68 square.
QImage Emblem(int size, Icon icon, const QColor& ink, const QColor& under, bool disc) {
    QImage img = NewImage(size, size, under);
    QPainter p(&img);
    Antialias(p);
    if (disc) {
        p.setPen(Qt::NoPen);
        p.setBrush(Mix(under, ink, 0.2));
        p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    }
    const double m = size * 0.12;
    DrawIcon(p, icon, QRectF(m, m, size - 2 * m, size - 2 * m), ink, 2.0);
    return img;
}

void Decorations(Output& out) {
    // Indices 1 to 38 are filled and written out, while index 0 is left empty and the final loop
    // starts at 1.
    std::vector<QImage> d(39);
    d[1] = Separator(234, 2, false, pal::kPlate);
    d[2] = Separator(214, 2, false, pal::kPlate);
    {
        QImage a = NewImage(234, 3, pal::kPanel);
        // An accent underline for d[3]: the middle row mixes fully into the bright accent, and the
        // outer rows only 55% into the plain accent; each end fades out over 40 pixels.
        for (int x = 0; x < 234; ++x) {
            const double t = std::min(1.0, std::min(x, 233 - x) / 40.0);
            for (int y = 0; y < 3; ++y)
                a.setPixelColor(x, y, Mix(pal::kPanel, y == 1 ? pal::kAccentHi : pal::kAccent, t * (y == 1 ? 1.0 : 0.55)));
        }
        d[3] = a;
    }
    d[4] = Separator(2, 40, true, pal::kPlate);
    d[5] = Separator(2, 24, true, pal::kPanel);
    {
        // d[6] is an 18-high header band with a lighter top line and a dark bottom edge over a
        // vertical gradient.
        QImage band = NewImage(234, 18, pal::kPlate);
        QPainter p(&band);
        QLinearGradient g(0, 0, 0, 18);
        g.setColorAt(0, QColor(58, 62, 72));
        g.setColorAt(1, QColor(48, 51, 59));
        p.fillRect(QRect(0, 0, 234, 18), g);
        p.fillRect(QRect(0, 17, 234, 1), pal::kEdgeDark);
        p.fillRect(QRect(0, 0, 234, 1), QColor(74, 79, 90));
        d[6] = band;
    }
    {
        // d[7] is a horizontal accent gradient, dark at both ends and bright in the middle, in
        // rows 1–2 of a 4-high image.
        QImage band = NewImage(234, 4, pal::kPanel);
        QPainter p(&band);
        QLinearGradient g(0, 0, 234, 0);
        g.setColorAt(0, pal::kAccentDark);
        g.setColorAt(0.5, pal::kAccentHi);
        g.setColorAt(1, pal::kAccentDark);
        p.fillRect(QRect(0, 1, 234, 2), g);
        d[7] = band;
    }
    {
        // d[8] is a 6-pixel accent dot centred in 8×8.
        QImage dot = NewImage(8, 8, pal::kPlate);
        QPainter p(&dot);
        Antialias(p);
        p.setPen(Qt::NoPen);
        p.setBrush(pal::kAccentHi);
        p.drawEllipse(QRectF(1, 1, 6, 6));
        d[8] = dot;
    }
    d[9] = Emblem(12, Icon::kArrowRight, pal::kTextDim, pal::kPlate, false);
    d[10] = Emblem(12, Icon::kArrowDown, pal::kTextDim, pal::kPlate, false);
    d[11] = Emblem(18, Icon::kInfo, QColor(122, 174, 232), pal::kPlate, false);
    d[12] = Emblem(18, Icon::kWarning, QColor(232, 184, 84), pal::kPlate, false);
    d[13] = Emblem(18, Icon::kCheck, QColor(120, 200, 130), pal::kPlate, false);
    d[14] = Emblem(18, Icon::kCross, QColor(226, 108, 100), pal::kPlate, false);
    d[15] = Emblem(18, Icon::kStar, QColor(236, 196, 92), pal::kPlate, false);
    d[16] = Emblem(18, Icon::kBulb, QColor(240, 214, 120), pal::kPlate, false);
    d[17] = Emblem(22, Icon::kWheel, pal::kText, pal::kPlate, false);
    d[18] = Emblem(22, Icon::kHistogram, pal::kTextDim, pal::kPlate, false);
    {
        // d[19] to d[21] are red, green and blue chips, each a 12-pixel plate lightened 20 at the
        // top.
        const QColor chips[] = {QColor(214, 72, 66), QColor(86, 186, 96), QColor(72, 124, 222)};
        for (int i = 0; i < 3; ++i) {
            QImage c = NewImage(12, 12, pal::kPlate);
            QPainter p(&c);
            Plate(p, QRectF(0, 0, 12, 12), 3, Lighter(chips[i], 20), chips[i], pal::kEdgeDark, QColor(255, 255, 255, 60));
            d[19 + i] = c;
        }
    }
    // Ramps d[22] to d[26]: grey, hue, a 256-wide grey, blue to amber, and magenta to green.
    d[22] = Ramp(234, 8, [](double t) { return QColor::fromRgbF(t, t, t); });
    // The hue follows t around the colour circle at fixed saturation 0.85 and value 0.95.
    d[23] = Ramp(234, 8, [](double t) { return QColor::fromHsvF(std::fmod(t, 1.0) * 0.999, 0.85, 0.95); });
    d[24] = Ramp(256, 10, [](double t) { return QColor::fromRgbF(t, t, t); });
    d[25] = Ramp(234, 8, [](double t) { return Mix(QColor(70, 130, 230), QColor(240, 190, 70), t); });
    d[26] = Ramp(234, 8, [](double t) { return Mix(QColor(200, 80, 190), QColor(90, 190, 90), t); });
    d[27] = Emblem(20, Icon::kSun, QColor(240, 200, 96), pal::kPlate, false);
    d[28] = Emblem(20, Icon::kMoon, QColor(150, 170, 214), pal::kPlate, false);
    d[29] = Emblem(20, Icon::kContrast, pal::kText, pal::kPlate, false);
    d[30] = Emblem(20, Icon::kBrush, pal::kText, pal::kPlate, false);
    d[31] = Emblem(20, Icon::kMask, pal::kText, pal::kPlate, false);
    d[32] = Emblem(20, Icon::kCrop, pal::kText, pal::kPlate, false);
    d[33] = Emblem(20, Icon::kRotateLeft, pal::kText, pal::kPlate, false);
    d[34] = Emblem(20, Icon::kRotateRight, pal::kText, pal::kPlate, false);
    {
        QImage e = NewImage(24, 24, pal::kPanel);
        QPainter p(&e);
        // d[35] is DrawEmblem's drawing in a 24×24 square on the panel colour.
        DrawEmblem(p, QRectF(0, 0, 24, 24));
        d[35] = e;
    }
    {
        QImage c = NewImage(16, 16, pal::kPanel);
        QPainter p(&c);
        Antialias(p);
        // d[36] is a corner bracket: an outer accent L with a 2-pixel stroke, and a fainter inner
        // L in a 40% accent mix.
        p.setPen(QPen(pal::kAccent, 2, Qt::SolidLine, Qt::SquareCap));
        p.drawLine(QPointF(2, 14), QPointF(2, 2));
        p.drawLine(QPointF(2, 2), QPointF(14, 2));
        p.setPen(QPen(Mix(pal::kPanel, pal::kAccent, 0.4), 1));
        p.drawLine(QPointF(6.5, 10), QPointF(6.5, 6.5));
        p.drawLine(QPointF(6.5, 6.5), QPointF(10, 6.5));
        d[36] = c;
    }
    // d[37] is a shadow that fades downward from the top and d[38] one that fades upward from the
    // bottom; both are 254×12 with black at alpha 70.
    for (int k = 0; k < 2; ++k) {
        QImage f = NewImage(254, 12, pal::kPanel);
        QPainter p(&f);
        QLinearGradient g(0, 0, 0, 12);
        const QColor shade(0, 0, 0, 70), clear(0, 0, 0, 0);
        g.setColorAt(0, k == 0 ? shade : clear);
        g.setColorAt(1, k == 0 ? clear : shade);
        p.fillRect(QRect(0, 0, 254, 12), g);
        d[37 + k] = f;
    }
    // Writes DECORATION1 to DECORATION38.
    for (int n = 1; n <= 38; ++n) out.Picture("CONTROLBITMAPS:DECORATION" + std::to_string(n), d[n]);
}

}  // namespace

// Each Make* function writes its heading with out.Comment and then its entries. None of them
// depends on another having run first.
void MakeButtons(Output& out) {
    out.Comment("Push buttons");
    PushButtons(out);
}
void MakeCheckBoxes(Output& out) {
    out.Comment("Check boxes and radio buttons");
    CheckBoxes(out);
}
void MakePictureButtons(Output& out) {
    out.Comment("Picture buttons");
    PictureButtons(out);
}
void MakeDecorations(Output& out) {
    out.Comment("Decorations");
    Decorations(out);
}
void MakeCombos(Output& out) {
    out.Comment("Drop-down lists");
    Combos(out);
}

}  // namespace mt
