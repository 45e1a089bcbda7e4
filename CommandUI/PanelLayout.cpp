/*
 * Estimates the panel's height from text length alone and turns a height into a screen frame.
 * requestedHeight picks a base, adds the room for either loading or the answer, and lets an
 * expanded history override that sum. The other functions bound a height, ignore tiny changes and
 * place the frame.
 */
#include "CommandUI/PanelLayout.h"

#include "CommandUI/CommandBarState.h"
#include "platform/Graphemes.h"

#include <algorithm>
#include <cmath>

namespace {
double lines(const QString &text)
{
    // Lines stay fractional, so 75 graphemes count as 1.5.
    return double(Graphemes::count(text)) / 50;
}

double loadingRoom(const CommandBarState &state)
{
    if (state.streamingText().isEmpty())
        return 40;
    const double lineCount = lines(state.streamingText());
    if (lineCount < 1)
        return 60;
    const double textHeight = 22 * lineCount;
    // 100 graphemes are 2 lines or 44 points, giving 74 with the margin; from 200 points on the
    // room stays at 230.
    return textHeight >= 200 ? 230 : std::max(textHeight + 30, 60.0);
}

double responseRoom(const ChatResponse &response)
{
    double text = 0;
    if (!response.text.isEmpty()) {
        const double lineCount = lines(response.text);
        text = lineCount < 1 ? 22 : std::min(22 * lineCount, 200.0);
    }
    const double blocks = text + (response.actionConfirmation ? 60 : 0) + (response.error ? 50 : 0) + 20;
    return std::max(blocks, 40.0);
}
} // namespace

namespace PanelLayout {
double requestedHeight(const CommandBarState &state)
{
    if (!state.hasContent())
        return compactHeight;
    double height = state.currentUserMessage() || !state.chatHistory().isEmpty() ? 146 : 96;
    if (state.isLoading())
        height += loadingRoom(state);
    else if (const std::optional<ChatResponse> response = state.currentResponse())
        height += responseRoom(*response);
    // Replaces the sum built above: 3 entries ask for 350, 4 come to 450 and get 400.
    if (state.isHistoryExpanded())
        return std::min(100.0 * double(state.chatHistory().size() - 1) + 150, 400.0);
    return height + 20;
}

double clampedHeight(double requested, double maxHeight)
{
    // The maximum is applied last, so it wins even over the compact height.
    return std::min(std::max(requested, compactHeight), maxHeight);
}

bool heightChanges(double current, double next)
{
    return std::abs(next - current) > 1;
}

QRectF frameOn(const QRectF &available, double width, double height, double verticalOffset)
{
    const double left = available.center().x() - width / 2;
    const double top = available.top() + available.height() * verticalOffset - height / 2;
    return QRectF(left, top, width, height);
}
} // namespace PanelLayout
