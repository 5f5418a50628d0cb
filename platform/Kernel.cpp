#include "platform/Kernel.h"

#include <system_error>

namespace platform {

bool WorkerThread::Start(std::function<unsigned()> procedure) {
    Join();
    try {
        thread_ = std::thread([p = std::move(procedure)] { p(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace platform
