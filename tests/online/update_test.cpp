// The update against a real server on 127.0.0.1: the reply and its table,
// the names a download may take, the question, the download into the
// folder under the temporary folder, the signature check before anything
// starts, cancel, and the server's bad answers.

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "app/modal_dialog.h"
#include "app/settings.h"
#include "app/shell_fixture.h"
#include "app/size_format.h"
#include "files/file_names.h"
#include "online/http_test_server.h"
#include "app/neighbour_services.h"
#include "online/info_server.h"
#include "online/online_service.h"
#include "online/update.h"
#include "platform/dialog_model.h"
#include "platform/signing_key_test_support.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

using test_key_t = test_signing_key_t;

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// the bytes as they were downloaded.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number must stand at the very start: "101 rest" gives 101, while "x101" and a reply that
// begins with a line break give no status at all, which is different from a status of 0.
TEST(UpdateReply, TheStatusIsTheFirstToken) {
    const struct {
        const char* reply;
        std::optional<long> status;
    } cases[] = {{"101\nname=x", 101}, {"100", 100}, {"101 rest", 101}, {"101\r\n", 101},
                 {"", std::nullopt}, {"x101", std::nullopt}, {"\n101", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(online::UpdateReplyStatus(c.reply), c.status) << c.reply;
}

TEST(UpdateReply, LinesGoToTheFirstKeyTheyBeginWithWhenAnEqualsSignFollows) {
    // "names=no" begins with the key name, but the next character is "s" and not "=", so the line
    // is dropped; "filex=" goes the same way. Repeated keys all stay in the table, and it is
    // MakeUpdateOffer that picks: the first for texts, the last for numbers and every one for
    // files.
    online::update_table_t table;
    online::ParseUpdateReply("101\nname=Big Update\nnames=no\nmajor=1\nmajor=4\nminor=2\nrevision=3\r\n"
                             "file=https://a/1\nfilex=https://no\nfile=https://a/2\nexec=first.exe\nexec=second.exe\n"
                             "other=1\nname=Later",
                             table);
    const online::update_offer_t offer = online::MakeUpdateOffer(table);
    EXPECT_EQ(offer.name, u"Big Update");  // the first name, the first exec
    EXPECT_EQ(offer.exec, u"first.exe");
    EXPECT_EQ(offer.major, 4);  // the last number
    EXPECT_EQ(offer.minor, 2);
    EXPECT_EQ(offer.revision_letter, u'c');  // its CR is part of the value, past the digits
    EXPECT_EQ(offer.files, (std::vector<std::string>{"https://a/1", "https://a/2"}));
    // Two and not three: "name=Big Update" and "name=Later" count, "names=no" does not.
    EXPECT_EQ(table.count(online::update_key::name), 2u);
    EXPECT_EQ(table.find(online::update_key::revision)->second, "3\r");

    // Revision 0 means no letter and shows as a space; from 1 on the letters run from a, so 3 is c
    // and 26 is z.
    EXPECT_EQ(online::RevisionLetter(0), u' ');
    EXPECT_EQ(online::RevisionLetter(1), u'a');
    EXPECT_EQ(online::RevisionLetter(26), u'z');
}

TEST(UpdateReply, TheNameAndTheInstallerAreCodePage932) {
    online::update_table_t table;
    // The bytes 83 65 are one character in code page 932, U+30C6. The offer keeps the installer's
    // whole path, and InstallerFileName cuts it down to what follows the last slash or backslash.
    online::ParseUpdateReply("101\nname=\x83\x65\x83\x58\x83\x67\nexec=dir\\\x83\x65.exe", table);
    const online::update_offer_t offer = online::MakeUpdateOffer(table);
    EXPECT_EQ(offer.name, u"\u30C6\u30B9\u30C8");
    EXPECT_EQ(online::InstallerFileName(offer.exec), u"\u30C6.exe");
    EXPECT_EQ(online::InstallerFileName(u"a/b\\setup.exe"), u"setup.exe");
}

// The name is judged after percent decoding, so "%2e%2e" is refused like ".." and "%2F" or "%5C"
// like a separator. A query is cut off first: "b%20c.exe?x=1" gives "b c.exe". Control characters,
// a lone FF byte and an empty last segment give no name either.
TEST(UpdateReply, ADownloadTakesOnlyAPlainName) {
    const struct {
        const char* url;
        std::optional<std::u16string> name;
    } cases[] = {
        {"https://h.example/a/setup.exe", u"setup.exe"},
        {"https://h.example/a/b%20c.exe?x=1", u"b c.exe"},
        {"https://h.example/data", u"data"},
        {"https://h.example/a/", std::nullopt},
        {"https://h.example/", std::nullopt},
        {"https://h.example/a/..", std::nullopt},
        {"https://h.example/a/%2e%2e", std::nullopt},
        {"https://h.example/a/..%2F..%2Fbin%2Fx", std::nullopt},
        {"https://h.example/a/x%5Cy", std::nullopt},
        {"https://h.example/a/x%0Ay", std::nullopt},
        {"https://h.example/a/x%7Fy", std::nullopt},
        {"https://h.example/a/%FF", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(online::DownloadFileName(c.url), c.name) << c.url;
}

// Runs the update against a local server, with the folders, waits, key, message boxes and
// installer start all replaced. A test calls serve() first, because the file addresses in an offer
// need the server's port, then sets reply_ and the files, puts the answers to the boxes in
// answers_ and calls RunUpdate. What happened is read from boxes_, started_, downloads(), the log
// and the server's list of requests.
class UpdateTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        file_roots_t roots = DefaultFileNameRoots();
        // The download folder lies under this root, so the tests write in the fixture's own home
        // and folder() can look there.
        roots.temp = home_ / "tmp";
        fs::create_directories(roots.temp);
        SetFileNameRoots(roots);
        // Both settings are objects shared by the whole process, so copies are kept here and put
        // back in TearDown.
        saved_server_ = online::ServerSettings();
        saved_update_ = online::UpdateSettings();
        online::ServerSettings().transport.connect_timeout = std::chrono::milliseconds(2000);
        online::ServerSettings().transport.transfer_timeout = std::chrono::milliseconds(2000);
        online::update_settings_t& settings = online::UpdateSettings();
        settings.public_key = key_.public_base64();
        settings.first_read_wait = std::chrono::milliseconds(0);
        settings.settle_wait = std::chrono::milliseconds(0);
        // Nothing is really run. The program's contents are read at the moment of the start, so a
        // test can tell that the file was complete by then and not only later.
        settings.start = [this](const fs::path& program, const fs::path& folder) {
            started_.push_back({program, folder, read_file(program)});
            return platform::process::start_result_t::started;
        };
        consent(true, 1);
        // Each box is noted and answered by the first entry of answers_ that its text begins with,
        // in the map's alphabetical order. A box without an entry gets the default answer for its
        // type, so a test that needs a yes must ask for it.
        shell::SetMessageBoxPresenter([this](const shell::message_box_request_t& box) {
            const std::string text = platform::text::utf16_to_utf8(box.text);
            boxes_.push_back(text);
            for (const auto& [start, answer] : answers_)
                if (text.rfind(start, 0) == 0) return answer;
            return shell::DefaultMessageBoxResult(box.type);
        });
    }
    void TearDown() override {
        online::ServerSettings() = saved_server_;
        online::UpdateSettings() = saved_update_;
        ShellTest::TearDown();
    }
    // The answer counts only together with the stored flag; SetUp gives the full consent, and
    // tests take it away.
    static void consent(bool stored, std::uint32_t answer) {
        ProcessSettings().ConnectNetworkStored = stored;
        ProcessSettings().ConnectNetwork = answer;
    }

    // Serves the reply at "/update" and each file (with its signature at
    // its name + ".sig" unless the test replaces it) under "/files/".
    std::unique_ptr<test_http::server_t> serve(std::string reply) {
        // The handler looks at reply_ and replies_ anew for each request, so a test may set them
        // after the server is up. It captures this, so the server must not outlive the fixture;
        // tests hold it as a local.
        reply_ = std::move(reply);
        auto server = std::make_unique<test_http::server_t>([this](const test_http::request_t& request) {
            std::lock_guard lock(mutex_);
            // The update check adds a query to its address, and the path is compared without it.
            // With no question mark, find gives npos and substr keeps the whole target.
            const std::string path = request.target.substr(0, request.target.find('?'));
            if (path == "/update") return test_http::reply_t{200, reply_};
            const auto found = replies_.find(path);
            if (found != replies_.end()) return found->second;
            return test_http::reply_t{404, "none"};
        });
        online::ServerSettings().update_base = server->base() + "update";
        return server;
    }
    // Signs the data with the key whose public half is in the settings, so the file passes the
    // check unless set_reply later replaces one of the two entries.
    void add_file(const std::string& name, const std::string& data) {
        std::lock_guard lock(mutex_);
        replies_["/files/" + name] = {200, data};
        replies_["/files/" + name + ".sig"] = {200, key_.sign(data)};
    }
    void set_reply(const std::string& path, test_http::reply_t reply) {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }
    // The files go into the address as given, without escaping, which lets a test pass a name such
    // as "..%2Fsetup.exe". The version is always 1, 2 and 3, shown as "1.02c".
    static std::string offer(const test_http::server_t& server, std::vector<std::string> files,
                             std::string exec = "setup.exe") {
        std::string reply = "101\nname=Big Update\nmajor=1\nminor=2\nrevision=3\n";
        for (const std::string& file : files) reply += "file=" + server.base() + "files/" + file + "\n";
        return reply + "exec=" + exec;
    }
    bool box_shown(std::string_view start) const {
        for (const std::string& box : boxes_)
            if (box.rfind(start, 0) == 0) return true;
        return false;
    }
    fs::path folder() const { return home_ / "tmp" / "halvorine_1"; }
    // The error code keeps a folder that does not exist from throwing, so an empty list means
    // either no folder or nothing in it.
    std::vector<fs::path> downloads() const {
        std::vector<fs::path> out;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder(), error)) out.push_back(entry.path().filename());
        return out;
    }

    struct started_t {
        fs::path program, folder;
        std::string data;
    };
    test_key_t key_;
    std::vector<started_t> started_;
    std::vector<std::string> boxes_;
    std::map<std::string, std::intptr_t> answers_;  // by the start of the box's text
    // The server answers on another thread than the test's, and the handler, add_file and
    // set_reply all take this lock.
    std::mutex mutex_;
    std::string reply_;
    std::map<std::string, test_http::reply_t> replies_;
    online::server_settings_t saved_server_;
    online::update_settings_t saved_update_;
};

