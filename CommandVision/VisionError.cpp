/*
 * Maps each kind to the message handed to the base class; without a default in the switch,
 * compilers can point out a kind left without text.
 */
#include "CommandVision/VisionError.h"

QString VisionError::text(Kind kind)
{
    switch (kind) {
    case Kind::encodingFailed:
        return QStringLiteral("Failed to encode image for vision analysis");
    case Kind::analysisFailed:
        return QStringLiteral("Vision analysis failed");
    case Kind::noLLMService:
        return QStringLiteral("No LLM service configured for vision");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from vision model");
    }
    return {};
}
