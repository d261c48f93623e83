/*
 * Asks the server for a newer version, offers it to the player, downloads its files, checks each
 * against a detached signature and starts the installer. RunUpdate drives the sequence on the
 * calling thread: query, parsed table, offer, question, progress dialog, start. The dialog owns a
 * worker thread, and both share one update_download_t. The worker posts events into a locked
 * queue, which the dialog empties on a timer, while a cancel flag and a condition variable carry
 * the stop request back. The names in the checked list are the link between download and start: an
 * installer that is not in it is not run.
 */
#include "online/update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/size_format.h"
#include "app/web_text.h"
#include "files/file_names.h"
#include "files/product_identity.h"
#include "files/ui_text_document.h"
#include "files/ui_text_tables.h"
#include "olib/log_stream.h"
#include "online/info_server.h"
#include "platform/codepage.h"
#include "platform/http.h"
#include "platform/path.h"
#include "platform/signature.h"
#include "platform/text.h"

namespace online {

namespace {

namespace http = platform::http;
namespace fs = std::filesystem;

// A signature file is 64 bytes; anything much longer is no signature.
constexpr std::size_t update_signature_limit = 256;
// The interface texts are formatted into buffers of this many units.
constexpr std::size_t update_text_capacity = 1024;

std::u16string update_text_of(std::uint32_t number) { return shell::UiTextOrEmpty(number); }

// Formats an interface text with arguments. An empty result for the refused signature falls back
// to a built-in wording, so that this refusal is told even when the text tables have no entry for
// it.
template <typename... A>
std::u16string update_format(std::uint32_t number, const A&... args) {
    std::u16string text = orvik::UI::format_ui_text(UiText::system_texts, number, update_text_capacity, args...);
    if (text.empty() && number == update_text::refused_signature)
        text = platform::format(update_text::refused_signature_default, args...);
    return text;
}

// The conversion's outcome is dropped on purpose: the caller gets whatever ended up in out, and an
// empty string counts as a missing value in RunUpdate.
std::u16string update_from_932(std::string_view bytes) {
    std::u16string out;
    (void)platform::codepage::to_utf16(platform::codepage::shift_jis, bytes, out);
    return out;
}

// Reads a leading unsigned number and ignores what follows: " 12b" gives 12, while "" and "-3"
// give 0 because a sign is no digit.
std::uint32_t update_number(std::string_view text) {
    std::uint32_t value = 0;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + std::uint32_t(text[i] - '0');
    return value;
}

// ------------------------------------------------------------ the download

// What the thread tells the dialog.
// The texts are made on the main thread, where the language lives.
struct update_event_t {
    enum class kind_t { progress, log_line, failure, finished } kind = kind_t::progress;
    // progress: the file's name; log_line: the line; failure: the text's
    // argument (an address or a path).
    std::u16string text;
    // The number travels instead of the finished text; update_drain formats it with the event's
    // text as the argument.
    std::uint32_t text_id = 0;  // failure: the interface text
    bool show_text = false;     // progress: the status text is due
    // Progress of the whole download in thousandsths, not of this one file.
    std::int32_t per_mille = 0;
    std::int64_t file_bytes = 0, file_size = 0;
    // Becomes the dialog's result. It is not 0, since run() posts nothing for 0.
    std::intptr_t result = 0;  // finished
};

struct update_item_t {
    std::string url;
    // fetch refuses an item with an empty name before it opens anything, so path counts only when
    // name is set.
    std::u16string name;  // empty: no plain name in the address
    fs::path path;
    // Filled in by the size pass from the announced length. It may be negative when no length is
    // known, so users of it clamp it to 0.
    std::int64_t size = 0;
};

// Shared by the dialog and its thread; whichever lets go last frees it.
struct update_download_t {
    // Filled before the thread starts; from then on only the worker touches the items, so they
    // need no lock.
    std::vector<update_item_t> items;
    fs::path folder;
    http::settings_t transport;
    update_settings_t settings;

    // Set by the dialog and read by the worker between pieces and in its waits. The dialog clears
    // it once, before it starts the thread.
    std::atomic<bool> cancel{false};
    // Set under the mutex as the worker's last change, so that update_stop_thread can wait for it
    // with a time limit, which a plain join does not offer.
    std::atomic<bool> thread_done{false};
    std::mutex mutex;
    // Serves three waits: the worker's pauses, the wait for the thread's end and the headless
    // loop. Hence notify_all, and a predicate at each wait.
    std::condition_variable changed;
    // Guarded by the mutex, like checked below.
    std::deque<update_event_t> events;
    std::vector<std::u16string> checked;  // the names whose signatures checked

