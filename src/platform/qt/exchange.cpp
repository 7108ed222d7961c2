// The clipboard in MIME formats and files dropped onto windows.

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/qt/internal_qt.h"

namespace pv::platform {
namespace detail {
namespace {

// The bytes of an offered picture, made by a worker thread one format after
// another from the moment of the offer. The worker drops the provider (and so
// whatever picture it holds) once every format is made.
struct ClipboardBytes {
    // Guards made and finished; ready is notified after each format is stored and once more when
    // the worker ends.
    std::mutex lock;
    std::condition_variable ready;
    // Format name to bytes; a format whose provider returned nothing is stored as an empty array.
    std::map<QString, QByteArray> made;
    bool finished = false;
};

// Formats are made in list order, so a request for the last one waits for all before it. The
// provider runs without the lock, which is held only to store each result, so readers can take
// earlier formats meanwhile.
void MakeClipboardBytes(const std::shared_ptr<ClipboardBytes>& state, QStringList formats,
                        ClipboardProvider provide) {
    for (const QString& f : formats) {
        QByteArray bytes;
        {
            // The inner scope frees the provider's vector before the lock is taken.
            const std::vector<uint8_t> made = provide(f.toStdString());
            bytes = QByteArray(reinterpret_cast<const char*>(made.data()), qsizetype(made.size()));
        }
        std::lock_guard<std::mutex> hold(state->lock);
        state->made.emplace(f, std::move(bytes));
        state->ready.notify_all();
    }
    // Cleared in the worker, before finished is set, so nothing that waits on finished sees the
    // provider still alive.
    provide = nullptr;
    std::lock_guard<std::mutex> hold(state->lock);
    state->finished = true;
    state->ready.notify_all();
}

// A picture offered in several formats. A program that asks for a format
// before the worker has made it waits for it (on the UI thread); replacing
// the clipboard content leaves a running worker to finish on its own.
class LazyImageData : public QMimeData {
public:
    // The worker gets its own copies of formats_ and provide and a shared_ptr to state_, so
    // nothing it touches belongs to this object.
    LazyImageData(const std::vector<std::string>& formats, ClipboardProvider provide)
        : state_(std::make_shared<ClipboardBytes>()) {
        for (const std::string& f : formats) formats_ << QString::fromStdString(f);
        try {
            // provide is copied rather than moved into the thread, so it is still whole for the
            // fallback call if creating the thread throws.
            std::thread(MakeClipboardBytes, state_, formats_, provide).detach();
        } catch (const std::system_error&) {
            // No thread to be had: the bytes are made here and now.
            MakeClipboardBytes(state_, formats_, std::move(provide));
        }
    }
    QStringList formats() const override { return formats_; }
    bool hasFormat(const QString& format) const override { return formats_.contains(format); }

protected:
    // Blocks the calling thread until that format is made or the worker is done. Unknown formats
    // and formats whose bytes came out empty give an empty QVariant; otherwise the bytes are
    // returned whatever meta type was asked for.
    QVariant retrieveData(const QString& format, QMetaType) const override {
        if (!formats_.contains(format)) return {};
        std::unique_lock<std::mutex> hold(state_->lock);
        // The predicate form keeps spurious wakeups from ending the wait early.
        state_->ready.wait(hold, [&] { return state_->finished || state_->made.count(format) != 0; });
        auto it = state_->made.find(format);
        if (it == state_->made.end() || it->second.isEmpty()) return {};
        return it->second;
    }

private:
    QStringList formats_;
    std::shared_ptr<ClipboardBytes> state_;
};

// Only local-file URLs are kept; null data, no URLs or only remote links give an empty list.
std::vector<std::string> LocalPaths(const QMimeData* m) {
    std::vector<std::string> out;
    if (!m || !m->hasUrls()) return out;
    for (const QUrl& u : m->urls())
        if (u.isLocalFile()) out.push_back(u.toLocalFile().toStdString());
    return out;
}

// Accepts drags of local files over its window and hands drops to the handler.
class DropFilter : public QObject {
public:
    explicit DropFilter(FileDropFn fn, QObject* parent) : QObject(parent), fn_(std::move(fn)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* d = static_cast<QDropEvent*>(e);
            // Returning false for drags without local files lets the widget see them as it
            // otherwise would.
            if (LocalPaths(d->mimeData()).empty()) return false;
            d->setDropAction(Qt::CopyAction);
            d->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(e);
            const std::vector<std::string> paths = LocalPaths(d->mimeData());
            if (paths.empty()) return false;
            d->setDropAction(Qt::CopyAction);
            d->accept();
            // The handler gets only the local paths; other URLs in the same drop are left out.
            if (fn_) fn_(paths);
            return true;
        }
        default: return false;
        }
    }

private:
    FileDropFn fn_;
};

// The client area takes the drops (the frame only draws the border).
QWidget* DropTarget(Object& obj) { return obj.widget.data(); }

}  // namespace
}  // namespace detail

