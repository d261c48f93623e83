// The GPU layer: the part of the Direct3D 9 device model the game draws
// with, over an OpenGL 3.3 core context.
//
// What the game uses, and so what this layer gives:
// - Vertex formats by their bits: pre-transformed XYZRHW|DIFFUSE (0x44),
//   |TEX1 (0x144), |TEX2 (0x244); untransformed XYZ with NORMAL, DIFFUSE,
//   SPECULAR and up to eight texture coordinate sets (any of 1 to 4 floats).
//   Vertex and index buffers (16- and 32-bit indices) with lock and unlock,
//   drawing from buffers and from user memory (DrawPrimitive,
//   DrawIndexedPrimitive, DrawPrimitiveUP, DrawIndexedPrimitiveUP); point,
//   line list and strip, triangle list, strip and fan.
// - Vertex declarations in one stream, drawn through the same fixed-function
//   path: position (or pre-transformed position), normal, two colours,
//   point size and texture coordinates at any offsets; tangents and
//   binormals reach shader programs only, blend data is skipped.
// - Render states: ZENABLE, ZWRITEENABLE, ZFUNC, DEPTHBIAS,
//   SLOPESCALEDEPTHBIAS, FILLMODE, SHADEMODE, CULLMODE, ALPHATESTENABLE,
//   ALPHAREF, ALPHAFUNC, ALPHABLENDENABLE, SRCBLEND, DESTBLEND, BLENDOP,
//   SEPARATEALPHABLENDENABLE, SRCBLENDALPHA, DESTBLENDALPHA, BLENDOPALPHA,
//   BLENDFACTOR, TEXTUREFACTOR, FOGENABLE, FOGCOLOR, FOGTABLEMODE,
//   FOGVERTEXMODE, FOGSTART, FOGEND, FOGDENSITY, RANGEFOGENABLE, STENCIL*
//   (with two-sided stencil), LIGHTING, AMBIENT, SPECULARENABLE, COLORVERTEX,
//   LOCALVIEWER, NORMALIZENORMALS, the four material sources,
//   COLORWRITEENABLE, SCISSORTESTENABLE, CLIPPLANEENABLE, POINTSIZE and
//   point sprites. Every other render state number is kept and answered but
//   draws nothing different.
// - Texture stage states COLOROP, COLORARG0/1/2, ALPHAOP, ALPHAARG0/1/2,
//   RESULTARG, CONSTANT, TEXCOORDINDEX (with the camera-space generators) and
//   TEXTURETRANSFORMFLAGS (COUNT1..4, PROJECTED) with the texture transforms.
//   Operations: every one but the bump-mapping pair and PREMODULATE, which
//   pass the current colour on. Arguments DIFFUSE, CURRENT, TEXTURE,
//   TFACTOR, SPECULAR, TEMP, CONSTANT with COMPLEMENT and ALPHAREPLICATE.
// - Sampler states ADDRESSU/V/W, BORDERCOLOR, MAGFILTER, MINFILTER,
//   MIPFILTER, MIPMAPLODBIAS, MAXMIPLEVEL, MAXANISOTROPY.
// - Transforms WORLD, VIEW, PROJECTION, TEXTURE0..7; eight lights
//   (directional, point, spot) with LightEnable, the material, clip planes,
//   viewports with min and max z, the scissor rectangle.
// - Textures (2D and cube, mip levels) in DEFAULT, MANAGED and SYSTEMMEM
//   pools in the formats A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5,
//   A4R4G4B4, A8, L8, A8L8, A4L4, R8G8B8, A8B8G8R8, A2B10G10R10, R16F, R32F,
//   A16B16G16R16F, DXT1 to DXT5 (decoded where they are used), with the
//   depth formats D16, D15S1, D24S8, D24X8, D24X4S4, D24FS8, D32;
//   LockRect with pitch, render targets, depth-stencil and offscreen plain
//   surfaces, SetRenderTarget, SetDepthStencilSurface, StretchRect (point
//   or linear), UpdateTexture, UpdateSurface, GetRenderTargetData,
//   ColorFill, Clear with rectangles (target, z, stencil), GetBackBuffer,
//   Present, CheckDeviceFormat, the capabilities, TestCooperativeLevel and
//   Reset; the picture helpers that fill surfaces from decoded pictures.
//
// Threads: everything that calls OpenGL runs on the thread that owns the
// context (the main thread). Creating textures, vertex and index buffers of
// every pool, and locking them, is safe from any thread: the OpenGL side
// follows at their next use on the main thread. Render targets and
// depth-stencil surfaces are made on the main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu_format.h"
#include "platform/math.h"

namespace platform::image {
struct picture_t;
}