    // Queues an event from the worker. The lock is released before the notification, so that a
    // woken waiter does not run straight into it.
    void post(update_event_t event) {
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
        }
        changed.notify_all();
    }
    // Takes the whole queue at once and leaves an empty one. The caller then handles the events
    // without the lock, so an open message box does not hold up the worker's posts.
    std::deque<update_event_t> take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

// Removes the plain files directly in the folder; subfolders stay. A missing folder or an empty
// path makes the iterator fail, and nothing happens. A file that can't be removed is skipped,
// because its error is kept apart from the iterator's.
void update_delete_files(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind_error;
        if (!it->is_directory(kind_error)) fs::remove(it->path(), kind_error);
    }
}

// The folder is made for this user alone: the temporary folder is shared,
// and a folder someone else made (or a link) there could swap the files
// between their check and their start.
bool update_own_folder(const fs::path& folder) {
    std::error_code error;
    // The error is not looked at: the lstat below decides whether a usable folder is there.
    fs::create_directories(folder, error);
    struct stat info {};
    // lstat does not follow a link in the last part of the path, so a link to a folder fails the
    // S_ISDIR test, and a folder owned by another user fails the owner test.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
    // Sets the mode outright, since a folder left from an earlier run may have a wider one.
    return ::chmod(folder.c_str(), 0700) == 0;
}

// The download as it runs on its own thread. It touches no dialog: whatever the player should see
// goes out as an event. Each file goes through fetch and then check before the next one begins,
// and the first failure ends the run.
class update_worker_t {
public:
    explicit update_worker_t(std::shared_ptr<update_download_t> download) : d_(std::move(download)) {}

    // Runs the download and reports its end once. A result of 0 means that fail() has already
    // posted an event that ends the dialog, so a second ending event is left out. thread_done
    // comes last, after the final post.
    void run() {
        const std::intptr_t result = download_all();
        if (result != 0) {
            update_event_t event;
            event.kind = update_event_t::kind_t::finished;
            event.result = result;
            d_->post(std::move(event));
        }
        {
            std::lock_guard lock(d_->mutex);
            d_->thread_done = true;
        }
        d_->changed.notify_all();
    }

private:
    // 0 when a failure already ended the dialog.
    std::intptr_t download_all() {
        // An early end (nothing to fetch, a failed size pass) ends the
        // dialog as a failure: nobody else would.
        if (d_->items.empty()) return update_dialog::result_failed;
        // One session serves the size pass, the files and their signatures.
        http::session_t session(d_->transport);
        if (!size_pass(session)) return update_dialog::result_failed;
        // Sizes that were not announced count as 0, so the total may be less than what really
        // arrives; per_mille caps the value for that case.
        std::int64_t total = 0;
        for (const update_item_t& item : d_->items) total += std::max<std::int64_t>(item.size, 0);
        std::int64_t all_bytes = 0;
        for (const update_item_t& item : d_->items) {
            if (!fetch(session, item, total, all_bytes)) return 0;
            // fetch also returns true when it was cancelled. The break keeps a half-written file
            // from being checked and reported as badly signed.
            if (d_->cancel) break;
            if (!check(session, item)) return 0;
        }
        if (!d_->cancel) sleep(d_->settings.settle_wait);
        // A cancel while the last file settled still stops the update.
        if (d_->cancel) {
            update_delete_files(d_->folder);
            return update_dialog::result_failed;
        }
        return update_dialog::result_done;
    }

    // A pause that a cancel cuts short. Zero or negative waits return at once.
    void sleep(std::chrono::milliseconds wait) {
        if (wait.count() <= 0) return;
        std::unique_lock lock(d_->mutex);
        d_->changed.wait_for(lock, wait, [this] { return d_->cancel.load(); });
    }

