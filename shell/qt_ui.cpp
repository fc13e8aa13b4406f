/*
 * Carries UI requests from any thread to the one attached window. post() is the shared path: it
 * runs work at once on the window's thread and queues it otherwise, and message_box() builds on it
 * to wait for an answer. mutex_ guards the window, the preview and the status text, and is
 * released before window code runs. attach() and detach() raise generation_, which makes work
 * queued for an earlier window lapse.
 */
#include "shell/qt_ui.h"

#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>

namespace corvimo {

namespace {
struct BoxWait {
    std::mutex mutex;
    std::condition_variable_any dismissed;
    bool done = false;

    void dismiss() {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex so that the waiter cannot miss it between its check and its
            // sleep.
            done = true;
        }
        dismissed.notify_all();
    }
};

QMessageBox* make_box(QWidget* owner, std::string_view text, std::string_view caption) {
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, QString::fromUtf8(caption.data(), caption.size()),
                        QString::fromUtf8(text.data(), text.size()), QMessageBox::Ok, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    return box;
}
}  // namespace

// Reads window_, so the caller must hold mutex_.
bool QtUi::on_window_thread() const {
    return window_.window && QThread::currentThread() == window_.window->thread();
}

void QtUi::post(std::function<void(const UiWindow&)> work) {
    std::unique_lock lock(mutex_);
    if (!window_.window) return;
    if (on_window_thread()) {
        const UiWindow window = window_;
        lock.unlock();
        work(window);
        return;
    }
    const uint64_t generation = generation_;
    QMetaObject::invokeMethod(
        window_.window,
        [this, generation, work = std::move(work)] {
            // The window may have changed while this was queued. Work posted at generation 3 is
            // dropped once detach() makes it 4, even if a new attach() then makes it 5.
            std::unique_lock inner(mutex_);
            if (generation != generation_ || !window_.window) return;
            const UiWindow window = window_;
            inner.unlock();
            work(window);
        },
        Qt::QueuedConnection);
}

void QtUi::message_box(std::string_view text, std::string_view caption, std::stop_token stop) {
    {
        std::unique_lock lock(mutex_);
        if (!window_.window) return;
        // exec() runs its own event loop, so the lock must be gone by then; queueing the box and
        // waiting here would block the thread that has to show it.
        if (on_window_thread()) {
            QWidget* owner = window_.window;
            lock.unlock();
            QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(caption.data(), caption.size()),
                            QString::fromUtf8(text.data(), text.size()), QMessageBox::Ok, owner);
            box.exec();
            return;
        }
    }
    // Shared with the box's handler, because the caller may stop waiting and return while the box
    // is still up.
    auto wait = std::make_shared<BoxWait>();
    post([wait, text = std::string(text), caption = std::string(caption)](const UiWindow& w) {
        QMessageBox* box = make_box(w.window, text, caption);
        QObject::connect(box, &QDialog::finished, [wait] { wait->dismiss(); });
        box->open();
    });
    // The box stays up for the user; its caller stops waiting once stop is requested (the
    // window thread may be waiting for it) or the window has gone. A stop wakes the wait at once;
    // the window's going is looked at every 10 ms.
    std::unique_lock lock(wait->mutex);
    while (!wait->done && attached_ && !stop.stop_requested())
        wait->dismissed.wait_for(lock, stop, std::chrono::milliseconds(10),
                                 [&] { return wait->done; });
}

void QtUi::show_command_bar(bool show) {
    post([show](const UiWindow& w) {
        if (w.show_command_bar) w.show_command_bar(show);
    });
}

void QtUi::invalidate_and_repaint() {
    post([](const UiWindow& w) {
        if (w.repaint) w.repaint();
    });
}

void QtUi::set_preview(const uint16_t* pixels, int width, int height) {
    // The pixels are copied before the lock is taken, so readers do not wait for that; null pixels
    // or an empty size leave an empty preview.
    Preview preview;
    if (pixels && width > 0 && height > 0) {
        preview.pixels.assign(pixels, pixels + size_t(width) * size_t(height));
        preview.width = width;
        preview.height = height;
    }
    std::lock_guard lock(mutex_);
    preview_ = std::move(preview);
}

void QtUi::clear_preview() {
    std::lock_guard lock(mutex_);
    preview_ = {};
}

void QtUi::set_status_text(std::string_view text) {
    std::lock_guard lock(mutex_);
    status_ = std::string(text);
}

void QtUi::attach(UiWindow window) {
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
    generation_ += 1;
    preview_ = {};
    status_.clear();
    attached_ = window_.window != nullptr;
}

void QtUi::detach() {
    // Becomes null if the widget dies. The boxes are closed after the lock is released, since
    // closing runs their finished handlers, which wake the callers waiting in message_box().
    QPointer<QWidget> owner;
    {
        std::lock_guard lock(mutex_);
        owner = window_.window;
        window_ = {};
        generation_ += 1;
        attached_ = false;
    }
    if (!owner) return;
    for (QMessageBox* box : owner->findChildren<QMessageBox*>()) box->close();
}

Preview QtUi::preview() const {
    std::lock_guard lock(mutex_);
    return preview_;
}

std::string QtUi::status_text() const {
    std::lock_guard lock(mutex_);
    return status_;
}

QtUi& qt_ui() {
    static QtUi ui;
    return ui;
}

}  // namespace corvimo