TEST_F(UpdateTest, AnOfferedSignedUpdateIsDownloadedAndItsInstallerStartedInTheFolder) {
    const auto server = serve("");
    reply_ = offer(*server, {"setup.exe"});
    add_file("setup.exe", "#!/bin/sh\necho installed\n");
    // Only the start of the text has to match, so this answers the question whatever version it
    // names.
    answers_["Big Update v"] = shell::dialog_result::yes;

    EXPECT_EQ(online::RunUpdate(nullptr), 1);
    // The dialog ran without a presenter of anyone's and left none behind.
    EXPECT_FALSE(shell::HasDialogPresenter());
    ASSERT_EQ(boxes_.size(), 1u);
    // Major 1 is written plainly, minor 2 with two digits and revision 3 as the letter c.
    EXPECT_EQ(boxes_[0], "Big Update ver.1.02c was found.\nWould you like to update?");
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].program, folder() / "setup.exe");
    EXPECT_EQ(started_[0].folder, folder());
    EXPECT_EQ(started_[0].data, "#!/bin/sh\necho installed\n");
    // The identifying query went to the update server.
    const auto requests = server->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].target, "/update?" + online::BuildServerQuery());
    // Only this user may enter the folder.
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(UpdateTest, ADeclinedOrAbsentUpdateDownloadsNothing) {
    const auto server = serve("");
    add_file("setup.exe", "data");
    // No to the question: the notice, nothing fetched.
    reply_ = offer(*server, {"setup.exe"});
    answers_["Big Update v"] = shell::dialog_result::no;
    EXPECT_EQ(online::RunUpdate(nullptr), 0);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"Big Update ver.1.02c was found.\nWould you like to update?",
                                                "You can disable update checks in the settings."}));
    // 100, or 101 without an installer: no update, no box.
    boxes_.clear();
    for (const std::string& reply : {std::string("100\nname=x\nfile=") + server->base() + "files/setup.exe\nexec=setup.exe",
                                    std::string("101\nname=x\nfile=") + server->base() + "files/setup.exe"}) {
        reply_ = reply;
        EXPECT_EQ(online::RunUpdate(nullptr), 0);
    }
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(started_.empty());
    // Even the size pass would ask for a path under "/files/", so this shows that no file was
    // touched in any of the three runs.
    for (const auto& request : server->requests()) EXPECT_EQ(request.target.rfind("/update?", 0), 0u) << request.target;
}