namespace platform::gpu {

// Result codes: negative is failure. The values are those the game logs.
using result_t = std::int32_t;
constexpr result_t ok = 0;
constexpr result_t s_false = 1;
constexpr result_t e_fail = result_t(0x80004005u);
constexpr result_t e_invalidarg = result_t(0x80070057u);
constexpr result_t e_outofmemory = result_t(0x8007000Eu);
constexpr result_t e_notimpl = result_t(0x80004001u);
constexpr result_t invalid_call = result_t(0x8876086Cu);
constexpr result_t device_lost = result_t(0x88760868u);
constexpr result_t device_not_reset = result_t(0x88760869u);
constexpr result_t not_available = result_t(0x8876086Au);
constexpr result_t not_found = result_t(0x88760866u);
constexpr result_t more_data = result_t(0x88760867u);
constexpr result_t out_of_video_memory = result_t(0x8876017Cu);
constexpr result_t wrong_texture_format = result_t(0x88760818u);
constexpr result_t unsupported_color_operation = result_t(0x88760819u);
constexpr result_t driver_internal_error = result_t(0x88760827u);
inline bool failed(result_t r) { return r < 0; }

namespace rs {  // render states
constexpr std::uint32_t zenable = 7, fillmode = 8, shademode = 9, zwriteenable = 14, alphatestenable = 15,
                        lastpixel = 16, srcblend = 19, destblend = 20, cullmode = 22, zfunc = 23, alpharef = 24,
                        alphafunc = 25, ditherenable = 26, alphablendenable = 27, fogenable = 28,
                        specularenable = 29, fogcolor = 34, fogtablemode = 35, fogstart = 36, fogend = 37,
                        fogdensity = 38, rangefogenable = 48, stencilenable = 52, stencilfail = 53,
                        stencilzfail = 54, stencilpass = 55, stencilfunc = 56, stencilref = 57, stencilmask = 58,
                        stencilwritemask = 59, texturefactor = 60, wrap0 = 128, clipping = 136, lighting = 137,
                        ambient = 139, fogvertexmode = 140, colorvertex = 141, localviewer = 142,
                        normalizenormals = 143, diffusematerialsource = 145, specularmaterialsource = 146,
                        ambientmaterialsource = 147, emissivematerialsource = 148, vertexblend = 151,
                        clipplaneenable = 152, pointsize = 154, pointsize_min = 155, pointspriteenable = 156,
                        pointscaleenable = 157, pointscale_a = 158, pointscale_b = 159, pointscale_c = 160,
                        multisampleantialias = 161, multisamplemask = 162, patchedgestyle = 163,
                        debugmonitortoken = 165, pointsize_max = 166, indexedvertexblendenable = 167,
                        colorwriteenable = 168, tweenfactor = 170, blendop = 171, positiondegree = 172,
                        normaldegree = 173, scissortestenable = 174, slopescaledepthbias = 175,
                        antialiasedlineenable = 176, twosidedstencilmode = 185, ccw_stencilfail = 186,
                        ccw_stencilzfail = 187, ccw_stencilpass = 188, ccw_stencilfunc = 189,
                        colorwriteenable1 = 190, colorwriteenable2 = 191, colorwriteenable3 = 192,
                        blendfactor = 193, srgbwriteenable = 194, depthbias = 195, separatealphablendenable = 206,
                        srcblendalpha = 207, destblendalpha = 208, blendopalpha = 209;
constexpr std::uint32_t count = 256;  // numbers below this are kept
}  // namespace rs

namespace tss {  // texture stage states
constexpr std::uint32_t colorop = 1, colorarg1 = 2, colorarg2 = 3, alphaop = 4, alphaarg1 = 5, alphaarg2 = 6,
                        bumpenvmat00 = 7, bumpenvmat01 = 8, bumpenvmat10 = 9, bumpenvmat11 = 10,
                        texcoordindex = 11, bumpenvlscale = 22, bumpenvloffset = 23, texturetransformflags = 24,
                        colorarg0 = 26, alphaarg0 = 27, resultarg = 28, constant = 32;
constexpr std::uint32_t count = 33;
constexpr std::uint32_t stages = 8;
}  // namespace tss

namespace samp {  // sampler states
constexpr std::uint32_t addressu = 1, addressv = 2, addressw = 3, bordercolor = 4, magfilter = 5, minfilter = 6,
                        mipfilter = 7, mipmaplodbias = 8, maxmiplevel = 9, maxanisotropy = 10, srgbtexture = 11,
                        elementindex = 12, dmapoffset = 13;
constexpr std::uint32_t count = 14;
constexpr std::uint32_t samplers = 16;
}  // namespace samp

namespace top {  // texture stage operations
constexpr std::uint32_t disable = 1, selectarg1 = 2, selectarg2 = 3, modulate = 4, modulate2x = 5, modulate4x = 6,
                        add = 7, addsigned = 8, addsigned2x = 9, subtract = 10, addsmooth = 11,
                        blenddiffusealpha = 12, blendtexturealpha = 13, blendfactoralpha = 14,
                        blendtexturealphapm = 15, blendcurrentalpha = 16, premodulate = 17,
                        modulatealpha_addcolor = 18, modulatecolor_addalpha = 19, modulateinvalpha_addcolor = 20,
                        modulateinvcolor_addalpha = 21, bumpenvmap = 22, bumpenvmapluminance = 23,
                        dotproduct3 = 24, multiplyadd = 25, lerp = 26;
}
namespace ta {  // texture stage arguments
constexpr std::uint32_t selectmask = 0x0f, diffuse = 0, current = 1, texture = 2, tfactor = 3, specular = 4,
                        temp = 5, constant = 6, complement = 0x10, alphareplicate = 0x20;
}
namespace tci {  // texture coordinate index generators
constexpr std::uint32_t passthru = 0, cameraspacenormal = 0x10000, cameraspaceposition = 0x20000,
                        cameraspacereflectionvector = 0x30000, spheremap = 0x40000;
}
namespace ttff {  // texture transform flags
constexpr std::uint32_t disable = 0, count1 = 1, count2 = 2, count3 = 3, count4 = 4, projected = 256;
}
namespace blend {
constexpr std::uint32_t zero = 1, one = 2, srccolor = 3, invsrccolor = 4, srcalpha = 5, invsrcalpha = 6,
                        destalpha = 7, invdestalpha = 8, destcolor = 9, invdestcolor = 10, srcalphasat = 11,
                        bothsrcalpha = 12, bothinvsrcalpha = 13, blendfactor = 14, invblendfactor = 15;
}
namespace blendop {
constexpr std::uint32_t add = 1, subtract = 2, revsubtract = 3, min = 4, max = 5;
}
namespace cmp {
constexpr std::uint32_t never = 1, less = 2, equal = 3, lessequal = 4, greater = 5, notequal = 6, greaterequal = 7,
                        always = 8;
}
namespace stencilop {
constexpr std::uint32_t keep = 1, zero = 2, replace = 3, incrsat = 4, decrsat = 5, invert = 6, incr = 7, decr = 8;
}
namespace cull {
constexpr std::uint32_t none = 1, cw = 2, ccw = 3;
}
namespace fill {
constexpr std::uint32_t point = 1, wireframe = 2, solid = 3;
}
namespace shade {
constexpr std::uint32_t flat = 1, gouraud = 2, phong = 3;
}
namespace zb {
constexpr std::uint32_t false_ = 0, true_ = 1, usew = 2;
}
namespace fog {
constexpr std::uint32_t none = 0, exp = 1, exp2 = 2, linear = 3;
}
namespace mcs {  // material colour sources
constexpr std::uint32_t material = 0, color1 = 1, color2 = 2;
}
namespace colorwrite {
constexpr std::uint32_t red = 1, green = 2, blue = 4, alpha = 8;
}
namespace texf {
constexpr std::uint32_t none = 0, point = 1, linear = 2, anisotropic = 3, pyramidalquad = 6, gaussianquad = 7;
}
namespace taddress {
constexpr std::uint32_t wrap = 1, mirror = 2, clamp = 3, border = 4, mirroronce = 5;
}
namespace fvf {
constexpr std::uint32_t reserved0 = 0x1, position_mask = 0x400E, xyz = 0x2, xyzrhw = 0x4, xyzb1 = 0x6, xyzb2 = 0x8,
                        xyzb3 = 0xa, xyzb4 = 0xc, xyzb5 = 0xe, xyzw = 0x4002, normal = 0x10, psize = 0x20,
                        diffuse = 0x40, specular = 0x80, texcount_mask = 0xf00, texcount_shift = 8, tex0 = 0x000,
                        tex1 = 0x100, tex2 = 0x200, tex3 = 0x300, tex4 = 0x400, tex5 = 0x500, tex6 = 0x600,
                        tex7 = 0x700, tex8 = 0x800, lastbeta_ubyte4 = 0x1000, lastbeta_d3dcolor = 0x8000,
                        reserved2 = 0x6000;
// Size code of texture coordinate set `set` (bits 16 + 2 * set).
constexpr std::uint32_t texcoordsize1(int set) { return 3u << (set * 2 + 16); }
constexpr std::uint32_t texcoordsize2(int) { return 0; }
constexpr std::uint32_t texcoordsize3(int set) { return 1u << (set * 2 + 16); }
constexpr std::uint32_t texcoordsize4(int set) { return 2u << (set * 2 + 16); }
}  // namespace fvf
// Vertex declarations: each element names where one input of the vertex
// lies (stream and byte offset), its data type and its meaning (usage and
// usage index). A declaration ends with decl_end().
struct vertex_element_t {
    std::uint16_t stream = 0, offset = 0;
    std::uint8_t type = 0, method = 0, usage = 0, usage_index = 0;
};
namespace decltype_ {
constexpr std::uint8_t float1 = 0, float2 = 1, float3 = 2, float4 = 3, d3dcolor = 4, ubyte4 = 5, short2 = 6,
                       short4 = 7, ubyte4n = 8, short2n = 9, short4n = 10, ushort2n = 11, ushort4n = 12, udec3 = 13,
                       dec3n = 14, float16_2 = 15, float16_4 = 16, unused = 17;
}
namespace declmethod {
constexpr std::uint8_t default_ = 0;
}
namespace declusage {
constexpr std::uint8_t position = 0, blendweight = 1, blendindices = 2, normal = 3, psize = 4, texcoord = 5,
                       tangent = 6, binormal = 7, tessfactor = 8, positiont = 9, color = 10, fog = 11, depth = 12,
                       sample = 13;
}
// Longest declaration, the end element included.
constexpr std::size_t max_decl_length = 65;
constexpr vertex_element_t decl_end() { return {0xFF, 0, decltype_::unused, 0, 0, 0}; }
inline bool is_decl_end(const vertex_element_t& e) { return e.stream == 0xFF && e.type == decltype_::unused; }
// Bytes of one element of that type; 0 for unused or unknown types.
std::uint32_t decl_type_size(std::uint8_t type);
// Bytes of one vertex of the format; 0 when the bits name no valid format.
std::uint32_t fvf_vertex_size(std::uint32_t fvf);
// Bytes of one vertex in `stream`: the end of the furthest element there.
std::uint32_t decl_vertex_size(const vertex_element_t* elements, std::uint32_t stream);
// The declaration equal to the format, end element included (at most
// max_decl_length elements). invalid_call when the bits are not a format.
result_t declaration_from_fvf(std::uint32_t fvf, vertex_element_t* out);
// The format equal to the declaration. invalid_call when the declaration
// has an element no format can express, or its elements are not in the
// order and at the offsets the format would put them.
result_t fvf_from_declaration(const vertex_element_t* elements, std::uint32_t& fvf);

namespace pt {  // primitive types
constexpr std::uint32_t pointlist = 1, linelist = 2, linestrip = 3, trianglelist = 4, trianglestrip = 5,
                        trianglefan = 6;
}
namespace pool {
constexpr std::uint32_t default_ = 0, managed = 1, systemmem = 2, scratch = 3;
}
namespace usage {
constexpr std::uint32_t rendertarget = 0x1, depthstencil = 0x2, writeonly = 0x8, softwareprocessing = 0x10,
                        donotclip = 0x20, points = 0x40, dynamic = 0x200, autogenmipmap = 0x400;
}
namespace lock {
constexpr std::uint32_t readonly = 0x10, discard = 0x2000, nooverwrite = 0x1000, nosyslock = 0x800,
                        donotwait = 0x4000, no_dirty_update = 0x8000;
}
namespace clear {
constexpr std::uint32_t target = 1, zbuffer = 2, stencil = 4;
}
namespace ts {  // transform states
constexpr std::uint32_t view = 2, projection = 3, texture0 = 16, texture7 = 23, world = 256, world_last = 511;
}
namespace light_type {
constexpr std::uint32_t point = 1, spot = 2, directional = 3;
}
namespace rtype {  // resource types
constexpr std::uint32_t surface = 1, volume = 2, texture = 3, volumetexture = 4, cubetexture = 5,
                        vertexbuffer = 6, indexbuffer = 7;
}
namespace cube_face {
constexpr std::uint32_t positive_x = 0, negative_x = 1, positive_y = 2, negative_y = 3, positive_z = 4,
                        negative_z = 5;
}
namespace swap_effect {
constexpr std::uint32_t discard = 1, flip = 2, copy = 3;
}
namespace present_flag {
constexpr std::uint32_t lockable_backbuffer = 1, discard_depthstencil = 2;
}
namespace present_interval {
constexpr std::uint32_t default_ = 0, one = 1, two = 2, immediate = 0x80000000u;
}
namespace multisample {
constexpr std::uint32_t none = 0, nonmaskable = 1;
}
namespace devtype {
constexpr std::uint32_t hal = 1, ref = 2, sw = 3, nullref = 4;
}
namespace devcaps {  // device capability bits
constexpr std::uint32_t executesystemmemory = 0x10, texturesystemmemory = 0x100, texturevideomemory = 0x200,
                        drawprimtlvertex = 0x400, canrenderafterflip = 0x800, drawprimitives2 = 0x2000,
                        drawprimitives2ex = 0x8000, hwtransformandlight = 0x10000, hwrasterization = 0x80000,
                        puredevice = 0x100000;
}
namespace ptexturecaps {
constexpr std::uint32_t perspective = 0x1, pow2 = 0x2, alpha = 0x4, squareonly = 0x20, projected = 0x400,
                        cubemap = 0x800, mipmap = 0x4000, mipcubemap = 0x10000, nonpow2conditional = 0x100;
}
namespace rastercaps {
constexpr std::uint32_t dither = 0x1, zaniso = 0x20000, fogvertex = 0x80, fogtable = 0x100, mipmaplodbias = 0x2000,
                        zbufferlesshsr = 0x8000, fogrange = 0x10000, anisotropy = 0x20000, wfog = 0x100000,
                        zfog = 0x200000, scissortest = 0x1000000, slopescaledepthbias = 0x2000000,
                        depthbias = 0x4000000;
}
namespace cursorcaps {  // hardware cursor kinds the device offers
constexpr std::uint32_t color = 0x1, lowres = 0x2;
}
namespace caps3 {
constexpr std::uint32_t alpha_fullscreen_flip_or_discard = 0x20, copy_to_vidmem = 0x100, copy_to_systemmem = 0x200;
}
namespace vtxpcaps {
constexpr std::uint32_t texgen = 0x1, materialsource7 = 0x2, directionallights = 0x8, positionallights = 0x10,
                        localviewer = 0x20;
}
namespace ptfiltercaps {
constexpr std::uint32_t minfpoint = 0x100, minflinear = 0x200, minfanisotropic = 0x400, mipfpoint = 0x10000,
                        mipflinear = 0x20000, magfpoint = 0x1000000, magflinear = 0x2000000,
                        magfanisotropic = 0x4000000;
}
namespace pmisccaps {
constexpr std::uint32_t perstageconstant = 0x8000;
}
namespace shader_version {
constexpr std::uint32_t vs(int major, int minor) { return 0xFFFE0000u | std::uint32_t(major) << 8 | std::uint32_t(minor); }
constexpr std::uint32_t ps(int major, int minor) { return 0xFFFF0000u | std::uint32_t(major) << 8 | std::uint32_t(minor); }
}  // namespace shader_version

using color_t = std::uint32_t;  // ARGB, alpha in the top byte

struct color4_t {
    float r = 0, g = 0, b = 0, a = 0;
};
// Vectors, matrices (row vectors, m[row][column]) and viewports are the
// maths layer's own types.
using vector3_t = math::vector3_t;
using matrix_t = math::matrix_t;
struct rect_t {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const rect_t&) const = default;
};
using viewport_t = math::viewport_t;
struct light_t {
    std::uint32_t type = 0;
    color4_t diffuse, specular, ambient;
    vector3_t position, direction;
    float range = 0, falloff = 0, attenuation0 = 0, attenuation1 = 0, attenuation2 = 0, theta = 0, phi = 0;
};
struct material_t {
    color4_t diffuse, ambient, specular, emissive;
    float power = 0;
};
struct surface_desc_t {
    std::uint32_t format = 0, type = 0, usage = 0, pool = 0, multisample_type = 0, multisample_quality = 0, width = 0,
                  height = 0;
};
struct buffer_desc_t {
    std::uint32_t format = 0, type = 0, usage = 0, pool = 0, size = 0, fvf = 0;
};
struct locked_rect_t {
    std::int32_t pitch = 0;
    void* bits = nullptr;
};
struct display_mode_t {
    std::uint32_t width = 0, height = 0, refresh_rate = 0, format = 0;
};
struct present_parameters_t {
    std::uint32_t back_buffer_width = 0, back_buffer_height = 0;  // 0: the window's drawable size
    std::uint32_t back_buffer_format = fmt::x8r8g8b8;
    std::uint32_t back_buffer_count = 1;
    std::uint32_t multisample_type = multisample::none, multisample_quality = 0;
    std::uint32_t swap_effect = swap_effect::discard;
    bool windowed = true;
    bool enable_auto_depth_stencil = true;
    std::uint32_t auto_depth_stencil_format = fmt::d24s8;
    std::uint32_t flags = 0;
    std::uint32_t full_screen_refresh_rate = 0;
    std::uint32_t presentation_interval = present_interval::default_;
};
// What the device can do, read from the OpenGL context.
struct caps_t {
    std::uint32_t device_type = devtype::hal;
    // cursorcaps::color only where the window system makes colour cursors
    // (none under the offscreen driver, so headless runs draw their own).
    std::uint32_t cursor_caps = 0;
    std::uint32_t dev_caps = 0, caps3 = 0, texture_caps = 0, raster_caps = 0, vertex_processing_caps = 0;
    std::uint32_t texture_filter_caps = 0;  // ptfiltercaps bits
    std::uint32_t primitive_misc_caps = 0;  // pmisccaps bits
    std::uint32_t max_texture_width = 0, max_texture_height = 0, max_volume_extent = 0;
    std::uint32_t max_texture_repeat = 0, max_texture_aspect_ratio = 0, max_anisotropy = 1;
    std::uint32_t max_texture_blend_stages = 0, max_simultaneous_textures = 0;
    std::uint32_t max_active_lights = 0, max_user_clip_planes = 0, max_vertex_blend_matrices = 0;
    std::uint32_t max_primitive_count = 0, max_vertex_index = 0, max_streams = 0, max_stream_stride = 0;
    std::uint32_t num_simultaneous_rts = 0;
    float max_point_size = 1;
    std::uint32_t vertex_shader_version = 0, pixel_shader_version = 0;
};
struct adapter_identifier_t {
    std::string driver, description, device_name;
    std::uint64_t driver_version = 0;  // four 16-bit parts, high to low
    std::uint32_t vendor_id = 0, device_id = 0, sub_sys_id = 0, revision = 0, whql_level = 0;
};

