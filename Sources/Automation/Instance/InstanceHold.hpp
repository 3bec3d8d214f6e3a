#pragma once

#include <filesystem>
#include <mutex>

#include "Automation/Instance/AppInstance.hpp"
#include "Automation/Instance/LaunchHandoffServer.hpp"

namespace norvane::Automation {

/// The running app's hold on its support folder: its claim on
/// `instance.lock` and the server that takes later launches' URLs on
/// `instance.sock`. Removing the folder removes both files, after which a
/// launch would find the folder free and run a second app over it; `renew`
/// makes both again once the folder is back. A claim locked on its local
/// file instead (the folder cannot lock) goes on holding; only the socket is
/// made again.
class InstanceHold {
public:
    InstanceHold(std::filesystem::path supportFolder, InstanceClaim claim,
                 LaunchHandoffServer::Deliver deliver, LaunchHandoffServer::Options options = {});
    /// Stops the server; the claim goes with the hold.
    ~InstanceHold();
    InstanceHold(const InstanceHold&) = delete;
    InstanceHold& operator=(const InstanceHold&) = delete;

    /// Starts taking later launches' URLs. Throws as
    /// `LaunchHandoffServer::start`.
    void start();

    /// For the moment the folder's command socket is about to be made again:
    /// claims the folder again when the claim no longer holds its lock file
    /// (`InstanceClaim::isOn`), and listens on `instance.sock` again when the server's file is
    /// gone. False, with nothing changed, while another app holds the folder
    /// (one that started while the folder was gone): the folder is then that
    /// app's, and this one takes it back only once it is free. Logged once
    /// each way. Never throws; any thread.
    bool renew();

    /// Stops the server for good: `renew` does nothing afterwards and says
    /// no. Never throws.
    void stop();

private:
    std::mutex mutex_;
    std::filesystem::path supportFolder_;
    InstanceClaim claim_;
    LaunchHandoffServer handoff_;
    bool stopped_ = false;
    bool yielded_ = false;
};

}  // namespace norvane::Automation
