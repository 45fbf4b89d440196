/*
 * Turns volume usage history into a forecast: daysUntilFull copies the points into date and
 * used-byte samples, usageSlope fits a line through them, and the newest free space is divided by
 * the slope.
 */
#include "Kestrune/storage/HistoryAnalytics.hpp"

namespace kestrune {

// Days 0, 1 and 2 with 10, 20 and 30 bytes have means 1 and 20, so sxy is 20, sxx is 2 and the
// slope is 10 bytes per day.
std::optional<double> HistoryAnalytics::usageSlope(const std::vector<UsageSample>& samples) {
    if (samples.size() < 2) return std::nullopt;
    constexpr double secondsPerDay = 86'400;
    std::vector<double> xs, ys;
    xs.reserve(samples.size());
    ys.reserve(samples.size());
    double sumX = 0, sumY = 0;
    for (const UsageSample& sample : samples) {
        xs.push_back(std::chrono::duration<double>(sample.date.time_since_epoch()).count() / secondsPerDay);
        ys.push_back(static_cast<double>(sample.used));
        sumX += xs.back();
        sumY += ys.back();
    }
    const double count = static_cast<double>(samples.size());
    const double meanX = sumX / count, meanY = sumY / count;
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        sxy += (xs[i] - meanX) * (ys[i] - meanY);
        sxx += (xs[i] - meanX) * (xs[i] - meanX);
    }
    // sxx is 0 when all dates are equal; the negated test also turns away NaN.
    if (!(sxx > 0)) return std::nullopt;
    return sxy / sxx;
}

std::optional<double> HistoryAnalytics::daysUntilFull(const std::vector<VolumeUsagePoint>& points) {
    if (points.empty()) return std::nullopt;
    std::vector<UsageSample> samples;
    samples.reserve(points.size());
    for (const VolumeUsagePoint& point : points) samples.push_back({point.date, point.used});
    const std::optional<double> slope = usageSlope(samples);
    if (!slope || !(*slope > 0)) return std::nullopt;
    // The fit ignores the order of the points, but this takes the last one as the present, so
    // callers pass them oldest first. With 50 bytes free and a slope of 10 the answer is 5 days.
    return static_cast<double>(points.back().free) / *slope;
}

}  // namespace kestrune
