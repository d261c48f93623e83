// Pictures into device surfaces and back: the conversions, resizing filters
// and colour key the texture and plane code load their pictures with.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gpu_internal.h"
#include "platform/image.h"

namespace platform::gpu {

using detail::core_t;

namespace {

// RGBA8 pixels of one image, rows of width * 4 bytes.
struct rgba_t {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> px;
    // The row is widened to size_t before the multiplication, so large images don't overflow 32
    // bits. In an image 4 pixels wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36. Nothing
    // checks x and y, so callers keep them inside the image.
    std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return px.data() + (std::size_t(y) * width + x) * 4; }
};

// Turns one stored level into RGBA8, the form that crop, apply_color_key and resize work on. Fails
// for an unknown or inconvertible format and for a view without pixels. After a later failure
// `out` may be partly filled, so it is to be used only when this returns true.
bool decode_view(const image::level_view_t& v, std::uint32_t format, rgba_t& out) {
    const format_info_t* f = find_format(format);
    if (!f || !f->convertible || !v.pixels) return false;
    out.width = v.width;
    out.height = v.height;
    out.px.assign(std::size_t(v.width) * v.height * 4, 0);
    // Block formats pack several rows of pixels together, so the whole level goes to one call and
    // can't take the row loop below.
    if (f->block) return decode_blocks(format, v.pixels, v.pitch, v.width, v.height, out.px.data(), std::size_t(v.width) * 4);
    for (std::uint32_t y = 0; y < v.height; ++y)
        if (!decode_row(format, v.pixels + y * v.pitch, out.px.data() + std::size_t(y) * v.width * 4, v.width)) return false;
    return true;
}

// Expects a rectangle that is not empty and lies inside `src`. The unsigned casts and the memcpy
// rely on it, and load_view checks it before calling.
rgba_t crop(rgba_t& src, const rect_t& r) {
    rgba_t out;
    out.width = std::uint32_t(r.right - r.left);
    out.height = std::uint32_t(r.bottom - r.top);
    out.px.resize(std::size_t(out.width) * out.height * 4);
    for (std::uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.at(0, y), src.at(std::uint32_t(r.left), std::uint32_t(r.top) + y), std::size_t(out.width) * 4);
    return out;
}

// Clears the pixels equal to the key to transparent black. A key of 0 means no keying. Alpha takes
// part in the comparison, so an opaque key leaves a half-transparent pixel of the same colour
// alone.
void apply_color_key(rgba_t& img, color_t key) {
    if (!key) return;
    // The key is packed as ARGB while the pixels are R, G, B, A bytes, hence the reordering:
    // 0xffff8000 becomes ff 80 00 ff.
    const std::uint8_t k[4] = {std::uint8_t(key >> 16), std::uint8_t(key >> 8), std::uint8_t(key), std::uint8_t(key >> 24)};
    for (std::size_t i = 0; i < img.px.size(); i += 4)
        if (std::memcmp(&img.px[i], k, 4) == 0) std::memset(&img.px[i], 0, 4);
}

// Resizes with the filter: none copies and pads with transparent black,
// point takes the nearest pixel, linear interpolates between the four
// nearest, the others average the covered area.
rgba_t resize(rgba_t& src, std::uint32_t w, std::uint32_t h, std::uint32_t filter) {
    rgba_t out;
    out.width = w;
    out.height = h;
    out.px.assign(std::size_t(w) * h * 4, 0);
    // The default is compared before masking and stands for the box filter. For other values only
    // the low byte chooses the filter, and higher bits have no effect here.
    const std::uint32_t kind = filter == load::filter_default ? load::filter_box : (filter & 0xff);
    // With equal sizes each filter would give the same pixels back, so they are copied without any
    // arithmetic.
    if (w == src.width && h == src.height) {
        out.px = src.px;
        return out;
    }
    if (kind == load::filter_none || kind == 0) {
        // Only the overlap of the two sizes is copied, from the top left corner. A larger result
        // keeps the zeros from the assign above, and a smaller one cuts the source off.
        for (std::uint32_t y = 0; y < std::min(h, src.height); ++y)
            std::memcpy(out.at(0, y), src.at(0, y), std::size_t(std::min(w, src.width)) * 4);
        return out;
    }
    // Source pixels per destination pixel: above 1 shrinks, below 1 enlarges. Halving a width of 4
    // to 2 gives sx = 2.
    const double sx = double(src.width) / w, sy = double(src.height) / h;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* d = out.at(x, y);
            if (kind == load::filter_point) {
                // Samples at the centre of the destination pixel. From 4 pixels to 2, x = 0 gives
                // 0.5 * 2 = 1 and x = 1 gives 1.5 * 2 = 3. The min keeps rounding from stepping
                // past the last pixel.
                const std::uint32_t px = std::min(src.width - 1, std::uint32_t((x + 0.5) * sx));
                const std::uint32_t py = std::min(src.height - 1, std::uint32_t((y + 0.5) * sy));
                std::memcpy(d, src.at(px, py), 4);
            } else if (kind == load::filter_linear || (sx < 1 && sy < 1)) {
                // The half-pixel shifts line up pixel centres. From 2 pixels to 4, x = 1 gives u =
                // 1.5 * 0.5 - 0.5 = 0.25, so three quarters of pixel 0 and one quarter of pixel 1.
                // At x = 0 u would be -0.25, and the max holds it at the edge.
                const double u = std::max(0.0, (x + 0.5) * sx - 0.5), v = std::max(0.0, (y + 0.5) * sy - 0.5);
                const std::uint32_t x0 = std::min(src.width - 1, std::uint32_t(u)), y0 = std::min(src.height - 1, std::uint32_t(v));
                // On the last column or row the neighbour is the pixel itself, so the edge colour
                // is repeated and nothing outside the image is read.
                const std::uint32_t x1 = std::min(src.width - 1, x0 + 1), y1 = std::min(src.height - 1, y0 + 1);
                const double fx = u - x0, fy = v - y0;
                for (int c = 0; c < 4; ++c) {
                    const double top = src.at(x0, y0)[c] * (1 - fx) + src.at(x1, y0)[c] * fx;
                    const double bottom = src.at(x0, y1)[c] * (1 - fx) + src.at(x1, y1)[c] * fx;
                    d[c] = std::uint8_t(std::lround(top * (1 - fy) + bottom * fy));
                }
            } else {
                // The destination pixel's footprint in source coordinates. From 3 pixels to 2, x =
                // 0 covers 0 to 1.5: pixel 0 with weight 1 and pixel 1 with weight 0.5.
                const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
                double sum[4] = {}, area = 0;
                for (std::uint32_t py = std::uint32_t(y0); py < std::min<double>(src.height, std::ceil(y1)); ++py)
                    for (std::uint32_t px = std::uint32_t(x0); px < std::min<double>(src.width, std::ceil(x1)); ++px) {
                        // The overlap of source pixel and footprint, width times height, is the
                        // weight, so pixels cut by the border count in part.
                        const double a = (std::min<double>(px + 1, x1) - std::max<double>(px, x0)) *
                                         (std::min<double>(py + 1, y1) - std::max<double>(py, y0));
                        if (a <= 0) continue;
                        for (int c = 0; c < 4; ++c) sum[c] += src.at(px, py)[c] * a;
                        area += a;
                    }
                // Dividing by the gathered area, not by sx * sy, keeps the weights summing to 1
                // even if rounding drops a sliver, so the result stays within a byte.
                for (int c = 0; c < 4; ++c) d[c] = std::uint8_t(std::lround(area > 0 ? sum[c] / area : 0));
            }
        }
    return out;
}