namespace detail {
struct core_t;
struct image_store_t;
struct buffer_store_t;
struct vertex_layout_t;
}  // namespace detail

class device_t;
class texture_t;

// A 2D picture on the device: a level (or cube face level) of a texture, a
// render target, a depth-stencil or offscreen plain surface, or the back
// buffer. Holding a level keeps its texture alive.
class surface_t {
public:
    surface_desc_t desc() const;
    // Locks a rectangle (the whole surface when null) for the CPU; `pitch`
    // is the distance between rows in bytes. Render targets are read back
    // once every draw sent before the lock has finished.
    result_t lock_rect(locked_rect_t& out, const rect_t* rect, std::uint32_t flags);
    result_t unlock_rect();
    // The texture this surface is a level of, if any.
    std::shared_ptr<texture_t> container() const;

private:
    friend class device_t;
    friend class texture_t;
    friend struct detail::core_t;
    surface_t() = default;
    std::shared_ptr<detail::image_store_t> store_;
    std::shared_ptr<texture_t> owner_;  // keeps the texture for levels
    std::uint32_t face_ = 0, level_ = 0;
};

// A 2D or cube texture with its mip levels.
class texture_t : public std::enable_shared_from_this<texture_t> {
public:
    bool is_cube() const;
    std::uint32_t level_count() const;
    std::uint32_t format() const;
    std::uint32_t pool() const;
    std::uint32_t usage() const;
    result_t level_desc(std::uint32_t level, surface_desc_t& out) const;
    result_t surface_level(std::uint32_t level, std::shared_ptr<surface_t>& out);
    result_t cube_map_surface(std::uint32_t face, std::uint32_t level, std::shared_ptr<surface_t>& out);
    result_t lock_rect(std::uint32_t level, locked_rect_t& out, const rect_t* rect, std::uint32_t flags);
    result_t unlock_rect(std::uint32_t level);
    result_t lock_rect(std::uint32_t face, std::uint32_t level, locked_rect_t& out, const rect_t* rect,
                       std::uint32_t flags);
    result_t unlock_rect(std::uint32_t face, std::uint32_t level);

private:
    friend class device_t;
    friend struct detail::core_t;
    texture_t() = default;
    std::shared_ptr<detail::image_store_t> store_;
};

