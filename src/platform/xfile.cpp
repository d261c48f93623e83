/*
 * Reads X files, text or binary, plain or MSZIP-compressed, into objects whose bytes follow the
 * templates. In parse_file, read_header picks the form, inflate_blocks unpacks the body if needed,
 * lexer_t turns it into one token stream for both forms, and parser_t adds templates to the shared
 * templates_t and objects to the document. A template must be registered before anything uses it,
 * while references between objects are resolved after the last token. Errors travel as a thrown
 * failure_t until parse_file turns them into a code and message. Objects point at their templates,
 * so the template set must outlive the documents loaded with it.
 */
#include "platform/xfile.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

namespace platform::xfile {

namespace detail {

// The standard templates, as their text; parsed once per template set.
constexpr std::string_view standard_templates = R"(xof 0303txt 0032
template Header { <3D82AB43-62DA-11cf-AB39-0020AF71E433> WORD major; WORD minor; DWORD flags; }
template Vector { <3D82AB5E-62DA-11cf-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }
template Coords2d { <F6F23F44-7686-11cf-8F52-0040333594A3> FLOAT u; FLOAT v; }
template Matrix4x4 { <F6F23F45-7686-11cf-8F52-0040333594A3> array FLOAT matrix[16]; }
template ColorRGBA { <35FF44E0-6C7C-11cf-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; FLOAT alpha; }
template ColorRGB { <D3E16E81-7835-11cf-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; }
template IndexedColor { <1630B820-7842-11cf-8F52-0040333594A3> DWORD index; ColorRGBA indexColor; }
template Material { <3D82AB4D-62DA-11cf-AB39-0020AF71E433> ColorRGBA faceColor; FLOAT power; ColorRGB specularColor; ColorRGB emissiveColor; [...] }
template TextureFilename { <A42790E1-7810-11cf-8F52-0040333594A3> STRING filename; }
template MeshFace { <3D82AB5F-62DA-11cf-AB39-0020AF71E433> DWORD nFaceVertexIndices; array DWORD faceVertexIndices[nFaceVertexIndices]; }
template MeshTextureCoords { <F6F23F40-7686-11cf-8F52-0040333594A3> DWORD nTextureCoords; array Coords2d textureCoords[nTextureCoords]; }
template MeshNormals { <F6F23F43-7686-11cf-8F52-0040333594A3> DWORD nNormals; array Vector normals[nNormals]; DWORD nFaceNormals; array MeshFace faceNormals[nFaceNormals]; }
template MeshVertexColors { <1630B821-7842-11cf-8F52-0040333594A3> DWORD nVertexColors; array IndexedColor vertexColors[nVertexColors]; }
template MeshMaterialList { <F6F23F42-7686-11cf-8F52-0040333594A3> DWORD nMaterials; DWORD nFaceIndexes; array DWORD faceIndexes[nFaceIndexes]; [Material <3D82AB4D-62DA-11cf-AB39-0020AF71E433>] }
template Mesh { <3D82AB44-62DA-11cf-AB39-0020AF71E433> DWORD nVertices; array Vector vertices[nVertices]; DWORD nFaces; array MeshFace faces[nFaces]; [...] }
template FrameTransformMatrix { <F6F23F41-7686-11cf-8F52-0040333594A3> Matrix4x4 frameMatrix; }
template Frame { <3D82AB46-62DA-11cf-AB39-0020AF71E433> [...] }
template FloatKeys { <10DD46A9-775B-11cf-8F52-0040333594A3> DWORD nValues; array FLOAT values[nValues]; }
template TimedFloatKeys { <F406B180-7B3B-11cf-8F52-0040333594A3> DWORD time; FloatKeys tfkeys; }
template AnimationKey { <10DD46A8-775B-11cf-8F52-0040333594A3> DWORD keyType; DWORD nKeys; array TimedFloatKeys keys[nKeys]; }
template AnimationOptions { <E2BF56C0-840F-11cf-8F52-0040333594A3> DWORD openclosed; DWORD positionquality; }
template Animation { <3D82AB4F-62DA-11cf-AB39-0020AF71E433> [...] }
template AnimationSet { <3D82AB50-62DA-11cf-AB39-0020AF71E433> [Animation <3D82AB4F-62DA-11cf-AB39-0020AF71E433>] }
template XSkinMeshHeader { <3CF169CE-FF7C-44ab-93C0-F78F62D172E2> WORD nMaxSkinWeightsPerVertex; WORD nMaxSkinWeightsPerFace; WORD nBones; }
template SkinWeights { <6F0D123B-BAD2-4167-A0D0-80224F25FABB> STRING transformNodeName; DWORD nWeights; array DWORD vertexIndices[nWeights]; array FLOAT weights[nWeights]; Matrix4x4 matrixOffset; }
template VertexDuplicationIndices { <B8D65549-D7C9-4995-89CF-53A9A8B031E3> DWORD nIndices; DWORD nOriginalVertices; array DWORD indices[nIndices]; }
template AnimTicksPerSecond { <9E415A43-7BA6-4a73-8743-B73D47E88476> DWORD AnimTicksPerSecond; }
template VertexElement { <F752461C-1E23-48f6-B9F8-8350850F336F> DWORD Type; DWORD Method; DWORD Usage; DWORD UsageIndex; }
template DeclData { <BF22E553-292C-4781-9FEA-62BD554BDD93> DWORD nElements; array VertexElement Elements[nElements]; DWORD nDWords; array DWORD data[nDWords]; }
)";

// For GUIDs written in this source. A bad one is a programming error, so it throws
// std::logic_error, which parse_file does not catch, rather than a failure_t that would blame the
// file.
guid_t must(std::string_view text) {
    auto id = parse_guid(text);
    if (!id) throw std::logic_error("bad built-in GUID");
    return *id;
}

// Tokens of both forms. The binary form's keyword tokens arrive as names, so
// one parser serves both.
enum class tok_t : std::uint8_t { end, name, string, integer, real, guid, punct };

// `text` is a view into the file body (or a keyword constant), so whatever outlives the parse must
// copy it. An integer token also carries its value in `real`, which lets a FLOAT member take "1"
// as readily as "1.0".
struct token_t {
    tok_t kind = tok_t::end;
    char punct = 0;
    std::string_view text;  // name or string
    std::uint32_t integer = 0;
    double real = 0;
    guid_t id;
};

// Not derived from std::exception; the handler in parse_file is what catches it, so code that can
// call `fail` has to run beneath parse_file.
struct failure_t {
    result_t code;
    std::string message;
};

// Being [[noreturn]], it lets callers carry on after a failed check without a return of their own.
[[noreturn]] void fail(result_t code, std::string message) { throw failure_t{code, std::move(message)}; }

// A token reader with one token of lookahead. The parser decides on `peek` and consumes with
// `take`; the byte pointer `p_` already stands past a token that was only peeked at.
class lexer_t {
public:
    lexer_t(std::string_view body, bool binary, bool wide_floats) : p_(body.data()), end_(body.data() + body.size()), binary_(binary), wide_(wide_floats) {}