// Encodes `img` into the rectangle `r` of a level. `img` must have exactly the size of `r`,
// because the loop takes its row count and width from the image. The first row that can't be
// encoded stops the loop, with the rows before it already written.
result_t write_rect(detail::image_store_t& store, std::uint32_t face, std::uint32_t level, const rect_t& r,
                    const rgba_t& img) {
    locked_rect_t locked;
    // No discard flag here, unlike copy_raw: the rectangle may be only a part of the level, and
    // the pixels around it must survive.
    if (result_t res = detail::lock_image(store, face, level, locked, &r, 0); res != ok) return res;
    bool fine = true;
    for (std::uint32_t y = 0; y < img.height && fine; ++y)
        fine = encode_row(store.format, img.px.data() + std::size_t(y) * img.width * 4,
                          static_cast<std::uint8_t*>(locked.bits) + std::size_t(y) * std::size_t(locked.pitch), img.width);
    // Reached after a failed row as well, so the level is never left locked.
    detail::unlock_image(store, face, level);
    return fine ? ok : invalid_call;
}

// Copies stored rows as they are (same format and size, nothing to do).
result_t copy_raw(detail::image_store_t& store, std::uint32_t face, std::uint32_t level,
                  const image::level_view_t& v) {
    // The caller has made sure that format and size match. The whole level is replaced, so its old
    // content may be discarded.
    locked_rect_t locked;
    if (result_t res = detail::lock_image(store, face, level, locked, nullptr, lock::discard); res != ok) return res;
    // Bytes and rows are counted in the format's own units, since a block format stores rows of
    // blocks. Rows are copied one by one because the two pitches may differ.
    const std::size_t bytes = row_pitch(store.format, v.width);
    for (std::uint32_t y = 0; y < row_count(store.format, v.height); ++y)
        std::memcpy(static_cast<std::uint8_t*>(locked.bits) + std::size_t(y) * std::size_t(locked.pitch), v.pixels + y * v.pitch, bytes);
    return detail::unlock_image(store, face, level);
}

