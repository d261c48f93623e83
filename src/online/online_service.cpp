/*
 * Connects the shell's online interface to the code that does the work: the update, the login
 * dialog and the information server's GET and upload. The object keeps no state, so each call
 * builds its own client or form.
 */
#include "online/online_service.h"

#include <memory>

#include "app/neighbour_services.h"
#include "olib/unbuilt.h"
#include "online/info_server.h"
#include "online/net_login.h"
#include "online/update.h"

namespace online {

namespace {

class online_service_t final : public shell::online_service_t {
public:
    int run_update(shell::window_t* owner) override { return RunUpdate(owner); }
    // The worker's message 1052: the queue keeps the source until this
    // returns.
    void show_login(shell::window_t& owner, void* request) override {
        // The pointer must be the AuthSource that PostLoginToMainWindow put into the message,
        // since void carries no type to check. A null request opens nothing.
        if (request) (void)NetService::ShowDialogLogin(*static_cast<const NetService::AuthSource*>(request), &owner);
    }
    bool open_info_server(std::string_view page, std::string_view query, std::string& reply) override {
        // Cleared first, so a failed call does not leave an earlier answer in the caller's string.
        reply.clear();
        return OpenInfoServer(page, query, reply);
    }
    bool check_update() override {
        HttpClient client(ServerSettings().transport);
        // CheckForUpdate needs a place for the answer, but only its result is passed on.
        std::string reply;
        return CheckForUpdate(client, reply);
    }
    std::string upload_to_info_server(std::string_view, std::span<const shell::info_form_field_t> fields,
                                      std::span<const shell::info_file_field_t> files) override {
        HttpForm form;
        for (const shell::info_form_field_t& field : fields) form.AddText(field.name, field.value);
        for (const shell::info_file_field_t& file : files) form.AddFile(file.name, file.path);
        std::string reply;
        // A failed upload returns an empty string, which the caller cannot tell from an empty
        // answer.
        if (!PostInfoServer(form, reply)) return {};
        return reply;
    }
};

}  // namespace

void InstallOnlineService() {
    shell::OnlineService.install(std::make_shared<online_service_t>());
    NetService::InstallAccountService();
}

}  // namespace online
