#pragma once

#include <QList>
#include <QWidget>

/// A line the guide view draws: vertical at an x or horizontal at a y, in the view's coordinates.
struct AlignmentGuide
{
    enum class Orientation { vertical, horizontal };
    Orientation orientation;
    double position;

    bool operator==(const AlignmentGuide &other) const = default;
};

/// A transparent layer over the text that draws its guides as 1-point blue lines across the whole view. It takes
/// no mouse input.
class AlignmentGuideView : public QWidget
{
    Q_OBJECT

public:
    explicit AlignmentGuideView(QWidget *parent = nullptr);

    const QList<AlignmentGuide> &guides() const { return m_guides; }
    void setGuides(QList<AlignmentGuide> guides);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<AlignmentGuide> m_guides;
};