// The common path of the loaders: check the destination, copy raw if possible, otherwise decode,
// crop, key, resize and encode. A null rectangle means the whole level or the whole view.
// Rectangles exclude their right and bottom edges, so {0, 0, 64, 64} fills a 64 by 64 level, and
// empty or reversed ones are refused.
result_t load_view(detail::image_store_t& store, std::uint32_t face, std::uint32_t level, const rect_t* destination_rect,
                   const image::level_view_t& view, std::uint32_t format, const rect_t* source_rect,
                   std::uint32_t filter, color_t key) {
    if (face >= store.faces || level >= store.levels) return invalid_call;
    const auto& img = store.image(face, level);
    rect_t dr = destination_rect ? *destination_rect : rect_t{0, 0, std::int32_t(img.width), std::int32_t(img.height)};
    if (dr.left < 0 || dr.top < 0 || dr.right > std::int32_t(img.width) || dr.bottom > std::int32_t(img.height) ||
        dr.left >= dr.right || dr.top >= dr.bottom)
        return invalid_call;
    const bool whole = !destination_rect && !source_rect && view.width == img.width && view.height == img.height;
    // A colour key rules the raw copy out even when format and size match, because the pixels have
    // to be decoded to be compared.
    if (whole && format == store.format && !key) return copy_raw(store, face, level, view);
    if (find_format(store.format)->block) return invalid_call;  // block formats are filled only as they are
    rgba_t src;
    if (!decode_view(view, format, src)) return invalid_call;
    if (source_rect) {
        const rect_t& s = *source_rect;
        if (s.left < 0 || s.top < 0 || s.right > std::int32_t(src.width) || s.bottom > std::int32_t(src.height) ||
            s.left >= s.right || s.top >= s.bottom)
            return invalid_call;
        src = crop(src, s);
    }
    // Keying comes before resizing: a filter would blend the key colour into its neighbours, and
    // the mixed pixels would no longer match the key.
    apply_color_key(src, key);
    const rgba_t out = resize(src, std::uint32_t(dr.right - dr.left), std::uint32_t(dr.bottom - dr.top), filter);
    return write_rect(store, face, level, dr, out);
}

// Fills levels 1 and on from the level above each.
result_t make_mips(detail::image_store_t& store, std::uint32_t face, std::uint32_t from, std::uint32_t mip_filter) {
    // `from` must be at least 1, since each level is made from l - 1; both callers have filled
    // level 0 by then. A level written in one round is the source of the next, and with `from` at
    // or past the level count nothing is done.
    for (std::uint32_t l = from; l < store.levels; ++l) {
        const auto& above = store.image(face, l - 1);
        locked_rect_t locked;
        if (result_t r = detail::lock_image(store, face, l - 1, locked, nullptr, lock::readonly); r != ok) return r;
        const image::level_view_t v{above.width, above.height, std::size_t(locked.pitch),
                                    static_cast<const std::uint8_t*>(locked.bits)};
        rgba_t src;
        const bool decoded = decode_view(v, store.format, src);
        // `src` holds its own decoded pixels, so the level above is released before the result is
        // tested and before the next level is locked.
        detail::unlock_image(store, face, l - 1);
        if (!decoded) return invalid_call;
        const auto& img = store.image(face, l);
        // Without a filter, resize would only cut out the top left corner of the level above, so
        // the box filter takes its place.
        const rgba_t out = resize(src, img.width, img.height, mip_filter == load::filter_none ? load::filter_box : mip_filter);
        if (result_t r = write_rect(store, face, l, {0, 0, std::int32_t(img.width), std::int32_t(img.height)}, out); r != ok)
            return r;
    }
    return ok;
}