    // Lexes at most once per token: `has_` marks `cur_` as not yet taken. The reference is to
    // `cur_`, so the next token lexed overwrites what it refers to.
    const token_t& peek() {
        if (!has_) {
            cur_ = binary_ ? next_binary() : next_text();
            has_ = true;
        }
        return cur_;
    }
    // Returns a copy, so the token stays valid while later ones are read. At the end of the body
    // it keeps giving `end` tokens.
    token_t take() {
        peek();
        has_ = false;
        ++taken_;
        return cur_;
    }
    // An upper bound on the values still to come: each needs at least one byte.
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_) + list_left_ + (has_ ? 1 : 0); }
    // Tokens consumed so far; read_members compares two readings to see whether an element
    // consumed anything.
    std::size_t taken() const { return taken_; }

private:
    // '<' and '>' are left out because the text form reads them as the brackets of a GUID, handled
    // before this is asked.
    static bool is_punct(char c) {
        switch (c) {
        case '{': case '}': case '[': case ']': case '(': case ')': case ',': case ';': case '.': return true;
        default: return false;
        }
    }

    // Decides the token kind from its first character, in an order that matters: strings and GUIDs
    // first, then punctuation, then numbers, then names.
    token_t next_text() {
        // Loops because blanks and comments can alternate. Control bytes, NUL included, count as
        // blanks; the unsigned cast keeps bytes above 127 from comparing as negative and being
        // skipped too.
        for (;;) {
            while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ') ++p_;
            if (p_ < end_ && (*p_ == '#' || (*p_ == '/' && p_ + 1 < end_ && p_[1] == '/'))) {
                while (p_ < end_ && *p_ != '\n') ++p_;
                continue;
            }
            break;
        }
        token_t t;
        // The default token has kind `end`, so running out of text needs no token of its own.
        if (p_ >= end_) return t;
        const char c = *p_;
        if (c == '"') {
            // A string runs to the next quote with no escapes, so the backslashes of a path such
            // as "tex\wall.bmp" stay as written.
            const char* start = ++p_;
            while (p_ < end_ && *p_ != '"') ++p_;
            if (p_ >= end_) fail(ferr_parseerror, "a string runs to the end of the file");
            t.kind = tok_t::string;
            t.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
            ++p_;
            return t;
        }
        if (c == '<') {
            // The search is bounded by the end of the body, and parse_guid gets just what lies
            // between the brackets, so blanks inside them make the GUID malformed.
            const char* close = static_cast<const char*>(std::memchr(p_, '>', static_cast<std::size_t>(end_ - p_)));
            if (!close) fail(ferr_parseerror, "a GUID has no closing '>'");
            auto id = parse_guid(std::string_view(p_ + 1, static_cast<std::size_t>(close - p_ - 1)));
            if (!id) fail(ferr_parseerror, "a GUID is malformed");
            t.kind = tok_t::guid;
            t.id = *id;
            p_ = close + 1;
            return t;
        }
        // A '.' is punctuation in "[...]" but starts a number when a digit follows, as in ".5".
        if (is_punct(c) && !(c == '.' && p_ + 1 < end_ && p_[1] >= '0' && p_[1] <= '9')) {
            t.kind = tok_t::punct;
            t.punct = c;
            ++p_;
            return t;
        }
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
            const char* start = p_;
            bool real = false;
            // Takes the longest run of digits, signs, dots and exponent letters without judging
            // its shape; from_chars below must then consume the whole run. "1-2" is therefore
            // gathered as one run and refused, since the conversion stops at the second sign.
            for (; p_ < end_; ++p_) {
                const char d = *p_;
                if (d >= '0' && d <= '9') continue;
                if (d == '.' || d == 'e' || d == 'E') real = true;
                else if (d != '-' && d != '+') break;
            }
            // std::from_chars does not accept a leading '+', so it is stepped over.
            const char* first = start + (*start == '+' ? 1 : 0);
            // Only unsigned whole numbers that fit 32 bits become integer tokens. "-5" and
            // "4294967296" fall through to the real conversion below, and read_value then decides
            // whether an integer member may take them.
            if (!real && first < p_ && *first != '-') {
                auto r = std::from_chars(first, p_, t.integer);
                if (r.ec == std::errc() && r.ptr == p_) {
                    t.kind = tok_t::integer;
                    t.real = t.integer;
                    return t;
                }
            }
            auto r = std::from_chars(first, p_, t.real);
            if (r.ec != std::errc() || r.ptr != p_) fail(ferr_parseerror, "a number is malformed: " + std::string(start, p_));
            t.kind = tok_t::real;
            return t;
        }
        // After the first letter or underscore, digits, '-' and '.' belong to the name too, so
        // "Arm.L-01" is one token.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const char* start = p_;
            while (p_ < end_ && (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '_' || *p_ == '-' || *p_ == '.')) ++p_;
            t.kind = tok_t::name;
            t.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
            return t;
        }
        fail(ferr_parseerror, std::string("an unexpected character '") + c + "'");
    }

    // Copies through memcpy because `p_` may stand at any byte offset and need not be aligned for
    // a 32-bit read.
    std::uint32_t u32() {
        if (end_ - p_ < 4) fail(ferr_parseerror, "the binary data ends inside a token");
        std::uint32_t v;
        std::memcpy(&v, p_, 4);
        p_ += 4;
        return v;
    }
    // The length comes from the file, so it is compared with the bytes left before `p_` moves. The
    // result is a view, not a copy.
    std::string_view chars(std::uint32_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n) fail(ferr_parseerror, "the binary data ends inside a name or string");
        std::string_view s(p_, n);
        p_ += n;
        return s;
    }

    // Gives the same tokens as next_text. Values of an open list come first: a list token in the
    // file is handed out as separate numbers, one per call, so the parser never sees that a list
    // was there.
    token_t next_binary() {
        token_t t;
        if (list_left_ > 0) {
            --list_left_;
            if (list_floats_) {
                t.kind = tok_t::real;
                // The header's float size matters in this branch and in the list's length check;
                // text numbers are parsed as doubles whichever size the header states.
                if (wide_) {
                    if (end_ - p_ < 8) fail(ferr_parseerror, "the binary data ends inside a float list");
                    std::memcpy(&t.real, p_, 8);
                    p_ += 8;
                } else {
                    float f;
                    std::uint32_t bits = u32();
                    std::memcpy(&f, &bits, 4);
                    t.real = f;
                }
            } else {
                t.kind = tok_t::integer;
                t.integer = u32();
                t.real = t.integer;
            }
            return t;
        }
        // No bytes left is a regular end; a single stray byte is half a token code and an error.
        if (end_ - p_ < 2) {
            if (p_ != end_) fail(ferr_parseerror, "the binary data ends inside a token");
            return t;
        }
        std::uint16_t code;
        std::memcpy(&code, p_, 2);
        p_ += 2;
        static constexpr std::string_view keywords[] = {"WORD", "DWORD", "FLOAT", "DOUBLE", "CHAR", "UCHAR", "SWORD", "SDWORD", "void", "STRING", "UNICODE", "CSTRING", "array"};
        // Indexed by token code minus 10, so the order is part of the format: code 10 gives '{',
        // code 15 gives ']' and code 20 gives ';'. `keywords` above works alike from code 40,
        // "WORD", to code 52, "array".
        static constexpr char puncts[] = "{}()[]<>.,;";
        switch (code) {
        case 1:
            t.kind = tok_t::name;
            t.text = chars(u32());
            return t;
        case 2:
            // The string's terminator follows as a token of its own (a comma
            // or semicolon, two bytes like every token), read as a separator.
            t.kind = tok_t::string;
            t.text = chars(u32());
            return t;
        case 3:
            t.kind = tok_t::integer;
            t.integer = u32();
            t.real = t.integer;
            return t;
        case 5: {
            t.kind = tok_t::guid;
            if (end_ - p_ < 16) fail(ferr_parseerror, "the binary data ends inside a GUID");
            // Copied field by field, so the 16 bytes in the file do not depend on how guid_t is
            // laid out in memory.
            std::memcpy(&t.id.data1, p_, 4);
            std::memcpy(&t.id.data2, p_ + 4, 2);
            std::memcpy(&t.id.data3, p_ + 6, 2);
            std::memcpy(t.id.data4, p_ + 8, 8);
            p_ += 16;
            return t;
        }
        case 6:
        case 7: {
            const std::uint32_t n = u32();
            // Dividing the bytes left, rather than multiplying `n`, cannot overflow. With 500
            // bytes left and 8-byte floats the limit is 500 / 8 = 62 values, so a list claiming
            // 100 is refused before anything is sized by it.
            const std::size_t each = code == 7 && wide_ ? 8 : 4;
            if (n > static_cast<std::size_t>(end_ - p_) / each) fail(ferr_badarraysize, "a list holds more values than the file");
            list_left_ = n;
            list_floats_ = code == 7;
            return next_binary();
        }
        // Turned into a name so that parser_t::run recognises a template by the same comparison in
        // both forms.
        case 31:
            t.kind = tok_t::name;
            t.text = "template";
            return t;
        default:
            if (code >= 10 && code <= 20) {
                t.kind = tok_t::punct;
                t.punct = puncts[code - 10];
                return t;
            }
            if (code >= 40 && code <= 52) {
                t.kind = tok_t::name;
                t.text = keywords[code - 40];
                return t;
            }
            fail(ferr_parseerror, "an unknown binary token " + std::to_string(code));
        }
    }

    // Next unread byte; it never passes `end_`, since the lexer compares against `end_` before
    // reading or moving.
    const char* p_;
    const char* end_;
    bool binary_;
    bool wide_;
    bool has_ = false;
    token_t cur_;
    std::size_t taken_ = 0;
    // Values of the current binary list not yet handed out. While it is above zero the bytes at
    // `p_` are raw values, not token codes.
    std::uint32_t list_left_ = 0;
    bool list_floats_ = false;
};

