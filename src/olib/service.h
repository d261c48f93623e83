// Services between areas. A lower area declares what it needs of an upper
// one as a small interface with a named null implementation; the upper area
// installs its implementation at start-up. A call that reaches a null
// implementation writes one log line naming the service and the call, once
// per run, so a missing join is seen instead of doing nothing in silence.
//
// Every slot registers itself by name when it is made (slots are
// process-wide objects), so the start-up can list the services nobody has
// installed. Installing and reading a slot is for the main thread; the
// once-per-run report may come from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::service {

// Logs "Service not installed: <service>, call <call>." the first time the
// pair is reached in this run; later calls say nothing.
void report_null(std::string_view service, std::string_view call);

// Forgets which pairs were reported, so a test sees the line again.
void forget_reports();

class slot_base_t {
public:
    explicit slot_base_t(const char* name);
    virtual ~slot_base_t();
    slot_base_t(const slot_base_t&) = delete;
    slot_base_t& operator=(const slot_base_t&) = delete;

    const char* name() const noexcept { return name_; }
    virtual bool installed() const noexcept = 0;
    // Puts the null implementation back.
    virtual void uninstall() noexcept = 0;

private:
    const char* name_;
};

// The names of the registered services whose null implementation is in
// place, sorted by name.
std::vector<std::string> null_services();
// Every registered slot, for tests that reset the world.
std::vector<slot_base_t*> all_slots();

// One service: the installed implementation, or the null one.
template <class Interface>
class slot_t final : public slot_base_t {
public:
    slot_t(const char* name, Interface& null_implementation) : slot_base_t(name), null_(null_implementation) {}

    Interface& get() const noexcept { return installed_ ? *installed_ : null_; }
    Interface* operator->() const noexcept { return &get(); }
    Interface& operator*() const noexcept { return get(); }

    // A null pointer puts the null implementation back.
    void install(std::shared_ptr<Interface> implementation) noexcept { installed_ = std::move(implementation); }
    bool installed() const noexcept override { return installed_ != nullptr; }
    void uninstall() noexcept override { installed_.reset(); }

private:
    Interface& null_;
    std::shared_ptr<Interface> installed_;
};

}  // namespace orvik::service
