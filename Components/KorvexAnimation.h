#pragma once

/// How a change on screen moves from its old value to its new one: a spring, or
/// a timed curve that eases in, out, or in and out. A spring is told by its response
/// (the period of its undamped swing) and its damping fraction (1 is critically
/// damped and never overshoots); a curve by its duration.
struct KorvexAnimation
{
    enum class Curve { spring, easeIn, easeOut, easeInOut };

    Curve curve = Curve::easeInOut;
    /// The duration of a curve, or the response of a spring, in seconds.
    double seconds = 0.3;
    /// Springs only.
    double dampingFraction = 1.0;
    /// Springs only; how long a new target is blended with the one it replaces.
    /// Always 0 here.
    double blendSeconds = 0.0;
    /// Curves only: the curve starts again each time it ends.
    bool repeatsForever = false;
    /// With repeatsForever: every second run goes back from the end to the start.
    bool autoreverses = false;

    /// A spring with the response in seconds and the damping fraction.
    static KorvexAnimation spring(double response, double dampingFraction);
    /// An ease-in curve of the duration in seconds.
    static KorvexAnimation easeIn(double seconds);
    /// An ease-out curve of the duration in seconds.
    static KorvexAnimation easeOut(double seconds);
    /// An ease-in-out curve of the duration in seconds.
    static KorvexAnimation easeInOut(double seconds);

    /// How far the change has come after the elapsed seconds: 0 at the start, 1
    /// at the end. A spring with a damping fraction under 1 passes 1 and swings
    /// back before it settles.
    double progressAt(double elapsed) const;
    /// The time in seconds after which the change stays within a thousandth of
    /// its end; for a curve, its duration (one run when it repeats).
    double settleSeconds() const;

    friend bool operator==(const KorvexAnimation &, const KorvexAnimation &) = default;
};