struct header_t {
    bool binary = false;
    bool compressed = false;
    bool wide = false;
};

// Checks the fixed 16 bytes: "xof ", four of version, four of format, four of float size. "xof
// 0303bzip0032" thus gives binary and compressed with 32-bit floats. parse_file relies on the
// length check here when it cuts the header off.
header_t read_header(std::span<const std::uint8_t> file) {
    if (file.size() < 16 || std::memcmp(file.data(), "xof ", 4) != 0) fail(ferr_badfiletype, "the file does not begin with an X file header");
    const std::string_view h(reinterpret_cast<const char*>(file.data()), 16);
    if (h.substr(4, 4) != "0302" && h.substr(4, 4) != "0303") fail(ferr_badfileversion, "the X file version " + std::string(h.substr(4, 4)) + " is not supported");
    header_t out;
    const std::string_view format = h.substr(8, 4);
    // Plain text is what the defaults of header_t already describe, so nothing is set.
    if (format == "txt ") {
    } else if (format == "bin ") {
        out.binary = true;
    } else if (format == "tzip") {
        out.compressed = true;
    } else if (format == "bzip") {
        out.binary = out.compressed = true;
    } else {
        fail(ferr_badfiletype, "the X file format \"" + std::string(format) + "\" is unknown");
    }
    if (h.substr(12, 4) == "0064") out.wide = true;
    else if (h.substr(12, 4) != "0032") fail(ferr_badfilefloatsize, "the float size " + std::string(h.substr(12, 4)) + " is not supported");
    return out;
}