// Vertex and index buffers: bytes kept in the buffer's own layout.
class buffer_t {
public:
    buffer_desc_t desc() const;
    // Locks `size` bytes from `offset` (0 and 0: the whole buffer).
    result_t lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags);
    result_t unlock();

protected:
    buffer_t() = default;

private:
    friend struct detail::core_t;
    std::shared_ptr<detail::buffer_store_t> store_;
};

class vertex_buffer_t : public buffer_t {
    friend struct detail::core_t;
    vertex_buffer_t() = default;
};

class index_buffer_t : public buffer_t {
    friend struct detail::core_t;
    index_buffer_t() = default;
};

// A vertex declaration made by the device; its elements never change.
class vertex_declaration_t {
public:
    // The elements, the end element included.
    const std::vector<vertex_element_t>& elements() const { return elements_; }

private:
    friend class device_t;
    friend struct detail::core_t;
    vertex_declaration_t() = default;
    std::vector<vertex_element_t> elements_;
    std::shared_ptr<const detail::vertex_layout_t> layout_;  // what draws read
};

// A linked GLSL program that draws in place of the generated ones while it
// is set on the device (shader effects, platform/effect.h). Its vertex
// inputs are bound by usage at the locations the generated programs use:
//   0 a_position (vec4; w = 1 for three-float positions, pre-transformed
//   positions as given), 1 a_normal, 2 a_diffuse (COLOR0), 3 a_specular
//   (COLOR1), 4 a_psize, 5..12 a_tex0..a_tex7, 13 a_tangent, 14 a_binormal.
// Uniform values are kept here and sent when a draw uses the program, so a
// change between two draws applies to the second. Matrices are sent as the
// game stores them (rows of a row-vector matrix), so in GLSL `m * v` is the
// game's `v × m`. The fragment stage writes `frag_colour`; the device's
// alpha test (ALPHATESTENABLE, ALPHAFUNC, ALPHAREF) discards by its alpha as
// it does for the generated programs, and a sampler without a texture reads
// opaque white as a stage without one does.
class shader_program_t {
public:
    struct uniform_t {
        std::string name;           // without "[0]" for arrays
        std::uint32_t gl_type = 0;  // the OpenGL type enumerator
        std::uint32_t count = 1;    // array length
        std::uint32_t bytes = 0;    // the whole value: floats, or 32-bit ints for int, bool and samplers
        int location = -1;
        int unit = -1;  // texture unit of a sampler
    };
    const std::vector<uniform_t>& uniforms() const { return uniforms_; }
    // Stores a value for an active uniform. False when the program has no
    // active uniform of that name (its code does not use it). A shorter
    // value fills its start; of a longer one, only the elements the code
    // reads (the active array length) are kept.
    bool set_uniform(const std::string& name, const void* data, std::size_t bytes);
    // The texture a sampler uniform reads (null unbinds). False when no
    // active sampler has that name.
    bool set_texture(const std::string& name, std::shared_ptr<texture_t> texture);
    // True when the OpenGL object is gone (its context was lost) and the
    // program must be made again.
    bool lost() const;
    ~shader_program_t();

private:
    friend struct detail::core_t;
    friend class device_t;
    shader_program_t() = default;
    std::weak_ptr<detail::core_t> core_;
    unsigned gl_ = 0;
    std::vector<uniform_t> uniforms_;
    std::vector<std::vector<std::uint8_t>> values_;
    std::vector<std::shared_ptr<texture_t>> textures_;  // by uniform index
    bool dirty_ = true;
    // The device's alpha test, applied to the program's output: where its
    // comparison and reference go, and what was last sent there.
    int alpha_test_ = -1;
    std::int32_t alpha_test_sent_[2] = {-1, -1};
};

