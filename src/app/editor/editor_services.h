// The editor's settings and recent-file list (private to the editor's files).
#pragma once

#include "app/editor/editor.h"
#include "app/state/recent_files.h"
#include "app/state/settings.h"

namespace pv::app {

struct Editor::Services {
    EditorSettings settings;
    RecentFiles recent;
};

}  // namespace pv::app
