#pragma once

#include "AIFeatures/Providers.h"
#include "Models/TextRange.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace AIFeatures {

/// The options of the second markdown editor. A plain value: each holder keeps its own copy; the providers are
/// shared.
struct MarkdownConfiguration
{
    std::shared_ptr<GhostTextProviding> ghostTextProvider;
    std::shared_ptr<InlineDiffProviding> diffProvider;
    std::shared_ptr<SuggestionProviding> suggestionProvider;
    std::function<void(const QUrl &url, TextRange range)> onLinkClicked;
    std::function<void(TextRange range)> onSelectionChanged;
    bool syntaxHighlightingEnabled = true;
    bool showLineNumbers = false;
    bool spellCheckingEnabled = true;
    bool autoCorrectionEnabled = false;
    double fontSize = 16;
    double lineHeightMultiplier = 1.5;

    /// The defaults with highlighting, line numbers, spell checking and auto-correction all off.
    static MarkdownConfiguration minimal();
};

} // namespace AIFeatures
