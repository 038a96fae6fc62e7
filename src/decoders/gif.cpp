// GIF through giflib, its first frame as browsers show it: the logical screen, the first
// image placed on it, what it leaves uncovered, its transparent colour and any index past its
// colour table black. Rows are decoded as they are given; an interlaced image, whose rows
// come in four passes, is decoded whole first.

#include "decoders.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

int read_data(GifFileType* gif, GifByteType* into, int count)
{
    auto* input = static_cast<PictureInput*>(gif->UserData);
    return int(input->read(into, std::size_t(std::max(count, 0))));
}

// Interlaced rows come as every eighth from row 0, every eighth from 4, every fourth from 2,
// then every second from 1.
std::vector<int> interlaced_order(int height)
{
    std::vector<int> order;
    const int first[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int row = first[pass]; row < height; row += step[pass]) {
            order.push_back(row);
        }
    }
    return order;
}

class GifDecoder final : public PictureDecoder {
  public:
    explicit GifDecoder(std::unique_ptr<PictureInput> input) : input_(std::move(input)) {}
    ~GifDecoder() override
    {
        if (gif_ != nullptr) {
            int error = 0;
            DGifCloseFile(gif_, &error);
        }
    }
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    // The screen and everything before the first image: its extensions say which colour is
    // transparent.
    bool read_header(StoredPicture& picture, std::string& why) override
    {
        picture.format = "GIF";
        int error = 0;
        gif_ = DGifOpen(input_.get(), read_data, &error);
        if (gif_ == nullptr) {
            return failed(error, why);
        }
        for (;;) {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_, &record) == GIF_ERROR) {
                return failed(gif_->Error, why);
            }
            if (record == IMAGE_DESC_RECORD_TYPE) {
                break;
            }
            if (record == TERMINATE_RECORD_TYPE) {
                why = "cannot decode the GIF picture: it has no image";
                return false;
            }
            if (record == EXTENSION_RECORD_TYPE && !read_extension(why)) {
                return false;
            }
        }
        if (DGifGetImageDesc(gif_) == GIF_ERROR) {
            return failed(gif_->Error, why);
        }
        const GifImageDesc& image = gif_->Image;
        picture.width = gif_side(gif_->SWidth, image.Left, image.Width);
        picture.height = gif_side(gif_->SHeight, image.Top, image.Height);
        if (image.Interlace) {
            picture.holding = StoredPicture::Holding::decoded_first;
            picture.row_by_row_if = "saved without interlacing";
        }
        width_ = int(picture.width);
        return true;
    }

    bool start(const PicturePlan&, int& width, int& height, std::string& why) override
    {
        const GifImageDesc& image = gif_->Image;
        const ColorMapObject* map = image.ColorMap != nullptr ? image.ColorMap : gif_->SColorMap;
        colours_.fill(0);
        for (int i = 0; map != nullptr && i < map->ColorCount && i < 256; ++i) {
            const GifColorType& c = map->Colors[i];
            colours_[std::size_t(i)] = Pixel(c.Red) << 16 | Pixel(c.Green) << 8 | c.Blue;
        }
        if (transparent_ >= 0) {
            colours_[std::size_t(transparent_)] = 0;
        }
        width = width_;
        height = int(std::max<std::int64_t>(gif_->SHeight, std::int64_t(image.Top) + image.Height));
        row_.assign(std::size_t(width), 0);
        indices_.resize(std::size_t(image.Width) * (image.Interlace ? std::size_t(image.Height) : 1));
        if (image.Interlace) {
            for (const int row : interlaced_order(image.Height)) {
                if (DGifGetLine(gif_, indices_.data() + std::size_t(row) * std::size_t(image.Width), image.Width) ==
                    GIF_ERROR) {
                    return failed(gif_->Error, why);
                }
            }
        }
        return true;
    }

    const Pixel* read_row(std::string& why) override
    {
        const GifImageDesc& image = gif_->Image;
        const int y = next_row_++;
        std::fill(row_.begin(), row_.end(), Pixel(0));
        if (y < image.Top || y >= image.Top + image.Height || image.Width == 0) {
            return row_.data();
        }
        const GifPixelType* in = indices_.data();
        if (image.Interlace) {
            in += std::size_t(y - image.Top) * std::size_t(image.Width);
        } else if (DGifGetLine(gif_, indices_.data(), image.Width) == GIF_ERROR) {
            failed(gif_->Error, why);
            return nullptr;
        }
        std::transform(in, in + image.Width, row_.begin() + std::ptrdiff_t(image.Left),
                       [&](GifPixelType i) { return colours_[i]; });
        return row_.data();
    }

  private:
    // Only the graphic control extension matters here: it names the transparent colour.
    bool read_extension(std::string& why)
    {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) {
            return failed(gif_->Error, why);
        }
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
            transparent_ = (block[1] & 1) != 0 ? block[4] : -1;
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) {
                return failed(gif_->Error, why);
            }
        }
        return true;
    }

    bool failed(int error, std::string& why)
    {
        const char* said = GifErrorString(error);
        // giflib leaves some reads that fall short of the file's end without a code of their own.
        why = std::string("cannot decode the GIF picture: ") + (said != nullptr ? said : "the file is cut short");
        return false;
    }

    std::unique_ptr<PictureInput> input_;
    GifFileType* gif_ = nullptr;
    int transparent_ = -1;
    int width_ = 0;
    int next_row_ = 0;
    std::array<Pixel, 256> colours_{};  // black past the colour table
    std::vector<GifPixelType> indices_; // a row, or an interlaced image whole
    std::vector<Pixel> row_;
};

} // namespace

std::unique_ptr<PictureDecoder> gif_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder&)
{
    return std::make_unique<GifDecoder>(std::move(input));
}
