// Pictures from arbitrary bytes through the BMP or the DDS reader (the
// target's name says which): the information, the decode, and the
// conversion of what decoded to A8R8G8B8.
#include <cstdint>
#include <string>

#include "platform/image.h"

#ifndef FUZZ_IMAGE_DDS
#define FUZZ_IMAGE_DDS 0
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace image = platform::image;
    (void)(FUZZ_IMAGE_DDS ? image::read_dds_info(data, size) : image::read_bmp_info(data, size));
    image::picture_t picture;
    std::string error;
    const bool decoded = FUZZ_IMAGE_DDS ? image::decode_dds(data, size, picture, error) : image::decode_bmp(data, size, picture, error);
    if (!decoded) return 0;
    for (std::uint32_t face = 0; face < picture.faces; ++face)
        for (std::uint32_t level = 0; level < picture.levels; ++level) (void)picture.image(face, level);
    (void)image::to_argb(picture, error);
    return 0;
}
