// AVIF through libavif (dav1d decodes its AV1), its first image as browsers show it: turned and
// mirrored by its irot and imir, its colours through its ICC profile or colour signal,
// transparency over black. libavif decodes it whole, as planes; the planes are turned into
// rows here.

#include "avif_functions.h"
#include "bytes.h"
#include "colour.h"
#include "decoders.h"
#include "heif_primary.h"
#include "yuv.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// libavif asks for bytes by their place in the file; each answer holds until the next.
struct AvifInput {
    avifIO io{};
    PictureInput* input = nullptr;
    std::vector<std::uint8_t> bytes;
};

avifResult read_data(avifIO* io, std::uint32_t, std::uint64_t offset, std::size_t size, avifROData* out)
{
    auto* from = static_cast<AvifInput*>(io->data);
    const auto file_size = std::uint64_t(from->input->size());
    if (offset > file_size) {
        return AVIF_RESULT_IO_ERROR;
    }
    size = std::size_t(std::min<std::uint64_t>(size, file_size - offset));
    from->bytes.resize(size);
    if (!from->input->seek_to(std::int64_t(offset)) || from->input->read(from->bytes.data(), size) < size) {
        return AVIF_RESULT_IO_ERROR;
    }
    out->data = from->bytes.data();
    out->size = size;
    return AVIF_RESULT_OK;
}

void keep_io(avifIO*)
{
}

// The Exif orientation that turns the stored image as its irot and then its imir do.
int orientation_of(const avifImage& image)
{
    const int turns = (image.transformFlags & AVIF_TRANSFORM_IROT) != 0 ? image.irot.angle : 0;
    return orientation_of_turns(turns, (image.transformFlags & AVIF_TRANSFORM_IMIR) != 0 ? image.imir.mode & 1 : -1);
}

class AvifDecoder final : public PictureDecoder {
  public:
    AvifDecoder(std::unique_ptr<PictureInput> input, unsigned cores) : input_(std::move(input)), cores_(cores)
    {
        reader_.input = input_.get();
        reader_.io.destroy = keep_io;
        reader_.io.read = read_data;
        reader_.io.sizeHint = std::uint64_t(input_->size());
        reader_.io.data = &reader_;
    }
    ~AvifDecoder() override
    {
        if (decoder_ != nullptr) {
            avif_->avifDecoderDestroy(decoder_);
        }
    }
    AvifDecoder(const AvifDecoder&) = delete;
    AvifDecoder& operator=(const AvifDecoder&) = delete;

    bool read_header(StoredPicture& picture, std::string& why) override
    {
        picture.format = "AVIF";
        avif_ = avif_functions(why);
        if (avif_ == nullptr) {
            return false;
        }
        decoder_ = avif_->avifDecoderCreate();
        if (decoder_ == nullptr) {
            why = "cannot decode the AVIF picture: out of memory";
            return false;
        }
        decoder_->ignoreXMP = AVIF_TRUE;
        // libavif and dav1d refuse, before they make room for it, any image (a grid, a tile,
        // the coded frame itself) larger than the plan lets a picture held as planes be.
        decoder_->imageSizeLimit = std::uint32_t(LARGEST_PLANES_PICTURE);
        decoder_->imageDimensionLimit = std::uint32_t(LONGEST_SIDE);
        // dav1d decodes in threads of its own, one a core, in all: the picture is on screen
        // sooner; a grid's tiles, each with an AV1 decoder of its own, share them.
        const unsigned cores = std::clamp(cores_, 1u, 8u);
        HeifPrimary primary;
        if (!primary_of(*input_, "AVIF", primary, why)) {
            return false;
        }
        if (primary.tiles > MOST_AVIF_TILES) {
            why = "the AVIF picture is a grid of " + std::to_string(primary.tiles) + " tiles, more than the " +
                  std::to_string(MOST_AVIF_TILES) + " it may have here";
            return false;
        }
        decoder_->maxThreads = int(std::max(1u, cores / primary.tiles));
        avif_->avifDecoderSetIO(decoder_, &reader_.io);
        if (!succeeded(avif_->avifDecoderParse(decoder_), why)) {
            return false;
        }
        const avifImage& image = *decoder_->image;
        picture.width = image.width;
        picture.height = image.height;
        picture.orientation = orientation_of(image);
        picture.holding = StoredPicture::Holding::planes;
        if (image.icc.size > 0) {
            profile_ = ColourProfile::from_icc(image.icc.data, image.icc.size, ColourProfile::Samples::rgb);
        }
        if (profile_ == nullptr) {
            profile_ = ColourProfile::from_signal(image.colorPrimaries, image.transferCharacteristics);
        }
        return true;
    }

    bool start(const PicturePlan&, int& width, int& height, std::string& why) override
    {
        if (!succeeded(avif_->avifDecoderNextImage(decoder_), why)) {
            return false;
        }
        const avifImage& image = *decoder_->image;
        YuvPlanes planes;
        planes.width = width = int(image.width);
        planes.height = height = int(image.height);
        planes.depth = int(image.depth);
        planes.grey = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV400;
        planes.chroma_shift_x = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV444 ? 0 : 1;
        planes.chroma_shift_y = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV420 ? 1 : 0;
        planes.full_range = image.yuvRange == AVIF_RANGE_FULL;
        planes.matrix = image.matrixCoefficients;
        for (int plane = 0; plane < (planes.grey ? 1 : 3); ++plane) {
            planes.planes[plane] = image.yuvPlanes[plane];
            planes.strides[plane] = image.yuvRowBytes[plane];
            if (planes.planes[plane] == nullptr) {
                why = "cannot decode the AVIF picture: a plane of it is missing";
                return false;
            }
        }
        if (image.alphaPlane != nullptr) {
            planes.alpha = image.alphaPlane;
            planes.alpha_stride = image.alphaRowBytes;
            planes.alpha_depth = int(image.depth);
            planes.premultiplied = image.alphaPremultiplied != 0;
        }
        rows_.emplace(planes, profile_.get());
        return true;
    }

    const Pixel* read_row(std::string&) override { return rows_->read_row(); }

  private:
    bool succeeded(avifResult result, std::string& why)
    {
        if (result == AVIF_RESULT_OK) {
            return true;
        }
        why = std::string("cannot decode the AVIF picture: ") + avif_->avifResultToString(result);
        if (decoder_->diag.error[0] != '\0') {
            why += " (" + library_message(decoder_->diag.error) + ")";
        }
        return false;
    }

    std::unique_ptr<PictureInput> input_;
    unsigned cores_;
    AvifInput reader_;
    const AvifFunctions* avif_ = nullptr;
    avifDecoder* decoder_ = nullptr;
    std::unique_ptr<ColourProfile> profile_;
    std::optional<YuvRows> rows_;
};

} // namespace

std::unique_ptr<PictureDecoder> avif_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform)
{
    return std::make_unique<AvifDecoder>(std::move(input), platform.cores);
}