// Gives the requested format if the device takes it for this resource type, otherwise a8r8g8b8. Of
// the usage only the render target bit is asked about. After a fallback the store's format differs
// from the picture's, so load_view converts instead of copying raw.
std::uint32_t texture_format_for(device_t& device, std::uint32_t format, std::uint32_t usage_, std::uint32_t type) {
    if (device.check_device_format(usage_ & usage::rendertarget, type, format) == ok) return format;
    return fmt::a8r8g8b8;
}

}  // namespace

result_t load_surface_from_picture(surface_t& destination, const rect_t* destination_rect, const image::picture_t& picture,
                                   const rect_t* source_rect, std::uint32_t filter, color_t color_key) {
    // Only the first face and its top level are read, whatever else the picture holds.
    return load_view(core_t::store_of(destination), core_t::face_of(destination), core_t::level_of(destination),
                     destination_rect, picture.image(0, 0), picture.format, source_rect, filter, color_key);
}

result_t load_surface_from_surface(surface_t& destination, const rect_t* destination_rect, surface_t& source,
                                   const rect_t* source_rect, std::uint32_t filter, color_t color_key) {
    auto& s = core_t::store_of(source);
    locked_rect_t locked;
    if (result_t r = detail::lock_image(s, core_t::face_of(source), core_t::level_of(source), locked, nullptr, lock::readonly);
        r != ok)
        return r;
    const auto& img = s.image(core_t::face_of(source), core_t::level_of(source));
    // Decode under the lock, then let go before writing (source and
    // destination may share a texture).
    image::picture_t copy = image::picture_t::make(img.width, img.height, s.format);
    // Only the stored bytes are copied here, and the decoding happens later in load_view. The copy
    // keeps the source's format, so an unscaled load between surfaces of one format, block formats
    // included, can still go the raw way.
    for (std::uint32_t y = 0; y < row_count(s.format, img.height); ++y)
        std::memcpy(copy.pixels.data() + y * copy.pitch, static_cast<const std::uint8_t*>(locked.bits) + std::size_t(y) * std::size_t(locked.pitch), copy.pitch);
    detail::unlock_image(s, core_t::face_of(source), core_t::level_of(source));
    return load_surface_from_picture(destination, destination_rect, copy, source_rect, filter, color_key);
}

result_t create_texture_from_picture(device_t& device, const image::picture_t& picture, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t levels, std::uint32_t usage_,
                                     std::uint32_t format, std::uint32_t pool_, std::uint32_t filter,
                                     std::uint32_t mip_filter, color_t color_key, std::shared_ptr<texture_t>& out) {
    // `out` is emptied first and set only at the very end, so a failure at any step leaves the
    // caller with null and not with a half-filled texture.
    out.reset();
    if (!picture.width || !picture.height || picture.pixels.empty()) return invalid_call;
    if (width == 0 || width == load::default_size || width == load::default_nonpow2) width = picture.width;
    if (height == 0 || height == load::default_size || height == load::default_nonpow2) height = picture.height;
    // The level count is left to create_texture, and the loops below read the actual number from
    // the store.
    if (levels == load::default_size) levels = 0;
    if (format == fmt::unknown) format = picture.format;
    // Comes after the picture's own format has been filled in, so that one too is checked against
    // the device.
    format = texture_format_for(device, format, usage_, rtype::texture);
    std::shared_ptr<texture_t> t;
    if (result_t r = device.create_texture(width, height, levels, usage_, format, pool_, t); r != ok) return r;
    auto& store = core_t::store_of(*t);
    // Levels the file brings along are used as they are when they fit.
    std::uint32_t filled = 0;
    while (filled < store.levels && filled < picture.levels) {
        const image::level_view_t v = picture.image(0, filled);
        if (v.width != store.image(0, filled).width || v.height != store.image(0, filled).height) break;
        // Level 0 may be converted or keyed, but further levels are taken only as raw copies.
        // Otherwise they are made from the finished level 0, which already carries the conversion
        // and the key.
        if (filled > 0 && (picture.format != store.format || color_key)) break;
        if (result_t r = load_view(store, 0, filled, nullptr, v, picture.format, nullptr, filter, color_key); r != ok) return r;
        ++filled;
    }
    // The sizes differ, as with a 100 by 100 picture for a 128 by 128 texture: the top level is
    // resized, and the picture's smaller levels are not used.
    if (filled == 0) {
        if (result_t r = load_view(store, 0, 0, nullptr, picture.image(0, 0), picture.format, nullptr, filter, color_key); r != ok)
            return r;
        filled = 1;
    }
    // Continues where the picture stopped. If it brought 256, 128 and 64, `filled` is 3 and the 32
    // level is made from the 64 one.
    if (result_t r = make_mips(store, 0, filled, mip_filter); r != ok) return r;
    out = std::move(t);
    return ok;
}