// MSZIP: a 32-bit total size, then blocks of {16-bit size out, 16-bit size
// in, "CK", raw deflate}, each block inflated with the one before it as its
// dictionary.
std::string inflate_blocks(std::span<const std::uint8_t> body) {
    // The most one block may unpack to, which also keeps the previous block within deflate's 32 KB
    // window when it serves as the dictionary.
    constexpr std::size_t block_max = 32768;
    if (body.size() < 4) fail(ferr_badfile, "the compressed file has no size");
    // Starts past the total size; the output grows by the size each block states for itself.
    std::size_t pos = 4;
    std::string out;
    std::size_t previous = 0;  // start of the previous block in `out`
    while (pos < body.size()) {
        if (body.size() - pos < 4) fail(ferr_badfile, "a compressed block header is cut short");
        // Little-endian sizes: the bytes 00 80 give 32768, the largest accepted. `size_in` counts
        // the two bytes "CK" as well as the deflate data.
        const std::size_t size_out = body[pos] | (body[pos + 1] << 8);
        const std::size_t size_in = body[pos + 2] | (body[pos + 3] << 8);
        pos += 4;
        // The order of the tests matters: `size_in` is known to be at least 2 and to fit the bytes
        // left before the two signature bytes are read.
        if (size_out == 0 || size_out > block_max || size_in < 2 || size_in > body.size() - pos || body[pos] != 'C' || body[pos + 1] != 'K')
            fail(ferr_badfile, "a compressed block is malformed");
        z_stream z{};
        // Negative window bits tell zlib to expect raw deflate, without a zlib header or checksum.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) fail(hr::e_outofmemory, "the decompressor could not start");
        const std::size_t start = out.size();
        // The first block has nothing before it and so gets no dictionary. This has to come before
        // the resize below, which may move `out`; zlib keeps its own copy of the dictionary, so
        // the move does no harm afterwards.
        if (start > 0 && inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(out.data() + previous), static_cast<uInt>(start - previous)) != Z_OK) {
            inflateEnd(&z);
            fail(ferr_badfile, "a compressed block's dictionary was refused");
        }
        out.resize(start + size_out);
        z.next_in = const_cast<Bytef*>(body.data() + pos + 2);
        z.avail_in = static_cast<uInt>(size_in - 2);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + start);
        z.avail_out = static_cast<uInt>(size_out);
        const int r = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        // The block must both end its deflate stream and fill its stated size exactly; a shorter
        // or longer result would shift everything after it.
        if (r != Z_STREAM_END || z.avail_out != 0) fail(ferr_badfile, "a compressed block does not inflate to its size");
        previous = start;
        pos += size_in;
    }
    return out;
}

}  // namespace detail

using namespace detail;

// Recursive-descent parser over the lexer's tokens. Objects are owned in one flat list, the
// document's or `scratch_`, and refer to each other by plain pointers, so the depth of the tree
// has no part in ownership.
class parser_t {
public:
    parser_t(templates_t& templates, lexer_t& lex, document_t* doc) : templates_(templates), lex_(lex), doc_(doc) {}

    // Templates and objects may alternate at the top level. A template counts from the moment it
    // is read, so it must stand before its first use; references may point forward, so they wait
    // for `resolve` after the last token.
    void run() {
        while (lex_.peek().kind != tok_t::end) {
            const token_t t = lex_.take();
            if (t.kind != tok_t::name) fail(ferr_parseerror, "expected a template or a data object");
            if (t.text == "template") {
                read_template();
                continue;
            }
            object_t* o = read_object(t.text, 0);
            // Without a document, as when registering templates, objects are still parsed and
            // checked but then dropped.
            if (doc_) doc_->top_.push_back(o);
        }
        resolve();
    }

private:
    // A reference still to be filled in. It keeps the parent and the position in its child list,
    // since a position stays right while further children are added.
    struct pending_t {
        object_t* parent;
        std::size_t index;
        std::string name;
        std::optional<guid_t> id;
    };

    void expect(char c, std::string_view where) {
        const token_t t = lex_.take();
        if (t.kind != tok_t::punct || t.punct != c) fail(ferr_parseerror, std::string("expected '") + c + "' in " + std::string(where));
    }
    // Consumes the token only when it matches, so it serves for optional punctuation and for
    // choosing between forms.
    bool take_punct(char c) {
        if (lex_.peek().kind == tok_t::punct && lex_.peek().punct == c) {
            lex_.take();
            return true;
        }
        return false;
    }
    // Commas and semicolons are taken alike and in any number, so "1;2;;3,;" reads as 1, 2, 3. The
    // template, not the punctuation, says where one value or array ends and the next begins.
    void skip_separators() {
        while (lex_.peek().kind == tok_t::punct && (lex_.peek().punct == ',' || lex_.peek().punct == ';')) lex_.take();
    }

