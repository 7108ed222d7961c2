// The panels of the retouching brushes: Dodge and Burn, the Clone Brush,
// the Undo Brush and Remove Red Eye. Each runs in the panel runner with its
// session (masks/retouch_sessions.h, filters/red_eye_session.h) and puts a
// mouse function on the image window while it is open, so strokes are
// queued as the mouse moves (the UiThread) and stamped by the EditorThread.
//
// The editor opens the undo step before these panels (they write into the
// picture while open) and passes the picture as it was then: `before`.
#pragma once

#include "app/panels/function_panel.h"
#include "document/image.h"

namespace pv::app {

inline constexpr int kCloneTipsPopup = 168;
inline constexpr int kCloneHelpPopup = 169;
inline constexpr int kDodgeBurnTipsPopup = 170;
inline constexpr int kDodgeBurnHelpPopup = 171;
inline constexpr int kUndoBrushTipsPopup = 190;
inline constexpr int kUndoBrushHelpPopup = 191;
inline constexpr int kRedEyeTipsPopup = 222;

PanelOutcome RunDodgeBurnPanel(PanelHost& host, const WorkImage& before);
PanelOutcome RunClonePanel(PanelHost& host, const WorkImage& before);
// `undo`: the previous state of the history, of the picture's size.
PanelOutcome RunUndoBrushPanel(PanelHost& host, WorkImage undo);
PanelOutcome RunRedEyePanel(PanelHost& host, const WorkImage& before);

}  // namespace pv::app
