#include "app/panels/gray_balance_panel.h"

#include <memory>
#include <vector>

#include "adjust/gray_balance.h"
#include "adjust/table_preview.h"

namespace pv::app {

using platform::Rgb;
using ui::LayoutRecord;

namespace {

constexpr int kCheckStyle = 5;
constexpr int kHueTrack = 24;
constexpr int kOffsetSteps = 101;  // -50 .. 50
constexpr int kOffsetZero = 50;
constexpr int kWholeImageButton = 11;
const ui::Color kTitle = Rgb(230, 236, 248);

enum Main { kGroup, kHue, kLevels, kWhole, kMore };
enum Extended { kXGroup, kXRed, kXGreen, kXBlue, kXKeep };

ui::ValueLabelFn Centred(std::string caption, bool show_value) {
    return [caption, show_value](int value) {
        return ui::SliderLabel{caption, show_value ? std::to_string(value - kOffsetZero) : std::string()};
    };
}

class GrayPointPanel {
public:
    explicit GrayPointPanel(PanelHost& host)
        : host_(host),
          panel_(host, "Remove Color Cast (Adjust Graypoint)", "REMOVECOLORCAST", kRemoveColorCastTipsPopup,
                 kRemoveColorCastInstructionsPopup),
          session_(host.doc.Chain(), host.doc.Work()) {
        main_ = {
            ui::LayoutGroup(0.0, 6, 6, 242, 180, true, "Color Adjustment", kTitle),
            ui::Named(ui::LayoutSlider(0, 8, kHueTrack, 19), "GrayHue"),
            ui::Named(ui::LayoutDropDown(14, 86, 222, 0, 0), "GrayLevels"),
            ui::Named(ui::LayoutPushButton(14, 122, 222, 0, kWholeImageButton), "GrayWhole"),
            ui::Named(PanelCheckBox(14, 160, kCheckStyle, "More Options"), "GrayMore"),
            ui::LayoutEnd(),
        };
        extended_ = {
            ui::LayoutGroup(0.4, 6, 194, 242, 150, true, "Extended Color Adjustment", kTitle),
            ui::Named(ui::LayoutSlider(0, 4, 20, 20), "GrayRed"),
            ui::Named(ui::LayoutSlider(0, 36, 21, 21), "GrayGreen"),
            ui::Named(ui::LayoutSlider(0, 68, 22, 22), "GrayBlue"),
            ui::Named(PanelCheckBox(14, 320, kCheckStyle, "Keep Luminance"), "GrayKeep"),
            ui::LayoutEnd(),
        };
    }

    PanelOutcome Run() {
        PanelOutcome out;
        if (!panel_.ok()) return out;
        BuildForm(true);
        Refresh();
        panel_.Show();
        for (;;) {
            if (!panel_.Wait()) break;
            bool changed = HandleControls();
            int column = 0, row = 0;
            if (panel_.PictureClick(&column, &row)) {
                session_.SampleAt(column, row);
                ResetPointSliders();
                changed = true;
            }
            if (changed) panel_.SetWorkingView();
            switch (panel_.Poll()) {
            case PanelEvent::Cancel: host_.doc.EndDisplayPreview(); return out;
            case PanelEvent::Done: {
                host_.doc.EndDisplayPreview();
                auto tables = std::make_shared<LevelApplyTables>(session_.DoneTables());
                out.done = true;
                out.step = GrayPointSession::kStepName;
                out.apply = [tables](WorkImage& image) { ApplyLevelTables(image, *tables); };
                return out;
            }
            case PanelEvent::Reset:
                session_.Reset();
                ResetPointSliders();
                if (ui::ThemedWidget* k = extended_[kXKeep].widget()) k->SetWidgetChecked(true);
                changed = true;
                break;
            case PanelEvent::ViewChanged: changed = true; break;
            case PanelEvent::None: break;
            }
            if (changed) Refresh();
        }
        host_.doc.EndDisplayPreview();
        return out;
    }

private:
    void BuildForm(bool first) {
        const bool more = session_.MoreOptions();
        if (more) {
            panel_.Layout(main_);
            ui::RunLayout(host_.wm, host_.theme, panel_.window(), extended_);
        } else {
            panel_.Layout(main_, extended_);
        }
        if (first) {
            if (ui::ThemedSlider* hue = main_[kHue].slider()) {
                hue->SetSliderSteps(kOffsetSteps);
                hue->SetSliderValue(kOffsetZero);
                hue->SetValueLabel(Centred("Hue Shift", false));
            }
            if (ui::ThemedList* list = main_[kLevels].list()) {
                for (const std::string& item : AutoLevelsListItems()) list->AddListEntry(item);
                list->SelectListEntry(session_.LevelChoice());
            }
            if (ui::ThemedWidget* whole = main_[kWhole].widget()) whole->SetWidgetText("Sample Whole Image");
        }
        if (more) {
            const char* captions[3] = {"Red", "Green", "Blue"};
            for (int i = 0; i < 3; ++i)
                if (ui::ThemedSlider* s = extended_[size_t(kXRed + i)].slider(); s && s->GetSliderSteps() != kOffsetSteps) {
                    s->SetSliderSteps(kOffsetSteps);
                    s->SetSliderValue(kOffsetZero);
                    s->SetValueLabel(Centred(captions[i], true));
                }
            if (ui::ThemedWidget* k = extended_[kXKeep].widget()) k->SetWidgetChecked(session_.KeepLuminance());
        }
        if (ui::ThemedWidget* m = main_[kMore].widget()) m->SetWidgetChecked(more);
        for (auto* t : {&main_, &extended_})
            for (LayoutRecord& r : *t) {
                if (ui::ThemedWidget* w = r.widget()) w->WasWidgetPressed();
                if (ui::ThemedSlider* s = r.slider()) s->WasSliderChanged();
            }
    }