    // An unmatched name is no error here; read_template then looks it up as a template. The
    // comparison is case-sensitive, and the three string spellings share one kind.
    static std::optional<kind_t> primitive(std::string_view s) {
        static constexpr std::pair<std::string_view, kind_t> table[] = {
            {"WORD", kind_t::word},   {"DWORD", kind_t::dword}, {"SWORD", kind_t::sword},   {"SDWORD", kind_t::sdword},
            {"FLOAT", kind_t::float_}, {"DOUBLE", kind_t::double_}, {"CHAR", kind_t::char_}, {"UCHAR", kind_t::uchar},
            {"BYTE", kind_t::byte},   {"STRING", kind_t::string}, {"CSTRING", kind_t::string}, {"LPSTR", kind_t::string},
            {"ULONG32", kind_t::dword}, {"ULONGLONG", kind_t::double_}};
        for (auto& [n, k] : table)
            if (n == s) return k;
        return std::nullopt;
    }

    // Builds the template locally and adds it only once its closing brace is read. Its members can
    // therefore name only templates already registered, which keeps nesting free of cycles.
    void read_template() {
        template_t t;
        token_t name = lex_.take();
        if (name.kind != tok_t::name) fail(ferr_parseerror, "a template has no name");
        t.name = name.text;
        const std::string where = "template " + t.name;
        expect('{', where);
        token_t id = lex_.take();
        if (id.kind != tok_t::guid) fail(ferr_parseerror, "the " + where + " has no GUID");
        t.id = id.id;
        for (;;) {
            token_t m = lex_.take();
            if (m.kind == tok_t::punct && m.punct == '}') break;
            // A restriction ends the member list: after its ']' only the closing brace may follow.
            if (m.kind == tok_t::punct && m.punct == '[') {
                read_restriction(t, where);
                expect('}', where);
                break;
            }
            if (m.kind != tok_t::name) fail(ferr_parseerror, "expected a member in the " + where);
            member_t member;
            if (m.text == "array") {
                member.array = true;
                m = lex_.take();
                if (m.kind != tok_t::name) fail(ferr_parseerror, "expected an array type in the " + where);
            }
            if (auto k = primitive(m.text)) {
                member.kind = *k;
            } else {
                member.kind = kind_t::nested;
                // The plain pointer stays good because templates_t holds its templates by
                // unique_ptr and only ever appends.
                member.nested = templates_.find(m.text);
                if (!member.nested) fail(ferr_badtype, "the " + where + " names the unknown template \"" + std::string(m.text) + "\"");
            }
            if (lex_.peek().kind == tok_t::name) member.name = lex_.take().text;
            // One pass per dimension, so "array FLOAT m[3][4]" collects two sizes, which
            // read_members multiplies to 12 values.
            while (member.array && take_punct('[')) {
                member_t::dimension_t d;
                token_t size = lex_.take();
                if (size.kind == tok_t::integer) {
                    d.size = size.integer;
                } else if (size.kind == tok_t::name) {
                    // Only members already in the list are searched, so a count must stand before
                    // the array it sizes, as nFaces does before faces[nFaces]. The member's index
                    // is kept, not its name, so reading an object needs no name lookup.
                    for (std::size_t i = 0; i < t.members.size(); ++i)
                        if (t.members[i].name == size.text && !t.members[i].array && t.members[i].kind != kind_t::nested && t.members[i].kind != kind_t::string)
                            d.member = static_cast<int>(i);
                    if (d.member < 0) fail(ferr_badarraysize, "the " + where + " sizes an array by the unknown member \"" + std::string(size.text) + "\"");
                } else {
                    fail(ferr_parseerror, "expected an array size in the " + where);
                }
                member.dimensions.push_back(d);
                expect(']', where);
            }
            if (member.array && member.dimensions.empty()) fail(ferr_parseerror, "an array in the " + where + " has no size");
            take_punct(';');
            t.members.push_back(std::move(member));
        }
        templates_.add(std::move(t));
    }

    // Called after '['. Three dots make the template open to any child; otherwise the list of
    // permitted GUIDs is gathered, and an empty list permits none.
    void read_restriction(template_t& t, const std::string& where) {
        if (take_punct('.')) {
            expect('.', where);
            expect('.', where);
            expect(']', where);
            t.openness = openness_t::open;
            return;
        }
        t.openness = openness_t::restricted;
        for (;;) {
            token_t n = lex_.take();
            if (n.kind == tok_t::punct && n.punct == ']') return;
            if (n.kind == tok_t::punct && n.punct == ',') continue;
            if (n.kind == tok_t::guid) {
                t.allowed.push_back(n.id);
            } else if (n.kind == tok_t::name) {
                // A name that comes with a GUID need not be registered yet; a name on its own must
                // be, since its GUID is taken from the template.
                if (lex_.peek().kind == tok_t::guid) continue;  // the GUID follows and is what counts
                const template_t* known = templates_.find(n.text);
                if (!known) fail(ferr_badtype, "the " + where + " allows the unknown template \"" + std::string(n.text) + "\"");
                t.allowed.push_back(known->id);
            } else {
                fail(ferr_parseerror, "expected a template name in the restriction of the " + where);
            }
        }
    }