// Which get the failure seam is asked about.
enum class get_kind_t {
    render_state, texture_stage_state, sampler_state, transform, texture, stream_source, indices, fvf, light,
    light_enable, material, viewport, scissor_rect, clip_plane, render_target, depth_stencil_surface,
    vertex_declaration
};

// The device: one per window context. Methods mirror the device calls the
// game makes, with the game's numbers; see the list at the top.
class device_t {
public:
    // Takes the window (an SDL_Window*) whose OpenGL 3.3 core context is
    // current on this thread. Null with a readable reason on failure.
    static std::unique_ptr<device_t> create(void* sdl_window, const present_parameters_t& params,
                                            std::string& error);
    ~device_t();
    device_t(const device_t&) = delete;
    device_t& operator=(const device_t&) = delete;

    // Facts about the adapter and the device.
    const caps_t& caps() const;
    const adapter_identifier_t& adapter_identifier() const;
    const present_parameters_t& present_parameters() const;
    display_mode_t display_mode() const;  // the window's display
    // S_OK when the format can be a resource of that type with that usage.
    result_t check_device_format(std::uint32_t usage, std::uint32_t resource_type, std::uint32_t format) const;
    // Texture memory the context reports, or an estimate when it does not.
    std::uint64_t available_texture_mem() const;

