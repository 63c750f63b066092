// Awaiting blocking work from a coroutine on the main thread: the work runs on
// a thread of its own, and the coroutine resumes on the main thread with the
// work's value or its exception. If the owner is gone by then (its `alive`
// token expired), the coroutine is simply never resumed.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

namespace zelvo {

template <class F>
class OffMain {
public:
    using Value = std::invoke_result_t<F&>;

    OffMain(std::weak_ptr<void> alive, F work) : alive_(std::move(alive)), work_(std::move(work)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> resume)
    {
        // A plain thread rather than a pool: an upload holds its thread for
        // hours, and a pool would make quitting wait for it.
        std::thread([this, resume] {
            try {
                if constexpr (std::is_void_v<Value>)
                    work_();
                else
                    value_.emplace(work_());
            } catch (...) {
                error_ = std::current_exception();
            }
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [resume, alive = alive_] {
                    if (!alive.expired())
                        resume.resume();
                },
                Qt::QueuedConnection);
        }).detach();
    }

    Value await_resume()
    {
        if (error_)
            std::rethrow_exception(error_);
        if constexpr (!std::is_void_v<Value>)
            return std::move(*value_);
    }

private:
    struct Nothing {};
    using Slot = std::conditional_t<std::is_void_v<Value>, Nothing, Value>;

    std::weak_ptr<void> alive_;
    F work_;
    std::optional<Slot> value_;
    std::exception_ptr error_;
};

template <class F>
OffMain<F> offMain(std::weak_ptr<void> alive, F work)
{
    return OffMain<F>(std::move(alive), std::move(work));
}

// Runs `fn` on the main thread later, unless the owner is gone by then.
// Safe to call from any thread.
template <class F>
void postToMain(std::weak_ptr<void> alive, F fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [alive = std::move(alive), fn = std::move(fn)]() mutable {
            if (!alive.expired())
                fn();
        },
        Qt::QueuedConnection);
}

} // namespace zelvo