// Works like create_texture_from_picture, once for each of the six faces, with one edge length for
// both directions and no colour key. Pictures that aren't cubes are refused.
result_t create_cube_texture_from_picture(device_t& device, const image::picture_t& picture, std::uint32_t edge,
                                          std::uint32_t levels, std::uint32_t usage_, std::uint32_t format,
                                          std::uint32_t pool_, std::uint32_t filter, std::uint32_t mip_filter,
                                          std::shared_ptr<texture_t>& out) {
    out.reset();
    if (!picture.is_cube() || picture.pixels.empty()) return invalid_call;
    if (edge == 0 || edge == load::default_size || edge == load::default_nonpow2) edge = picture.width;
    if (levels == load::default_size) levels = 0;
    if (format == fmt::unknown) format = picture.format;
    format = texture_format_for(device, format, usage_, rtype::cubetexture);
    std::shared_ptr<texture_t> t;
    if (result_t r = device.create_cube_texture(edge, levels, usage_, format, pool_, t); r != ok) return r;
    auto& store = core_t::store_of(*t);
    for (std::uint32_t face = 0; face < 6; ++face) {
        // Counted anew for each face, so every face gets its own top level and its own chain of
        // smaller ones.
        std::uint32_t filled = 0;
        while (filled < store.levels && filled < picture.levels) {
            const image::level_view_t v = picture.image(face, filled);
            if (v.width != store.image(face, filled).width) break;
            if (filled > 0 && picture.format != store.format) break;
            if (result_t r = load_view(store, face, filled, nullptr, v, picture.format, nullptr, filter, 0); r != ok) return r;
            ++filled;
        }
        if (filled == 0) {
            if (result_t r = load_view(store, face, 0, nullptr, picture.image(face, 0), picture.format, nullptr, filter, 0); r != ok)
                return r;
            filled = 1;
        }
        if (result_t r = make_mips(store, face, filled, mip_filter); r != ok) return r;
    }
    out = std::move(t);
    return ok;
}

// Reads a surface, or a rectangle of it, into a new a8r8g8b8 picture whatever the surface's
// format. Block formats are refused.
result_t read_surface(surface_t& surface, const rect_t* rect, image::picture_t& out) {
    auto& s = core_t::store_of(surface);
    const std::uint32_t face = core_t::face_of(surface), level = core_t::level_of(surface);
    const auto& img = s.image(face, level);
    const rect_t r = rect ? *rect : rect_t{0, 0, std::int32_t(img.width), std::int32_t(img.height)};
    if (find_format(s.format)->block) return invalid_call;
    locked_rect_t locked;
    // The rectangle isn't checked here but handed to lock_image, and its size is used only once
    // the lock has succeeded. Until then `out` is untouched.
    if (result_t res = detail::lock_image(s, face, level, locked, &r, lock::readonly); res != ok) return res;
    const std::uint32_t w = std::uint32_t(r.right - r.left), h = std::uint32_t(r.bottom - r.top);
    out = image::picture_t::make(w, h, fmt::a8r8g8b8);
    // One row of RGBA8 as the step between the two formats, reused for each row.
    std::vector<std::uint8_t> rgba(std::size_t(w) * 4);
    bool fine = true;
    for (std::uint32_t y = 0; y < h && fine; ++y) {
        fine = decode_row(s.format, static_cast<const std::uint8_t*>(locked.bits) + std::size_t(y) * std::size_t(locked.pitch), rgba.data(), w);
        // A row that failed to decode is not encoded, and the loop then ends. `out` keeps the rows
        // done so far, so its content counts only when the result is ok.
        fine = fine && encode_row(fmt::a8r8g8b8, rgba.data(), out.pixels.data() + y * out.pitch, w);
    }
    detail::unlock_image(s, face, level);
    return fine ? ok : invalid_call;
}

}  // namespace platform::gpu