    // Asks for each file's length before the first download, so that the bar can show progress
    // over all files. One failed request ends the update before any file is created.
    bool size_pass(http::session_t& session) {
        for (update_item_t& item : d_->items) {
            // The reply's head is all this pass wants: the transfer stops at
            // the first byte of the body.
            const http::response_t head =
                session.get_streamed(item.url, [](std::string_view) { return false; }, {});
            // stopped is the normal outcome here, as the callback refuses the first piece; ok
            // comes up when the body is empty and the callback is not called.
            if (head.result != http::result_t::ok && head.result != http::result_t::stopped) {
                connect_failed(head, item.url);
                return false;
            }
            item.size = head.content_length;
        }
        return true;
    }

    // Logs a failed request with one number: the server's status when it answered with an error
    // status, such as 404, else the number of the transport's own result. It only logs; ending the
    // dialog is left to the caller.
    void connect_failed(const http::response_t& response, const std::string& url) {
        const int code = response.result == http::result_t::http_status ? static_cast<int>(response.status)
                                                                           : static_cast<int>(response.result);
        log_line(platform::format(u"Connect failed(%d) : %s (%s)", code, platform::text::utf8_to_utf16(url),
                                  platform::text::utf8_to_utf16(http::result_name(response.result))));
    }

    void log_line(std::u16string line) {
        update_event_t event;
        event.kind = update_event_t::kind_t::log_line;
        event.text = std::move(line);
        d_->post(std::move(event));
    }

    // Posts the failure that ends the dialog. After it the worker has to return 0 from
    // download_all, or a finished event would follow.
    void fail(std::uint32_t text_id, std::u16string argument) {
        update_event_t event;
        event.kind = update_event_t::kind_t::failure;
        event.text_id = text_id;
        event.text = std::move(argument);
        d_->post(std::move(event));
    }

    std::int32_t per_mille(std::int64_t bytes, std::int64_t total) const {
        // No announced sizes: nothing to divide by.
        if (total <= 0) return 0;
        // Multiplies before dividing to keep the thousandths: 1500000 of 4000000 bytes gives 375,
        // which the dialog splits into 37 and 5. The cap holds the value at 1000 when more arrives
        // than was announced.
        return static_cast<std::int32_t>(std::min<std::int64_t>(bytes * 1000 / total, 1000));
    }

    // Posts a progress event for every piece, so the bar keeps moving, but marks the text as due
    // only once per text_period or when forced. file_bytes belongs to this file, all_bytes to the
    // files so far.
    void progress(const update_item_t& item, std::int64_t file_bytes, std::int64_t all_bytes, std::int64_t total,
                  bool force) {
        const std::int32_t value = per_mille(all_bytes, total);
        const auto now = std::chrono::steady_clock::now();
        update_event_t event;
        event.kind = update_event_t::kind_t::progress;
        event.per_mille = value;
        event.show_text = force || now - shown_ >= text_period;
        if (event.show_text) {
            shown_ = now;
            // Remembers which count the text shows, so that the idle callback in fetch can tell
            // whether it lags behind.
            shown_bytes_ = file_bytes;
        }
        event.text = item.name;
        event.file_bytes = file_bytes;
        event.file_size = std::max<std::int64_t>(item.size, 0);
        d_->post(std::move(event));
    }