    // Lost and reset. While lost, draws do nothing and present fails.
    result_t test_cooperative_level() const;
    // Re-creates the back buffer (new size from `params`), sets every state
    // back to its default, gives default-pool textures and surfaces fresh
    // empty storage, keeps the bytes of vertex and index buffers (remaking
    // only what the GL side holds of them) and keeps managed content.
    result_t reset(const present_parameters_t* params);
    // Test seam: `lost` makes the device lost until `ready_for_reset`.
    enum class loss_t { none, lost, ready_for_reset };
    void simulate_loss(loss_t loss);

    // Frame.
    result_t begin_scene();
    result_t end_scene();
    result_t present();
    result_t clear(std::uint32_t count, const rect_t* rects, std::uint32_t flags, color_t color, float z,
                   std::uint32_t stencil);

    // Resources.
    result_t create_texture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                            std::uint32_t format, std::uint32_t pool, std::shared_ptr<texture_t>& out);
    result_t create_cube_texture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage, std::uint32_t format,
                                 std::uint32_t pool, std::shared_ptr<texture_t>& out);
    result_t create_vertex_buffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf, std::uint32_t pool,
                                  std::shared_ptr<vertex_buffer_t>& out);
    result_t create_index_buffer(std::uint32_t length, std::uint32_t usage, std::uint32_t format, std::uint32_t pool,
                                 std::shared_ptr<index_buffer_t>& out);
    result_t create_render_target(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                  std::uint32_t multisample_type, std::uint32_t multisample_quality, bool lockable,
                                  std::shared_ptr<surface_t>& out);
    result_t create_depth_stencil_surface(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                          std::uint32_t multisample_type, std::uint32_t multisample_quality,
                                          bool discard, std::shared_ptr<surface_t>& out);
    result_t create_offscreen_plain_surface(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                            std::uint32_t pool, std::shared_ptr<surface_t>& out);
    result_t get_back_buffer(std::uint32_t index, std::shared_ptr<surface_t>& out);

    // The hardware cursor: a colour cursor made from an A8R8G8B8 surface
    // with its hot spot, replacing the previous one (invalid_call without
    // cursorcaps::color or in another format), and whether it is shown; the
    // window system moves it with the pointer. show_cursor answers the
    // previous visibility.
    result_t set_cursor_properties(std::uint32_t hot_x, std::uint32_t hot_y, surface_t& bitmap);
    bool show_cursor(bool show);

    // Copies between resources.
    result_t update_texture(texture_t& source, texture_t& destination);
    result_t update_surface(surface_t& source, const rect_t* source_rect, surface_t& destination,
                            const rect_t* destination_rect);  // the point is left/top of the rect
    result_t get_render_target_data(surface_t& render_target, surface_t& destination);
    result_t stretch_rect(surface_t& source, const rect_t* source_rect, surface_t& destination,
                          const rect_t* destination_rect, std::uint32_t filter);
    result_t color_fill(surface_t& surface, const rect_t* rect, color_t color);

    // Render targets and viewport.
    result_t set_render_target(std::uint32_t index, const std::shared_ptr<surface_t>& surface);
    result_t get_render_target(std::uint32_t index, std::shared_ptr<surface_t>& out) const;
    result_t set_depth_stencil_surface(const std::shared_ptr<surface_t>& surface);
    result_t get_depth_stencil_surface(std::shared_ptr<surface_t>& out) const;
    result_t set_viewport(const viewport_t& viewport);
    result_t get_viewport(viewport_t& out) const;
    result_t set_scissor_rect(const rect_t& rect);
    result_t get_scissor_rect(rect_t& out) const;

    // States. Every get answers what the last set wrote.
    result_t set_render_state(std::uint32_t state, std::uint32_t value);
    result_t get_render_state(std::uint32_t state, std::uint32_t& value) const;
    result_t set_texture_stage_state(std::uint32_t stage, std::uint32_t state, std::uint32_t value);
    result_t get_texture_stage_state(std::uint32_t stage, std::uint32_t state, std::uint32_t& value) const;
    result_t set_sampler_state(std::uint32_t sampler, std::uint32_t state, std::uint32_t value);
    result_t get_sampler_state(std::uint32_t sampler, std::uint32_t state, std::uint32_t& value) const;
    result_t set_transform(std::uint32_t state, const matrix_t& matrix);
    result_t get_transform(std::uint32_t state, matrix_t& out) const;
    result_t set_texture(std::uint32_t stage, const std::shared_ptr<texture_t>& texture);
    result_t get_texture(std::uint32_t stage, std::shared_ptr<texture_t>& out) const;
    result_t set_light(std::uint32_t index, const light_t& light);
    result_t get_light(std::uint32_t index, light_t& out) const;
    result_t light_enable(std::uint32_t index, bool enable);
    result_t get_light_enable(std::uint32_t index, bool& out) const;
    result_t set_material(const material_t& material);
    result_t get_material(material_t& out) const;
    result_t set_clip_plane(std::uint32_t index, const float plane[4]);
    result_t get_clip_plane(std::uint32_t index, float plane[4]) const;

    // Vertex input.
    result_t set_fvf(std::uint32_t fvf);
    result_t get_fvf(std::uint32_t& out) const;
    // A declaration from elements ending in decl_end(). invalid_call for an
    // unknown type or usage, a missing end, more than max_decl_length
    // elements or one usage and index given twice. Any thread.
    result_t create_vertex_declaration(const vertex_element_t* elements,
                                       std::shared_ptr<vertex_declaration_t>& out);
    // Setting a declaration replaces the format (get_fvf answers 0), and
    // setting a format replaces the declaration (get_vertex_declaration then
    // answers one made from the format), as on the original device. Draws
    // with a declaration take the same fixed-function path; elements it does
    // not use (tangents, binormals, blend data) are skipped. Null clears the
    // declaration.
    result_t set_vertex_declaration(const std::shared_ptr<vertex_declaration_t>& declaration);
    result_t get_vertex_declaration(std::shared_ptr<vertex_declaration_t>& out);
    result_t set_stream_source(std::uint32_t stream, const std::shared_ptr<vertex_buffer_t>& buffer,
                               std::uint32_t offset, std::uint32_t stride);
    result_t get_stream_source(std::uint32_t stream, std::shared_ptr<vertex_buffer_t>& buffer,
                               std::uint32_t& offset, std::uint32_t& stride) const;
    result_t set_indices(const std::shared_ptr<index_buffer_t>& buffer);
    result_t get_indices(std::shared_ptr<index_buffer_t>& out) const;

    // Shader programs. create_program compiles and links GLSL 3.30 sources;
    // on failure it answers e_fail with the compiler's or linker's text in
    // `log` (the stage named). While a program is set, draws use it with the
    // device's render and sampler states and are sent one by one; null goes
    // back to the generated programs. A reset leaves no program set.
    result_t create_program(const std::string& vertex_source, const std::string& fragment_source,
                            std::shared_ptr<shader_program_t>& out, std::string& log);
    result_t set_program(const std::shared_ptr<shader_program_t>& program);
    std::shared_ptr<shader_program_t> program() const;

    // Drawing.
    result_t draw_primitive(std::uint32_t type, std::uint32_t start_vertex, std::uint32_t primitive_count);
    result_t draw_indexed_primitive(std::uint32_t type, std::int32_t base_vertex, std::uint32_t min_index,
                                    std::uint32_t vertex_count, std::uint32_t start_index,
                                    std::uint32_t primitive_count);
    result_t draw_primitive_up(std::uint32_t type, std::uint32_t primitive_count, const void* vertices,
                               std::uint32_t stride);
    result_t draw_indexed_primitive_up(std::uint32_t type, std::uint32_t min_index, std::uint32_t vertex_count,
                                       std::uint32_t primitive_count, const void* indices,
                                       std::uint32_t index_format, const void* vertices, std::uint32_t stride);

    // Test seam: while set, a get for which `fail` answers true returns
    // invalid_call and leaves its output untouched. `a` and `b` are the
    // get's numbers (stage and state, state, index; 0 when unused).
    using get_failure_t = std::function<bool(get_kind_t kind, std::uint32_t a, std::uint32_t b)>;
    void set_get_failure(get_failure_t fail);
    // Test seam: while set, check_device_format (and so the creation of a
    // texture or surface) answers not_available for a format `refuse`
    // answers true for, as on an adapter without it.
    using format_refusal_t = std::function<bool(std::uint32_t usage, std::uint32_t resource_type, std::uint32_t format)>;
    void set_format_refusal(format_refusal_t refuse);
    // Test seam: the texture caps (ptexturecaps bits) the device reports from
    // now on, as on an adapter limited to power-of-two or square textures.
    // Only what caps() answers changes; textures are made as before.
    void set_texture_caps(std::uint32_t texture_caps);

    // Sends batched draws to OpenGL now (reads of the frame do it too).
    void flush();
    // Counters for tests and benchmarks.
    struct stats_t {
        std::uint64_t draw_calls = 0;     // draws the game made
        std::uint64_t gl_draws = 0;       // draws sent to OpenGL
        std::uint64_t programs_built = 0; // generated shader programs
    };
    stats_t stats() const;
    // Makes this device's context current again (after another context was).
    void make_current();
    // Another user of the context (an overlay drawn with OpenGL) changed its
    // state: every binding and state is set again at the next draw.
    void forget_gl_state();
    // Drawn at each present over the picture the window shows, before it is
    // shown: an overlay that draws with OpenGL itself into the window's own
    // framebuffer (the dialogs over the game), given the drawable size. The
    // device forgets its GL state afterwards. Empty: nothing is drawn.
    using present_overlay_t = std::function<void(int width, int height)>;
    void set_present_overlay(present_overlay_t overlay);

