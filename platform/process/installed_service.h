// platform/process/installed_service: the process-wide slot behind GetRegistry(), GetIpHelper()
// and GetShell(): the installed implementation, else one made on first use.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform {

template <typename Service>
class InstalledService {
  public:
    using Maker = std::shared_ptr<Service> (*)();
    explicit InstalledService(Maker make) : make_(make) {}

    Service& Get() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!service_) service_ = make_();
        return *service_;
    }
    // Returns the implementation it replaces (null when none was installed or made).
    std::shared_ptr<Service> Install(std::shared_ptr<Service> service) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(service_, service);
        return service;
    }

  private:
    Maker make_;
    std::mutex mutex_;
    std::shared_ptr<Service> service_;
};

}  // namespace platform