    // Downloads one file to its path and adds its bytes to all_bytes, which runs on across the
    // files. True means go on, also after a cancel, which the caller tests itself; false means
    // that a failure has been posted.
    bool fetch(http::session_t& session, const update_item_t& item, std::int64_t total, std::int64_t& all_bytes) {
        const std::u16string path16 = platform::text::utf8_to_utf16(item.path.string());
        if (item.name.empty()) {
            // The address serves as the argument here, since there is no path to name.
            fail(update_text::create_failed, platform::text::utf8_to_utf16(item.url));
            return false;
        }
        // Only this user may read it; never through a link left there.
        const int fd = ::open(item.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            fail(update_text::create_failed, path16);
            return false;
        }
        sleep(d_->settings.first_read_wait);
        std::int64_t file_bytes = 0;
        bool write_failed = false;
        // The zero time makes the text of a new file due at once, whatever the previous file last
        // showed.
        shown_ = {};
        progress(item, 0, all_bytes, total, true);
        const http::response_t got = session.get_streamed(
            item.url,
            [&](std::string_view piece) {
                // write may take only part of a piece, so the loop continues from where it stopped
                // until the piece is on file.
                std::size_t written = 0;
                while (written < piece.size()) {
                    const ssize_t n = ::write(fd, piece.data() + written, piece.size() - written);
                    if (n <= 0) {
                        write_failed = true;
                        return false;
                    }
                    written += static_cast<std::size_t>(n);
                }
                file_bytes += static_cast<std::int64_t>(piece.size());
                all_bytes += static_cast<std::int64_t>(piece.size());
                progress(item, file_bytes, all_bytes, total, false);
                // Returning false stops the transfer, so a cancel takes effect at the next piece.
                return !d_->cancel.load();
            },
            [&] {
                // While the server keeps silent the text still catches up
                // with what came.
                if (file_bytes != shown_bytes_ && std::chrono::steady_clock::now() - shown_ >= text_period)
                    progress(item, file_bytes, all_bytes, total, false);
                return d_->cancel.load();
            });
        // Both calls run on every path, so the descriptor is closed even after a failed write or a
        // cancel. Their results count because a full disk may show up only here.
        const bool flushed = ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        // Comes before the error tests: a transfer the player stopped would otherwise be reported
        // as a failed download.
        if (d_->cancel) return true;
        // Tested before the transfer's result, because a failed write also stops the transfer; the
        // player should be told about the file and not about the network.
        if (write_failed || !flushed || !closed) {
            fail(update_text::create_failed, path16);
            return false;
        }
        if (got.result != http::result_t::ok) {
            connect_failed(got, item.url);
            fail(update_text::download_failed, platform::text::utf8_to_utf16(item.url));
            return false;
        }
        // Forced, so that the text ends on the full count even if the last piece came within
        // text_period.
        progress(item, file_bytes, all_bytes, total, true);
        return true;
    }

    // The file against its detached signature at its address + ".sig".
    bool check(http::session_t& session, const update_item_t& item) {
        const http::response_t signature = session.get(item.url + ".sig", update_signature_limit);
        // Starts as a refusal: a signature that can't be fetched leaves it unchanged, and the file
        // is treated like one with a wrong signature.
        platform::signature::verify_result_t verdict = platform::signature::verify_result_t::bad_signature;
        if (signature.result == http::result_t::ok)
            verdict = platform::signature::verify_file(item.path, std::as_bytes(std::span(signature.body)),
                                                       d_->settings.public_key);
        else
            connect_failed(signature, item.url + ".sig");
        if (verdict == platform::signature::verify_result_t::valid) {
            std::lock_guard lock(d_->mutex);
            // The plain name is recorded, the same form InstallerFileName produces, so that
            // RunUpdate can compare the two directly.
            d_->checked.push_back(item.name);
            return true;
        }
        // Nothing of a download with a bad file stays to be started.
        update_delete_files(d_->folder);
        log_line(platform::format(u"Update signature of %s: %s", platform::text::utf8_to_utf16(item.url),
                                  platform::text::utf8_to_utf16(platform::signature::result_name(verdict))));
        fail(update_text::refused_signature, item.name);
        return false;
    }