    // Reads one object after its type name: optional name, '{', optional GUID, the template's
    // members, then children up to '}'. The depth limit bounds the recursion, which otherwise
    // would follow the file's nesting.
    object_t* read_object(std::string_view type_name, int depth) {
        if (depth >= max_depth) fail(ferr_badobject, "data objects are nested too deep");
        const template_t* type = templates_.find(type_name);
        if (!type) fail(ferr_badtype, "a data object has the unknown template \"" + std::string(type_name) + "\"");
        auto owned = std::make_unique<object_t>();
        object_t* o = owned.get();
        // Stored before its children are read, so the list runs in the order objects open, parents
        // ahead of their children. The searches by name and GUID rely on that order when they pick
        // the first match.
        if (doc_) doc_->all_.push_back(std::move(owned));
        else scratch_.push_back(std::move(owned));
        o->type_ = type;
        if (lex_.peek().kind == tok_t::name) o->name_ = lex_.take().text;
        const std::string where = type->name + (o->name_.empty() ? "" : " " + o->name_);
        expect('{', where);
        if (lex_.peek().kind == tok_t::guid) o->id_ = lex_.take().id;
        // Members come before children, and the template alone decides how many tokens they take;
        // whatever follows is read as a child.
        read_members(*type, o->data_, where, 0);
        for (;;) {
            skip_separators();
            const token_t t = lex_.take();
            if (t.kind == tok_t::punct && t.punct == '}') return o;
            if (t.kind == tok_t::end) fail(ferr_parseerror, "the file ends inside " + where);
            if (type->openness == openness_t::closed) fail(ferr_badobject, "the closed template " + type->name + " holds a child object");
            if (t.kind == tok_t::punct && t.punct == '{') {
                // Braces without a type name hold a reference: a name, a GUID or both. The end of
                // the file also lands in the failing branch, so the loop cannot run on past it.
                pending_t ref{o, o->children_.size(), {}, {}};
                for (token_t r = lex_.take(); !(r.kind == tok_t::punct && r.punct == '}'); r = lex_.take()) {
                    if (r.kind == tok_t::name) ref.name = r.text;
                    else if (r.kind == tok_t::guid) ref.id = r.id;
                    else fail(ferr_parseerror, "a reference in " + where + " is malformed");
                }
                if (ref.name.empty() && !ref.id) fail(ferr_parseerror, "a reference in " + where + " names nothing");
                // An empty slot holds the reference's place, so inline and referenced children
                // keep their file order. The flag tells the two apart once the pointer is filled
                // in.
                o->children_.push_back({nullptr, true});
                pending_.push_back(std::move(ref));
                continue;
            }
            if (t.kind != tok_t::name) fail(ferr_parseerror, "expected a child object or '}' in " + where);
            const object_t* child = read_object(t.text, depth + 1);
            // Inline children are checked here; for a reference the type is unknown until
            // `resolve`, which makes the same check.
            check_allowed(*type, child->type(), where);
            o->children_.push_back({child, false});
        }
    }

    // Tests restricted templates alone: open ones take any child, and read_object has already
    // refused children of closed ones.
    static void check_allowed(const template_t& type, const guid_t& child, const std::string& where) {
        if (type.openness != openness_t::restricted) return;
        if (std::find(type.allowed.begin(), type.allowed.end(), child) == type.allowed.end())
            fail(ferr_badobject, where + " may not hold a child of type " + guid_text(child));
    }

