// The reader under the keyword text formats (mesh extension texts, field
// definition texts): loads a whole text, cuts it into tokens separated by
// commas and white space, skips "//" comments up to their line end, hands
// tokens to a derived parser one at a time with a one-token push-back, and
// writes error lines that name the file and the line of the offending token.
// Texts are 8-bit text in the thread's ANSI code page. Main thread only: the
// tokenizer's position is one process-wide variable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/format.h"

// The process-wide tokenizer (the strtok_s rule, stepping by characters of
// the thread's ANSI code page so that a double-byte character is never
// split). With text, starts there; with null, goes on from the saved
// position. Leading delimiters are skipped; a token that begins with '"'
// runs to the next '"' (or to the end of the text) and loses its quotes;
// any other token ends at the next delimiter byte. The byte that ends a
// token is overwritten with NUL and the position moves past it. Null at the
// end of the text. The text must end in two NULs: the position never goes
// past the second.
char* TextTokenize(char* text, const char* delimiters);

class CTextLoader {
public:
    // Slot 0: writes one error line to the log.
    virtual int Output(const char16_t* line);
    // Slot 1: comma, space, tab, CR and LF.
    virtual const char* Delimiters() const;
    // Slot 2: begins with "//".
    virtual bool IsComment(const char* token) const;
    // Slot 3: begins with "@".
    virtual bool IsDirective(const char* token) const;
    // Slot 4: begins with a decimal digit, "+" or "-".
    virtual bool IsIntegerStart(const char* token) const;
    // Slot 5: an integer start or ".".
    virtual bool IsRealStart(const char* token) const;
    // Slot 6: the derived format's parser, given the first token (null for
    // a text without tokens).
    virtual bool ParseToken(char* first) = 0;
    // Slot 7.
    virtual ~CTextLoader();
    // Slot 8: reads the whole file and parses it. False, without an error
    // line, for a missing or empty file.
    virtual bool LoadFile(const char16_t* path);

    // Parses bytes as the text of the current path.
    bool Parse(const char* bytes, std::size_t length);
    // The next token (the current one again after a push-back), or null at
    // the end of the text.
    char* NextToken();

    // Writes "<class>: error: file(<path>): line(<n>): <message>" through
    // Output. The pattern is UTF-8 (the formats' messages are Japanese text,
    // kept readable whatever the thread's code page); narrow text arguments
    // are the text's own tokens, read in the thread's ANSI code page. The
    // message is cut to its 4096-byte buffer and the line to 36864 wide
    // characters. Returns Output's result.
    template <typename... A>
    int Report(const char* format, const A&... args) {
        const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
        return ReportV(format, std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
    }
    int ReportV(const char* format, std::span<const platform::fmt_arg_t> args);

    // The line of the current token (1-based), or the last line without one.
    int CurrentLine() const;

    const std::u16string& path() const { return path_; }

    static constexpr std::size_t message_capacity = 4096;
    static constexpr std::size_t line_capacity = 36864;

protected:
    explicit CTextLoader(const char* class_name);
    // The push-back: the next NextToken returns the current token again.
    void PushBack() { push_back_ = true; }
    char* current() const { return current_; }

    // The argument rules the keyword formats share: an integer argument
    // must pass IsIntegerStart, a real IsRealStart, a name is any token not
    // beginning with "@". At the end of the text or at an "@" token the
    // argument is absent; an optional one hands the "@" token back.
    enum class argument_t { present, absent, wrong };
    argument_t IntegerArgument(std::int32_t& value, bool optional);
    argument_t RealArgument(float& value, bool optional);
    argument_t NameArgument(const char*& value, bool optional);
    // A name argument that must be there (a file or texture name), as wide
    // text of the thread's code page; false, leaving value as it was, when
    // it is absent.
    bool WideNameArgument(std::u16string& value);
    // Reports the message with the current token, or "null" once the text
    // has ended; always false, for the parser to return.
    bool Fail(const char* message);

    // The C atoi and atof rules: the leading number, 0 without one.
    static std::int32_t ToInteger(const char* token);
    static float ToReal(const char* token);

private:
    char* SkipComments();
    // The next token, or null when the argument is absent.
    const char* ArgumentToken(bool optional);

    std::string class_name_;
    std::u16string path_ = u"*";
    std::vector<char> text_;    // the text and two NULs, never cut up
    char* buffer_ = nullptr;    // the copy the tokenizer cuts up, while parsing
    char* current_ = nullptr;   // the token last returned
    bool push_back_ = false;
};