    std::shared_ptr<update_download_t> d_;
    // The status text changes at most this often.
    static constexpr std::chrono::milliseconds text_period{100};
    // When the text was last due, and the byte count it showed. Only the worker thread uses these
    // two.
    std::chrono::steady_clock::time_point shown_{};
    std::int64_t shown_bytes_ = -1;
};

// ------------------------------------------------------------ the dialog

struct update_dialog_state_t {
    std::shared_ptr<update_download_t> download;
    std::thread thread;
    std::u16string caption;
    std::unique_ptr<shell::dialog_font_scaler_t> scaler;
};

// Asks the worker to stop and waits for it up to thread_wait. The thread must be joined or
// detached before the state goes, because destroying a joinable std::thread terminates the
// program.
void update_stop_thread(update_dialog_state_t& state) {
    if (!state.thread.joinable()) return;
    const std::shared_ptr<update_download_t> d = state.download;
    // It stops at its next read; a thread stuck past the wait is let go
    // with its own share of the download.
    d->cancel = true;
    d->changed.notify_all();
    std::unique_lock lock(d->mutex);
    const bool done = d->changed.wait_for(lock, d->settings.thread_wait, [&] { return d->thread_done.load(); });
    // Released before the join, so that the worker is never left waiting for a lock this thread
    // holds.
    lock.unlock();
    if (done) state.thread.join();
    else state.thread.detach();
}

// Handles the queued events in order on the dialog's thread. Once an event ends the dialog, the
// rest of the batch is dropped, as there is nothing left to show it in.
void update_drain(update_dialog_state_t& state, platform::dialog_t& dialog) {
    for (update_event_t& event : state.download->take()) {
        if (dialog.ended()) return;
        switch (event.kind) {
            case update_event_t::kind_t::progress:
                if (event.show_text)
                    (void)dialog.set_item_text(
                        update_dialog::id_text,
                        update_format(update_text::progress, std::u16string_view(event.text),
                                      platform::text::utf8_to_utf16(FormatDiskSize(std::uint64_t(event.file_bytes))),
                                      platform::text::utf8_to_utf16(FormatDiskSize(std::uint64_t(event.file_size))),
                                      event.per_mille / 10, event.per_mille % 10));
                if (platform::progress_t* bar = dialog.progress(update_dialog::id_bar))
                    (void)bar->set_pos(event.per_mille);
                break;
            case update_event_t::kind_t::log_line:
                DebugPrintf("%S", event.text.c_str());
                break;
            case update_event_t::kind_t::failure: {
                // Formatted here and not in the worker, because the interface texts belong to the
                // main thread.
                const std::u16string message = update_format(event.text_id, std::u16string_view(event.text));
                LogWriteLineW(message.c_str());
                (void)shell::ShowMessageBox(nullptr, message, update_text_of(update_text::error_caption),
                                            shell::mb::ok | shell::mb::iconerror);
                (void)shell::EndDialog(&dialog, update_dialog::result_failed);
                return;
            }
            case update_event_t::kind_t::finished:
                (void)shell::EndDialog(&dialog, event.result);
                return;
        }
    }
}

// Builds the procedure of the progress dialog. Opening it starts the worker, its timer drains the
// events, and its destruction stops the worker, however the dialog came to end.
platform::dialog_proc_t update_progress_procedure(std::shared_ptr<update_download_t> download, std::u16string caption) {
    auto state = std::make_shared<update_dialog_state_t>();
    state->download = std::move(download);
    state->caption = std::move(caption);
    return [state](platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                   platform::lparam_t) -> std::intptr_t {
        namespace dm = platform::dm;
        switch (message) {
            case dm::initdialog: {
                UiText::font_desc_t font;
                UiText::ApplyDialogTexts(font, &dialog, "147");
                state->scaler = shell::DialogSupportService->make_font_scaler();
                state->scaler->attach(dialog, font, true, true);
                if (!state->caption.empty()) dialog.set_text(state->caption);
                if (platform::progress_t* bar = dialog.progress(update_dialog::id_bar)) {
                    bar->set_range(0, update_dialog::bar_range);
                    bar->set_step(1);
                }
                // The flag must be cleared before the thread starts, or the worker could see an
                // old cancel and give up.
                state->download->cancel = false;
                dialog.set_timer(update_dialog::events_timer, update_dialog::events_period_ms);
                // The thread gets its own share of the download and not the dialog's state, so it
                // can outlive the dialog when update_stop_thread lets it go.
                state->thread = std::thread([d = state->download] { update_worker_t(d).run(); });
                return 1;
            }
            case dm::dpichanged:
                if (state->scaler) (void)state->scaler->on_dpi_changed(wparam, true, false);
                return 1;
            case dm::timer:
                if (wparam == update_dialog::events_timer) update_drain(*state, dialog);
                return 1;
            case dm::command: {
                const std::int32_t id = platform::low_word(wparam);
                // A command whose id is one of the two results ends the dialog with it directly.
                if (id == update_dialog::result_done || id == update_dialog::result_failed) {
                    (void)shell::EndDialog(&dialog, id);
                    return 1;
                }
                if (id == update_dialog::id_cancel) {
                    // A cancel is already under way, so the question is not asked again.
                    if (state->download->cancel) return 1;
                    const std::intptr_t answer =
                        shell::ShowMessageBox(nullptr, update_text_of(update_text::stop),
                                              update_text_of(update_text::question_caption),
                                              shell::mb::yesno | shell::mb::iconquestion | shell::mb::defbutton2);
                    if (answer == shell::dialog_result::yes) {
                        (void)shell::ShowMessageBox(nullptr, update_text_of(update_text::declined),
                                                    update_text_of(update_text::information_caption),
                                                    shell::mb::ok | shell::mb::iconinformation);
                        state->download->cancel = true;
                        state->download->changed.notify_all();
                    }
                    // The thread ends the dialog once it stopped.
                    return 1;
                }
                return 0;
            }
            case dm::destroy:
                // The timer goes first, so that no further events are drained while the thread is
                // being stopped.
                dialog.kill_timer(update_dialog::events_timer);
                update_stop_thread(*state);
                if (state->scaler) state->scaler->detach();
                state->scaler.reset();
                return 1;
            default:
                return 0;
        }
    };
}

// Nobody draws dialogs (a headless start-up): the dialog still runs, its
// timer moved on here while the download goes.
std::intptr_t update_wait_for_dialog(const shell::dialog_request_t& request, update_download_t& download) {
    platform::dialog_t* dialog = request.dialog;
    if (!dialog) return update_dialog::result_failed;
    auto last = std::chrono::steady_clock::now();
    while (!dialog->ended() && !dialog->destroyed()) {
        {
            std::unique_lock lock(download.mutex);
            download.changed.wait_for(lock, std::chrono::milliseconds(update_dialog::events_period_ms),
                                      [&] { return !download.events.empty(); });
        }
        const auto now = std::chrono::steady_clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        last = now;
        // At least one full period, even when an event cut the wait short. After a wake-up at 5 ms
        // the timer still advances by events_period_ms and so comes due, and the event is handled
        // in this round.
        const long long step = std::max<long long>(elapsed, update_dialog::events_period_ms);
        dialog->advance_timers(static_cast<std::uint32_t>(step));
    }
    return update_dialog::result_failed;
}

// Runs the progress dialog modally and returns its result. With a presenter installed that one
// shows it; otherwise a temporary one keeps the dialog going without a screen.
std::intptr_t update_run_progress(platform::window::window_t* owner, std::shared_ptr<update_download_t> download,
                                  std::u16string caption) {
    platform::dialog_proc_t procedure = update_progress_procedure(download, std::move(caption));
    if (shell::HasDialogPresenter()) return shell::RunModalDialog(update_dialog_resource, owner, 0, procedure);
    // Ours for the dialog's time only, however it ends.
    struct presenter_scope_t {
        explicit presenter_scope_t(shell::dialog_presenter_t presenter) {
            shell::SetDialogPresenter(std::move(presenter));
        }
        ~presenter_scope_t() { shell::SetDialogPresenter({}); }
        presenter_scope_t(const presenter_scope_t&) = delete;
        presenter_scope_t& operator=(const presenter_scope_t&) = delete;
    } scope([download](const shell::dialog_request_t& request) { return update_wait_for_dialog(request, *download); });
    return shell::RunModalDialog(update_dialog_resource, owner, 0, procedure);
}

}  // namespace

