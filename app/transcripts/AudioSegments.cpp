/*
 * Splits samples longer than the limit at quiet spots, working from front to back. Each pass of
 * cut() asks quietestWindow() for the lowest-energy window near the limit and starts the next
 * segment where the last one ended.
 */
#include "app/transcripts/AudioSegments.h"

#include <limits>

namespace {
/// The start of the quietest window within [from, to) (windows wholly inside), stepping by a tenth of a window.
qsizetype quietestWindow(const QVector<qint16> &samples, qsizetype from, qsizetype to, qsizetype window)
{
    const qsizetype step = std::max<qsizetype>(window / 10, 1);
    qsizetype best = from;
    double bestEnergy = std::numeric_limits<double>::infinity();
    for (qsizetype start = from; start + window <= to; start += step) {
        double energy = 0;
        for (qsizetype i = start; i < start + window; ++i)
            energy += double(samples[i]) * samples[i];
        // The strict comparison keeps the earliest of equally quiet windows, so pure silence is
        // cut near the start of the search range.
        if (energy < bestEnergy) {
            bestEnergy = energy;
            best = start;
        }
    }
    return best;
}
} // namespace

namespace AudioSegments {
QList<AudioSegment> cut(const QVector<qint16> &samples, qsizetype maxSamples, qsizetype window, qsizetype span)
{
    QList<AudioSegment> segments;
    qsizetype start = 0;
    while (samples.size() - start > maxSamples) {
        const qsizetype limit = start + maxSamples;
        // Starting at least one window past start keeps the segment from being empty. With the
        // defaults and start 0, limit is 4,800,000 and from is 3,840,000.
        const qsizetype from = std::max(start + window, limit - span);
        const qsizetype end = quietestWindow(samples, from, limit, window) + window / 2;
        segments.append({start, end - start});
        start = end;
    }
    if (start < samples.size())
        segments.append({start, samples.size() - start});
    return segments;
}
} // namespace AudioSegments
