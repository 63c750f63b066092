// Ctrl-C, closing the terminal and SIGTERM as a stop request that an upload
// can act on: cancel (SIGINT) or keep the upload for the next run (the others).
#pragma once

#include <atomic>
#include <csignal>
#include <stop_token>
#include <string_view>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "common/Messages.h"

namespace zelvo::cli {

// Turns SIGINT, SIGHUP and SIGTERM into a stop request, handled on a thread
// of its own so that the job can abort its upload and clean up (SIGINT) or
// keep it for the next run (the other two).
class StopOnSignal {
public:
    StopOnSignal()
    {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        sigaddset(&set_, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        waiter_ = std::thread([this] {
            for (int sig = 0; sigwait(&set_, &sig) == 0 && sig != SIGUSR1;) {
                if (signalled_.exchange(true))
                    endNow(sig); // the user will not wait for the abort
                signal_ = sig;
                if (sig == SIGINT)
                    say(_("\n正在取消…（再按一次 Ctrl-C 立即退出）\n"));
                stop_.request_stop();
            }
        });
    }
    ~StopOnSignal()
    {
        pthread_kill(waiter_.native_handle(), SIGUSR1);
        waiter_.join();
    }
    std::stop_token token() const { return stop_.get_token(); }
    bool signalled() const { return signalled_; }
    // SIGHUP or SIGTERM: the program is being ended, not the upload cancelled.
    bool interrupted() const { return signalled_ && signal_ != SIGINT; }
    int exitStatus() const { return 128 + signal_; }

private:
    static void say(std::string_view text) { (void)!::write(STDERR_FILENO, text.data(), text.size()); }
    [[noreturn]] static void endNow(int sig)
    {
        say(_("\n已中断\n"));
        ::_exit(128 + sig);
    }

    sigset_t set_{};
    std::stop_source stop_;
    std::atomic<int> signal_{0};
    std::atomic<bool> signalled_{false};
    std::thread waiter_;
};

} // namespace zelvo::cli