// ------------------------------------------------------------ the reply

std::optional<long> UpdateReplyStatus(std::string_view reply) {
    const std::size_t end = reply.find_first_of(" \r\n");
    const std::string_view token = reply.substr(0, end);
    if (token.empty()) return std::nullopt;
    long value = 0;
    std::size_t i = 0;
    const bool negative = token[0] == '-';
    if (negative || token[0] == '+') ++i;
    if (i == token.size()) return std::nullopt;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return std::nullopt;
        // Further digits are still checked but no longer added once the value has reached
        // 100000000, which keeps it below 1000000000 and within a 32-bit long.
        if (value < 100000000) value = value * 10 + (token[i] - '0');
    }
    return negative ? -value : value;
}

// Collects the "key=value" lines that follow the status into the table, under the key's index in
// update_key_names. Lines that begin with no known key, or lack the "=" right after it, are
// skipped. A last line without a line end still counts.
void ParseUpdateReply(std::string_view reply, update_table_t& table) {
    const std::size_t end = reply.find_first_of(" \r\n");
    std::string_view rest = end == std::string_view::npos ? std::string_view() : reply.substr(end);
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        for (int key = 0; key < static_cast<int>(std::size(update_key_names)); ++key) {
            const std::string_view name = update_key_names[key];
            if (line.substr(0, name.size()) != name) continue;
            // The first key the line begins with decides, "=" or not.
            if (line.size() > name.size() && line[name.size()] == '=')
                table.emplace(key, std::string(line.substr(name.size() + 1)));
            break;
        }
    }
}

