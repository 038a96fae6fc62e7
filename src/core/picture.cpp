// The picture: the background under the water, filled through its decoder.

#include "picture.h"
#include "fit.h"
#include "ripples.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

alignas(64) Pixel background[GRID_CELLS]; // aligned as the height buffers are

bool plan_background(PictureDecoder& decoder, StoredPicture& picture, PicturePlan& plan, std::string& why)
{
    return decoder.read_header(picture, why) && plan_picture(picture, plan, why);
}

namespace {

// The rows of the picture, decoded and fitted one after the other.
bool fit_rows(PictureDecoder& decoder, PictureFit& fit, int height, std::string& why)
{
    for (int r = 0; r < height; ++r) {
        const Pixel* row = decoder.read_row(why);
        if (row == nullptr) {
            return false;
        }
        fit.add_row(row);
    }
    return true;
}

// The same with the decoder in a thread of its own, beside the fit, so that a picture takes as
// long as the slower of the two rather than both: decoded rows are copied into a ring of four
// batches of about 256 KB each, handed over a batch at a time so that neither thread waits on
// the other for every row. False, and nothing done, where no thread can be started.
bool fit_rows_beside(PictureDecoder& decoder, PictureFit& fit, int width, int height, std::string& why, bool& started)
{
    constexpr std::size_t BATCH_BYTES = 256 * 1024;
    constexpr int BATCHES = 4;
    const std::size_t row_pixels = std::size_t(width);
    const int batch_rows = int(std::max<std::size_t>(1, BATCH_BYTES / (row_pixels * sizeof(Pixel))));
    const int ring_rows = batch_rows * BATCHES;
    std::vector<Pixel> ring(row_pixels * std::size_t(ring_rows));
    std::mutex lock;
    std::condition_variable changed;
    int decoded = 0, fitted = 0; // rows handed over, and rows fitted, so far
    bool ended = false;          // the decoder has stopped, at the last row or before it
    bool decoded_all = false;
    bool fit_stopped = false;
    std::string decoder_why;
    std::exception_ptr decoder_threw;

    const auto decode = [&] {
        try {
            int r = 0;
            for (; r < height; ++r) {
                if (r % batch_rows == 0) {
                    std::unique_lock<std::mutex> held(lock);
                    decoded = r;
                    changed.notify_all();
                    changed.wait(held, [&] { return fit_stopped || r + batch_rows - fitted <= ring_rows; });
                    if (fit_stopped) {
                        break;
                    }
                }
                const Pixel* row = decoder.read_row(decoder_why);
                if (row == nullptr) {
                    break;
                }
                std::copy_n(row, row_pixels, ring.data() + std::size_t(r % ring_rows) * row_pixels);
            }
            const std::lock_guard<std::mutex> held(lock);
            decoded = r;
            decoded_all = r == height;
        } catch (...) {
            const std::lock_guard<std::mutex> held(lock);
            decoder_threw = std::current_exception();
        }
        const std::lock_guard<std::mutex> held(lock);
        ended = true;
        changed.notify_all();
    };
    std::thread decoding;
    try {
        decoding = std::thread(decode);
    } catch (const std::system_error&) {
        started = false;
        return false;
    }
    started = true;
    try {
        for (;;) {
            int ready = 0;
            {
                std::unique_lock<std::mutex> held(lock);
                changed.wait(held, [&] { return ended || decoded > fitted; });
                if (decoded == fitted) {
                    break; // ended, and every row it handed over is fitted
                }
                ready = decoded;
            }
            for (int r = fitted; r < ready; ++r) {
                fit.add_row(ring.data() + std::size_t(r % ring_rows) * row_pixels);
            }
            const std::lock_guard<std::mutex> held(lock);
            fitted = ready;
            changed.notify_all();
        }
    } catch (...) {
        {
            const std::lock_guard<std::mutex> held(lock);
            fit_stopped = true;
            changed.notify_all();
        }
        decoding.join();
        throw;
    }
    decoding.join();
    if (decoder_threw) {
        std::rethrow_exception(decoder_threw);
    }
    why = decoder_why;
    return decoded_all;
}

} // namespace

bool decode_background(PictureDecoder& decoder, const StoredPicture& picture, const PicturePlan& plan, std::string& why,
                       DecodingThread thread)
{
    int width = 0, height = 0;
    if (!decoder.start(plan, width, height, why)) {
        return false;
    }
    PictureFit fit(width, height, picture.orientation);
    bool started = false;
    if (thread == DecodingThread::beside_the_fit) {
        const bool fitted = fit_rows_beside(decoder, fit, width, height, why, started);
        if (started) {
            return fitted;
        }
    }
    return fit_rows(decoder, fit, height, why);
}

bool load_background(PictureDecoder& decoder, std::string& why, DecodingThread thread)
{
    StoredPicture picture;
    PicturePlan plan;
    return plan_background(decoder, picture, plan, why) && decode_background(decoder, picture, plan, why, thread);
}
