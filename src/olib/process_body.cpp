#include "olib/process_body.h"

#include "olib/shell_services.h"

namespace orvik::process {

void log_exception(const char* text) {
    LOG::write_line(source_path, line_log_exception, LOG::level_t::error,
                    std::string_view(text ? text : "Unknown exception."));
}

namespace common {

process_t::body_t::body_t(process_t& owner_process, std::shared_ptr<core::core_t> system_object,
                          bool update_and_draw, std::int32_t body_mode)
    : CProcess(owner_process.name),
      owner(&owner_process),
      system(std::move(system_object)),
      mode(body_mode),
      core(system.get()) {
    updates = update_and_draw;
    draws = update_and_draw;
    owner->body = this;
}

process_t::body_t::~body_t() {
    if (owner->body == this) owner->body = nullptr;
    // The system goes while the body is still on the stack.
    system.reset();
}

std::int32_t process_t::body_t::Update(double seconds) {
    run_busy([&] { core->frame(this, frozen, seconds); });
    return 1;
}

std::int32_t process_t::body_t::Draw() {
    bool alive = true;
    if (!run_busy([&] { alive = core->draw(this); })) return 0;
    if (alive) return 1;
    // The owner may end this body: nothing of it is touched afterwards.
    process_t* const ending = owner;
    return ending->end() ? 1 : 0;
}

std::int32_t process_t::body_t::WndProc(window_t window, std::uint32_t message, wparam_t wparam, lparam_t) {
    if (message == shell_message::activate && window == MainWindowHandle) {
        core::core_t::state_maker_t& maker = core->state_maker();
        const bool active = wparam != 0;
        maker.foreground = active;
        if (active)
            maker.input_block = core::core_t::input_block_seconds;
        else
            maker.suppress_foreground_once = true;
    } else if (message == shell_message::modal_dialog_ended) {
        core->run_deferred_calls();
        if (SoundService->effect_cache_size() != 0) SoundService->clear_effect_cache();
    }
    return 1;
}

void release_body(process_t::body_t* body) {
    if (!body || --body->reference_count != 0) return;
    // Inside its own update or draw: destroyed once that returns; until then
    // it is no longer the owner's body and is neither updated nor drawn.
    if (body->busy > 0) {
        if (body->owner->body == body) body->owner->body = nullptr;
        body->updates = false;
        body->draws = false;
        return;
    }
    delete body;
}

int start_logged(const std::function<void()>& make, int line_failed, int line_unknown) {
    try {
        make();
        return 1;
    } catch (const std::exception& e) {
        LOG::write_line(source_path, line_failed, LOG::level_t::error, std::string_view(e.what()));
    } catch (...) {
        LOG::write_line(source_path, line_unknown, LOG::level_t::error, std::string_view("Unknown exception."));
    }
    return 0;
}

}  // namespace common

namespace stepping::detail {

void process_t::suspend() {
    body_t* const b = stepping_body();
    if (!b) return;
    ProcessStackType& stack = ProcessStack();
    if (CProcess::Top() == b && stack.size() >= 2) {
        // The scripts that ran beneath the battle go back above it, deepest
        // first, so they keep their order.
        std::size_t first = stack.size() - 1;
        while (first > 0 && stack[first - 1]->IsNamed("Script")) --first;
        const std::vector<CProcess*> scripts(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end() - 1);
        for (CProcess* script : scripts) CProcess::BringToTop(script);
    }
    if (running) {
        running = false;
        b->mode = 0;
        b->frozen = false;
        b->updates = false;
        b->system_raw->pause();
    }
}

void process_t::run() {
    body_t* const b = stepping_body();
    if (!b) return;
    CProcess::BringToTop(b);
    if (!running) {
        running = true;
        b->mode = 1;
        b->frozen = false;
        b->updates = true;
        b->system_raw->resume();
    }
}

}  // namespace stepping::detail

namespace immediate::detail {

bool process_t::body_t::handle_failure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        log_exception(e.what());
    } catch (...) {
        log_exception(nullptr);
    }
    // The owner's end: its reference goes, and at zero the body with it once
    // its code has returned.
    if (owner->body == this) {
        owner->body = nullptr;
        --reference_count;
        updates = false;
        draws = false;
    }
    return true;
}

}  // namespace immediate::detail

}  // namespace orvik::process