TEST_F(UpdateTest, NoRequestGoesOutWithoutTheStoredYes) {
    const auto server = serve("101\nexec=setup.exe");
    const struct {
        bool stored;
        std::uint32_t answer;
    } refusals[] = {{false, 1}, {true, 0}, {false, 0}};
    // Neither half is enough: an answer of 1 that was never stored is refused like a stored 0. The
    // count below is of connections and not requests, so the refusal must come before the client
    // connects.
    for (const auto& c : refusals) {
        consent(c.stored, c.answer);
        online::HttpClient client;
        std::string reply;
        EXPECT_FALSE(online::CheckForUpdate(client, reply));
        EXPECT_EQ(online::RunUpdate(nullptr), 0);
    }
    EXPECT_EQ(server->connections(), 0);
}

// The code in the log line is the HTTP status when the server gave a bad one, and otherwise the
// number of the transport's result. The second reply is four bytes over the limit because of its
// "101\n", the third announces 50 bytes and sends 3, and the last one runs into the 200 ms timeout
// set here.
TEST_F(UpdateTest, BadAnswersOfTheUpdateServerAreLoggedAsConnectFailures) {
    online::ServerSettings().transport.transfer_timeout = std::chrono::milliseconds(200);
    const struct {
        test_http::reply_t reply;
        int code;
    } cases[] = {
        {{500, "101\nexec=x"}, 500},
        {{200, "101\n" + std::string(online::update_reply_limit, 'x')}, int(platform::http::result_t::too_long)},
        {{200, "101", 50}, int(platform::http::result_t::cut_short)},
        {{200, "", std::nullopt, true}, int(platform::http::result_t::timed_out)},
    };
    for (const auto& c : cases) {
        test_http::server_t server([&](const test_http::request_t&) { return c.reply; });
        online::ServerSettings().update_base = server.base() + "update";
        online::HttpClient client(online::ServerSettings().transport);
        std::string reply;
        EXPECT_FALSE(online::CheckForUpdate(client, reply)) << c.code;
        const std::string line = "Connect failed(" + std::to_string(c.code) + ") : " + server.base() + "update";
        EXPECT_NE(log_utf8().find(line), std::string::npos) << line;
    }
    // Nobody listens on the port of a server that is gone.
    std::string gone;
    {
        test_http::server_t server;
        // The address is taken while the server lives; its port has no listener once the block
        // ends.
        gone = server.base() + "update";
    }
    online::ServerSettings().update_base = gone;
    online::HttpClient client(online::ServerSettings().transport);
    std::string reply;
    EXPECT_FALSE(online::CheckForUpdate(client, reply));
    EXPECT_NE(log_utf8().find("Connect failed(" + std::to_string(int(platform::http::result_t::cannot_connect)) +
                              ") : " + gone),
              std::string::npos);
}

