#pragma once
// The STA/LTA characteristic function: the short-term average of the squared
// points over the long-term average, per point.
//
// Classic: STA the mean of x^2 over the last `staPoints` points, LTA over the
// last `ltaPoints`, both ending at the current point; the ratio is 0 until
// `ltaPoints` points were seen. Recursive: sta += (x^2 - sta) / staPoints and
// lta += (x^2 - lta) / ltaPoints from 0; the ratio is 0 for the first
// `ltaPoints` points. Either is 0 while the LTA is 0 (a silent window).
// The windows need 1 <= staPoints < ltaPoints, else std::invalid_argument.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dsp {

// The classic ratio of each point of `x`.
std::vector<double> ClassicStaLta(std::span<const double> x, int staPoints, int ltaPoints);
// The recursive ratio of each point of `x`.
std::vector<double> RecursiveStaLta(std::span<const double> x, int staPoints, int ltaPoints);

// The classic ratio one point at a time, as ClassicStaLta over the points
// stepped since it was made or reset. One thread: the caller's.
class ClassicStaLtaState {
    // A running sum that keeps the rounding of each addition (Neumaier's), so
    // that the quiet after a burst is not lost in the burst's rounding.
    struct Sum {
        double value = 0, carry = 0;
        void Add(double x) {
            const double next = value + x;
            carry += (value >= 0 ? value : -value) >= (x >= 0 ? x : -x) ? (value - next) + x
                                                                        : (x - next) + value;
            value = next;
        }
        double Total() const { return value + carry; }
    };

  public:
    ClassicStaLtaState(int staPoints, int ltaPoints);
    // The ratio at the next point.
    double Step(double x) {
        const double square = x * x;
        const std::size_t size = squares_.size();
        // The square leaving the short window is sta_ places back in the ring.
        std::size_t staLeaving = next_ + size - static_cast<std::size_t>(sta_);
        if (staLeaving >= size) staLeaving -= size;
        if (seen_ >= sta_) staSum_.Add(-squares_[staLeaving]);
        if (seen_ >= lta_) ltaSum_.Add(-squares_[next_]);
        squares_[next_] = square;
        staSum_.Add(square);
        ltaSum_.Add(square);
        ++seen_;
        if (++next_ == size) next_ = 0;
        const double ltaTotal = ltaSum_.Total();
        if (seen_ < lta_ || !(ltaTotal > 0)) return 0;
        return (staSum_.Total() / sta_) / (ltaTotal / lta_);
    }
    // The averages of `x` into `sta` and `lta` (as long), as Step over each in
    // turn, the LTA 0 where Step's ratio is 0: a run compares STA with a
    // multiple of the LTA rather than dividing for every point.
    void Run(std::span<const double> x, std::span<double> sta, std::span<double> lta) {
        std::size_t i = 0;
        Run(x, [&](double s, double l) {
            sta[i] = s;
            lta[i++] = l;
        });
    }
    // As Run into arrays, handing each point's averages to `at(sta, lta)` in
    // turn instead, so that a caller's test of them keeps its state in
    // registers with the averages'.
    template <typename At>
    void Run(std::span<const double> x, At&& at) {
        const std::size_t size = squares_.size();
        const double staScale = 1.0 / sta_, ltaScale = 1.0 / lta_;
        Sum staSum = staSum_, ltaSum = ltaSum_;
        std::size_t next = next_;
        std::size_t staLeaving = next + size - static_cast<std::size_t>(sta_);
        if (staLeaving >= size) staLeaving -= size;
        std::int64_t seen = seen_;
        // The members in locals, which the caller's stores cannot touch.
        const std::int64_t staPoints = sta_, ltaPoints = lta_;
        double* squares = squares_.data();
        for (const double value : x) {
            const double square = value * value;
            if (seen >= staPoints) staSum.Add(-squares[staLeaving]);
            if (seen >= ltaPoints) ltaSum.Add(-squares[next]);
            squares[next] = square;
            staSum.Add(square);
            ltaSum.Add(square);
            ++seen;
            if (++next == size) next = 0;
            if (++staLeaving == size) staLeaving = 0;
            const double ltaMean = ltaSum.Total() * ltaScale;
            const bool ready = seen >= ltaPoints && ltaMean > 0;
            at(ready ? staSum.Total() * staScale : 0, ready ? ltaMean : 0);
        }
        staSum_ = staSum;
        ltaSum_ = ltaSum;
        next_ = next;
        seen_ = seen;
    }
    // Starts the windows anew: the LTA fills again before a ratio is given.
    void Reset();

  private:
    int sta_, lta_;
    std::vector<double> squares_;  // the last ltaPoints squares, a ring
    std::size_t next_ = 0;         // where the next square goes in the ring
    std::int64_t seen_ = 0;
    Sum staSum_, ltaSum_;
};

// The recursive ratio one point at a time, as RecursiveStaLta over the points
// stepped since it was made or reset. One thread: the caller's.
class RecursiveStaLtaState {
  public:
    RecursiveStaLtaState(int staPoints, int ltaPoints);
    // The ratio at the next point.
    double Step(double x) {
        const double square = x * x;
        sta_ = sta_ * staKeep_ + square * staWeight_;
        ltaAverage_ = ltaAverage_ * ltaKeep_ + square * ltaWeight_;
        if (++seen_ <= lta_ || !(ltaAverage_ > 0)) return 0;
        return sta_ / ltaAverage_;
    }
    // The averages of `x` into `sta` and `lta` (as long), as Step over each in
    // turn, the LTA 0 where Step's ratio is 0, with the averages in registers
    // for the run: a run compares STA with a multiple of the LTA rather than
    // dividing for every point.
    void Run(std::span<const double> x, std::span<double> sta, std::span<double> lta) {
        std::size_t i = 0;
        Run(x, [&](double s, double l) {
            sta[i] = s;
            lta[i++] = l;
        });
    }
    // As Run into arrays, handing each point's averages to `at(sta, lta)` in
    // turn instead.
    template <typename At>
    void Run(std::span<const double> x, At&& at) {
        // The members in locals, which the caller's stores cannot touch.
        const double staKeep = staKeep_, staWeight = staWeight_;
        const double ltaKeep = ltaKeep_, ltaWeight = ltaWeight_;
        const std::int64_t ltaPoints = lta_;
        double s = sta_, l = ltaAverage_;
        std::int64_t seen = seen_;
        for (const double value : x) {
            const double square = value * value;
            s = s * staKeep + square * staWeight;
            l = l * ltaKeep + square * ltaWeight;
            at(s, ++seen <= ltaPoints ? 0 : l);
        }
        sta_ = s;
        ltaAverage_ = l;
        seen_ = seen;
    }
    // Starts the averages anew from 0.
    void Reset();

  private:
    // sta += (x^2 - sta) / staPoints as sta (1 - 1/staPoints) + x^2 / staPoints:
    // the same average, one multiplication and one addition after the last.
    double staWeight_, ltaWeight_, staKeep_, ltaKeep_;
    int lta_;
    std::int64_t seen_ = 0;
    double sta_ = 0, ltaAverage_ = 0;
};

}  // namespace dsp
