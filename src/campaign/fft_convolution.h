// Linear convolution by FFTW's real transforms: one signal transformed once, then convolved with
// any number of kernels of one length. Zero-padded, so nothing wraps around.
#pragma once

#include <cstddef>
#include <span>

struct fftw_plan_s;  // FFTW's plan, as fftw3.h declares it

namespace discsim {

// The smallest n' >= n (n > 0) whose only prime factors are 2, 3, 5 and 7: a length FFTW
// transforms fast.
std::size_t fast_fft_length(std::size_t n);

class FftConvolver {
  public:
    // Transforms `signal` (not empty) for kernels of kernel_length (> 0) entries.
    FftConvolver(std::span<const double> signal, std::size_t kernel_length);
    ~FftConvolver();
    FftConvolver(const FftConvolver&) = delete;
    FftConvolver& operator=(const FftConvolver&) = delete;

    // signal.size() + kernel_length - 1: the entries of a full linear convolution.
    std::size_t output_length() const { return signal_length_ + kernel_length_ - 1; }

    // out[q] = Σ_k kernel[k] · signal[q - k] over the k where q - k indexes the signal, for
    // q < output_length(); exact but for the transforms' rounding. kernel has kernel_length
    // entries, out output_length().
    void convolve(std::span<const double> kernel, std::span<double> out);

  private:
    using Complex = double[2];  // fftw_complex

    void release();

    std::size_t signal_length_, kernel_length_, length_;
    double* real_ = nullptr;              // length_ reals, FFTW-aligned
    Complex* spectrum_ = nullptr;         // length_ / 2 + 1: the current transform
    Complex* signal_spectrum_ = nullptr;  // the signal's transform
    fftw_plan_s* forward_ = nullptr;      // real_ -> spectrum_
    fftw_plan_s* backward_ = nullptr;     // spectrum_ -> real_
};

}  // namespace discsim