TEST_F(UpdateTest, AFileWithoutAGoodSignatureIsDeletedAndNothingStarts) {
    test_key_t other;
    // Each case breaks one thing. The second has the right data under a wrong key, the third the
    // right key over other data, so passing needs both to match.
    const struct {
        const char* what;
        test_http::reply_t signature;
    } cases[] = {
        {"missing", {404, "none"}},
        {"another key's", {200, other.sign("#!/bin/sh\n")}},
        {"another file's", {200, key_.sign("#!/bin/sh\nrm -rf /\n")}},
        {"too short", {200, std::string(63, 'x')}},
    };
    for (const auto& c : cases) {
        const auto server = serve("");
        reply_ = offer(*server, {"setup.exe"});
        add_file("setup.exe", "#!/bin/sh\n");
        // Must follow add_file, which has just stored a good signature at this path.
        set_reply("/files/setup.exe.sig", c.signature);
        answers_["Big Update v"] = shell::dialog_result::yes;
        boxes_.clear();
        EXPECT_EQ(online::RunUpdate(nullptr), 0) << c.what;
        EXPECT_TRUE(started_.empty()) << c.what;
        // The installer itself arrived in full, so an empty folder means it was deleted after the
        // check.
        EXPECT_TRUE(downloads().empty()) << c.what;
        const std::string refusal = "The signature of setup.exe does not match the update's key.";
        EXPECT_TRUE(box_shown(refusal)) << c.what;
        EXPECT_NE(log_utf8().find(refusal), std::string::npos) << c.what;
    }
    // Without a key nothing is trusted.
    online::UpdateSettings().public_key.clear();
    const auto server = serve("");
    reply_ = offer(*server, {"setup.exe"});
    add_file("setup.exe", "#!/bin/sh\n");
    EXPECT_EQ(online::RunUpdate(nullptr), 0);
    EXPECT_TRUE(started_.empty());
    EXPECT_NE(log_utf8().find("files/setup.exe: no_key"), std::string::npos);
}

