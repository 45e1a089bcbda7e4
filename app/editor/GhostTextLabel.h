#pragma once

#include <QTextDocument>
#include <QWidget>

/// The completion offered at the caret, drawn in the placeholder colour: its first line starts right after
/// the caret and the lines after it wrap back to the left edge of the text.
class GhostTextLabel : public QWidget
{
    Q_OBJECT

public:
    explicit GhostTextLabel(QWidget *parent = nullptr);

    /// Lays the text out in the font over the width, its first line indented by firstLineIndent; the label
    /// takes the height the text needs.
    void setContent(const QString &text, const QFont &font, qreal firstLineIndent, qreal width);
    QString text() const { return m_document.toPlainText(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTextDocument m_document;
};
