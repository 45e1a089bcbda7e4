#include "Components/KorvexAnimation.h"

#include <QEasingCurve>
#include <QPointF>

#include <cmath>
#include <numbers>

namespace {
/// A spring counts as settled once its distance from the end stays under this
/// share of the change.
constexpr double settledDistance = 0.001;
/// The step of the search for the settling time, in seconds.
constexpr double settleStep = 0.001;

double angularFrequency(double response)
{
    return 2 * std::numbers::pi / response;
}

/// The bound of a spring's distance from the end after t seconds; its swings
/// stay inside it.
double springEnvelope(double omega, double damping, double t)
{
    if (damping >= 1)
        return std::exp(-omega * t) * (1 + omega * t);
    return std::exp(-damping * omega * t) / std::sqrt(1 - damping * damping);
}

/// The step response of a damped spring that starts at rest at 0 and pulls
/// towards 1.
double springProgress(double omega, double damping, double t)
{
    if (damping >= 1)
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    const double damped = omega * std::sqrt(1 - damping * damping);
    return 1
           - std::exp(-damping * omega * t) * (std::cos(damped * t) + damping * omega / damped * std::sin(damped * t));
}

QEasingCurve bezier(QPointF first, QPointF second)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

double curveProgress(KorvexAnimation::Curve curve, double fraction)
{
    static const QEasingCurve easeIn = bezier({0.42, 0}, {1, 1});
    static const QEasingCurve easeOut = bezier({0, 0}, {0.58, 1});
    static const QEasingCurve easeInOut = bezier({0.42, 0}, {0.58, 1});
    switch (curve) {
    case KorvexAnimation::Curve::easeIn:
        return easeIn.valueForProgress(fraction);
    case KorvexAnimation::Curve::easeOut:
        return easeOut.valueForProgress(fraction);
    default:
        return easeInOut.valueForProgress(fraction);
    }
}
} // namespace

KorvexAnimation KorvexAnimation::spring(double response, double dampingFraction)
{
    return {.curve = Curve::spring, .seconds = response, .dampingFraction = dampingFraction};
}

KorvexAnimation KorvexAnimation::easeIn(double seconds)
{
    return {.curve = Curve::easeIn, .seconds = seconds};
}

KorvexAnimation KorvexAnimation::easeOut(double seconds)
{
    return {.curve = Curve::easeOut, .seconds = seconds};
}

KorvexAnimation KorvexAnimation::easeInOut(double seconds)
{
    return {.curve = Curve::easeInOut, .seconds = seconds};
}

double KorvexAnimation::progressAt(double elapsed) const
{
    if (elapsed <= 0)
        return 0;
    if (curve == Curve::spring)
        return springProgress(angularFrequency(seconds), dampingFraction, elapsed);
    if (seconds <= 0)
        return 1;
    const double runs = elapsed / seconds;
    if (!repeatsForever && runs >= 1)
        return 1;
    const bool backwards = autoreverses && static_cast<long long>(runs) % 2 == 1;
    const double fraction = runs - std::floor(runs);
    return curveProgress(curve, backwards ? 1 - fraction : fraction);
}

double KorvexAnimation::settleSeconds() const
{
    if (curve != Curve::spring)
        return seconds;
    const double omega = angularFrequency(seconds);
    double t = 0;
    while (springEnvelope(omega, dampingFraction, t) > settledDistance)
        t += settleStep;
    return t;
}
