// HEIC through libheif (libde265 decodes its HEVC), its primary image as photo viewers show it:
// tiles put together, turned and mirrored by its irot and imir once (its Exif orientation,
// which the HEIF standard makes only a note of, is not applied again), its colours through its
// ICC profile or colour signal's primaries, transparency over black. libheif decodes it whole,
// into planes of R, G and B by the stream's own matrix; the planes are turned into rows here.
// The fit turns and mirrors it, as it does a JPEG by its Exif orientation, where libheif would
// take most of a second to turn a phone's 48-megapixel photo; libheif does only where a clap
// crops it, or where the meta box cannot be read here.

#include "buffered_input.h"
#include "colour.h"
#include "decoders.h"
#include "heif_primary.h"
#include "video_libraries.h"
#include "yuv.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

std::int64_t position_of(void* input)
{
    return static_cast<PictureInput*>(input)->position();
}

int read_data(void* into, std::size_t size, void* input)
{
    return static_cast<PictureInput*>(input)->read(static_cast<unsigned char*>(into), size) == size ? 0 : -1;
}

int seek_data(std::int64_t position, void* input)
{
    return static_cast<PictureInput*>(input)->seek_to(position) ? 0 : -1;
}

heif_reader_grow_status wait_for_size(std::int64_t size, void* input)
{
    return size <= static_cast<PictureInput*>(input)->size() ? heif_reader_grow_status_size_reached
                                                             : heif_reader_grow_status_size_beyond_eof;
}

constexpr heif_reader READER{1, position_of, read_data, seek_data, wait_for_size};

class HeicDecoder final : public PictureDecoder {
  public:
    HeicDecoder(std::unique_ptr<PictureInput> input, unsigned cores)
        : input_(std::make_unique<BufferedInput>(std::move(input))), cores_(cores)
    {
    }
    ~HeicDecoder() override
    {
        if (heif_ == nullptr) {
            return; // nothing was made without the library
        }
        heif_->heif_image_release(image_);
        heif_->heif_image_handle_release(handle_);
        if (context_ != nullptr) {
            heif_->heif_context_free(context_);
        }
    }
    HeicDecoder(const HeicDecoder&) = delete;
    HeicDecoder& operator=(const HeicDecoder&) = delete;

    bool read_header(StoredPicture& picture, std::string& why) override
    {
        picture.format = "HEIC";
        heif_ = heif_functions(why);
        if (heif_ == nullptr) {
            return false;
        }
        HeifPrimary transforms;
        if (!primary_of(*input_, "HEIC", transforms, why)) {
            return false;
        }
        turned_by_fit_ = transforms.read && !transforms.cropped;
        context_ = heif_->heif_context_alloc();
        if (context_ == nullptr) {
            why = "cannot decode the HEIC picture: out of memory";
            return false;
        }
        // A grid's tiles are decoded in threads of libheif's own, one a core (it takes four).
        heif_->heif_context_set_max_decoding_threads(context_, int(std::clamp(cores_, 1u, 8u)));
        if (!succeeded(heif_->heif_context_read_from_reader(context_, &READER, input_.get(), nullptr), why) ||
            !succeeded(heif_->heif_context_get_primary_image_handle(context_, &handle_), why)) {
            return false;
        }
        // libheif gives the size shown, once turned.
        picture.width = heif_->heif_image_handle_get_width(handle_);
        picture.height = heif_->heif_image_handle_get_height(handle_);
        if (turned_by_fit_) {
            picture.orientation = transforms.orientation;
            if (transforms.orientation >= 5) {
                std::swap(picture.width, picture.height);
            }
        }
        stored_width_ = picture.width;
        stored_height_ = picture.height;
        picture.holding = StoredPicture::Holding::planes;
        read_profile();
        return true;
    }

