#pragma once

#include "Models/ImageAttachmentModel.h"

#include <functional>

/// Two-way access to the model of the image block a settings panel edits. The model lives in the panel's host:
/// the panel reads it through `get` and writes every change back, whole, through `set`, at once.
struct ImageModelBinding
{
    std::function<ImageAttachmentModel()> get;
    std::function<void(const ImageAttachmentModel &)> set;
};
