#pragma once

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <future>

namespace zarn {

// Runs `work` (memory-hard password hashing, a key unwrap) on another
// thread when called on the application's thread, which keeps processing
// its events meanwhile except user input: windows keep painting, and what
// the user clicks or types waits until the work is done, so no form is
// entered twice. Elsewhere it runs `work` directly.
template<typename Work>
auto besideTheWindow(Work work) -> decltype(work())
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return work();
    auto done = std::async(std::launch::async, std::move(work));
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return done.get();
}

} // namespace zarn