private:
    device_t();
    friend struct detail::core_t;
    std::shared_ptr<detail::core_t> core_;
};

// False when the process was started with HALVORINE_SKIP_RASTER: draws are
// prepared, checked and counted but nothing is rasterised, cleared or
// copied (runs that look only at what the program does, not at its
// pixels), except between rasterise_frame(true) and rasterise_frame(false):
// the frames an input script shoots are drawn in full.
bool draws_rasterised();
void rasterise_frame(bool on);

// Checks that need no device, answered from what the layer can make, for
// the display settings read before the device exists.
// What every device of this layer can do, without the limits only a context
// tells (sizes, anisotropy: those stay at their defaults).
caps_t adapter_caps();
// S_OK when the format can be a resource of that type with that usage.
result_t check_format(std::uint32_t usage, std::uint32_t resource_type, std::uint32_t format);
// Multisampled targets are not offered: S_OK for none only, with one
// quality level.
result_t check_multisample_type(std::uint32_t surface_format, bool windowed, std::uint32_t multisample_type,
                                std::uint32_t* quality_levels);
// S_OK when the depth format can go with a render target of that format.
result_t check_depth_stencil_match(std::uint32_t adapter_format, std::uint32_t render_target_format,
                                   std::uint32_t depth_stencil_format);

