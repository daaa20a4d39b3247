/*
 * Computes full linear convolutions of one fixed signal with many kernels of one length, using
 * FFTW's real-to-complex and complex-to-real transforms. The constructor picks a padded length at
 * least signal + kernel − 1 whose only prime factors are 2, 3, 5 and 7, allocates aligned buffers,
 * builds both plans under a mutex shared by every convolver, and keeps the signal's spectrum. Each
 * convolve call then transforms a kernel in the same buffers, multiplies by the kept spectrum and
 * transforms back. Because the buffers are reused, one convolver cannot run two convolve calls at
 * once.
 */
#include "campaign/fft_convolution.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace discsim {
namespace {

// FFTW's planner is not safe to call from two threads at once (its execution is).
std::mutex& planner_mutex() {
    // A function-local static is initialised once, and every convolver shares it, so plan creation
    // and destruction are serialised across all instances.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::size_t fast_fft_length(std::size_t n) {
    // Counting up from n finds the first candidate reduced to 1 by the four primes: for n = 11, 11
    // leaves 11, while 12 = 2²·3 is returned. An n of 0 is treated as 1.
    for (std::size_t candidate = std::max<std::size_t>(n, 1);; ++candidate) {
        std::size_t rest = candidate;
        for (const std::size_t prime : {2u, 3u, 5u, 7u})
            while (rest % prime == 0)
                rest /= prime;
        if (rest == 1) return candidate;
    }
}

FftConvolver::FftConvolver(std::span<const double> signal, std::size_t kernel_length)
    : signal_length_(signal.size()),
      kernel_length_(kernel_length),
      length_(fast_fft_length(signal.size() + kernel_length - 1)) {
    // A real transform of length L has L/2 + 1 complex bins: for L = 12, 7.
    const std::size_t bins = length_ / 2 + 1;
    real_ = fftw_alloc_real(length_);
    spectrum_ = fftw_alloc_complex(bins);
    signal_spectrum_ = fftw_alloc_complex(bins);
    if (real_ == nullptr || spectrum_ == nullptr || signal_spectrum_ == nullptr) {
        // The plans are still null here, so release only frees the buffers that were allocated.
        release();
        throw std::bad_alloc();
    }
    {
        // FFTW_ESTIMATE: the same plan for the same length every time, so the same bits.
        const std::lock_guard lock(planner_mutex());
        const int n = static_cast<int>(length_);
        forward_ = fftw_plan_dft_r2c_1d(n, real_, spectrum_, FFTW_ESTIMATE);
        backward_ = fftw_plan_dft_c2r_1d(n, spectrum_, real_, FFTW_ESTIMATE);
    }
    // Zeroing the padding makes the circular convolution of length length_ equal the linear one,
    // since length_ ≥ signal + kernel − 1 leaves no output to wrap around.
    std::fill(real_, real_ + length_, 0.0);
    std::copy(signal.begin(), signal.end(), real_);
    // The forward plan writes into spectrum_, which every convolve overwrites, so the signal's
    // transform is copied aside.
    fftw_execute(forward_);
    for (std::size_t b = 0; b < bins; ++b) {
        signal_spectrum_[b][0] = spectrum_[b][0];
        signal_spectrum_[b][1] = spectrum_[b][1];
    }
}

FftConvolver::~FftConvolver() {
    release();
}

void FftConvolver::release() {
    {
        const std::lock_guard lock(planner_mutex());
        if (forward_ != nullptr) fftw_destroy_plan(forward_);
        if (backward_ != nullptr) fftw_destroy_plan(backward_);
    }
    fftw_free(real_);
    fftw_free(spectrum_);
    fftw_free(signal_spectrum_);
    // Nulling the pointers means a later release finds nothing to free or destroy.
    forward_ = backward_ = nullptr;
    real_ = nullptr;
    spectrum_ = signal_spectrum_ = nullptr;
}

void FftConvolver::convolve(std::span<const double> kernel, std::span<double> out) {
    // The whole buffer is zeroed because the previous backward transform left its output there,
    // beyond the kernel's entries too.
    std::fill(real_, real_ + length_, 0.0);
    std::copy(kernel.begin(), kernel.end(), real_);
    fftw_execute(forward_);
    Complex* product = spectrum_;
    const Complex* signal = signal_spectrum_;
    for (std::size_t b = 0; b < length_ / 2 + 1; ++b) {
        // The complex product (a + bi)(c + di) = (ac − bd) + (ad + bc)i, written back into
        // spectrum_ in place.
        const double re = product[b][0] * signal[b][0] - product[b][1] * signal[b][1];
        const double im = product[b][0] * signal[b][1] + product[b][1] * signal[b][0];
        product[b][0] = re;
        product[b][1] = im;
    }
    // c2r overwrites its input; the spectrum is not needed again.
    fftw_execute(backward_);
    // FFTW's transforms are unnormalised: forward then backward multiplies every value by length_,
    // which this undoes.
    const double scale = 1.0 / static_cast<double>(length_);
    // Only the first output_length entries are copied; the rest of the padded buffer is not part
    // of the linear convolution.
    for (std::size_t q = 0; q < output_length(); ++q)
        out[q] = real_[q] * scale;
}

}  // namespace discsim