TEST_F(UpdateTest, TwoFilesComeInReplyOrderAndTheInstallerMustBeOneOfThem) {
    const auto server = serve("");
    add_file("data.pak", std::string(3000, 'd'));
    add_file("setup.exe", "installer");
    answers_["Big Update v"] = shell::dialog_result::yes;
    // exec names no downloaded file: both come and check, nothing starts.
    reply_ = offer(*server, {"data.pak", "setup.exe"}, "other.exe");
    EXPECT_EQ(online::RunUpdate(nullptr), 0);
    EXPECT_TRUE(started_.empty());
    EXPECT_NE(log_utf8().find("the installer \"other.exe\" is none of the checked files"), std::string::npos);

    // Only the last part of the path is compared with the downloaded names, so "bin\setup.exe"
    // finds setup.exe in the folder itself.
    reply_ = offer(*server, {"data.pak", "setup.exe"}, "bin\\setup.exe");
    EXPECT_EQ(online::RunUpdate(nullptr), 1);
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].program, folder() / "setup.exe");
    EXPECT_EQ(read_file(folder() / "data.pak"), std::string(3000, 'd'));
    std::vector<std::string> fetched;
    for (const auto& request : server->requests())
        if (request.target.rfind("/files/", 0) == 0) fetched.push_back(request.target);
    // The size pass, then each file with its signature.
    const std::vector<std::string> pass = {"/files/data.pak", "/files/setup.exe", "/files/data.pak",
                                           "/files/data.pak.sig", "/files/setup.exe", "/files/setup.exe.sig"};
    // Both runs fetch the same six, the first one too, since its installer is looked for only
    // after the files were checked. The size check also keeps the iterator below inside the
    // vector.
    ASSERT_GE(fetched.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(fetched.end() - 6, fetched.end()), pass);
}

// A dialog presenter of the test's own: it moves the dialog's timers on
// until the dialog ends, notes every status text and bar position, and may
// press Cancel once the first bytes came.
struct watching_presenter_t {
    // A text or position goes in only when it differs from the last one, so these lists hold the
    // changes and not one entry per step.
    std::vector<std::string> texts;
    std::vector<std::intptr_t> bar;
    bool cancel_after_bytes = false;
    bool cancelled = false;
    // Leaves the dialog unended once bytes came, as a presenter does when
    // the program is told to quit.
    bool give_up_after_bytes = false;

    // Stands in for the modal loop. The sleep gives the download thread real time, and advancing
    // the timers lets the dialog take up what the thread has reported. At 5 ms a step the 2000
    // steps last at least ten seconds, which bounds a dialog that never ends.
    std::intptr_t operator()(const shell::dialog_request_t& request) {
        platform::dialog_t& dialog = *request.dialog;
        for (int step = 0; step < 2000 && !dialog.ended(); ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            dialog.advance_timers(online::update_dialog::events_period_ms);
            const std::string text = platform::text::utf16_to_utf8(dialog.item_text(online::update_dialog::id_text));
            if (texts.empty() || texts.back() != text) texts.push_back(text);
            const platform::progress_t* progress = dialog.progress(online::update_dialog::id_bar);
            EXPECT_TRUE(progress);
            if (!progress) return online::update_dialog::result_failed;
            EXPECT_EQ(progress->range_max(), online::update_dialog::bar_range);
            const std::intptr_t position = progress->pos();
            if (bar.empty() || bar.back() != position) bar.push_back(position);
            // Returns while the dialog is still open and the download still runs, so stopping the
            // thread is left to the caller.
            if (give_up_after_bytes && position > 0) return shell::dialog_result::cancel;
            // The flag makes it a single click; the loop then goes on so that the dialog can end
            // by itself.
            if (cancel_after_bytes && !cancelled && position > 0) {
                cancelled = true;
                EXPECT_TRUE(platform::dialog_input::click(dialog, online::update_dialog::id_cancel));
            }
        }
        // Reached when the dialog has ended and also when the steps ran out.
        return online::update_dialog::result_failed;
    }
};

