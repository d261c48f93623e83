// Writes a loaded X file back in the binary and compressed forms, from the
// reader's own tree, so one text fixture gives every form of the same file.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xfile.h"

namespace xfile_writer {

namespace xf = platform::xfile;

// Turns templates and object trees into a stream of two-byte tokens and raw values appended to one
// string. Definitions and objects are written in call order, and bytes() returns all that has been
// gathered so far. An object is written by walking its flat data in step with its template, then
// recursing into its children. The width given at construction changes only how real numbers are
// stored, so it must match the width named in the header that to_binary puts in front.
class binary_t {
public:
    explicit binary_t(bool wide) : wide_(wide) {}

    void define(const xf::template_t& t) {
        token(31);
        name(t.name);
        token(10);
        guid(t.id);
        for (const auto& m : t.members) {
            if (m.array) token(52);
            if (m.kind == xf::kind_t::nested) name(m.nested->name);
            else token(keyword(m.kind));
            if (!m.name.empty()) name(m.name);
            for (const auto& d : m.dimensions) {
                token(14);
                // A dimension of 0 or above is an index into this template's members and goes out
                // as that member's name; a negative one means a fixed size, written as a number.
                if (d.member >= 0) name(t.members[static_cast<std::size_t>(d.member)].name);
                else integer(d.size);
                token(15);
            }
            token(20);
        }
        // Open templates get three 18 tokens in brackets, restricted ones their allowed ids with a
        // 19 between neighbours, so two ids give 14, id, 19, id, 15. Any other openness writes
        // nothing here.
        if (t.openness == xf::openness_t::open) {
            token(14);
            for (int i = 0; i < 3; ++i) token(18);
            token(15);
        } else if (t.openness == xf::openness_t::restricted) {
            token(14);
            for (std::size_t i = 0; i < t.allowed.size(); ++i) {
                if (i) token(19);
                guid(t.allowed[i]);
            }
            token(15);
        }
        token(11);
    }

    void object(const xf::object_t& o) {
        name(o.type_template().name);
        if (!o.name().empty()) name(o.name());
        token(10);
        if (o.id()) guid(*o.id());
        const auto data = o.data();
        std::size_t at = 0;
        members(o.type_template(), data.data(), data.size(), at);
        // The members must use up the data exactly; a remainder means template and data disagree
        // about the layout.
        if (at != data.size()) throw std::logic_error("data left over in " + o.name());
        for (std::size_t i = 0; i < o.child_count(); ++i) {
            // A reference goes out as the target's name in brackets, without recursion, so the
            // target's contents are not written a second time.
            if (o.child_is_reference(i)) {
                token(10);
                name(o.child(i).name());
                token(11);
            } else {
                object(o.child(i));
            }
        }
        token(11);
    }

    const std::string& bytes() const { return out_; }

private:
    static std::uint16_t keyword(xf::kind_t k) {
        switch (k) {
        case xf::kind_t::word: return 40;
        case xf::kind_t::dword: return 41;
        case xf::kind_t::float_: return 42;
        case xf::kind_t::double_: return 43;
        case xf::kind_t::char_: return 44;
        case xf::kind_t::uchar: return 45;
        case xf::kind_t::sword: return 46;
        case xf::kind_t::sdword: return 47;
        case xf::kind_t::string: return 49;
        default: return 41;
        }
    }

    // Writes one template's worth of values from data, starting at the shared offset. Nested
    // templates recurse with the same offset, so each call carries on where the last one stopped.
    void members(const xf::template_t& t, const std::uint8_t* data, std::size_t size, std::size_t& at) {
        // Integers read so far, by member index, for later array dimensions. Each call has its own
        // table, so a dimension refers only to an earlier member of the same template: a count of
        // 3 followed by an array sized by it gives three elements.
        std::vector<std::uint32_t> values(t.members.size(), 0);
        for (std::size_t i = 0; i < t.members.size(); ++i) {
            const auto& m = t.members[i];
            std::size_t count = 1;
            // Dimensions multiply, so 4 by 4 gives 16 values; without dimensions the count stays
            // 1.
            for (const auto& d : m.dimensions) count *= d.member >= 0 ? values[static_cast<std::size_t>(d.member)] : d.size;
            if (m.kind == xf::kind_t::nested) {
                for (std::size_t k = 0; k < count; ++k) members(*m.nested, data, size, at);
                continue;
            }
            if (m.kind == xf::kind_t::string) {
                for (std::size_t k = 0; k < count; ++k) {
                    // The view ends at the first zero byte, so the data must hold a terminated
                    // string. The terminator is not written but is stepped over below: "abc" moves
                    // the offset by 4.
                    const std::string_view s(reinterpret_cast<const char*>(data + at));
                    token(2);
                    u32(static_cast<std::uint32_t>(s.size()));
                    out_ += s;
                    token(20);  // the string's terminator: a semicolon token, as exporters write it
                    at += s.size() + 1;
                }
                continue;
            }
            const bool real = m.kind == xf::kind_t::float_ || m.kind == xf::kind_t::double_;
            // Each numeric member becomes one list: token, count, values. A count of 0 still
            // writes the token and the zero.
            token(real ? 7 : 6);
            u32(static_cast<std::uint32_t>(count));
            for (std::size_t k = 0; k < count; ++k) {
                if (real) {
                    double v;
                    if (m.kind == xf::kind_t::float_) {
                        float f;
                        std::memcpy(&f, data + at, 4);
                        v = f;
                        at += 4;
                    } else {
                        std::memcpy(&v, data + at, 8);
                        at += 8;
                    }
                    if (wide_) {
                        out_.append(reinterpret_cast<const char*>(&v), 8);
                    } else {
                        // Going through double loses nothing for a float member, but a double
                        // member is rounded to float in the narrow form.
                        const float f = static_cast<float>(v);
                        out_.append(reinterpret_cast<const char*>(&f), 4);
                    }
                    continue;
                }
                // Must start at zero, since shorter kinds fill only some of its bytes. Each
                // integer is widened to four bytes without sign extension: a 16-bit -1 goes out as
                // 65535.
                std::uint32_t v = 0;
                const std::size_t n = m.kind == xf::kind_t::word || m.kind == xf::kind_t::sword ? 2
                                      : m.kind == xf::kind_t::dword || m.kind == xf::kind_t::sdword ? 4
                                                                                                    : 1;
                std::memcpy(&v, data + at, n);
                at += n;
                values[i] = v;
                u32(v);
            }
        }
        if (at > size) throw std::logic_error("data overrun");
    }

