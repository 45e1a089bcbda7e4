#include "app/editor/InlineMathRenderer.h"

#include "Equations/LaTeXRenderer.h"

#include <QPointer>

namespace {
/// The shared LaTeXRenderer seen through the editor's interface; it lives as a child of that renderer.
class SharedLaTeXRenderer : public InlineMathRenderer
{
public:
    explicit SharedLaTeXRenderer(LaTeXRenderer *renderer) : InlineMathRenderer(renderer), m_renderer(renderer)
    {
        connect(renderer, &LaTeXRenderer::imageReady, this, &InlineMathRenderer::imageReady);
    }

    std::optional<QImage> image(const QString &latex, qreal fontSize, const QColor &color) override
    {
        return m_renderer->image(latex, fontSize, color);
    }

private:
    LaTeXRenderer *m_renderer;
};
} // namespace

InlineMathRenderer *InlineMathRenderer::shared()
{
    static QPointer<InlineMathRenderer> renderer;
    if (!renderer)
        renderer = new SharedLaTeXRenderer(LaTeXRenderer::shared());
    return renderer;
}
