/*
 * Covers the help dialogs and the text functions behind them: percent encoding, the support mail
 * link, the upload reply, the version letter and the copy of the log to the clipboard. No dialog
 * or message box waits for a user, because the fixtures put functions of their own in place of the
 * presenters. A test hands over a function that works the controls while the dialog is open, then
 * checks the dialog's result and what was recorded. The upload tests add a fake online service,
 * and the last fixture runs on the packed data of the sample game.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_service_fakes.h"
#include "app/help_dialogs.h"
#include "app/main_window.h"
#include "app/modal_dialog.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/shell_fixture.h"
#include "common/program_folder.h"
#include "files/file_names.h"
#include "files/product_identity.h"
#include "files/ui_fonts.h"
#include "platform/clipboard.h"
#include "platform/dialog_model.h"
#include "platform/format.h"

namespace input = platform::dialog_input;
using shell::UiTextOrEmpty;

namespace {

// ------------------------------------------------------------ PercentEncode

struct encode_case_t {
    std::u16string source;
    std::size_t capacity;
    std::int32_t length;  // -1: fails
    std::u16string encoded;
};

TEST(PercentEncode, EscapesTheListedCharactersAndKeepsTheRest) {
    // Control characters, the blank and the listed punctuation become a percent sign with two
    // lower-case hex digits; the colon and non-ASCII characters pass unchanged. The third row has
    // 14 characters, each escaped to three, hence 42. A blank needs 3 characters and the zero, so
    // it fits a capacity of 4 but not of 3.
    const encode_case_t cases[] = {
        {u"a b&c", 64, 9, u"a%20b%26c"},
        {u"x:y", 64, 3, u"x:y"},
        {u"\"#%/;<=>?[]`{}", 64, 42, u"%22%23%25%2f%3b%3c%3d%3e%3f%5b%5d%60%7b%7d"},
        {u"\t\r\n\x01", 64, 12, u"%09%0d%0a%01"},
        {u"\u00e9\u3042!~@", 64, 5, u"\u00e9\u3042!~@"},
        {u"", 1, 0, u""},
        // Room is counted with the terminating zero.
        {u"ab", 3, 2, u"ab"},
        {u"ab", 2, -1, u""},
        {u" ", 4, 3, u"%20"},
        {u" ", 3, -1, u""},
        {u"", 0, -1, u""},
    };
    for (const encode_case_t& c : cases) {
        // One element more than the capacity keeps the pointer valid at capacity 0, so that row
        // fails for lack of room and not for a null buffer. The fill shows that the function
        // writes the text and its zero itself.
        std::vector<char16_t> out(c.capacity + 1, u'#');
        const std::int32_t length = shell::PercentEncode(out.data(), c.capacity, c.source);
        SCOPED_TRACE(platform::text::utf16_to_utf8(c.source) + " in " + std::to_string(c.capacity));
        EXPECT_EQ(length, c.length);
        // On failure only the return value is compared, not what the buffer holds.
        if (c.length >= 0) {
            EXPECT_EQ(std::u16string(out.data()), c.encoded);
        }
    }
    EXPECT_EQ(shell::PercentEncode(nullptr, 8, u"a"), -1);
}

// ------------------------------------------------------------ the mail link

TEST(SupportMail, OnlyAPlainAddressMakesALink) {
    EXPECT_TRUE(shell::IsPlainMailAddress(u"support@example.com"));
    // A question mark or an ampersand in the address would begin fields of the link, such as cc,
    // and a line break could begin a mail header. Any of them refuses the whole link; the address
    // is not repaired.
    for (const std::u16string bad : {u"", u"a?cc=x@y", u"a&cc=x@y", u"a b@y", u"a@y\r\nBcc: x@z", u"a@y\t"}) {
        SCOPED_TRACE(platform::text::utf16_to_utf8(bad));
        EXPECT_FALSE(shell::IsPlainMailAddress(bad));
        EXPECT_FALSE(shell::BuildSupportMailLink(bad, u"Game", u"Help", u"Body"));
    }
}

TEST(SupportMail, TheLinkCarriesTheEncodedSubjectAndBody) {
    // The title and the subject are joined by a colon, which stays as it is, while the blanks and
    // the line break in the parts are encoded.
    const auto link = shell::BuildSupportMailLink(u"help@example.com", u"My Game", u"Support request", u"Line 1\r\n");
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, u"mailto:help@example.com?subject=My%20Game:Support%20request&body=Line%201%0d%0a");
}

TEST(SupportMail, ASubjectTooLongEncodedIsCutAndStillEncoded) {
    // 400 blanks need 1200 characters encoded; a line break after them would
    // start a header field of its own if the text went raw.
    const std::u16string subject = std::u16string(400, u' ') + u"\r\nBcc: someone@example.com";
    // The title and its colon take 2 characters and each blank 3, so at most 340 blanks fit into
    // 1023 characters: 2 + 340 * 3 = 1022. The line break after the 400 blanks is therefore never
    // reached.
    const auto link = shell::BuildSupportMailLink(u"help@example.com", u"T", subject, u"b");
    ASSERT_TRUE(link);
    const std::u16string prefix = u"mailto:help@example.com?subject=";
    ASSERT_EQ(link->substr(0, prefix.size()), prefix);
    const std::size_t body_at = link->find(u"&body=");
    ASSERT_NE(body_at, std::u16string::npos);
    const std::u16string encoded = link->substr(prefix.size(), body_at - prefix.size());
    EXPECT_LE(encoded.size(), 1023u);
    // The lower bound shows that the subject was shortened and not dropped.
    EXPECT_GT(encoded.size(), 1000u);
    EXPECT_EQ(encoded.substr(0, 5), u"T:%20");
    EXPECT_EQ(encoded.find_first_of(u" \r\n"), std::u16string::npos);
    EXPECT_EQ(link->find(u"Bcc"), std::u16string::npos);
    EXPECT_EQ(link->substr(body_at), u"&body=b");
}

TEST(SupportMail, ABodyThatDoesNotFitEncodedIsLeftEmpty) {
    // 2000 ampersands need 6000 characters encoded. Unlike the subject, a body that is too long is
    // not cut: the field stays in the link with nothing behind it.
    const auto link = shell::BuildSupportMailLink(u"help@example.com", u"T", u"S", std::u16string(2000, u'&'));
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, u"mailto:help@example.com?subject=T:S&body=");
}

// ------------------------------------------------------------ the upload's reply

TEST(UploadReply, TheStatusIsReadWithBounds) {
    struct reply_case_t {
        std::string reply;
        std::optional<std::int32_t> status;
        std::string message;
    };
    // The number comes first and the rest of its line is the message. A first word that is no
    // number reads as 0, but a reply with nothing before the first line break has no status at
    // all. Numbers out of range stop at the limits of 32 bits, and a zero byte ends the message.
    // The smallest value is written as a subtraction because 2147483648 does not fit an int.
    const reply_case_t cases[] = {
        {"100 OK", 100, "OK"},
        {"403 Forbidden\r\nmore", 403, "Forbidden"},
        {"50 x", 50, "x"},
        {"100", 100, ""},
        {"", std::nullopt, ""},
        {"   ", std::nullopt, ""},
        {"\r\n100 OK", std::nullopt, ""},
        {"abc refused", 0, "refused"},
        {"99999999999999999999 big", 2147483647, "big"},
        {"-99999999999999999999 small", -2147483647 - 1, "small"},
        {std::string("100 A\0B", 7), 100, "A"},
    };
    for (const reply_case_t& c : cases) {
        SCOPED_TRACE(c.reply);
        const shell::upload_reply_t r = shell::ParseUploadReply(c.reply);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message, c.message);
    }
    // Nothing past the first 4,095 bytes is read.
    const std::string long_reply = "101 " + std::string(5000, 'm');
    // The four characters of the number and its blank count towards the limit, which leaves 4,091
    // for the message.
    EXPECT_EQ(shell::ParseUploadReply(long_reply).message.size(), 4095u - 4u);
}

TEST(VersionText, TheBuildIsALetter) {
    // Builds 1 to 26 map to a to z; 0 and everything checked beyond the alphabet give an empty
    // text, not some other character.
    EXPECT_EQ(shell::BuildLetter(0), u"");
    EXPECT_EQ(shell::BuildLetter(1), u"a");
    EXPECT_EQ(shell::BuildLetter(2), u"b");
    EXPECT_EQ(shell::BuildLetter(26), u"z");
    EXPECT_EQ(shell::BuildLetter(27), u"");
}

// ------------------------------------------------------------ the dialogs

struct box_t {
    std::u16string text, caption;
    std::uint32_t type = 0;
};

class HelpDialogTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Each message box is recorded and answered at once with box_answer_, so a test chooses
        // yes or no before it runs the dialog.
        shell::SetMessageBoxPresenter([this](const shell::message_box_request_t& r) -> std::intptr_t {
            boxes_.push_back({r.text, r.caption, r.type});
            return box_answer_;
        });
        shell::SetDocumentOpener([this](std::string_view url) {
            opened_.emplace_back(url);
            return true;
        });
    }
    void TearDown() override {
        // The opener refers to this fixture, so it is taken out before the fixture goes away.
        shell::SetDocumentOpener({});
        ShellTest::TearDown();
    }

    // Runs the dialog with its procedure; the presenter does what act does.
    std::intptr_t run(std::int32_t resource, platform::dialog_proc_t procedure, std::intptr_t argument,
                      std::function<void(platform::dialog_t&)> act) {
        // RunModalDialog calls this while the dialog is open, so act sees the controls as the
        // procedure has set them up. The 0 returned here is not the answer: once the procedure has
        // ended the dialog, its result is what run returns.
        shell::SetDialogPresenter([&](const shell::dialog_request_t& r) -> std::intptr_t {
            shown_ = true;
            if (r.dialog) act(*r.dialog);
            return 0;
        });
        return shell::RunModalDialog(resource, nullptr, argument, procedure);
    }

    std::vector<box_t> boxes_;
    std::intptr_t box_answer_ = shell::dialog_result::yes;
    std::vector<std::string> opened_;
    bool shown_ = false;
};

// ---- Notice 134

TEST_F(HelpDialogTest, NoticeEscapeExitsAndLeavesTheUncleanMark) {
    // A mark of 1 is in place before the dialog opens. Leaving by Escape must keep it, whereas
    // starting the game clears it to 0.
    ASSERT_TRUE(RegWriteDword(section_main, u"SafetyQuit", 1));
    bool guide_hidden = false;
    std::u16string caption;
    const std::intptr_t result = run(shell::notice_dialog_resource, shell::NoticeDialogProc, 0, [&](platform::dialog_t& d) {
        guide_hidden = d.item(shell::notice_control::guide) && !d.item(shell::notice_control::guide)->visible();
        caption = d.text();
        input::press_escape(d);
    });
    EXPECT_TRUE(shown_);
    EXPECT_EQ(result, shell::notice_result::exit);
    EXPECT_TRUE(guide_hidden);
    EXPECT_EQ(caption, UiText::product_info());
    // Starts with a value other than the expected one, so the comparison cannot pass unless the
    // read really stored something.
    std::uint32_t safety_quit = 0;
    ASSERT_TRUE(RegReadValue(section_main, u"SafetyQuit", safety_quit));
    EXPECT_EQ(safety_quit, 1u);
}

TEST_F(HelpDialogTest, NoticeStartClearsTheUncleanMark) {
    // Enter and a click on the start button must both end the dialog with the same result. The
    // mark is set again for each round, so the second cannot profit from the first.
    for (const bool by_enter : {true, false}) {
        ASSERT_TRUE(RegWriteDword(section_main, u"SafetyQuit", 1));
        const std::intptr_t result =
            run(shell::notice_dialog_resource, shell::NoticeDialogProc, 0, [&](platform::dialog_t& d) {
                if (by_enter)
                    input::press_enter(d);
                else
                    EXPECT_TRUE(input::click(d, shell::notice_control::start));
            });
        EXPECT_EQ(result, shell::notice_result::start);
        std::uint32_t safety_quit = 1;
        ASSERT_TRUE(RegReadValue(section_main, u"SafetyQuit", safety_quit));
        EXPECT_EQ(safety_quit, 0u);
    }
}

// ---- Upload 142

class UploadDialogTest : public HelpDialogTest {
protected:
    void SetUp() override {
        HelpDialogTest::SetUp();
        online_ = &test_services::install_fake<test_services::fake_online_t>(shell::OnlineService);
        // An empty rules_ plays a server that cannot be reached; otherwise its text is the reply.
        online_->open_info = [this](std::string_view page, std::string_view, std::string& reply) {
            pages_.emplace_back(page);
            if (!rules_) return false;
            reply = *rules_;
            return true;
        };
        online_->upload = [this](std::string_view page, std::span<const shell::info_form_field_t> fields,
                                 std::span<const shell::info_file_field_t> files) {
            ++uploads_;
            upload_pages_.emplace_back(page);
            // The spans belong to the caller and are valid only during the call, so their contents
            // are copied for the checks that follow.
            fields_.assign(fields.begin(), fields.end());
            files_.assign(files.begin(), files.end());
            return server_reply_;
        };
    }
    // Types the title, ticks the spoiler box when asked and uploads.
    std::intptr_t upload(std::u16string_view title, bool spoiler) {
        // The path of the screenshot travels as the dialog's integer argument, so the string it
        // points to must live until the dialog has closed.
        return run(shell::upload_dialog_resource, shell::UploadDialogProc,
                   reinterpret_cast<std::intptr_t>(screenshot_), [&](platform::dialog_t& d) {
                       EXPECT_TRUE(input::type_text(d, shell::upload_control::title, title));
                       if (spoiler) {
                           EXPECT_TRUE(input::click(d, shell::upload_control::spoiler));
                       }
                       EXPECT_TRUE(input::click(d, shell::upload_control::upload));
                       // Taken before the Escape below, because afterwards every dialog has ended.
                       // The tests need it to tell a finished upload from a cancelled one.
                       ended_ = d.ended();
                       // A dialog left open is cancelled, which ends it with -1 as well.
                       if (!ended_) input::press_escape(d);
                   });
    }

    test_services::fake_online_t* online_ = nullptr;
    // The leading asterisk marks a reply as rules. A text without it is taken as a refusal and
    // shown in a message box.
    std::optional<std::string> rules_ = std::string("*Rules of the upload");
    std::string server_reply_;
    std::vector<std::string> pages_;
    int uploads_ = 0;
    std::vector<std::string> upload_pages_;
    std::vector<shell::info_form_field_t> fields_;
    std::vector<shell::info_file_field_t> files_;
    const char* screenshot_ = "/tmp/ss/261215_010203.png";
    bool ended_ = false;
};

TEST_F(UploadDialogTest, TheServersAnswerIsShownAndTheDialogEndsWithMinusOne) {
    struct case_t {
        std::string reply;
        std::u16string text;
        std::u16string caption;
    };
    // Of these replies only status 100 gets the success caption. The 403 shows the server's own
    // words, the 50 is replaced by the program's text 167, and an empty reply gives Error.
    const case_t cases[] = {
        {"100 OK", u"OK", shell::GetUiText238()},
        {"403 Forbidden", u"Forbidden", shell::GetUiText235()},
        {"50 x", UiTextOrEmpty(167), shell::GetUiText235()},
        {"", u"Error", shell::GetUiText235()},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.reply);
        boxes_.clear();
        server_reply_ = c.reply;
        EXPECT_EQ(upload(u"Sunset", false), shell::upload_dialog_result);
        EXPECT_TRUE(ended_);
        // The confirmation, then the answer.
        ASSERT_EQ(boxes_.size(), 2u);
        EXPECT_EQ(boxes_[0].caption, shell::GetUiText237());
        EXPECT_EQ(boxes_[1].text, c.text);
        EXPECT_EQ(boxes_[1].caption, c.caption);
    }
    // The rules are fetched once for each of the four dialogs.
    EXPECT_EQ(pages_, std::vector<std::string>(4, "../ss_regulation.php"));
}

TEST_F(UploadDialogTest, ThePostCarriesOnlyTheCommentTheSpoilerMarkAndTheFile) {
    server_reply_ = "100 OK";
    for (const bool spoiler : {false, true}) {
        EXPECT_EQ(upload(u"Sunset", spoiler), shell::upload_dialog_result);
        // The exact counts matter as much as the contents: a field added to the post by accident
        // would fail here.
        ASSERT_EQ(fields_.size(), 2u);
        EXPECT_EQ(fields_[0].name, "comment");
        EXPECT_EQ(fields_[0].value, "Sunset");
        EXPECT_EQ(fields_[1].name, "secret");
        // The mark is sent in both cases, as 0 when the box is not ticked, so the server never has
        // to guess from a missing field.
        EXPECT_EQ(fields_[1].value, spoiler ? "1" : "0");
        ASSERT_EQ(files_.size(), 1u);
        EXPECT_EQ(files_[0].name, "ss");
        EXPECT_EQ(files_[0].path, u"/tmp/ss/261215_010203.png");
    }
    EXPECT_EQ(upload_pages_, std::vector<std::string>(2, "../ss_upload.php"));
}

TEST_F(UploadDialogTest, WithoutATitleOrWithoutConsentNothingIsPosted) {
    EXPECT_EQ(upload(u"", false), shell::upload_dialog_result);
    // A missing title brings up a message and leaves the dialog open, so the user can still type
    // one; no confirmation is asked.
    EXPECT_FALSE(ended_);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, UiTextOrEmpty(176));
    EXPECT_EQ(boxes_[0].caption, shell::GetUiText238());
    boxes_.clear();
    box_answer_ = shell::dialog_result::no;
    EXPECT_EQ(upload(u"Sunset", true), shell::upload_dialog_result);
    EXPECT_FALSE(ended_);
    ASSERT_EQ(boxes_.size(), 1u);
    // The refused box is the confirmation, recognised by text 179 within it. Answering no keeps
    // the dialog open and posts nothing.
    EXPECT_NE(boxes_[0].text.find(UiTextOrEmpty(179)), std::u16string::npos);
    EXPECT_EQ(uploads_, 0);
}

TEST_F(UploadDialogTest, WithoutRulesTheDialogEndsAtOnce) {
    struct case_t {
        std::optional<std::string> rules;
        std::u16string text;
    };
    const case_t cases[] = {
        {std::nullopt, UiTextOrEmpty(167)},
        {std::string("Uploads are closed"), u"Uploads are closed"},
    };
    for (const case_t& c : cases) {
        boxes_.clear();
        shown_ = false;
        rules_ = c.rules;
        EXPECT_EQ(upload(u"Sunset", false), shell::upload_dialog_result);
        // The presenter was never called: the procedure ended the dialog while it was being set
        // up, before anyone could see it.
        EXPECT_FALSE(shown_);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, c.text);
        EXPECT_EQ(boxes_[0].caption, shell::GetUiText235());
    }
    EXPECT_EQ(uploads_, 0);
}

TEST_F(UploadDialogTest, TheRulesAreShownAndTheTitleIsLimited) {
    std::u16string rules;
    std::size_t limit = 0;
    // Runs without the upload helper because it reads the controls and then only cancels; closing
    // this way must bring up no message box.
    run(shell::upload_dialog_resource, shell::UploadDialogProc, reinterpret_cast<std::intptr_t>(screenshot_),
        [&](platform::dialog_t& d) {
            rules = d.item_text(shell::upload_control::rules);
            limit = d.edit(shell::upload_control::title)->limit();
            input::press_escape(d);
        });
    EXPECT_EQ(rules, u"*Rules of the upload");
    EXPECT_EQ(limit, 140u);
    EXPECT_TRUE(boxes_.empty());
}

// ---- Error 130

TEST_F(HelpDialogTest, TheScreenModeErrorShowsWhatFailedAndAnswersByButton) {
    // The dialog's argument chooses the text: nonzero says that the window mode failed, 0 that
    // full screen failed. The advice belongs to the second case alone, so its text is compared
    // only there.
    for (const std::intptr_t window_failed : {1, 0}) {
        bool window_line = false, fullscreen_line = false, advice_line = false;
        std::u16string advice;
        run(shell::screen_mode_error_resource, shell::ScreenModeErrorDialogProc, window_failed,
            [&](platform::dialog_t& d) {
                namespace ctl = shell::screen_mode_error_control;
                window_line = d.item(ctl::window_failed)->visible();
                fullscreen_line = d.item(ctl::fullscreen_failed)->visible();
                advice_line = d.item(ctl::advice)->visible();
                advice = d.item_text(ctl::advice);
                input::press_escape(d);
            });
        SCOPED_TRACE(window_failed);
        EXPECT_EQ(window_line, window_failed != 0);
        EXPECT_EQ(fullscreen_line, window_failed == 0);
        EXPECT_EQ(advice_line, window_failed == 0);
        if (window_failed == 0) {
            EXPECT_EQ(advice, platform::format(UiTextOrEmpty(157), UiTextOrEmpty(93)));
        }
    }
    // The resume and exit buttons answer with set values, 1 and 7, whatever their own ids are.
    // Control 2 answers with its id.
    const std::pair<std::int32_t, std::intptr_t> answers[] = {
        {shell::screen_mode_error_control::resume, 1}, {shell::screen_mode_error_control::exit, 7}, {2, 2}};
    for (const auto& [button, result] : answers) {
        const std::int32_t control = button;
        EXPECT_EQ(run(shell::screen_mode_error_resource, shell::ScreenModeErrorDialogProc, 0,
                      [control](platform::dialog_t& d) { EXPECT_TRUE(input::click(d, control)); }),
                  result);
    }
}

TEST_F(HelpDialogTest, InstalledProceduresAnswerTheShellsPlainCalls) {
    // Registers the procedures under their resource numbers, so a call to RunModalDialog that
    // names no procedure still gets the right one.
    shell::InstallHelpDialogs();
    shell::SetDialogPresenter([](const shell::dialog_request_t& r) -> std::intptr_t {
        EXPECT_TRUE(input::click(*r.dialog, shell::screen_mode_error_control::exit));
        return 0;
    });
    // Without the procedure the click would answer the button's own id.
    EXPECT_EQ(shell::RunModalDialog(shell::screen_mode_error_resource, nullptr, 0), shell::dialog_result::no);
    // The registration belongs to the shell and not to this fixture, so it is undone here for the
    // tests that follow.
    for (const std::int32_t resource : {shell::notice_dialog_resource, shell::upload_dialog_resource,
                                        shell::version_dialog_resource, shell::screen_mode_error_resource})
        shell::SetDialogProcedure(resource, {});
}

// ---- Version 128

TEST_F(HelpDialogTest, TheVersionDialogNamesTheProductAndItsVersion) {
    std::u16string caption, text;
    const std::intptr_t result = run(shell::version_dialog_resource, shell::VersionDialogProc, 0, [&](platform::dialog_t& d) {
        // The texts are copied while the dialog is open, as they are compared only after it has
        // closed.
        caption = d.text();
        text = d.item_text(shell::version_control::text);
        input::press_enter(d);
    });
    EXPECT_EQ(result, 0);
    const std::u16string& title = UiText::product_info();
    EXPECT_EQ(caption, platform::format(UiTextOrEmpty(216), title));
    const UiText::about_info_t about = UiText::GetAboutInfo();
    // The build number appears as its letter, placed right after the minor version in the
    // arguments.
    EXPECT_EQ(text, platform::format(UiTextOrEmpty(53), title, static_cast<int>(about.major),
                                     static_cast<int>(about.minor), shell::BuildLetter(about.build), u"\r\n",
                                     about.copyright));
    EXPECT_EQ(shell::VersionDialogPicture(), nullptr);
}

TEST_F(HelpDialogTest, TheVersionTextHasTheDialogsFaceAtThirteenPointsAndFollowsTheDpi) {
    // The same control is read twice, before and after the procedure is told of a new resolution.
    // The message is sent to the procedure directly, with 144 in the upper half of its first
    // argument.
    std::optional<platform::dialog_font_t> at_start, at_150;
    (void)run(shell::version_dialog_resource, shell::VersionDialogProc, 0, [&](platform::dialog_t& d) {
        at_start = d.item(shell::version_control::text)->font();
        (void)shell::VersionDialogProc(d, platform::dm::dpichanged, platform::wparam_t{144} << 16, 0);
        at_150 = d.item(shell::version_control::text)->font();
        input::press_enter(d);
    });
    // The dialog's description: the language's dialog box font.
    const UiText::font_desc_t& texts = UiText::dialog_box_font();
    ASSERT_FALSE(texts.logfont.face().empty()) << "the test language names a dialog face";
    ASSERT_TRUE(at_start);
    EXPECT_EQ(at_start->face, texts.logfont.face());
    // 13 points are 17 pixels at 96 DPI, drawn as 12.75 points; at 144 DPI
    // the height is 25 pixels, counted back at 144 DPI.
    const float own = texts.scale > 0.0f ? texts.scale : 1.0f;
    EXPECT_FLOAT_EQ(at_start->points, std::trunc(17 * own) * 0.75f);
    ASSERT_TRUE(at_150);
    // With a scale of 1 the height is 17 * 1.5 = 25.5, cut to 25 pixels; 25 * 0.75 / 1.5 gives
    // 12.5 points, a little under the 12.75 at the start.
    EXPECT_FLOAT_EQ(at_150->points, std::trunc(17 * 1.5f * own) * 0.75f / 1.5f);
}

// ---- The sample game's documentation and icon

// The sample game's packed data as the program's own.
class HelpDialogDemoTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_);
        // Works on a copy inside the test's home folder, so mounting and reading do not touch the
        // original archive.
        std::filesystem::copy_file(HALVORINE_DEMO_ARCHIVE, program_ / "data.pak");
        // The documentation lies loose beside the program.
        std::filesystem::copy(std::filesystem::path(HALVORINE_DEMO_ARCHIVE).parent_path() / "doc", program_ / "doc");
        UseProgramFolder(program_);
    }
    void TearDown() override {
        // Restored first, while the folder the program was pointed at still exists.
        RestoreProgramFolder();
        ShellTest::TearDown();
    }
    std::filesystem::path program_;
};

TEST_F(HelpDialogDemoTest, TheNoticeShowsTheEmergencyTextAndTheVersionDialogTheIcon) {
    // The Notice comes before the archives are mounted.
    shell::SetMessageBoxPresenter([](const shell::message_box_request_t&) { return shell::dialog_result::ok; });
    std::u16string notice;
    shell::SetDialogPresenter([&](const shell::dialog_request_t& r) -> std::intptr_t {
        notice = r.dialog->item_text(shell::notice_control::text);
        input::press_enter(*r.dialog);
        return 0;
    });
    EXPECT_EQ(shell::RunModalDialog(shell::notice_dialog_resource, nullptr, 0, shell::NoticeDialogProc), 1);
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // text begins.
    EXPECT_EQ(notice.rfind(u"The game did not end normally", 0), 0u) << platform::text::utf16_to_utf8(notice);
    EXPECT_NE(notice.find(u"\r\n"), std::u16string::npos);

    // The version picture comes from the packed data, so the archives must be mounted, and the
    // wait below must succeed, before that dialog opens.
    ASSERT_GT(MountArchives(platform::text::utf8_to_utf16((program_ / "*.pak").string())), 0);
    ASSERT_TRUE(ArchivesMounted(10000));
    bool picture = false, owner_drawn = false;
    shell::SetDialogPresenter([&](const shell::dialog_request_t& r) -> std::intptr_t {
        // The picture exists only as long as the dialog is open: it is looked at here, and after
        // the dialog has closed the same call must give null.
        const platform::image::picture_t* icon = shell::VersionDialogPicture();
        picture = icon && icon->width == 32 && icon->height == 32;
        // The control carries it, for whoever draws the dialog.
        const platform::control_t* control = r.dialog->item(shell::version_control::picture);
        // The lower five bits of the style hold the kind of static control; the mask removes the
        // other style flags before the comparison.
        owner_drawn = (control->style() & 0x1F) == platform::ss::ownerdraw && control->picture().get() == icon;
        input::press_enter(*r.dialog);
        return 0;
    });
    EXPECT_EQ(shell::RunModalDialog(shell::version_dialog_resource, nullptr, 0, shell::VersionDialogProc), 0);
    EXPECT_TRUE(picture);
    EXPECT_TRUE(owner_drawn);
    EXPECT_EQ(shell::VersionDialogPicture(), nullptr);
}

// ---- The clipboard

TEST_F(HelpDialogTest, TheLogAndTheChunksReachTheClipboardAsOneText) {
    std::string error;
    // The clipboard needs a working video system, so on a machine without one the test is skipped
    // and does not fail.
    if (!platform::window::init_video(error)) GTEST_SKIP() << error;
    {
        std::ofstream log(log_file_, std::ios::binary);
        // A byte-order mark and five UTF-16 characters make 12 bytes. The length is passed because
        // the zero bytes would end a plain string after the first letter.
        log.write("\xFF\xFEL\0o\0g\0\r\0\n\0", 12);
    }
    // The chunk has a byte-order mark of its own, which must not turn up in the middle of the
    // joined text. Its last byte is half a character and is left out, so the 7 bytes contribute
    // only Su.
    const std::byte support[] = {std::byte{0xFF}, std::byte{0xFE}, std::byte{'S'}, std::byte{0},
                                 std::byte{'u'},  std::byte{0},    std::byte{'p'}};
    const std::span<const std::byte> chunks[] = {support};
    shell::CopyLogToClipboard(nullptr, chunks);
    const std::optional<std::u16string> text = platform::clipboard::get_text();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, u"Log\r\nSu");
}

}  // namespace
