#include "lib/shutdown.hpp"

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "net/http/client.hpp"
#include "util/executor.hpp"

namespace orvalis::lib {

Status init_process() {
    // A peer that hangs up while the launcher writes to it (a TLS check, a
    // loopback answer) must end that one exchange with EPIPE, not the
    // launcher. Spawned programs get the default action back.
    ::signal(SIGPIPE, SIG_IGN);
    return net::http::global_init();
}

bool wait_for_background_work(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // A runtime task may hand work to the blocking pool and wait for it, so
    // the runtime is waited for first.
    const bool runtime_idle = Executor::runtime().wait_idle_until(deadline);
    const bool blocking_idle = Executor::blocking().wait_idle_until(deadline);
    return runtime_idle && blocking_idle;
}

int end_process(int status, std::chrono::milliseconds bound) {
    if (wait_for_background_work(bound)) return status;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace orvalis::lib