    // Appends the members' values to `data` packed in template order, without padding or
    // alignment. A MeshFace with three corners takes 4 + 3 * 4 = 16 bytes and a Material 16 + 4 +
    // 12 + 12 = 44, so readers must walk the bytes rather than cast them to a struct.
    void read_members(const template_t& type, std::vector<std::uint8_t>& data, const std::string& where, int depth) {
        // Cycles cannot occur, but a chain of templates each nesting the one before could be long;
        // this bounds the recursion.
        if (depth >= 16) fail(ferr_badobject, "the template " + type.name + " nests too deep");
        // Sizes of the arrays to come; on the stack for the small templates read per element.
        std::uint32_t local[16] = {};
        std::vector<std::uint32_t> heap;
        std::uint32_t* values = local;
        // `values` has one entry per member, at the member's own index, so more than 16 members
        // need the larger buffer.
        if (type.members.size() > std::size(local)) {
            heap.assign(type.members.size(), 0);
            values = heap.data();
        }
        for (std::size_t i = 0; i < type.members.size(); ++i) {
            const member_t& m = type.members[i];
            std::size_t count = 1;
            for (const auto& d : m.dimensions) {
                // Either a count read earlier in this same object part or the fixed size from the
                // template. A nested template has its own `values`, so counts do not leak between
                // levels.
                const std::size_t n = d.member >= 0 ? values[static_cast<std::size_t>(d.member)] : d.size;
                // Checks each dimension before multiplying, which keeps the product from
                // overflowing and from exceeding what the file can hold. With 50000 values
                // possible and sizes 1000 and 1000, the first passes and the second fails, as 1000
                // > 50000 / 1000 = 50.
                if (n > lex_.remaining() || (n != 0 && count > lex_.remaining() / n))
                    fail(ferr_badarraysize, "the array " + m.name + " in " + where + " holds more values than the file");
                count *= n;
            }
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t before = lex_.taken();
                if (m.kind == kind_t::nested) read_members(*m.nested, data, where, depth + 1);
                else values[i] = read_value(m.kind, data, where);
                if (lex_.taken() == before) break;  // an empty template: nothing more to read
            }
        }
    }

    // Reads one number or string, appends it in the width of its kind and returns it when it is an
    // integer, so that read_members can size later arrays by it. Strings and floating-point values
    // return 0.
    std::uint32_t read_value(kind_t kind, std::vector<std::uint8_t>& data, const std::string& where) {
        skip_separators();
        const token_t t = lex_.take();
        auto put = [&data](const void* p, std::size_t n) {
            if (n == 0) return;
            const std::size_t at = data.size();
            data.resize(at + n);
            std::memcpy(data.data() + at, p, n);
        };
        if (kind == kind_t::string) {
            if (t.kind != tok_t::string) fail(ferr_parseerror, "expected a string in " + where);
            put(t.text.data(), t.text.size());
            // Strings are stored with a terminating zero, which is how a reader finds where the
            // next member starts.
            data.push_back(0);
            return 0;
        }
        // Reported apart from a wrong token so that the message says the data is too short.
        if (t.kind == tok_t::end || (t.kind == tok_t::punct && t.punct == '}')) fail(ferr_parseerror, "the data of " + where + " ends early");
        if (t.kind != tok_t::integer && t.kind != tok_t::real) fail(ferr_parseerror, "expected a number in " + where);
        switch (kind) {
        case kind_t::float_: {
            // A finite value outside the float range, such as 1e39, is refused because converting
            // it would be undefined. Infinities and NaN, which a binary file can hold, pass
            // through unchanged.
            if (std::isfinite(t.real) && std::fabs(t.real) > std::numeric_limits<float>::max()) fail(ferr_badvalue, "a number is too large for a FLOAT in " + where);
            const float f = static_cast<float>(t.real);
            put(&f, 4);
            return 0;
        }
        case kind_t::double_:
            put(&t.real, 8);
            return 0;
        default:
            break;
        }
        // Integer members take integers; a negative text number is kept as its two's complement.
        std::uint32_t v = t.integer;
        if (t.kind == tok_t::real) {
            // Written as a negated range test so that NaN fails too, and placed first because the
            // cast to 64 bits is defined only for values in range. So 3.0 is taken as 3, 2.5 is
            // refused, and -1 becomes 4294967295.
            if (!(t.real >= -2147483648.0 && t.real <= 4294967295.0) || t.real != static_cast<double>(static_cast<std::int64_t>(t.real)))
                fail(ferr_badvalue, "expected an integer in " + where);
            v = static_cast<std::uint32_t>(static_cast<std::int64_t>(t.real));
        }
        switch (kind) {
        case kind_t::word:
        case kind_t::sword: {
            const std::uint16_t w = static_cast<std::uint16_t>(v);
            put(&w, 2);
            break;
        }
        case kind_t::char_:
        case kind_t::uchar:
        case kind_t::byte:
            data.push_back(static_cast<std::uint8_t>(v));
            break;
        default:
            put(&v, 4);
            break;
        }
        return v;
    }

    // Orders by the three numeric fields, then by the last eight bytes. The sort and the binary
    // search in `resolve` must use this same order; what the order is does not matter.
    static bool guid_less(const guid_t& a, const guid_t& b) {
        return std::tie(a.data1, a.data2, a.data3) < std::tie(b.data1, b.data2, b.data3) ||
               (std::tie(a.data1, a.data2, a.data3) == std::tie(b.data1, b.data2, b.data3) && std::memcmp(a.data4, b.data4, 8) < 0);
    }

    // One pass to index the objects, so many references cost no more than many objects.
    void resolve() {
        // Registering templates passes no document, so references in such a file are left
        // unresolved and unchecked.
        if (!doc_ || pending_.empty()) return;
        std::unordered_map<std::string_view, const object_t*> by_name;
        std::vector<std::pair<guid_t, const object_t*>> by_id;
        for (const auto& o : doc_->all_) {
            // try_emplace leaves an existing entry alone, so of several objects with one name the
            // first in the file wins. The keys view the objects' own names, which do not change
            // here.
            if (!o->name_.empty()) by_name.try_emplace(o->name_, o.get());
            if (o->id_) by_id.emplace_back(*o->id_, o.get());
        }
        // The sort is stable so that objects sharing a GUID stay in file order, and lower_bound
        // then finds the first of them, matching the rule for names.
        std::stable_sort(by_id.begin(), by_id.end(), [](const auto& a, const auto& b) { return guid_less(a.first, b.first); });
        for (const pending_t& p : pending_) {
            const object_t* target = nullptr;
            if (p.id) {  // the GUID wins when both are given
                auto it = std::lower_bound(by_id.begin(), by_id.end(), *p.id, [](const auto& e, const guid_t& id) { return guid_less(e.first, id); });
                if (it != by_id.end() && it->first == *p.id) target = it->second;
            } else if (auto it = by_name.find(p.name); it != by_name.end()) {
                target = it->second;
            }
            // One dangling reference fails the whole file, so a document that loaded has no empty
            // child slots.
            if (!target) fail(ferr_baddatareference, "a reference names nothing: " + (p.id ? guid_text(*p.id) : "\"" + p.name + "\""));
            check_allowed(*p.parent->type_, target->type(), p.parent->type_->name);
            p.parent->children_[p.index].object = target;
        }
    }

    templates_t& templates_;
    lexer_t& lex_;
    // Null when only templates are wanted.
    document_t* doc_;
    // Owns the objects when there is no document. They must live until the parse ends, because
    // parents, child lists and `pending_` hold plain pointers to them.
    std::vector<std::unique_ptr<object_t>> scratch_;
    std::vector<pending_t> pending_;
};

namespace {

// Parses a whole file; templates go to `templates`, objects to `doc` when given.
result_t parse_file(templates_t& templates, std::span<const std::uint8_t> file, document_t* doc, std::string& error) {
    try {
        // Must come first: it guarantees at least 16 bytes, without which the subtraction below
        // would wrap around.
        const header_t h = read_header(file);
        // Declared out here because `body`, and the tokens cut from it, point into it until the
        // parser is done.
        std::string inflated;
        std::string_view body(reinterpret_cast<const char*>(file.data()) + 16, file.size() - 16);
        if (h.compressed) {
            inflated = inflate_blocks(file.subspan(16));
            body = inflated;
        }
        lexer_t lex(body, h.binary, h.wide);
        parser_t(templates, lex, doc).run();
        return hr::s_ok;
    } catch (const failure_t& f) {
        error = f.message;
        return f.code;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return hr::e_outofmemory;
    }
}

}  // namespace