char16_t RevisionLetter(std::uint32_t revision) {
    // Revision 1 gives 0x61, the letter a, and 2 gives b; 0 means no revision and shows as a
    // space.
    return revision == 0 ? u' ' : static_cast<char16_t>(0x60 + (revision & 0xFFFF));
}

// Turns the table into an offer. Missing texts become empty and missing numbers 0, and RunUpdate
// decides what an empty name or installer means. Of repeated version lines the last one counts,
// while every file line is kept, in order.
update_offer_t MakeUpdateOffer(const update_table_t& table) {
    update_offer_t offer;
    const auto first = [&](int key) -> std::string {
        const auto found = table.find(key);
        return found == table.end() ? std::string() : found->second;
    };
    const auto last = [&](int key) -> std::string {
        const auto [from, to] = table.equal_range(key);
        return from == to ? std::string() : std::prev(to)->second;
    };
    offer.name = update_from_932(first(update_key::name));
    offer.exec = update_from_932(first(update_key::exec));
    offer.major = static_cast<std::uint16_t>(update_number(last(update_key::major)));
    offer.minor = static_cast<std::uint16_t>(update_number(last(update_key::minor)));
    offer.revision_letter = RevisionLetter(update_number(last(update_key::revision)));
    const auto [from, to] = table.equal_range(update_key::file);
    for (auto it = from; it != to; ++it) offer.files.push_back(it->second);
    return offer;
}

// Takes the file name from the last part of an address's path, or nothing when it could lead out
// of the download folder or isn't valid UTF-8. The name comes from the server's reply and becomes
// part of a local path, hence the strictness.
std::optional<std::u16string> DownloadFileName(std::string_view url) {
    const std::optional<http::url_parts_t> parts = http::crack_url(url);
    if (!parts) return std::nullopt;
    const std::size_t slash = parts->path.rfind('/');
    // Cut first and decoded afterwards, so an encoded separator survives into the segment and is
    // refused below: "a%2Fb" becomes "a/b" and gives no name.
    const std::string segment =
        shell::UrlDecode(slash == std::string::npos ? parts->path : parts->path.substr(slash + 1));
    if (segment.empty() || segment.find("..") != std::string::npos) return std::nullopt;
    for (const char c : segment) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return std::nullopt;
    }
    std::u16string name;
    if (!platform::text::utf8_to_utf16_strict(segment, name)) return std::nullopt;
    return name;
}

// Keeps what follows the last separator of either kind: "disk\setup.exe" gives "setup.exe". A
// trailing separator gives an empty name, which matches no checked file.
std::u16string InstallerFileName(std::u16string_view exec) {
    const std::size_t at = exec.find_last_of(u"\\/");
    return std::u16string(at == std::u16string_view::npos ? exec : exec.substr(at + 1));
}

// ------------------------------------------------------------ the update

update_settings_t& UpdateSettings() {
    // The key is read from the settings once, at the first call. The reference is to the one
    // shared object, and RunUpdate copies it for each download, so a later change reaches the next
    // update but not a running one.
    static update_settings_t settings = [] {
        update_settings_t read;
        (void)ReadMainSettingText(u"UpdatePublicKey", read.public_key);
        return read;
    }();
    return settings;
}

// Asks the server whether there is an update. True only when the reply begins with the status
// update_offered; after a successful read, reply holds the text even if the result is false.
bool CheckForUpdate(HttpClient& client, std::string& reply) {
    reply.clear();
    // No request before the player said yes.
    if (!NetworkAllowed()) return false;
    const std::string base = ServerSettings().update_base;
    const std::string address = base + "?" + BuildServerQuery();
    // Bounds the reply; one that doesn't fit fails the read and is logged as too long.
    char buffer[update_reply_limit];
    std::size_t read = 0;
    if (!client.OpenUrl(address) || !client.Read(buffer, sizeof buffer, &read, false)) {
        // The outcome's number, or the server's status when it answered
        // with one outside 2xx.
        const http::result_t outcome = client.TooLong() ? http::result_t::too_long : client.LastResult();
        const int code = outcome == http::result_t::http_status ? static_cast<int>(client.LastStatus())
                                                                : static_cast<int>(outcome);
        DebugPrintf("Connect failed(%d) : %s", code, base.c_str());
        DebugPrintf("  (%s)", http::result_name(outcome));
        return false;
    }
    reply.assign(buffer, read);
    const std::optional<long> status = UpdateReplyStatus(reply);
    return status && *status == update_offered;
}