TEST_F(UpdateTest, TheProgressRunsOverBothFilesTogetherAndASilentServerTimesOut) {
    online::ServerSettings().transport.transfer_timeout = std::chrono::milliseconds(300);
    const auto server = serve("");
    add_file("a.pak", std::string(1000, 'a'));
    add_file("setup.exe", "x");
    // The second file sends half of its 3000 bytes and then nothing.
    set_reply("/files/setup.exe", {200, std::string(1500, 's'), 3000, false, true});
    reply_ = offer(*server, {"a.pak", "setup.exe"});
    answers_["Big Update v"] = shell::dialog_result::yes;
    auto presenter = std::make_shared<watching_presenter_t>();
    // The presenter is shared with the lambda, so the test can read what it noted after the run.
    shell::SetDialogPresenter([presenter](const shell::dialog_request_t& r) { return (*presenter)(r); });
    EXPECT_EQ(online::RunUpdate(nullptr), 0);
    // 2500 of the 4000 bytes of both files, while the server keeps silent.
    EXPECT_NE(std::find(presenter->bar.begin(), presenter->bar.end(), 625), presenter->bar.end());
    // The bar never goes back, as it would if each file started again from zero.
    EXPECT_TRUE(std::is_sorted(presenter->bar.begin(), presenter->bar.end()));
    const std::string waiting = "Downloading setup.exe (" + FormatDiskSize(1500) + "/" + FormatDiskSize(3000) +
                                ")\n62.5% Completed.";
    EXPECT_NE(std::find(presenter->texts.begin(), presenter->texts.end(), waiting), presenter->texts.end()) << waiting;
    EXPECT_TRUE(box_shown("An error occurred while downloading " + server->base() + "files/setup.exe"));
    EXPECT_NE(log_utf8().find("files/setup.exe (timed_out)"), std::string::npos);
    EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateTest, CancelStopsAtTheNextReadAndDeletesThePartialFiles) {
    const auto server = serve("");
    add_file("data.pak", "x");
    // The size pass sees 1000 bytes; the file pass gets 10 and then waits.
    set_reply("/files/data.pak", {200, std::string(10, 'p'), 1000, false, true});
    reply_ = offer(*server, {"data.pak"});
    answers_["Big Update v"] = shell::dialog_result::yes;
    // Cancel asks first, and this confirms it; the update stops only on a yes.
    answers_["Do you want "] = shell::dialog_result::yes;
    auto presenter = std::make_shared<watching_presenter_t>();
    presenter->cancel_after_bytes = true;
    shell::SetDialogPresenter([presenter](const shell::dialog_request_t& r) { return (*presenter)(r); });
    EXPECT_EQ(online::RunUpdate(nullptr), 0);
    EXPECT_TRUE(presenter->cancelled);
    EXPECT_TRUE(box_shown("Do you want to stop the update?"));
    EXPECT_TRUE(box_shown("You can disable update checks in the settings."));
    EXPECT_TRUE(downloads().empty());
    EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateTest, TheDialogsEndStopsTheThreadAndLeavesNoFile) {
    // The transfer timeout is four times the wait for the thread, so a silent server cannot be
    // what ends the thread in time. Only the stop that comes with the dialog's end can.
    online::ServerSettings().transport.transfer_timeout = std::chrono::milliseconds(20000);
    online::UpdateSettings().thread_wait = std::chrono::milliseconds(5000);
    const auto server = serve("");
    add_file("data.pak", "x");
    set_reply("/files/data.pak", {200, std::string(10, 'p'), 1000, false, true});
    reply_ = offer(*server, {"data.pak"});
    answers_["Big Update v"] = shell::dialog_result::yes;
    auto presenter = std::make_shared<watching_presenter_t>();
    presenter->give_up_after_bytes = true;
    shell::SetDialogPresenter([presenter](const shell::dialog_request_t& r) { return (*presenter)(r); });
    EXPECT_EQ(online::RunUpdate(nullptr), 0);
    // The thread stopped at its next read and cleared the folder; one that
    // ran on would still hold its file when the end stopped waiting.
    EXPECT_TRUE(downloads().empty());
    EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateTest, DownloadFaultsEndTheDialogAsAFailure) {
    online::ServerSettings().transport.transfer_timeout = std::chrono::milliseconds(300);
    // The first two cases fail before any file is saved and show nothing beyond the question. The
    // other two get as far as a file, one ending after 5 of 5000 bytes and one whose decoded name
    // is "../setup.exe", and each shows an error box.
    const struct {
        const char* what;
        std::vector<std::string> files;
        std::optional<test_http::reply_t> reply;
        const char* shown;  // the error box, or none for an early end
    } cases[] = {
        {"a size pass refused", {"setup.exe"}, test_http::reply_t{404, "no"}, nullptr},
        {"no file line", {}, std::nullopt, nullptr},
        {"a file cut short", {"setup.exe"}, test_http::reply_t{200, "short", 5000}, "An error occurred while downloading"},
        {"a name that leaves the folder", {"..%2Fsetup.exe"}, std::nullopt, "Failed to create"},
    };
    for (const auto& c : cases) {
        const auto server = serve("");
        add_file("setup.exe", "installer");
        // Stored under the undecoded path, as the request would carry it, so the refusal comes
        // from the name and not from a 404.
        add_file("..%2Fsetup.exe", "installer");
        if (c.reply) set_reply("/files/setup.exe", *c.reply);
        reply_ = offer(*server, c.files);
        answers_["Big Update v"] = shell::dialog_result::yes;
        boxes_.clear();
        EXPECT_EQ(online::RunUpdate(nullptr), 0) << c.what;
        EXPECT_TRUE(started_.empty()) << c.what;
        // Cases with no error box still had their question, so exactly one box must be there; more
        // would mean an unexpected message.
        if (c.shown) EXPECT_TRUE(box_shown(c.shown)) << c.what;
        else EXPECT_EQ(boxes_.size(), 1u) << c.what;  // the question alone
    }
    EXPECT_NE(log_utf8().find("Connect failed(404) : " ), std::string::npos);
    // Nothing of the refused name lies outside the folder.
    EXPECT_FALSE(fs::exists(home_ / "tmp" / "setup.exe"));
}