    bool start(const PicturePlan&, int& width, int& height, std::string& why) override
    {
        // No image of the file (a grid, its tiles, an overlay) may be larger on a side than the
        // picture planned, nor than a phone's tiles where it is smaller: libheif refuses it
        // before it makes room for it, where a grid's own size need not be its ispe's. (It
        // refuses a side as long as the limit it is given.)
        constexpr std::int64_t TILE_SIDE = 4096;
        heif_->heif_context_set_maximum_image_size_limit(context_,
                                                         int(std::max({stored_width_, stored_height_, TILE_SIDE}) + 1));
        heif_decoding_options* options = heif_->heif_decoding_options_alloc();
        options->ignore_transformations = turned_by_fit_ ? 1 : 0;
        // libheif turns every HEVC image into planes of R, G and B as it decodes it (any other
        // layout asked for is made from those): they are taken as they are.
        const heif_error decoded =
            heif_->heif_decode_image(handle_, &image_, heif_colorspace_RGB, heif_chroma_444, options);
        heif_->heif_decoding_options_free(options);
        if (!succeeded(decoded, why)) {
            return false;
        }
        YuvPlanes planes;
        planes.width = width = heif_->heif_image_get_primary_width(image_);
        planes.height = height = heif_->heif_image_get_primary_height(image_);
        // A grid may give another size than its ispe said: what was planned for is a bound,
        // and the picture is shown at the size it has within it.
        if (std::int64_t(width) * height > stored_width_ * stored_height_) {
            why = "cannot decode the HEIC picture: it is " + std::to_string(width) + " x " + std::to_string(height) +
                  " where its header says " + std::to_string(stored_width_) + " x " + std::to_string(stored_height_);
            return false;
        }
        const heif_chroma chroma = heif_->heif_image_get_chroma_format(image_);
        if (heif_->heif_image_get_colorspace(image_) != heif_colorspace_RGB || chroma != heif_chroma_444) {
            why = "cannot decode the HEIC picture: libheif gave it in a layout not read here";
            return false;
        }
        // G, B and R are Y, Cb and Cr to the identity matrix, at full range.
        planes.chroma_shift_x = planes.chroma_shift_y = 0;
        planes.matrix = 0;
        planes.full_range = true;
        planes.depth = heif_->heif_image_get_bits_per_pixel_range(image_, heif_channel_G);
        const heif_channel channels[3] = {heif_channel_G, heif_channel_B, heif_channel_R};
        for (int plane = 0; plane < 3; ++plane) {
            int stride = 0;
            planes.planes[plane] = heif_->heif_image_get_plane_readonly(image_, channels[plane], &stride);
            planes.strides[plane] = stride;
            if (planes.planes[plane] == nullptr) {
                why = "cannot decode the HEIC picture: a plane of it is missing";
                return false;
            }
            if (!covers(channels[plane], planes.depth, why)) {
                return false;
            }
        }
        if (planes.depth < 8 || planes.depth > 16) {
            why = "cannot decode the HEIC picture: its samples are " + std::to_string(planes.depth) + " bits";
            return false;
        }
        if (heif_->heif_image_has_channel(image_, heif_channel_Alpha) != 0) {
            int stride = 0;
            planes.alpha = heif_->heif_image_get_plane_readonly(image_, heif_channel_Alpha, &stride);
            planes.alpha_stride = stride;
            planes.alpha_depth = heif_->heif_image_get_bits_per_pixel_range(image_, heif_channel_Alpha);
            planes.premultiplied = heif_->heif_image_handle_is_premultiplied_alpha(handle_) != 0;
            if (planes.alpha == nullptr || !covers(heif_channel_Alpha, planes.alpha_depth, why)) {
                why = why.empty() ? "cannot decode the HEIC picture: its alpha plane is missing" : why;
                return false;
            }
        }
        read_signal();
        rows_.emplace(planes, profile_.get());
        return true;
    }

    const Pixel* read_row(std::string&) override { return rows_->read_row(); }

  private:
    // Whether a plane libheif gave is as large as the picture and of the depth read for it:
    // its own size, not what the file's header said, is what may be read of it.
    bool covers(heif_channel channel, int depth, std::string& why) const
    {
        const int width = heif_->heif_image_get_width(image_, channel),
                  height = heif_->heif_image_get_height(image_, channel);
        const int primary_width = heif_->heif_image_get_primary_width(image_);
        const int primary_height = heif_->heif_image_get_primary_height(image_);
        if (width < primary_width || height < primary_height) {
            why = "cannot decode the HEIC picture: a plane of it is " + std::to_string(width) + " x " +
                  std::to_string(height) + " where the picture is " + std::to_string(primary_width) + " x " +
                  std::to_string(primary_height);
            return false;
        }
        if (heif_->heif_image_get_bits_per_pixel_range(image_, channel) != depth) {
            why = "cannot decode the HEIC picture: its colour planes are of different depths";
            return false;
        }
        return true;
    }

    // An ICC profile wins over a colour signal's primaries, as in browsers.
    void read_profile()
    {
        const std::size_t size = heif_->heif_image_handle_get_raw_color_profile_size(handle_);
        if (size == 0) {
            return;
        }
        std::vector<unsigned char> icc(size);
        if (heif_->heif_image_handle_get_raw_color_profile(handle_, icc.data()).code == heif_error_Ok) {
            profile_ = ColourProfile::from_icc(icc.data(), icc.size(), ColourProfile::Samples::rgb);
        }
    }

    // The primaries of the colour signal, from the file's colr box or else the decoded stream's
    // own, where there is no ICC profile.
    void read_signal()
    {
        if (profile_ != nullptr) {
            return;
        }
        heif_color_profile_nclx* signal = nullptr;
        if (heif_->heif_image_handle_get_nclx_color_profile(handle_, &signal).code != heif_error_Ok) {
            heif_->heif_image_get_nclx_color_profile(image_, &signal);
        }
        if (signal != nullptr) {
            profile_ = ColourProfile::from_signal(signal->color_primaries, signal->transfer_characteristics);
            heif_->heif_nclx_color_profile_free(signal);
        }
    }

    bool succeeded(const heif_error& error, std::string& why)
    {
        if (error.code == heif_error_Ok) {
            return true;
        }
        why = "cannot decode the HEIC picture: " + library_message(error.message != nullptr ? error.message : "");
        return false;
    }

    std::unique_ptr<PictureInput> input_;
    unsigned cores_;
    bool turned_by_fit_ = false;
    std::int64_t stored_width_ = 0, stored_height_ = 0;
    const HeifFunctions* heif_ = nullptr;
    heif_context* context_ = nullptr;
    heif_image_handle* handle_ = nullptr;
    heif_image* image_ = nullptr;
    std::unique_ptr<ColourProfile> profile_;
    std::optional<YuvRows> rows_;
};

} // namespace

std::unique_ptr<PictureDecoder> heic_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform)
{
    return std::make_unique<HeicDecoder>(std::move(input), platform.cores);
}
