// A format a build does not read (a browser's TIFF and HEIC, Windows' AVIF): the file is known
// by its first bytes, and refused in one line that says what to save it as.

#include "decoders.h"

namespace {

class RefusedDecoder final : public PictureDecoder {
  public:
    explicit RefusedDecoder(const char* why) : why_(why) {}
    bool read_header(StoredPicture&, std::string& why) override
    {
        why = why_;
        return false;
    }
    bool start(const PicturePlan&, int&, int&, std::string&) override { return false; }
    const Pixel* read_row(std::string&) override { return nullptr; }

  private:
    const char* why_;
};

} // namespace

std::unique_ptr<PictureDecoder> refused_decoder(const char* why)
{
    return std::make_unique<RefusedDecoder>(why);
}