TEST_F(UpdateTest, AFileAddressOutOnTheNetworkMustBeHttps) {
    const auto server = serve("");
    reply_ = "101\nname=x\nfile=http://update.example/setup.exe\nexec=setup.exe";
    // This offer has no version lines, so major and minor count as 0 and the question begins with
    // "x ver.0.00".
    answers_["x ver.0.00"] = shell::dialog_result::yes;
    EXPECT_EQ(online::RunUpdate(nullptr), 0);
    // The reason in the log tells this refusal from a connection that merely failed.
    EXPECT_NE(log_utf8().find("http://update.example/setup.exe (refused_plain_http)"), std::string::npos);
    EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateTest, OldDownloadsGoBeforeEachCheck) {
    // A stored no is enough to see the clearing, so it does not depend on consent or on a server.
    // The file goes, while the subfolder stays.
    fs::create_directories(folder() / "keep");
    std::ofstream(folder() / "old.tmp") << "old";
    consent(true, 0);
    EXPECT_EQ(online::RunUpdate(nullptr), 0);
    EXPECT_EQ(downloads(), std::vector<fs::path>{"keep"});
}

}  // namespace

namespace {

// Goes through the service object that the shell calls instead of the functions themselves. Status
// 100 makes the check false, an offer makes it true, and run_update passes on RunUpdate's 1 for a
// started installer.
TEST_F(UpdateTest, TheShellsJoinChecksAndRunsTheUpdate) {
    online::InstallOnlineService();
    const auto server = serve("100\n");
    EXPECT_FALSE(shell::OnlineService->check_update());
    reply_ = offer(*server, {"setup.exe"});
    add_file("setup.exe", "installer");
    EXPECT_TRUE(shell::OnlineService->check_update());
    answers_["Big Update v"] = shell::dialog_result::yes;
    EXPECT_EQ(shell::OnlineService->run_update(nullptr), 1);
    EXPECT_EQ(started_.size(), 1u);
}

}  // namespace