    void ResetPointSliders() {
        if (ui::ThemedSlider* hue = main_[kHue].slider()) {
            hue->SetSliderValue(kOffsetZero);
            hue->WasSliderChanged();
        }
        for (int i = 0; i < 3; ++i)
            if (ui::ThemedSlider* s = extended_[size_t(kXRed + i)].slider()) {
                s->SetSliderValue(kOffsetZero);
                s->WasSliderChanged();
            }
    }

    bool HandleControls() {
        bool changed = false;
        if (ui::ThemedSlider* hue = main_[kHue].slider(); hue && hue->WasSliderChanged()) {
            session_.SetHueShift(hue->GetSliderValue() - kOffsetZero);
            changed = true;
        }
        if (ui::ThemedList* list = main_[kLevels].list(); list && list->WasListChanged()) {
            if (!session_.ChooseAutoLevelsItem(list->GetListEntry())) list->SelectListEntry(session_.LevelChoice());
            changed = true;
        }
        if (ui::ThemedWidget* whole = main_[kWhole].widget(); whole && whole->WasWidgetPressed()) {
            session_.SampleWholeImage();
            ResetPointSliders();
            changed = true;
        }
        if (ui::ThemedWidget* more = main_[kMore].widget(); more && more->WasWidgetPressed()) {
            session_.SetMoreOptions(more->IsWidgetChecked());
            BuildForm(false);
            changed = true;
        }
        if (session_.MoreOptions()) {
            bool moved = false;
            for (int i = 0; i < 3; ++i)
                if (ui::ThemedSlider* s = extended_[size_t(kXRed + i)].slider(); s && s->WasSliderChanged()) moved = true;
            if (moved) {
                auto value = [&](int i) {
                    ui::ThemedSlider* s = extended_[size_t(kXRed + i)].slider();
                    return s ? s->GetSliderValue() - kOffsetZero : 0;
                };
                session_.SetExtendedSliders(value(0), value(1), value(2));
                changed = true;
            }
            if (ui::ThemedWidget* k = extended_[kXKeep].widget(); k && k->WasWidgetPressed()) {
                session_.SetKeepLuminance(k->IsWidgetChecked());
                changed = true;
            }
        }
        return changed;
    }

    void Refresh() {
        const PreviewTables8 tables = session_.PreviewTables();
        panel_.ShowView([&] {
            host_.doc.PreviewDisplay(
                [&](const DisplayImage& base, DisplayImage& shown) { PreviewThroughTables(base, shown, tables); });
        });
        host_.wm.Present(panel_.window());
    }

    PanelHost& host_;
    FunctionPanel panel_;
    GrayPointSession session_;
    std::vector<LayoutRecord> main_, extended_;
};

}  // namespace

PanelOutcome RunGrayPointPanel(PanelHost& host) {
    GrayPointPanel panel(host);
    return panel.Run();
}

}  // namespace pv::app