    // Copies the value in the machine's own byte order; on a little-endian one, 31 becomes 1F 00.
    void token(std::uint16_t t) { out_.append(reinterpret_cast<const char*>(&t), 2); }
    void u32(std::uint32_t v) { out_.append(reinterpret_cast<const char*>(&v), 4); }
    void name(std::string_view s) {
        token(1);
        u32(static_cast<std::uint32_t>(s.size()));
        out_ += s;
    }
    void integer(std::uint32_t v) {
        token(3);
        u32(v);
    }
    void guid(const xf::guid_t& g) {
        token(5);
        out_.append(reinterpret_cast<const char*>(&g.data1), 4);
        out_.append(reinterpret_cast<const char*>(&g.data2), 2);
        out_.append(reinterpret_cast<const char*>(&g.data3), 2);
        out_.append(reinterpret_cast<const char*>(g.data4), 8);
    }

    bool wide_;
    std::string out_;
};

// The whole binary file: header, the named templates' definitions, then
// every top-level object.
inline std::string to_binary(const xf::templates_t& templates, const xf::document_t& doc, const std::vector<std::string>& define, bool wide) {
    binary_t b(wide);
    // Names the templates do not hold are skipped silently.
    for (const auto& n : define)
        if (const auto* t = templates.find(n)) b.define(*t);
    for (std::size_t i = 0; i < doc.count(); ++i) b.object(doc.object(i));
    // The header is exactly 16 characters, which compress() relies on when it splits the file.
    return std::string("xof 0303bin ") + (wide ? "0064" : "0032") + b.bytes();
}

// MSZIP form of an uncompressed file: blocks of at most 32 KB, each deflated
// with the block before it as its dictionary.
inline std::string compress(std::string_view file) {
    const std::string_view body = file.substr(16);
    std::string out(file.substr(0, 16));
    out.replace(8, 4, file.substr(8, 4) == "bin " ? "bzip" : "tzip");
    // The stored total counts the 16 header bytes as well as the body.
    const std::uint32_t total = static_cast<std::uint32_t>(file.size());
    out.append(reinterpret_cast<const char*>(&total), 4);
    std::string_view previous;
    // A body of 70000 bytes gives blocks of 32768, 32768 and 4464; an empty body gives none.
    for (std::size_t at = 0; at < body.size(); at += 32768) {
        const std::string_view block = body.substr(at, 32768);
        z_stream z{};
        // Negative window bits select raw deflate, without zlib's header and checksum. Each block
        // is a finished stream of its own.
        if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
        // The dictionary has to be set after the init and before the first deflate call.
        if (!previous.empty()) deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(previous.data()), static_cast<uInt>(previous.size()));
        // Room for the worst case lets the single Z_FINISH call below complete the stream.
        std::string packed(deflateBound(&z, static_cast<uLong>(block.size())), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        z.avail_in = static_cast<uInt>(block.size());
        z.next_out = reinterpret_cast<Bytef*>(packed.data());
        z.avail_out = static_cast<uInt>(packed.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
        packed.resize(z.total_out);
        deflateEnd(&z);
        const std::uint16_t size_out = static_cast<std::uint16_t>(block.size());
        // The packed size includes the two "CK" bytes, while the size before it is that of the
        // unpacked block.
        const std::uint16_t size_in = static_cast<std::uint16_t>(packed.size() + 2);
        out.append(reinterpret_cast<const char*>(&size_out), 2);
        out.append(reinterpret_cast<const char*>(&size_in), 2);
        out += "CK";
        out += packed;
        previous = block;
    }
    return out;
}

}  // namespace xfile_writer