// Accepts the 36-character form, with or without angle brackets, in either letter case. The dashes
// are checked by position, so braces or blanks make it fail.
std::optional<guid_t> parse_guid(std::string_view s) {
    if (s.size() == 38 && s.front() == '<' && s.back() == '>') s = s.substr(1, 36);
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return std::nullopt;
    // Reads `n` hex digits at `at` and insists that all of them are consumed; "12G4" stops at 'G'
    // and is refused. The cast cannot lose bits, since `n` is chosen to fit each field.
    auto hex = [&s](std::size_t at, std::size_t n, auto& out) {
        std::uint64_t v = 0;
        auto r = std::from_chars(s.data() + at, s.data() + at + n, v, 16);
        if (r.ec != std::errc() || r.ptr != s.data() + at + n) return false;
        out = static_cast<std::remove_reference_t<decltype(out)>>(v);
        return true;
    };
    guid_t g;
    if (!hex(0, 8, g.data1) || !hex(9, 4, g.data2) || !hex(14, 4, g.data3)) return std::nullopt;
    // Offsets of the last eight bytes, two digits each. The step from 21 to 24 passes over the
    // dash at 23.
    static constexpr std::size_t at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i)
        if (!hex(at[i], 2, g.data4[i])) return std::nullopt;
    return g;
}

// Writes 36 characters and a terminator, 37 in all, which fits the buffer. The result is upper
// case and without brackets, and parse_guid reads it back to the same GUID.
std::string guid_text(const guid_t& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1, g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2],
                  g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return buf;
}

namespace tid {
// These must agree with the GUIDs in `standard_templates`, since objects are recognised by them.
// The text is parsed anew on each call, so a loop over many objects does better to keep the
// result.
guid_t header() { return must("3D82AB43-62DA-11cf-AB39-0020AF71E433"); }
guid_t material() { return must("3D82AB4D-62DA-11cf-AB39-0020AF71E433"); }
guid_t texture_filename() { return must("A42790E1-7810-11cf-8F52-0040333594A3"); }
guid_t mesh() { return must("3D82AB44-62DA-11cf-AB39-0020AF71E433"); }
guid_t mesh_material_list() { return must("F6F23F42-7686-11cf-8F52-0040333594A3"); }
guid_t mesh_normals() { return must("F6F23F43-7686-11cf-8F52-0040333594A3"); }
guid_t mesh_texture_coords() { return must("F6F23F40-7686-11cf-8F52-0040333594A3"); }
guid_t mesh_vertex_colors() { return must("1630B821-7842-11cf-8F52-0040333594A3"); }
guid_t frame() { return must("3D82AB46-62DA-11cf-AB39-0020AF71E433"); }
guid_t frame_transform_matrix() { return must("F6F23F41-7686-11cf-8F52-0040333594A3"); }
guid_t animation() { return must("3D82AB4F-62DA-11cf-AB39-0020AF71E433"); }
guid_t animation_set() { return must("3D82AB50-62DA-11cf-AB39-0020AF71E433"); }
guid_t animation_key() { return must("10DD46A8-775B-11cf-8F52-0040333594A3"); }
guid_t animation_options() { return must("E2BF56C0-840F-11cf-8F52-0040333594A3"); }
guid_t skin_mesh_header() { return must("3CF169CE-FF7C-44ab-93C0-F78F62D172E2"); }
guid_t skin_weights() { return must("6F0D123B-BAD2-4167-A0D0-80224F25FABB"); }
guid_t vertex_duplication_indices() { return must("B8D65549-D7C9-4995-89CF-53A9A8B031E3"); }
guid_t anim_ticks_per_second() { return must("9E415A43-7BA6-4a73-8743-B73D47E88476"); }
guid_t decl_data() { return must("BF22E553-292C-4781-9FEA-62BD554BDD93"); }
}  // namespace tid

// Runs the built-in text through the same parser as any file. A failure can only mean that this
// source is wrong, hence logic_error.
templates_t::templates_t() {
    std::string error;
    if (hr::failed(register_templates(standard_templates, error))) throw std::logic_error("the standard X templates do not parse: " + error);
}

// Passes no document, so data objects in the file are checked and discarded.
result_t templates_t::register_templates(std::span<const std::uint8_t> file, std::string& error) { return parse_file(*this, file, nullptr, error); }

result_t templates_t::register_templates(std::string_view text, std::string& error) {
    return register_templates(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
}

const template_t* templates_t::find(const guid_t& id) const {
    for (const auto& t : list_)
        if (t->id == id) return t.get();
    return nullptr;
}

// An exact match anywhere in the set beats one that differs only in case, which is why the list is
// walked twice. "MESH" still finds Mesh as long as no template has that very spelling.
const template_t* templates_t::find(std::string_view name) const {
    for (const auto& t : list_)
        if (t->name == name) return t.get();
    auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
    for (const auto& t : list_)
        if (std::ranges::equal(t->name, name, {}, lower, lower)) return t.get();
    return nullptr;
}

// The first template with a GUID stays. A file that declares a standard template again, even with
// other members, gets the one already registered, so pointers held by loaded objects remain good.
const template_t* templates_t::add(template_t t) {
    if (const template_t* known = find(t.id)) return known;
    list_.push_back(std::make_unique<template_t>(std::move(t)));
    return list_.back().get();
}

// A case-sensitive search in the order the objects open in the file, nested ones included; the
// first match wins, as it does for references.
const object_t* document_t::find(std::string_view name) const {
    for (const auto& o : all_)
        if (o->name() == name) return o.get();
    return nullptr;
}

result_t load(templates_t& templates, std::span<const std::uint8_t> file, document_t& out, std::string& error) {
    // Cleared before parsing and again on failure, so the caller sees either a whole document or
    // an empty one, never what was there before or half a file.
    out = document_t{};
    const result_t r = parse_file(templates, file, &out, error);
    if (hr::failed(r)) out = document_t{};
    return r;
}

}  // namespace platform::xfile