// Picture helpers, as the texture and plane code fills device resources.
namespace load {
// Filters for resizing pictures into surfaces (the game's numbers).
constexpr std::uint32_t filter_none = 1, filter_point = 2, filter_linear = 3, filter_triangle = 4, filter_box = 5,
                        filter_default = 0xFFFFFFFFu;
constexpr std::uint32_t default_size = 0xFFFFFFFFu, default_nonpow2 = 0xFFFFFFFEu;
}  // namespace load

// Copies a picture (or a rectangle of it) into a rectangle of a surface,
// resized with the filter and converted to the surface format. Pixels equal
// to a non-zero colour key become transparent black.
result_t load_surface_from_picture(surface_t& destination, const rect_t* destination_rect,
                                   const image::picture_t& picture, const rect_t* source_rect, std::uint32_t filter,
                                   color_t color_key);
// The same between two surfaces.
result_t load_surface_from_surface(surface_t& destination, const rect_t* destination_rect, surface_t& source,
                                   const rect_t* source_rect, std::uint32_t filter, color_t color_key);
// A texture made from a picture: width, height and levels may be
// load::default_size (the picture's size, all levels); format 0 takes the
// picture's. Level 0 is filled with `filter`, the others with `mip_filter`.
result_t create_texture_from_picture(device_t& device, const image::picture_t& picture, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                                     std::uint32_t format, std::uint32_t pool, std::uint32_t filter,
                                     std::uint32_t mip_filter, color_t color_key, std::shared_ptr<texture_t>& out);
// A cube texture from a picture with six faces (a cube map file).
result_t create_cube_texture_from_picture(device_t& device, const image::picture_t& picture, std::uint32_t edge,
                                          std::uint32_t levels, std::uint32_t usage, std::uint32_t format,
                                          std::uint32_t pool, std::uint32_t filter, std::uint32_t mip_filter,
                                          std::shared_ptr<texture_t>& out);
// Reads a surface (or a rectangle of it) into an RGBA picture, e.g. to save
// a screenshot; a render target's picture holds every draw sent before.
result_t read_surface(surface_t& surface, const rect_t* rect, image::picture_t& out);

}  // namespace platform::gpu