using namespace detail;

// An empty format list is refused before anything is put on the clipboard. The provider is moved
// into the LazyImageData and from then on called once per format, in the given order.
bool ClipboardOfferImage(const std::vector<std::string>& formats, ClipboardProvider provide) {
    if (formats.empty()) return false;
    return OnUi(false, [&] {
        QClipboard* cb = QGuiApplication::clipboard();
        if (!cb) return false;
        // setMimeData replaces the whole content: nothing of the last owner stays.
        cb->setMimeData(new LazyImageData(formats, std::move(provide)));
        return true;
    });
}

// Tries the requested formats in the caller's order and takes the first the clipboard holds with
// non-empty data. Failing that, an image Qt can read from the clipboard is re-encoded as PNG and
// reported as "image/png". On false, format and bytes are left as they were.
bool ClipboardGetImageBytes(const std::vector<std::string>& formats, std::string& format,
                            std::vector<uint8_t>& bytes) {
    return OnUi(false, [&] {
        const QMimeData* m = QGuiApplication::clipboard()->mimeData();
        if (!m) return false;
        const QStringList held = m->formats();
        for (const std::string& f : formats) {
            const QString q = QString::fromStdString(f);
            if (!held.contains(q)) continue;
            // If m is a LazyImageData, this waits in retrieveData until the worker has made the
            // format.
            const QByteArray b = m->data(q);
            if (b.isEmpty()) continue;
            bytes.assign(reinterpret_cast<const uint8_t*>(b.constData()),
                         reinterpret_cast<const uint8_t*>(b.constData()) + b.size());
            format = f;
            return true;
        }
        if (!m->hasImage()) return false;
        const QImage img = qvariant_cast<QImage>(m->imageData());
        if (img.isNull()) return false;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!img.save(&buffer, "PNG", 100)) return false;
        bytes.assign(reinterpret_cast<const uint8_t*>(png.constData()),
                     reinterpret_cast<const uint8_t*>(png.constData()) + png.size());
        format = "image/png";
        return true;
    });
}

// Lists every format named by the current clipboard content; empty when there is none.
std::vector<std::string> ClipboardFormats() {
    std::vector<std::string> out;
    RunOnUi([&] {
        if (const QMimeData* m = QGuiApplication::clipboard()->mimeData())
            for (const QString& f : m->formats()) out.push_back(f.toStdString());
    });
    return out;
}

// An empty fn removes the handler and stops the window accepting drops. Any DropFilter already on
// the target is taken off first, so at most one is ever installed; direct children suffice because
// each filter is parented to the target.
bool SetFileDropHandler(Handle window, FileDropFn fn) {
    return OnUi(false, [&] {
        auto obj = FindKind(window, ObjKind::Window);
        if (!obj) return false;
        QWidget* target = DropTarget(*obj);
        if (!target) return false;
        for (DropFilter* old : target->findChildren<DropFilter*>(QString(), Qt::FindDirectChildrenOnly)) {
            target->removeEventFilter(old);
            // deleteLater, so a handler that replaces itself from inside its own callback does not
            // destroy the filter that is still running it.
            old->deleteLater();
        }
        target->setAcceptDrops(bool(fn));
        if (fn) target->installEventFilter(new DropFilter(std::move(fn), target));
        return true;
    });
}

// Sends a drag-enter and then a drop at the target's centre, so they pass through the installed
// DropFilter as a real drop would; false if the window is not accepting drops or either event is
// refused.
bool InjectFileDrop(Handle window, const std::vector<std::string>& paths) {
    return OnUi(false, [&] {
        auto obj = FindKind(window, ObjKind::Window);
        if (!obj) return false;
        QWidget* target = DropTarget(*obj);
        if (!target || !target->acceptDrops()) return false;
        // The events only point at data, and both are sent and finished before it goes out of
        // scope.
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
        data.setUrls(urls);
        // A 400 by 300 widget gives the point (200, 150).
        const QPoint at(target->width() / 2, target->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    });
}

}  // namespace pv::platform