fs::path UpdateDownloadFolder() {
    // The pattern is only a placeholder name: the path is built as for a file and its last part
    // dropped. When no path can be made, the result is empty, and RunUpdate then refuses the
    // folder.
    return UpdateDownloadPath(u"*.*").parent_path();
}

fs::path UpdateDownloadPath(std::u16string_view name) {
    const std::u16string product = platform::text::utf8_to_utf16(product_key);
    const char16_t* path = CreateUserFileName(UserFileNames, 3, std::u16string_view(product), name);
    // The name is checked already (DownloadFileName): the folder is ours
    // and the name taken as it is, not folded against what lies there.
    return platform::path::to_native(path ? std::u16string_view(path) : std::u16string_view());
}

void DeleteOldDownloads() { update_delete_files(UpdateDownloadFolder()); }

// The whole update, from the query to the installer's start. It returns 1 once it has reached the
// start, and 0 wherever it ends before that: no offer, a refusal by the player, a failed download
// or an installer that was not checked.
int RunUpdate(platform::window::window_t* owner) {
    // Clears what an earlier update left, before anything else, so this happens even when there is
    // no new version.
    DeleteOldDownloads();
    std::string reply;
    {
        HttpClient client(ServerSettings().transport);
        if (!CheckForUpdate(client, reply)) return 0;
    }
    update_table_t table;
    ParseUpdateReply(reply, table);
    update_offer_t offer = MakeUpdateOffer(table);
    if (offer.name.empty()) offer.name = UiText::product_info();
    // Without an installer there is no update.
    if (offer.exec.empty()) return 0;

    const std::u16string question = update_format(update_text::ask, std::u16string_view(offer.name), int(offer.major),
                                                  int(offer.minor), offer.revision_letter);
    if (shell::ShowMessageBox(owner, question, update_text_of(update_text::question_caption),
                              shell::mb::yesno | shell::mb::iconquestion) != shell::dialog_result::yes) {
        (void)shell::ShowMessageBox(owner, update_text_of(update_text::declined),
                                    update_text_of(update_text::information_caption),
                                    shell::mb::ok | shell::mb::iconinformation);
        return 0;
    }

    auto download = std::make_shared<update_download_t>();
    download->folder = UpdateDownloadFolder();
    download->transport = ServerSettings().transport;
    download->settings = UpdateSettings();
    // Made and checked before any path is handed out. If it fails, the items below keep empty
    // names, and fetch reports the failure in the dialog instead of writing there.
    const bool folder_ok = !download->folder.empty() && update_own_folder(download->folder);
    for (const std::string& url : offer.files) {
        update_item_t item;
        item.url = url;
        if (const std::optional<std::u16string> name = DownloadFileName(url); name && folder_ok) {
            item.name = *name;
            item.path = UpdateDownloadPath(*name);
        }
        download->items.push_back(std::move(item));
    }
    const std::u16string caption = update_format(update_text::downloading, std::u16string_view(offer.name),
                                                 int(offer.major), int(offer.minor), offer.revision_letter);
    if (update_run_progress(owner, download, caption) != update_dialog::result_done) return 0;

    // Only a file whose signature checked may start.
    const std::u16string installer = InstallerFileName(offer.exec);
    // Copied under the lock, because a worker that was let go after its time limit may still hold
    // the list.
    std::vector<std::u16string> checked;
    {
        std::lock_guard lock(download->mutex);
        checked = download->checked;
    }
    if (std::find(checked.begin(), checked.end(), installer) == checked.end()) {
        DebugPrintf("Update: the installer \"%S\" is none of the checked files; nothing is started.",
                    installer.c_str());
        return 0;
    }
    // Built by the same function as the download's path, so the matching name leads to the very
    // file that was checked.
    const fs::path program = UpdateDownloadPath(installer);
    (void)::chmod(program.c_str(), 0700);
    const platform::process::start_result_t started =
        download->settings.start ? download->settings.start(program, download->folder)
                                 : platform::process::start_program(program, download->folder).result;
    DebugPrintf("Update: %s started from %s (%d)", program.filename().c_str(), download->folder.c_str(),
                static_cast<int>(started));
    return 1;
}

}  // namespace online
