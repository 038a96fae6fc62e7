// The picture: the background under the water and the shaded frame drawn over it.

#include "paths.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Fills a fixed background from an image file and, for each frame, shades it by the slopes of a
// height field into the screen's pixels. Loading goes from a checked descriptor through SDL_image
// to a surface, which is converted to 32-bit words and copied into the shared background array.
// Rendering then reads that array, so the background has to be set before a frame can show the
// picture. The shading itself goes through whichever path was chosen, writing whole pixel words,
// which is why the screen's layout is checked separately.
alignas(64) Pixel background[GRID_CELLS];

// The pixel word's channel masks, as SDL describes a surface format.
constexpr Uint32 RED_MASK = 0x00FF0000;
constexpr Uint32 GREEN_MASK = 0x0000FF00;
constexpr Uint32 BLUE_MASK = 0x000000FF;
constexpr Pixel COLOUR_BITS = RED_MASK | GREEN_MASK | BLUE_MASK;

static std::string size_text(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// The size check and the conversion both come before the first write, so a refusal leaves the
// previous background intact. The caller keeps ownership of image.
bool set_background(SDL_Surface* image, std::string& why)
{
    if (image->w != GRID_WIDTH || image->h != GRID_HEIGHT) {
        why = "the picture is " + size_text(image->w, image->h) + " pixels, it must be " +
              size_text(GRID_WIDTH, GRID_HEIGHT);
        return false;
    }
    // SDL's own conversion reads the image through its real format: palette, alpha (dropped,
    // not blended) and byte order alike.
    SDL_PixelFormat words{};
    words.BitsPerPixel = 32;
    words.BytesPerPixel = 4;
    words.Rshift = 16;
    words.Gshift = 8;
    words.Rmask = RED_MASK;
    words.Gmask = GREEN_MASK;
    words.Bmask = BLUE_MASK;
    // All 8 alpha bits count as lost, matching the alpha mask left at zero: the target format has
    // no alpha channel.
    words.Aloss = 8;
    words.alpha = SDL_ALPHA_OPAQUE;
    SDL_Surface* converted = SDL_ConvertSurface(image, &words, SDL_SWSURFACE);
    if (converted == nullptr) {
        why = std::string("cannot convert the picture: ") + SDL_GetError();
        return false;
    }
    for (int r = 0; r < GRID_HEIGHT; ++r) {
        // Rows are found by pitch, in bytes, because SDL may pad them; the background has no
        // padding.
        const auto* row = reinterpret_cast<const Pixel*>(static_cast<const Uint8*>(converted->pixels) +
                                                         r * converted->pitch);
        std::transform(row, row + GRID_WIDTH, background + r * GRID_WIDTH,
                       [](Pixel p) { return p & COLOUR_BITS; });
    }
    SDL_FreeSurface(converted);
    return true;
}

bool load_background(const char* file_name, std::string& why)
{
    // Non-blocking, so a FIFO in the picture's place cannot stall the start; checked as a
    // regular file on the same descriptor that is then read.
    const int fd = open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a regular file";
        close(fd);
        return false;
    }
    // Once this succeeds the stream owns fd; on failure the descriptor must still be closed here.
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        why = std::strerror(errno);
        close(fd);
        return false;
    }
    // Both 1s hand over ownership: closing the SDL stream also closes file, and IMG_Load_RW does
    // so even when decoding fails, so no path below closes it.
    SDL_Surface* image = IMG_Load_RW(SDL_RWFromFP(file, 1), 1);
    if (image == nullptr) {
        why = IMG_GetError();
        return false;
    }
    const bool loaded = set_background(image, why);
    SDL_FreeSurface(image);
    return loaded;
}

bool screen_fits(const SDL_Surface* screen, std::string& why)
{
    const SDL_PixelFormat* format = screen->format;
    // The shading stores Pixel words unconverted, so other masks would swap or lose channels.
    // Pitch is not compared, as it is passed along with each frame.
    if (screen->w == GRID_WIDTH && screen->h == GRID_HEIGHT && format->BitsPerPixel == 32 &&
        format->Rmask == RED_MASK && format->Gmask == GREEN_MASK && format->Bmask == BLUE_MASK) {
        return true;
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "got %d x %d at %d bits per pixel with masks %08X/%08X/%08X, needs %d x %d at 32 "
                  "with %08X/%08X/%08X",
                  screen->w, screen->h, format->BitsPerPixel, format->Rmask, format->Gmask,
                  format->Bmask, GRID_WIDTH, GRID_HEIGHT, RED_MASK, GREEN_MASK, BLUE_MASK);
    why = text;
    return false;
}

// Clamps each channel separately, so none carries into its neighbour: with shade 100, channels 10,
// 200 and 255 become 110, 254 and 254.
static Pixel shade_pixel(Pixel under, int shade)
{
    const int red = std::clamp(static_cast<int>(under >> 16 & 0xFF) + shade, 0, BRIGHTEST);
    const int green = std::clamp(static_cast<int>(under >> 8 & 0xFF) + shade, 0, BRIGHTEST);
    const int blue = std::clamp(static_cast<int>(under & 0xFF) + shade, 0, BRIGHTEST);
    return static_cast<Pixel>(red << 16 | green << 8 | blue);
}

void shade_frame(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    chosen_path().shade(field, picture, pixels, pitch);
}

void shade_frame_plain(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    for (int r = DRAWN_FIRST_ROW; r <= DRAWN_LAST_ROW; ++r) {
        const std::int16_t* __restrict heights = field + r * GRID_WIDTH;
        const Pixel* __restrict under = picture + r * GRID_WIDTH;
        Pixel* __restrict out = reinterpret_cast<Pixel*>(static_cast<Uint8*>(pixels) + r * pitch);
        // The slope to the right, in 16 bits, brightens or darkens all three channels alike.
        for (int c = DRAWN_FIRST_COLUMN; c <= DRAWN_LAST_COLUMN; ++c) {
            // The cast wraps as 16-bit vector lanes do: heights 30000 and -30000 differ by 60000,
            // which becomes -5536 and darkens. Reading c + 1 means the last drawn column needs a
            // neighbour to its right.
            out[c] = shade_pixel(under[c], static_cast<std::int16_t>(heights[c] - heights[c + 1]));
        }
    }
}

void render_frame(SDL_Surface* screen, const std::int16_t* field)
{
    // If the lock fails the frame is skipped. The pixels pointer is read only after locking, since
    // it may not be valid before.
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0) {
        return;
    }
    shade_frame(field, background, screen->pixels, screen->pitch);
    if (SDL_MUSTLOCK(screen)) {
        SDL_UnlockSurface(screen);
    }
}
