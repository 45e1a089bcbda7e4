#pragma once

#include "app/state/ModelSettings.h"
#include "app/state/ZoomSettings.h"
#include "app/window/DocumentEditorView.h"
#include "platform/UserDefaults.h"

#include <memory>

/// The options of an editor screen under test: the test's defaults, zoom and model settings.
inline DocumentEditorOptions editorScreenOptions(UserDefaults &defaults, ZoomSettings &zoom,
                                                 ModelSettings &modelSettings)
{
    DocumentEditorOptions options;
    options.defaults = &defaults;
    options.zoom = &zoom;
    options.modelSettings = &modelSettings;
    return options;
}

/// An editor screen over the state, at the size the tests look at it, shown.
inline std::unique_ptr<DocumentEditorView> shownEditorScreen(AppState &state, const DocumentEditorOptions &options)
{
    auto screen = std::make_unique<DocumentEditorView>(state, nullptr, options);
    screen->resize(700, 500);
    screen->show();
    return screen;
}
