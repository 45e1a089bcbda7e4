#pragma once

#include <QColor>
#include <QWidget>

/// The gray strip over the top edge of the editor while the open document is shared with the user for
/// reading only: an eye and "View Only" at its leading edge, so the user sees why typing has no effect. It
/// takes the full width it is given and reacts to no input.
class ReadOnlyBanner : public QWidget
{
    Q_OBJECT

public:
    static inline const QString text = QStringLiteral("View Only");
    /// The strip's colour, the system gray.
    static inline const QColor background = QColor(142, 142, 147);

    explicit ReadOnlyBanner(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
